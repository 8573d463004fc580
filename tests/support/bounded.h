// A call that must not block, run so that a regression fails the test in
// bounded time instead of hanging it: in a child process, killed when it
// has not ended in time; and the signs such a child gives through a pipe.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace test_support {

// How long a test waits for a sign of another process: far more than what
// it waits for takes, also on a loaded machine.
constexpr int kSignWaitMs = 30000;

// The next byte from a pipe, waiting kSignWaitMs at most; 0 when none came.
inline char next_sign(int fd) {
    pollfd p = {fd, POLLIN, 0};
    char c = 0;
    if (poll(&p, 1, kSignWaitMs) != 1 || read(fd, &c, 1) != 1) return 0;
    return c;
}

// Ends a child: waits for it milliseconds at most, then kills it. Its exit
// status, or -1 when it had to be killed or did not exit by itself.
inline int end_within(pid_t child, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs call in a child process; true when the child ended by itself, with
// status 0, within seconds.
template <class Call>
bool finishes_within(int seconds, Call call) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        call();
        _exit(0);
    }
    return end_within(child, seconds * 1000) == 0;
}

}  // namespace test_support
