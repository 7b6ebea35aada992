/*
 * Gives a test its own directory under the system's temporary path and the means to fill and
 * inspect it. The constructor derives a unique path and starts it empty, the helpers take names
 * relative to it, and the destructor deletes the whole tree. The free functions run shell
 * commands, so a test can ask whether a tool exists before building an archive with it.
 */
#pragma once
// A scratch folder per test, removed afterwards, with helpers to lay out files.

#include "platform/Files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantile::library::libtest {

namespace fs = std::filesystem;

struct TestFolder {
    fs::path path;
    explicit TestFolder(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
        // The test's name and the process id keep tests running at the same time out of each
        // other's folders.
        path = fs::temp_directory_path() / ("vantile-library-" + name + "-" + test + "-" + std::to_string(getpid()));
        // Process ids are reused, so a folder left by an aborted run may already be here.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TestFolder() {
        // With an error_code, failures are recorded instead of thrown; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        // Restore permissions a test took away so the folder can be removed.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        // The iterator visits only what lies inside the folder, so the folder itself needs its own
        // call.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        fs::path p = path / name;
        // A failed write marks the test as failed but does not stop it; the path is returned
        // either way.
        EXPECT_TRUE(platform::writeFileAtomically(p, bytes)) << p;
        return p;
    }
    fs::path write(const std::string& name, const std::string& text) const {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    fs::path folder(const std::string& name) const {
        fs::create_directories(path / name);
        return path / name;
    }
    std::string read(const std::string& name) const {
        auto bytes = platform::readFile(path / name);
        // A failed read and an empty file both give an empty string.
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
};

// Runs a shell command in `folder` (for Debian's zip and 7z); false when it fails.
inline bool shell(const fs::path& folder, const std::string& command) {
    // The quotes keep a path with spaces in one piece, and && skips the command when the folder
    // cannot be entered.
    std::string full = "cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

inline bool haveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vantile::library::libtest
