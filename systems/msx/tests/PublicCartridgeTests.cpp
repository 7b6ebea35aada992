// Public bank-switching test cartridges (beside the checkout, in shared/testroms/msx):
// each switches through its 32 banks and prints "BANK n" from a marker every bank holds.
#include "systems/msx/MSXCore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace vantile::msx {
namespace {

std::optional<std::vector<uint8_t>> sharedROM(const std::string& name) {
    const std::string path = std::string(VANTILE_SHARED_DIR) + "/testroms/msx/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

// The text the name table shows, a line a row (40 columns in text mode, else 32).
std::string screenText(const MSXMachine& m) {
    const auto& vram = m.vdp.vram();
    const auto& regs = m.vdp.regs();
    const bool text = (regs[1] & 0x10) != 0;
    const int columns = text ? 40 : 32;
    const size_t base = size_t(regs[2] & 0x0F) * 0x400;
    std::string out;
    for (int row = 0; row < 24; ++row) {
        for (int col = 0; col < columns; ++col) {
            uint8_t c = vram[(base + size_t(row * columns + col)) & 0x3FFF];
            out += c >= 0x20 && c < 0x7F ? char(c) : ' ';
        }
        out += '\n';
    }
    return out;
}

}  // namespace

TEST(MSXPublicCartridges, EveryBankShowsItsNumber) {
    auto firmware = MSXCore::loadFirmware();
    if (!firmware) GTEST_SKIP() << "C-BIOS is not in the build's resources (cbios)";
    for (const char* name : {"Generic16KB.rom", "KonamiSCC.rom"}) {
        auto rom = sharedROM(name);
        if (!rom) GTEST_SKIP() << "the public test cartridges are not beside the checkout (shared/testroms/msx)";
        MSXCore core(*rom, name, *firmware);
        std::set<int> seen;
        const std::regex bank("BANK +([0-9]+)");
        std::string last;
        for (int frame = 0; frame < 1200 && seen.size() < 32; ++frame) {
            core.runFrame();
            last = screenText(core.machine());
            for (std::sregex_iterator i(last.begin(), last.end(), bank), end; i != end; ++i)
                seen.insert(std::stoi((*i)[1]));
        }
        std::set<int> all;
        for (int b = 0; b < 32; ++b) all.insert(b);
        EXPECT_EQ(seen, all) << name << "\n" << last;
    }
}

}  // namespace vantile::msx
