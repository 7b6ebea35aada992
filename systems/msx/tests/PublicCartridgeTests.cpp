// Public bank-switching test cartridges (beside the checkout, in shared/testroms/msx):
// four switch through their 32 banks and print "BANK n" from a marker every bank holds;
// an MSX2 one draws a 256-colour SCREEN 8 picture from its 8 KB banks (one colour when it
// reads the wrong banks). The guess each gets is checked beside the picture it gives.
#include "systems/msx/MSX2Core.hpp"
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
    // Generic8KB.rom and Konami.rom are one image: both schemes switch 0x6000-0x7FFF at
    // 0x6000, the only register it writes, with bank numbers up to 31 (8 KB banks).
    const std::pair<const char*, CartridgeMapper> cartridges[] = {
        {"Generic16KB.rom", CartridgeMapper::generic16},
        {"KonamiSCC.rom", CartridgeMapper::konamiSCC},
        {"Generic8KB.rom", CartridgeMapper::konami},
        {"Konami.rom", CartridgeMapper::konami},
    };
    for (auto [name, mapper] : cartridges) {
        auto rom = sharedROM(name);
        if (!rom) GTEST_SKIP() << "the public test cartridges are not beside the checkout (shared/testroms/msx)";
        EXPECT_EQ(Cartridge::guessMapper(*rom), mapper) << name;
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

TEST(MSXPublicCartridges, Screen8PictureFromItsBanks) {
    auto firmware = MSX2Core::loadFirmware();
    if (!firmware) GTEST_SKIP() << "C-BIOS is not in the build's resources (cbios)";
    auto rom = sharedROM("SCREEN8GRBImage.rom");
    if (!rom) GTEST_SKIP() << "the public test cartridges are not beside the checkout (shared/testroms/msx)";
    // 64 KB storing banks 1-6 to 0x6000: more than its four 16 KB banks, so 8 KB banks.
    MSX2Core core(*rom, "SCREEN8GRBImage.rom", *firmware);
    EXPECT_EQ(core.machine().cartridge.mapper, CartridgeMapper::konami);
    // The picture (a white cat with a red balloon on grey) has 40 colours; C-BIOS's
    // screens and any 16-colour mode have at most 16.
    std::set<uint32_t> colours;
    for (int frame = 0; frame < 600 && colours.size() < 32; ++frame) {
        core.runFrame();
        colours.clear();
        const uint32_t* p = core.framebuffer();
        for (size_t i = 0, n = size_t(core.videoWidth()) * size_t(core.videoHeight()); i < n; ++i)
            colours.insert(p[i] & 0xFFFFFF);
    }
    EXPECT_GE(colours.size(), 32u) << "the SCREEN 8 picture shows its colours";

}

}  // namespace vantile::msx
