#pragma once
// Firmware ("BIOS") files: where the bios folder is, which files the cores know, and
// how a requested file is found: by name (letter case ignored, relative paths
// allowed) or, when the user saved it under another name, by its MD5 among the files
// of the folder tree. The game launcher hands BIOSLibrary::shared().load to every
// core factory.

#include "app/library/FolderLocation.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vantile::library {

struct BIOSFile {
    std::string system;  // display name of the system ("Sega Mega-CD")
    std::string name;    // as the cores ask for it; may hold "/" ("x68000/iplrom.dat")
    std::string part;    // what it is, for the BIOS screen
    int64_t size = 0;
    std::string md5;     // 32 lower-case hexadecimal digits; empty: known by name and size
    std::optional<std::string> container;  // the set zip that also holds it

    std::string id() const { return system + "/" + name; }
};

// Where the bios folder is: "--bios DIR", else the folder the user chose, else "bios"
// in the documents.
class BIOSDirectory : public FolderLocation {
public:
    static BIOSDirectory& shared();
    static constexpr const char* bookmarkKeyName = "BIOS Folder Bookmark";

    BIOSDirectory(const std::vector<std::string>& arguments, platform::UserDefaults& defaults,
                  std::function<std::filesystem::path(const std::string&)> documentsFolder);

    // Both forget the firmware checksum index (through `changed`).
    void useDefault();
    void choose(const std::filesystem::path& folder);
    std::function<void()> changed;
};

class BIOSLibrary {
public:
    struct Status {
        enum class Kind { found, missing, differs } kind = Kind::missing;
        std::string md5;  // the differing file's MD5 (differs only)
        bool operator==(const Status&) const = default;
    };

    // Over BIOSDirectory::shared() and the known table.
    static BIOSLibrary& shared();
    // The 96 known firmware files in their fixed order: the 88 with a checksum, then the
    // eight that the Spectrum, Apple II, CPC and Vectrex cores ask for, known by name and
    // size alone, so that the BIOS screen lists every file a core may ask for.
    static const std::vector<BIOSFile>& knownFiles();

    BIOSLibrary(std::function<std::filesystem::path()> folder, std::vector<BIOSFile> known);

    // The bytes of the first usable candidate (best first), or absent. Never fails.
    std::optional<std::vector<uint8_t>> load(const std::vector<std::string>& names);
    Status status(const BIOSFile& file);
    // Forgets the checksum index.
    void reset();
    // The file or folder a relative name denotes below the bios folder, each component
    // matched ignoring case.
    std::optional<std::string> path(const std::string& name);
    // A file of the bios folder tree (two levels of subfolders) with the row's MD5.
    std::optional<std::string> pathByChecksum(const BIOSFile& file);

    static std::string md5(std::span<const uint8_t> data);

    const std::vector<BIOSFile>& known() const { return known_; }

private:
    const BIOSFile* row(const std::string& name) const;
    void scan(const std::filesystem::path& folder, int depth, int64_t size, std::map<std::string, std::string>& found);

    std::function<std::filesystem::path()> folder_;
    std::vector<BIOSFile> known_;
    // The shared library's "--fallback-bios" folder, searched when this folder lacks a
    // file. Looked up from the launch arguments at each use (they may be set after the
    // first look-up); the library of one folder is kept until the argument changes.
    std::shared_ptr<BIOSLibrary> fallback();
    bool followsLaunchArguments_ = false;
    std::mutex fallbackLock_;
    std::shared_ptr<BIOSLibrary> fallback_;
    std::string fallbackFolder_;
    std::mutex lock_;
    std::optional<std::string> checksumDirectory_;
    std::map<std::string, std::string> checksumIndex_;
    std::set<int64_t> indexedSizes_;
};

}  // namespace vantile::library
