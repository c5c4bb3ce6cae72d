// The disable-all switch across real processes: this test process and a helper process
// (helpers/GroupControlHelper.cpp) share a private table and watch each other.
#include "group/GroupControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef KELVARIN_GROUP_HELPER
#error "KELVARIN_GROUP_HELPER must name the helper executable"
#endif

extern char** environ;

using kelvarin::GroupControl;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int group = 314;

class HelperProcess
{
public:
    HelperProcess(const std::string& tableName)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        const std::string groupText = std::to_string(group);
        char* argv[] = {const_cast<char*>(KELVARIN_GROUP_HELPER), const_cast<char*>(tableName.c_str()),
                        const_cast<char*>(groupText.c_str()), nullptr};
        if (posix_spawn(&pid, KELVARIN_GROUP_HELPER, &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
    }

    ~HelperProcess()
    {
        if (input >= 0)
            close(input);
        if (output >= 0)
            close(output);
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool running() const { return pid > 0; }

    void send(const std::string& command)
    {
        const std::string line = command + "\n";
        ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The next line that is not a timer tick (or, with ticks wanted, the next line at all).
    // Empty when the helper said nothing for five seconds.
    std::string next(bool ticksToo = false)
    {
        for (;;)
        {
            const std::string line = readLine();
            if (line.empty() || ticksToo || line.rfind("tick", 0) != 0)
                return line;
        }
    }

    // Kills the helper as a crash would, giving it no chance to clean up.
    void crash()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    std::string readLine()
    {
        for (;;)
        {
            const auto end = buffered.find('\n');
            if (end != std::string::npos)
            {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            pollfd p{output, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                return {};
            char chunk[256];
            const auto got = read(output, chunk, sizeof(chunk));
            if (got <= 0)
                return {};
            buffered.append(chunk, static_cast<std::size_t>(got));
        }
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string buffered;
};

struct GroupControlProcesses : ::testing::Test
{
    std::string name = "/kelvarin_test_gcp_" + std::to_string(getpid());
    std::unique_ptr<GroupControl> own;
    std::unique_ptr<HelperProcess> helper;

    void SetUp() override
    {
        shm_unlink(name.c_str());
        own = std::make_unique<GroupControl>(name);
        ASSERT_TRUE(own->isShared());
        helper = std::make_unique<HelperProcess>(name);
        ASSERT_TRUE(helper->running());
        ASSERT_EQ(helper->next(), "ready 1");
    }

    void TearDown() override
    {
        helper.reset();
        own.reset();
        shm_unlink(name.c_str());
    }

    // What this process's processor would see after its next timer tick.
    bool disabledHere()
    {
        own->refresh(group);
        return own->isDisabled(group);
    }
};
} // namespace

TEST_F(GroupControlProcesses, ADisableInOneProcessIsSeenByTheOtherWithinOneTimerPeriod)
{
    helper->send("disable");
    ASSERT_EQ(helper->next(), "disabled");
    EXPECT_TRUE(disabledHere());

    helper->send("enable");
    ASSERT_EQ(helper->next(), "enabled");
    EXPECT_FALSE(disabledHere());

    // And the other way round, seen by the helper at once and by each of its timer ticks.
    own->setDisabled(group, true);
    helper->send("query");
    EXPECT_EQ(helper->next(), "state 1");
    EXPECT_EQ(helper->next(true), "tick 1");
    own->setDisabled(group, false);
    helper->send("query");
    EXPECT_EQ(helper->next(), "state 0");
    EXPECT_EQ(helper->next(true), "tick 0");
}

TEST_F(GroupControlProcesses, AKilledHolderLetsTheGroupComeBackAfterAboutThreeSeconds)
{
    helper->send("disable");
    ASSERT_EQ(helper->next(), "disabled");
    // Let the holder renew its lease a few times, as a running instance does.
    for (int tick = 0; tick < 5; ++tick)
        ASSERT_EQ(helper->next(true), "tick 1");
    ASSERT_TRUE(disabledHere());

    helper->crash();
    const auto killed = Clock::now();
    // Poll like the processor's timer until the lease has run out (bounded at ten seconds).
    while (disabledHere() && Clock::now() - killed < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();

    EXPECT_FALSE(disabledHere());
    // The last renewal was at most one timer period before the kill; the lease ran 3 whole
    // seconds from the second of that renewal.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 3.5);
}

TEST_F(GroupControlProcesses, RemovingTheHolderBringsTheGroupBackAtOnce)
{
    helper->send("disable");
    ASSERT_EQ(helper->next(), "disabled");
    ASSERT_TRUE(disabledHere());
    helper->send("remove");
    ASSERT_EQ(helper->next(), "removed");
    EXPECT_FALSE(own->isDisabled(group));
}

TEST_F(GroupControlProcesses, EnablingFromAnotherInstanceWinsOverTheHolder)
{
    helper->send("disable");
    ASSERT_EQ(helper->next(), "disabled");
    ASSERT_EQ(helper->next(true), "tick 1");

    own->setDisabled(group, false);
    helper->send("query");
    EXPECT_EQ(helper->next(), "state 0");
    // The holder keeps running its timer; it must not take the group back.
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_EQ(helper->next(true), "tick 0");
    EXPECT_FALSE(disabledHere());
}
