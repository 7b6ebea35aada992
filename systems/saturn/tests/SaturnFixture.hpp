#pragma once
// The stand-in BIOS and test discs made on the fly around the disc program: an IP.BIN
// with "SEGA SEGASATURN " and the area symbols as the ISO's system area (xorriso -G),
// PROGRAM.BIN the assembled program, then an audio track of a 1 kHz tone behind a
// two-second pregap, as a cue sheet over data.iso and audio.bin.

#include "emukit/CoreTypes.hpp"
#include "systems/saturn/SaturnCore.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef VANTILE_SATURN_PROGRAMS
#error "VANTILE_SATURN_PROGRAMS names the folder of the assembled test programs"
#endif

namespace vantile::saturn::testing {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The stand-in BIOS padded to 512 KiB, as a user's file would be.
inline const std::vector<uint8_t>& standInBIOS() {
    static const std::vector<uint8_t> b = [] {
        auto bytes = readFile(std::string(VANTILE_SATURN_PROGRAMS) + "/standin-bios.bin");
        bytes.resize(Saturn::biosSize, 0xFF);
        return bytes;
    }();
    return b;
}

inline const std::vector<uint8_t>& discProgram() {
    static const std::vector<uint8_t> p = readFile(std::string(VANTILE_SATURN_PROGRAMS) + "/disc-program.bin");
    return p;
}

// The show: scrolling and rotating backgrounds, a moving VDP1 list, the pad-moved player
// and the tone program's tune (see show.s).
inline const std::vector<uint8_t>& showProgram() {
    static const std::vector<uint8_t> p = readFile(std::string(VANTILE_SATURN_PROGRAMS) + "/show.bin");
    return p;
}

constexpr double toneHz = 1000;
constexpr int toneSectors = 600;

// A folder for the process's discs, removed at exit.
inline const std::string& discFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/vantile-saturn-XXXXXX";
        std::string f = mkdtemp(pattern);
        static std::string removeAtExit = f;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        return f;
    }();
    return folder;
}

inline std::vector<uint8_t> ipBin(const std::string& area, const std::string& title = "VANTILE TEST DISC",
                                  size_t programSize = discProgram().size()) {
    std::vector<uint8_t> ip(32768, 0x20);
    auto put = [&](size_t at, const std::string& text, size_t width) {
        for (size_t i = 0; i < width; ++i) ip[at + i] = i < text.size() ? uint8_t(text[i]) : ' ';
    };
    put(0x00, "SEGA SEGASATURN ", 16);
    put(0x10, "SEGA TP T-000   ", 16);
    put(0x20, "T-00000G  V1.000", 16);
    put(0x30, "20261219CD-1/1  ", 16);
    put(0x40, area, 10);
    put(0x50, "J               ", 16);
    put(0x60, title, 112);
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) ip[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    std::memset(&ip[0xD0], 0, 0x30);
    be32(0xE0, 0x1000);      // IP size
    be32(0xE8, 0x06002000);  // master stack
    be32(0xEC, 0x06001000);  // slave stack
    be32(0xF0, 0x06004000);  // first-read address
    be32(0xF4, uint32_t(programSize));
    std::fill(ip.begin() + 0x100, ip.end(), 0);
    return ip;
}

struct Disc {
    std::string cue;  // empty when xorriso failed
    std::string folder;
};

