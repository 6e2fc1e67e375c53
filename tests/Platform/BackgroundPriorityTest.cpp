#include "Platform/BackgroundPriority.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Only the calling thread is lowered, and what it forks inherits it.
TEST(BackgroundPriority, LowersTheCallingThreadAndItsChildrenOnly)
{
    bool loweredThere = false;
    int childNice = -100;
    std::thread worker([&] {
        BackgroundPriority::applyToCurrentThread();
        BackgroundPriority::applyToCurrentThread(); // once is enough; again changes nothing
        loweredThere = BackgroundPriority::isCurrentThreadLowered();
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::getpriority(PRIO_PROCESS, 0));
        int status = 0;
        ::waitpid(child, &status, 0);
        childNice = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
    worker.join();

    EXPECT_TRUE(loweredThere);
    EXPECT_GE(childNice, 10);
    EXPECT_FALSE(BackgroundPriority::isCurrentThreadLowered());
}
