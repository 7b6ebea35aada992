#pragma once
// Runs a check as the unprivileged user "nobody" when the tests run as root (root writes
// into read-only folders), with a scratch folder of its own for temporary files; exits 0
// when the check found nothing wrong, else prints what it found and exits 1. For the body
// of a death test.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace vantile::testing {

[[noreturn]] inline void exitUnprivileged(const std::function<std::string()>& check) {
    if (geteuid() == 0) {
        const char* scratch = "/tmp/vantile-session-unprivileged";
        std::filesystem::create_directories(scratch);
        if (chown(scratch, 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::exit(3);
        setenv("TMPDIR", scratch, 1);
    }
    std::string problem = check();
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::exit(problem.empty() ? 0 : 1);
}

}  // namespace vantile::testing
