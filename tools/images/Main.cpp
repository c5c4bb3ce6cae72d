// kelvarin-images: draws the editor's two pictures and writes them as 8-bit RGB PNG files.
// Usage: kelvarin-images OUTPUT_DIR   (the repository keeps them in resources/)

#include "ImageArt.h"

#include <iostream>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream writes at the end of an existing file, so the old file is removed
    // first to replace it rather than append to it.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: kelvarin-images OUTPUT_DIR\n";
        return 2;
    }
    // A relative OUTPUT_DIR is resolved against the current working directory.
    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!directory.createDirectory())
    {
        std::cerr << "kelvarin-images: cannot create " << directory.getFullPathName() << "\n";
        return 1;
    }
    // Both images are drawn before anything is written.
    const std::pair<const char*, juce::Image> images[] = {
        {"rostro_gold.png", kelvarin_images::footerStrip()},
        {"ostrel_wave.png", kelvarin_images::headerArtwork()},
    };
    for (const auto& [name, image] : images)
    {
        const auto file = directory.getChildFile(name);
        // Stops at the first image that cannot be written; every path that was written is echoed
        // on stdout.
        if (!writePng(image, file))
        {
            std::cerr << "kelvarin-images: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
