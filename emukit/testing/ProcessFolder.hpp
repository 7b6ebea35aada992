// The scratch folder of one test process (settings, documents, caches), named after the
// process id and emptied before use: ids come round again, and a run that was killed, or
// crashed, before its tests cleaned up leaves its files behind for whichever later test
// process gets the same id (a checkpoint of a demo greets that game with a launch choice
// wherever it is kept, a setting it left changes the window). Removed again on exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vantile::test {

class ProcessFolder {
public:
    explicit ProcessFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()))) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_, ec);
    }
    ~ProcessFolder() {
        std::error_code ec;
        if (getpid() == owner_) std::filesystem::remove_all(path_, ec);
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
    pid_t owner_ = getpid();  // a forked child (a death test) leaves the folder to its parent
};

}  // namespace vantile::test
