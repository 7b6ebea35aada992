#pragma once
// For tests of the developer switches, which the machines read when they are built: one
// environment variable set for the life of an object, and captured output split in lines.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace vantile::test {

class ScopedEnv {
public:
    // A null value leaves the variable unset.
    ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
        if (value) setenv(name_.c_str(), value, 1);
        else unsetenv(name_.c_str());
    }
    ~ScopedEnv() { unsetenv(name_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
};

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace vantile::test
