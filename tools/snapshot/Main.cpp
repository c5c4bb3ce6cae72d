// kelvarin-snapshot: the KELVARIN editor drawn without a display, written as a PNG.

#include "Snapshot.h"

#include <exception>
#include <iostream>

int main(int argc, char* argv[])
{
    // argv[0], the program name, is left out.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = kelvarin::snapshot::parseCommandLine(arguments);
    if (!parsed.ok())
    {
        std::cerr << "kelvarin-snapshot: " << parsed.error << "\n\n" << kelvarin::snapshot::usageText();
        // Status 2 means a command-line error, with the usage printed after the message. 1 means
        // the snapshot failed, and 0 means success or help.
        return 2;
    }
    if (parsed.request.showHelp)
    {
        std::cout << kelvarin::snapshot::usageText();
        return 0;
    }
    try
    {
        kelvarin::snapshot::takeSnapshot(parsed.request);
    }
    catch (const std::exception& e)
    {
        std::cerr << "kelvarin-snapshot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
