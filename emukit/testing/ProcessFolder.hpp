// The scratch folder of one test process (settings, documents, caches), named after the
// process id and emptied before use: ids come round again, and a run that was killed, or
// crashed, before its tests cleaned up leaves its files behind for whichever later test
// process gets the same id (a checkpoint of a demo greets that game with a launch choice
// wherever it is kept, a setting it left changes the window). Removed again on exit.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vantile::test {

// Removes the folders `<prefix><process id>` in `where` whose process is no longer
// running: a program stopped by a sanitizer's or the fuzzer's report ends without its
// exit handlers and leaves its folder behind. A running process's folder (this one's
// included) stays. Returns how many were removed.
inline int removeFoldersOfEndedProcesses(const std::filesystem::path& where, const std::string& prefix) {
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string id = name.substr(prefix.size());
        if (id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(id));
        // EPERM: running, another user's.
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code gone;
        if (std::filesystem::remove_all(it->path(), gone) > 0 && !gone) ++removed;
    }
    return removed;
}

class ProcessFolder {
public:
    explicit ProcessFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))), prefix_(prefix) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_, ec);
    }
    ~ProcessFolder() {
        std::error_code ec;
        if (getpid() != owner_) return;
        std::filesystem::remove_all(path_, ec);
        // The folders of this program's own children (fresh processes, death tests) that
        // ended without their exit handlers, or as another user who may not remove them.
        removeFoldersOfEndedProcesses(path_.parent_path(), prefix_);
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Points the program's settings, data, caches and documents into this folder, away
    // from the user's own.
    void holdUserFolders() const {
        setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), 1);
        setenv("VANTILE_DOCUMENTS", (path_ / "documents").c_str(), 1);
    }

private:
    std::filesystem::path path_;
    std::string prefix_;
    pid_t owner_ = getpid();  // a forked child (a death test) leaves the folder to its parent
};

// A fresh, empty folder `name` inside this process's own scratch folder in the temporary
// folder, which goes when the process ends: a test's files never outlive its program.
inline std::filesystem::path scratchFolder(const std::string& name) {
    static ProcessFolder scratch{"vantile-scratch-"};
    const std::filesystem::path path = scratch.path() / name;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
    return path;
}

}  // namespace vantile::test
