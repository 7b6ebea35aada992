#pragma once
// What to type to start a CPC disc: the directory read as AMSDOS lays it out, each
// file classified from its header, the runnable ones ranked, and up to four
// run"name commands, with |cpm for system discs and discs without a directory.
// Pure functions; nothing is kept.

#include "systems/amstradcpc/DiskImage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::cpc::CPCAutoRun {

enum class Kind : uint8_t { basic, program, data };

struct Entry {
    std::string name;  // up to 8 characters, trimmed
    std::string ext;   // up to 3, trimmed, may be empty
    bool hidden = false;
    Kind kind = Kind::data;
    int records = 0;
    std::vector<uint8_t> contents;  // first extent, a-z upper-cased
    bool isText = false;            // headerless data file

    // Whether these contents name this entry (NAME.EXT, or "NAME / "!NAME in quotes).
    bool isNamed(const std::vector<uint8_t>& in) const;
    bool operator==(const Entry&) const = default;
};

struct Catalogue {
    std::vector<Entry> entries;
    bool system = false;
};

std::vector<std::string> commands(const DiskImage& disk, const std::string& title);
std::optional<Catalogue> catalogue(const DiskImage& disk);
std::vector<Entry> ranked(const std::vector<Entry>& entries, const std::string& title);
Kind classify(const std::vector<uint8_t>& header);
// True for a record whose checksum over bytes 0-66 matches bytes 67-68.
bool hasHeader(const std::vector<uint8_t>& record);
std::optional<size_t> find(const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& bytes, size_t start);
// The title's run-together words and initials, at most 8 characters each.
std::vector<std::string> titleKeys(const std::string& title);

}  // namespace vantile::cpc::CPCAutoRun
