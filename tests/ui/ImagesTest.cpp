// The two pictures of the editor: embedded under their resource names, in the stated size and
// format, and exactly what the generator in tools/images draws (so they can be drawn again).

#include "ImageArt.h"
#include "KelvarinResources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace kelvarin::test
{
namespace
{
// One row per embedded picture: its resource name, its file name, the size it must have, and the
// generator function that draws it again; both tests loop over the same table.
struct Picture
{
    const char* resourceName;
    const char* fileName;
    int width, height;
    juce::Image (*draw)();
};

const Picture pictures[] = {
    {"rostro_gold_png", "rostro_gold.png", 1056, 55, kelvarin_images::footerStrip},
    {"ostrel_wave_png", "ostrel_wave.png", 1254, 1254, kelvarin_images::headerArtwork},
};

// Reads four bytes as a big-endian unsigned 32-bit value, the byte order PNG uses for IHDR fields;
// for example, bytes 00 00 04 20 give 1056.
std::uint32_t bigEndian(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
} // namespace

TEST(EmbeddedImages, AreEightBitRgbPngsOfTheirSizeUnderTheirNames)
{
    // An unknown name must give null; the size out-parameter is a temporary int that is thrown
    // away.
    EXPECT_EQ(KelvarinResources::getNamedResource("no_such_png", *std::make_unique<int>()), nullptr);
    for (const auto& p : pictures)
    {
        SCOPED_TRACE(p.resourceName);
        int size = 0;
        const auto* data =
            reinterpret_cast<const unsigned char*>(KelvarinResources::getNamedResource(p.resourceName, size));
        ASSERT_NE(data, nullptr);
        EXPECT_STREQ(KelvarinResources::getNamedResourceOriginalFilename(p.resourceName), p.fileName);

        // Signature, then the IHDR chunk: width, height, bit depth 8, colour type 2 (RGB).
        ASSERT_GT(size, 33);
        EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0);
        // After the 8-byte signature comes the 4-byte chunk length, so the chunk type sits at 12,
        // width at 16, height at 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ(std::memcmp(data + 12, "IHDR", 4), 0);
        EXPECT_EQ(bigEndian(data + 16), std::uint32_t(p.width));
        EXPECT_EQ(bigEndian(data + 20), std::uint32_t(p.height));
        EXPECT_EQ(data[24], 8);
        EXPECT_EQ(data[25], 2);
    }
}

TEST(EmbeddedImages, AreWhatTheGeneratorDraws)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE(p.fileName);
        // Loads the PNG file from the resource directory on disk, not the embedded bytes.
        const auto committed =
            juce::ImageFileFormat::loadFrom(juce::File(KELVARIN_RESOURCES_DIR).getChildFile(p.fileName));
        ASSERT_TRUE(committed.isValid());
        const auto drawn = p.draw();
        ASSERT_EQ(committed.getWidth(), drawn.getWidth());
        ASSERT_EQ(committed.getHeight(), drawn.getHeight());
        // Counts every mismatched pixel rather than stopping at the first one, so a failure
        // reports how many differ.
        int differing = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                differing += committed.getPixelAt(x, y).getARGB() != drawn.getPixelAt(x, y).getARGB() ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}
} // namespace kelvarin::test
