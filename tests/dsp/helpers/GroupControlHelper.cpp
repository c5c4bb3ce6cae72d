// A second process for the cross-process group-control tests. It holds one GroupControl on
// the table named on its command line, runs the 10 Hz refresh like a processor's timer, and
// takes line commands on stdin:
//   disable / enable  -> setDisabled(group, ...)  answers "disabled" / "enabled"
//   query             -> answers "state 0|1"
//   remove            -> destroys its GroupControl (instance removed), answers "removed"
//   quit or EOF       -> exits
// Every refresh prints "tick 0|1" with the group's state as this process sees it.
#include "group/GroupControl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace
{
void say(const std::string& line)
{
    const std::string text = line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        const auto written = write(STDOUT_FILENO, data, left);
        if (written <= 0)
            std::exit(1);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int group = std::atoi(argv[2]);
    auto control = std::make_unique<kelvarin::GroupControl>(argv[1]);
    say(std::string("ready ") + (control->isShared() ? "1" : "0"));

    std::string pending;
    for (;;)
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 100);
        if (ready == 0)
        {
            if (control)
            {
                control->refresh(group);
                say(std::string("tick ") + (control->isDisabled(group) ? "1" : "0"));
            }
            continue;
        }
        if (ready < 0)
            continue;

        char buffer[256];
        const auto got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0)
            return 0;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos)
        {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "quit")
                return 0;
            if (command == "remove")
            {
                control.reset();
                say("removed");
            }
            else if (control && command == "disable")
            {
                control->setDisabled(group, true);
                say("disabled");
            }
            else if (control && command == "enable")
            {
                control->setDisabled(group, false);
                say("enabled");
            }
            else if (control && command == "query")
            {
                say(std::string("state ") + (control->isDisabled(group) ? "1" : "0"));
            }
            else
            {
                say("unknown");
            }
        }
    }
}
