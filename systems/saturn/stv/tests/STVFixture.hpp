#pragma once
// Synthetic ST-V sets over the assembled test game and the stand-in BIOS: the game in a
// 16-bit ROM at offset 0 (shorter than its row), an 8-bit ROM longer than its row on the
// low lane at 0x200001, a short 16-bit ROM at 0x400000 partly overlapped by an 8-bit one
// at 0x400001, and a default EEPROM image; archives made with the test zip writer.

#include "emukit/Checksums.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/saturn/stv/STVCore.hpp"

#include <fstream>
#include <string>
#include <vector>

#ifndef VANTILE_STV_PROGRAMS
#error "VANTILE_STV_PROGRAMS names the folder of the assembled ST-V test programs"
#endif

namespace vantile::saturn::testing {

inline std::vector<uint8_t> readProgram(const std::string& name) {
    std::ifstream f(std::string(VANTILE_STV_PROGRAMS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline const std::vector<uint8_t>& gameROM() {
    static const std::vector<uint8_t> r = readProgram("stv-game.rom");
    return r;
}
inline const std::vector<uint8_t>& biosArchive() {
    static const std::vector<uint8_t> z = readProgram("stvbios.zip");
    return z;
}
inline std::vector<uint8_t> pattern(size_t size, int mul, int add) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * size_t(mul) + size_t(add) + (i >> 8));
    return v;
}
// 8-bit ROM at 0x200001: 256 bytes longer than its 1 MiB row.
inline const std::vector<uint8_t>& laneROM() {
    static const auto v = pattern(0x100100, 7, 3);
    return v;
}
// 16-bit ROM at 0x400000 of 4 KiB in a 4 MiB row; 8-bit ROM of 1 KiB over its odd bytes.
inline const std::vector<uint8_t>& wordROM() {
    static const auto v = pattern(0x1000, 13, 5);
    return v;
}
inline const std::vector<uint8_t>& overROM() {
    static const auto v = pattern(0x400, 3, 0x81);
    return v;
}
inline const std::vector<uint8_t>& eepromImage() {
    static const auto v = pattern(128, 11, 0x20);
    return v;
}

inline STVSet testSet(const std::string& name, const std::string& title, int rotation = 0, const std::string& parent = "") {
    STVSet s;
    s.name = name;
    s.parent = parent;
    s.title = title;
    s.year = "2026";
    s.maker = "Vantile";
    s.rotation = rotation;
    s.eeprom = Checksums::crc32(eepromImage());
    s.roms = {{Checksums::crc32(gameROM()), 0x200000, 0},
              {Checksums::crc32(laneROM()), 0x100000, 0x200001},
              {Checksums::crc32(wordROM()), 0x400000, 0x400000},
              {Checksums::crc32(overROM()), 0x400, 0x400001}};
    return s;
}

// The synthetic sets and every real record.
inline const STVSetTable& testTable() {
    static const STVSetTable t = [] {
        std::vector<STVSet> sets{testSet("stvtest", "Vantile ST-V Test (J 261219 V1.000)"),
                                 testSet("stvturn", "Vantile ST-V Turned (U 261219 V1.000)", 270),
                                 testSet("stvturn90", "Vantile ST-V Turned Clockwise (JE 261219 V1.000)", 90),
                                 testSet("stvclone", "Vantile ST-V Clone (T 261220 V1.001)", 0, "stvtest")};
        for (const auto& [name, set] : stvSets()) sets.push_back(set);
        return makeSTVSetTable(sets);
    }();
    return t;
}

inline std::vector<uint8_t> zip(const std::vector<vantile::testing::ZipMember>& members) {
    return vantile::testing::buildZip(members).bytes;
}
// The whole set in one archive, with names of no meaning (members are found by CRC).
inline std::vector<uint8_t> fullArchive() {
    return zip({{"ic22.bin", gameROM()}, {"ic24.bin", laneROM()}, {"ic26.bin", wordROM()},
                {"sub/ic27.bin", overROM()}, {"eeprom.bin", eepromImage()}, {"readme.txt", {'h', 'i'}}});
}

inline CoreContext biosContext(std::vector<uint8_t> bios = biosArchive()) {
    CoreContext c;
    c.system = BuiltInSystem::stv;
    c.loadBIOS = [bios](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.size() == 1 && names[0] == "stvbios.zip") return bios;
        return std::nullopt;
    };
    return c;
}

inline std::unique_ptr<STVCore> makeTestCore(const std::string& name = "stvtest.zip") {
    return makeSTVCore(fullArchive(), name, biosContext(), testTable());
}

// The ST-V show: the Saturn show's program (show.s assembled for the ST-V) alone in the
// cartridge's 16-bit ROM at offset 0, in a table of its own.
inline const std::vector<uint8_t>& showROM() {
    static const std::vector<uint8_t> r = readProgram("stv-show.rom");
    return r;
}
inline const STVSetTable& showTable() {
    static const STVSetTable t = [] {
        STVSet s;
        s.name = "stvshow";
        s.title = "Vantile ST-V Show (J 261219 V1.000)";
        s.year = "2026";
        s.maker = "Vantile";
        s.roms = {{Checksums::crc32(showROM()), 0x200000, 0}};
        const std::vector<STVSet> sets{s};
        return makeSTVSetTable(sets);
    }();
    return t;
}
inline std::unique_ptr<STVCore> makeShowCore() {
    return makeSTVCore(zip({{"show.ic22", showROM()}}), "stvshow.zip", biosContext(), showTable());
}

// Work RAM high, where the game reports (0x06000800).
constexpr uint32_t reportAt = 0x800;
inline uint32_t word32(const Saturn& m, uint32_t at) {
    const uint8_t* p = &m.workHigh[at];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t word16(const Saturn& m, uint32_t at) { return uint16_t(m.workHigh[at] << 8 | m.workHigh[at + 1]); }
inline bool done(const Saturn& m) { return word32(m, reportAt) == 0x444F4E45; }  // "DONE"

inline void runUntilDone(STVCore& core, int frames = 60) {
    for (int i = 0; i < frames && !done(core.machine()); ++i) core.runFrame();
}

}  // namespace vantile::saturn::testing