// A disc in its own folder under `name` (e.g. "Game (Europe)"): name.cue, data.iso, audio.bin.
inline Disc makeDisc(const std::string& name, const std::string& area, bool withAudio = true,
                     const std::vector<uint8_t>& program = discProgram()) {
    Disc d;
    d.folder = discFolder() + "/" + name;
    std::filesystem::create_directories(d.folder + "/src");
    writeFile(d.folder + "/ip.bin", ipBin(area, "VANTILE TEST DISC", program.size()));
    writeFile(d.folder + "/src/PROGRAM.BIN", program);
    const std::string iso = d.folder + "/data.iso";
    // Fixed dates, so the same program always makes the same image (and machine state).
    const std::string cmd = "xorriso -as mkisofs -quiet -V SATTEST --modification-date=2026121900000000 "
                            "--set_all_file_dates 2026121900000000 -G '" + d.folder + "/ip.bin' -o '" + iso + "' '" +
                            d.folder + "/src' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return d;
    std::string sheet = "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    if (withAudio) {
        std::vector<uint8_t> audio(size_t(150) * 2352, 0);
        for (int i = 0; i < toneSectors * 588; ++i) {
            const auto v = int16_t(std::lround(12000 * std::sin(2 * M_PI * toneHz * i / 44100.0)));
            for (int c = 0; c < 2; ++c) audio.push_back(uint8_t(v)), audio.push_back(uint8_t(uint16_t(v) >> 8));
        }
        writeFile(d.folder + "/audio.bin", audio);
        sheet += "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
    }
    d.cue = d.folder + "/" + name + ".cue";
    std::ofstream(d.cue) << sheet;
    return d;
}

// The BIOS lookup of a user whose folder holds `files`.
inline CoreContext contextWith(std::vector<std::pair<std::string, std::vector<uint8_t>>> files) {
    CoreContext c;
    c.system = BuiltInSystem::saturn;
    c.loadBIOS = [files](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& n : names)
            for (const auto& [name, bytes] : files)
                if (name == n) return bytes;
        return std::nullopt;
    };
    return c;
}

inline std::unique_ptr<SaturnCore> makeCore(const std::string& path, const std::string& name,
                                            const CoreContext& context) {
    GameLocation::path = path;
    auto core = makeSaturnCore(name, context);
    return std::unique_ptr<SaturnCore>(dynamic_cast<SaturnCore*>(core.release()));
}

// The US test disc on the stand-in BIOS.
inline std::unique_ptr<SaturnCore> bootCore(const std::string& area = "JUE", const std::string& name = "Test (USA)") {
    static std::map<std::string, Disc> discs;
    auto key = name + "|" + area;
    if (!discs.count(key)) discs[key] = makeDisc(name, area);
    return makeCore(discs[key].cue, name + ".cue", contextWith({{"mpr-17933.bin", standInBIOS()}}));
}

// The show's disc (no audio track) on the stand-in BIOS.
inline std::unique_ptr<SaturnCore> bootShow(const std::string& area = "JUE", const std::string& name = "Show (USA)") {
    static std::map<std::string, Disc> discs;
    auto key = name + "|" + area;
    if (!discs.count(key)) discs[key] = makeDisc(name, area, false, showProgram());
    return makeCore(discs[key].cue, name + ".cue", contextWith({{"mpr-17933.bin", standInBIOS()}}));
}

// Results the program leaves in work RAM high.
struct Results {
    uint32_t word, passed, failed, masterLoops, slaveLoops, vblanks, timer0, slaveHBlanks, dspEnds, dmaEnds, captures;
    std::string text;
};
inline uint32_t be32At(const std::vector<uint8_t>& m, size_t at) {
    return uint32_t(m[at]) << 24 | uint32_t(m[at + 1]) << 16 | uint32_t(m[at + 2]) << 8 | m[at + 3];
}
inline Results results(Saturn& m) {
    const auto& w = m.workHigh;
    Results r{};
    uint32_t* fields[] = {&r.word, &r.passed, &r.failed, &r.masterLoops, &r.slaveLoops, &r.vblanks,
                          &r.timer0, &r.slaveHBlanks, &r.dspEnds, &r.dmaEnds, &r.captures};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = be32At(w, 0xF00 + 4 * i);
    r.text.assign(reinterpret_cast<const char*>(&w[0xF40]), strnlen(reinterpret_cast<const char*>(&w[0xF40]), 16));
    return r;
}

}  // namespace vantile::saturn::testing
