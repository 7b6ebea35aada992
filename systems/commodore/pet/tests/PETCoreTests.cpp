// The PET core on the project's own ROMs: media and their refusals, the model and
// firmware tables, disk images and T64s, starting programs and tapes on every model,
// states and the demo's picture and tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/commodore/pet/PETCore.hpp"
#include "systems/commodore/pet/PETDisk.hpp"

using namespace vantile;
using namespace vantile::pet;

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stand-in ROMs, less the files named in `missing`; `basic4Size` cuts BASIC 4.
CoreContext standInROMs(std::vector<std::string> missing = {}, size_t basic4Size = 12288) {
    CoreContext c;
    c.system = BuiltInSystem::pet;
    c.loadBIOS = [missing, basic4Size](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        for (const auto& m : missing)
            if (m == names.front()) return std::nullopt;
        auto p = std::filesystem::path(VANTILE_PET_FIRMWARE) / names.front();
        if (!std::filesystem::exists(p)) return std::nullopt;
        auto bytes = readFile(p);
        if (names.front() == "pet_basic4.bin") bytes.resize(basic4Size);
        return bytes;
    };
    return c;
}

std::vector<uint8_t> helloPRG() { return readFile(std::filesystem::path(VANTILE_PET_PROGRAMS) / "hello.prg"); }

int width(PET& m) { return m.model == PET::Model::pet8032 ? 80 : 40; }

std::string row(PET& m, int r) {
    std::string s;
    for (int c = 0; c < width(m); ++c) {
        uint8_t code = m.videoRAM[static_cast<size_t>((r * width(m) + c) & 0x7FF)] & 0x7F;
        s += code == 0 ? '@' : code < 27 ? char('A' + code - 1) : code < 64 ? char(code) : '#';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int rowOf(PET& m, const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (row(m, r) == text) return r;
    return -1;
}

std::string screen(PET& m) {
    std::string s;
    for (int r = 0; r < 25; ++r) s += row(m, r) + "\n";
    return s;
}

uint32_t frameHash(PETCore& core) {
    return Checksums::crc32(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                 reinterpret_cast<const uint8_t*>(core.framebuffer()) +
                                                     core.videoWidth() * core.videoHeight() * 4));
}

// A tape in the stand-in KERNAL's own pulse code: leader, a long pulse, the start and
// end address, the bytes (bits low first, short 0 and long 1), then a short tail.
std::vector<uint8_t> ownTape(uint16_t start, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), "C64-TAPE-RAW", 12);
    f[12] = 1;
    f.insert(f.end(), 64, 0x30);
    f.push_back(0x60);
    uint16_t end = static_cast<uint16_t>(start + bytes.size());
    std::vector<uint8_t> all = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                                static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8)};
    all.insert(all.end(), bytes.begin(), bytes.end());
    for (uint8_t b : all)
        for (int bit = 0; bit < 8; ++bit) f.push_back((b >> bit) & 1 ? 0x60 : 0x30);
    f.insert(f.end(), 8, 0x30);
    return f;
}

void run(PETCore& core, int frames) {
    for (int f = 0; f < frames; ++f) core.runFrame();
}

}  // namespace

TEST(PETCore, RunsAProgramOnEveryModelAtItsScreenSize) {
    struct Case {
        const char* name;
        PET::Model model;
        int ram, columns, videoWidth;
        double rate;
    };
    const Case cases[] = {
        {"hello (2001).prg", PET::Model::pet2001, 8192, 40, 384, 60.0},
        {"hello.prg", PET::Model::pet3032, 32768, 40, 384, 60.0},
        {"hello (4016).prg", PET::Model::pet4032, 16384, 40, 384, 50.0},
        {"hello (8032).prg", PET::Model::pet8032, 32768, 80, 704, 50.0},
    };
    for (const auto& c : cases) {
        PETCore core(helloPRG(), c.name, standInROMs());
        auto& m = core.machine();
        EXPECT_EQ(m.model, c.model) << c.name;
        EXPECT_EQ(m.ramSize, c.ram) << c.name;
        EXPECT_EQ(core.videoWidth(), c.videoWidth) << c.name;
        EXPECT_EQ(core.frameRate(), c.rate) << c.name;
        uint8_t before = m.ram[0x1F00];
        run(core, 150);
        EXPECT_EQ(m.ram[0x1F00], static_cast<uint8_t>(before + 1)) << c.name << "\n" << screen(m);
        int hello = rowOf(m, "HELLO");
        ASSERT_GE(hello, 0) << c.name << "\n" << screen(m);
        EXPECT_EQ(m.layout().textColumns, c.columns) << c.name;
        // The READY. after HELLO sits one row down; its R (screen code 0x12) is drawn
        // in the foreground colour in its cell.
        const uint32_t* px = core.framebuffer();
        int lit = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                lit += px[(20 + 8 * (hello + 1) + y) * core.videoWidth() + 32 + x] == core.foreground();
        EXPECT_GT(lit, 8) << c.name;
        // On the 8032 the last column of the 80 is drawn, too (the "READY." row is short:
        // use the reversed cells of a test pattern instead).
        if (c.model == PET::Model::pet8032) {
            m.videoRAM[79] = 0xA0;  // a reversed space in row 0, column 79
            core.runFrame();
            EXPECT_EQ(core.framebuffer()[(20 + 3) * 704 + 32 + 79 * 8 + 4], core.foreground());
        }
    }
}
