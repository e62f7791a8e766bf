#pragma once
// One run of the system dhcpd (-t or -T with its options) beside the delegate's own work, its
// output thrown away: dhcpd's judgement timed in the same run as the code that wrote the files.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace rkbench {

// The wall time of "dhcpd -4 -q inArguments..." in seconds; negative when it did not exit 0.
inline double timeDhcpd(const std::vector<std::string>& inArguments) {
    // Built before the fork: the child only execs.
    std::vector<char*> theArguments{const_cast<char*>("dhcpd"), const_cast<char*>("-4"), const_cast<char*>("-q")};
    for (const std::string& theArgument : inArguments) theArguments.push_back(const_cast<char*>(theArgument.c_str()));
    theArguments.push_back(nullptr);
    const auto theStart = std::chrono::steady_clock::now();
    const pid_t thePid = ::fork();
    if (thePid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv("/usr/sbin/dhcpd", theArguments.data());
        ::_exit(127);
    }
    int theStatus = 0;
    ::waitpid(thePid, &theStatus, 0);
    if (!WIFEXITED(theStatus) || WEXITSTATUS(theStatus) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

}  // namespace rkbench
