// The Standalone application on its own virtual display: the window it opens shows the editor
// as kelvarin-snapshot draws it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>

namespace kelvarin::test
{
namespace
{
// The framebuffer Xvfb keeps in a file (-fbdir): an XWD image, header fields big-endian.
std::optional<juce::Image> readXwd(const juce::File& file)
{
    juce::MemoryBlock data;
    // The fields read below reach at most byte 80, so a file under 100 bytes cannot hold the
    // header.
    if (!file.loadFileAsData(data) || data.getSize() < 100)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data.getData());
    // Reads the header's index-th 32-bit word big-endian: the bytes 00 00 00 64 give 100.
    auto field = [bytes](int index)
    {
        const auto* p = bytes + 4 * index;
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    const auto headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
               bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // Pixels follow the header and 12 bytes per colour entry: a 100-byte header with 0 colours
    // puts them at offset 100.
    const std::size_t offset = headerSize + colours * 12u;
    // Only 32-bit pixels are decoded, and a file too short for every row is refused rather than
    // read past its end.
    if (bitsPerPixel != 32 || offset + std::size_t(bytesPerLine) * height > data.getSize())
        return std::nullopt;

    // The image is left uncleared because the loop sets every pixel.
    juce::Image image(juce::Image::RGB, static_cast<int>(width), static_cast<int>(height), false);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const auto* p = bytes + offset + y * bytesPerLine + 4 * x;
            // With byte order 0 each pixel's bytes run blue, green, red, pad; otherwise pad, red,
            // green, blue.
            const auto r = byteOrder == 0 ? p[2] : p[1], g = byteOrder == 0 ? p[1] : p[2],
                       b = byteOrder == 0 ? p[0] : p[3];
            image.setPixelAt(static_cast<int>(x), static_cast<int>(y), juce::Colour(r, g, b));
        }
    return image;
}

// Compares each channel separately and ignores alpha.
bool closeTo(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// Where the top-left corner of `picture` lies in `screen`, found by the header artwork's patch.
std::optional<juce::Point<int>> locate(const juce::Image& screen, const juce::Image& picture)
{
    // Only a 24 x 24 patch at (24, 4) of the picture is matched, and only at positions where the
    // whole picture fits. The first match wins, scanning rows top down and left to right, with
    // each channel allowed to differ by 3.
    const juce::Rectangle<int> patch(24, 4, 24, 24);
    for (int y = 0; y + picture.getHeight() <= screen.getHeight(); ++y)
        for (int x = 0; x + picture.getWidth() <= screen.getWidth(); ++x)
        {
            bool same = true;
            for (int py = patch.getY(); same && py < patch.getBottom(); ++py)
                for (int px = patch.getX(); same && px < patch.getRight(); ++px)
                    same = closeTo(screen.getPixelAt(x + px, y + py), picture.getPixelAt(px, py), 3);
            if (same)
                return juce::Point<int>(x, y);
        }
    return std::nullopt;
}

class Process
{
public:
    // Kills a child still running when the test leaves, including on an early ASSERT return.
    ~Process()
    {
        if (process.isRunning())
            process.kill();
    }
    juce::ChildProcess process;
};
} // namespace

TEST(Standalone, ItsWindowShowsTheEditorAsTheSnapshotToolDrawsIt)
{
    const auto scratch =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kelvarin-standalone-test");
    // Clears the scratch directory, so a framebuffer or picture left by an earlier run is never
    // read.
    scratch.deleteRecursively();
    const auto framebuffer = scratch.getChildFile("framebuffer"), home = scratch.getChildFile("home");
    ASSERT_TRUE(framebuffer.createDirectory());
    ASSERT_TRUE(home.createDirectory());

    // The snapshot tool's picture of the editor window, in the same workflow a new instance starts in.
    const auto expectedFile = scratch.getChildFile("editor.png");
    {
        juce::ChildProcess tool;
        ASSERT_TRUE(tool.start(juce::StringArray{KELVARIN_SNAPSHOT_TOOL, "--component", "kelvarinEditor",
                                                 "--out", expectedFile.getFullPathName()}));
        ASSERT_TRUE(tool.waitForProcessToFinish(60000));
        ASSERT_EQ(tool.getExitCode(), 0u);
    }
    const auto expected = juce::ImageFileFormat::loadFrom(expectedFile);
    ASSERT_TRUE(expected.isValid());

    // A display of its own, whose framebuffer can be read as a file.
    Process xvfb;
    // With -displayfd 1, Xvfb chooses a free display number and writes it to its stdout followed
    // by a newline. With -fbdir it keeps screen 0 as the file Xvfb_screen0 in that directory.
    ASSERT_TRUE(
        xvfb.process.start(juce::StringArray{"Xvfb", "-displayfd", "1", "-screen", "0", "1400x1100x24",
                                             "-fbdir", framebuffer.getFullPathName(), "-nolisten", "tcp"},
                           juce::ChildProcess::wantStdOut));
    juce::String display;
    // Reads one character at a time and stops at the newline or at the end of the output.
    for (char c = 0; xvfb.process.readProcessOutput(&c, 1) == 1 && c != '\n';)
        display += c;
    ASSERT_TRUE(display.containsOnly("0123456789") && display.isNotEmpty()) << "Xvfb did not start";

    Process app;
    // DISPLAY points the app at this test's own server, and HOME at the fresh scratch directory.
    ASSERT_TRUE(
        app.process.start(juce::StringArray{"env", "DISPLAY=:" + display, "HOME=" + home.getFullPathName(),
                                            KELVARIN_STANDALONE_APP},
                          0));

    // The window appears within a few seconds; then its content must be the tool's picture.
    std::optional<juce::Image> screen;
    std::optional<juce::Point<int>> origin;
    // Polls every 250 ms, up to 60 times (about 15 s), until the patch is found on screen.
    for (int attempt = 0; attempt < 60 && !origin; ++attempt)
    {
        juce::Thread::sleep(250);
        // Fails at once if the app has exited, instead of waiting out the polls.
        ASSERT_TRUE(app.process.isRunning()) << app.process.readAllProcessOutput();
        screen = readXwd(framebuffer.getChildFile("Xvfb_screen0"));
        if (screen)
            origin = locate(*screen, expected);
    }
    ASSERT_TRUE(origin.has_value()) << "the editor never appeared on the display";
    juce::Thread::sleep(500); // a last refresh and repaint
    screen = readXwd(framebuffer.getChildFile("Xvfb_screen0"));
    ASSERT_TRUE(screen.has_value());

    int differing = 0;
    // Starts empty, so the first differing pixel sets it and each later one widens it.
    juce::Rectangle<int> differences;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            if (!closeTo(screen->getPixelAt(origin->x + x, origin->y + y), expected.getPixelAt(x, y), 3))
            {
                ++differing;
                differences = differences.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                                    : differences.getUnion({x, y, 1, 1});
            }
    // Live details (a text caret, a keyboard-focus outline) may differ; the layout may not.
    const int total = expected.getWidth() * expected.getHeight();
    // Allows fewer than 0.2% of the pixels to differ: a 1000 x 800 picture tolerates up to 1599.
    EXPECT_LT(differing, total / 500)
        << differing << " of " << total << " pixels differ, within " << differences.toString();
    // On failure, saves the matched screen area as standalone.png beside the expected picture.
    if (differing >= total / 500)
        juce::PNGImageFormat().writeImageToStream(
            screen->getClippedImage({origin->x, origin->y, expected.getWidth(), expected.getHeight()}),
            *scratch.getChildFile("standalone.png").createOutputStream());
}
} // namespace kelvarin::test
