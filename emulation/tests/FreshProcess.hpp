// Runs one test of this test program in a child process of its own, for what must be
// measured or read from a clean process (its peak memory, options read once a process).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vantile::test {

// Runs the (disabled) test `filter` with the environment changes given (a null value
// removes the name) and waits for the child to end, however long it takes. Returns its
// wait status, or -1 when no child could be started.
inline int runInFreshProcess(const std::string& filter,
                             const std::vector<std::pair<const char*, const char*>>& environment) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The child's own test report is not the caller's.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 1);
        // One test, whatever shard of the run this one is, and no report file of the run's.
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
            ::unsetenv(name);
        for (const auto& [name, value] : environment) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        const std::string only = "--gtest_filter=" + filter;
        ::execl("/proc/self/exe", "vantile_emulation_tests", "--gtest_also_run_disabled_tests", only.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return status;
}

}  // namespace vantile::test
