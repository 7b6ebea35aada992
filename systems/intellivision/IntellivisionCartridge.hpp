#pragma once
// Intellivision game files laid out into the 64K-word address space: segmented
// (Intellicart) images with their own header, dumps of known cartridges matched by
// size and CRC-32, and any other dump placed by its size. Words are big-endian in files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::intv {

struct IntellivisionMap {
    struct Segment {
        int address;
        int words;
        uint32_t crc;
    };
    std::string name;
    std::vector<Segment> segments;
    bool hasRAM = false;

    // The cartridges recognised by their dumps, in the order they are tried.
    static const std::vector<IntellivisionMap>& known();
    // The first known cartridge whose segments the file's leading bytes match.
    static std::optional<IntellivisionMap> match(const std::vector<uint8_t>& bytes);
};

class IntellivisionCartridge {
public:
    // Throws EmulatorError::unsupportedROM for a file under one word.
    IntellivisionCartridge(const std::vector<uint8_t>& data, const std::string& fileName);
    // Refuses a file no cartridge could be (under one word), naming it and the system.
    static void check(const std::vector<uint8_t>& data, const std::string& fileName);
    // An empty slot: nothing mapped.
    IntellivisionCartridge();
    IntellivisionCartridge(const IntellivisionCartridge&) = default;
    IntellivisionCartridge(IntellivisionCartridge&&) = default;
    IntellivisionCartridge& operator=(const IntellivisionCartridge&) = default;
    IntellivisionCartridge& operator=(IntellivisionCartridge&&) = default;
    // The words are kept for the next cartridge laid out (emukit/SpareBuffers.hpp).
    ~IntellivisionCartridge();

    std::vector<uint16_t> words;  // 65,536
    std::vector<bool> mapped;     // 65,536
    bool hasRAM = false;
    std::string layout;  // how the file was placed, for the log and the tests

private:
    void place(int address, const std::vector<uint8_t>& data, size_t firstWord, int count);
    bool readIntellicart(const std::vector<uint8_t>& data);
    void layOutBySize(const std::vector<uint8_t>& data);
};

}  // namespace vantile::intv
