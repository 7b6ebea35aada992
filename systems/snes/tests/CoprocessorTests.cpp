// Cartridge coprocessors: which chips the core builds from a cartridge's header and
// which it refuses.

#include <gtest/gtest.h>

#include "emukit/EmulatorError.hpp"
#include "systems/snes/tests/CoprocessorFixture.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

// Each row becomes a small LoROM image whose header alone picks the chip; construction must then
// either succeed or throw, as the row says.
TEST(SNESCoprocessors, CoreAcceptsTheBuiltChipsAndRefusesTheRest) {
    struct Case {
        uint8_t mapByte, chipset, subtype;
        // Rows with equal header bytes differ only here: chipset 0x03 with title "X" gives DSP-1,
        // with "DUNGEON MASTER" DSP-2.
        const char* title;
        // Serves both outcomes, as the coprocessor name the cartridge reports and as the chip
        // named in the refusal message.
        const char* name;
        bool accepted;
    } cases[] = {
        {0x20, 0x25, 0, "X", "OBC1", true},          {0x20, 0x55, 0, "X", "S-RTC", true},
        {0x22, 0x43, 0, "X", "S-DD1", true},         {0x20, 0x03, 0, "X", "DSP-1", true},
        {0x20, 0x03, 0, "DUNGEON MASTER", "DSP-2", true}, {0x20, 0xF6, 1, "X", "ST010", true},
        {0x20, 0xF3, 0x10, "X", "Cx4", true},        {0x2A, 0xF5, 0, "X", "SPC7110", true},
        {0x20, 0x13, 0, "X", "Super FX (GSU)", true}, {0x23, 0x33, 0, "X", "SA-1", true},
        {0x20, 0x03, 0, "SD GUNDAM GX", "DSP-3", false}, {0x20, 0x03, 0, "TOP GEAR 3000", "DSP-4", false},
        {0x20, 0xF6, 1, "SHOGI", "ST011", false},    {0x20, 0xF6, 2, "X", "ST018", false},
    };
    for (const auto& c : cases) {
        HeaderFields s;
        s.mapByte = c.mapByte;
        s.chipset = c.chipset;
        s.subtype = c.subtype;
        s.title = c.title;
        auto image = loROM(s, 0x20000);
        try {
            SNESCore core(image, "x");
            EXPECT_TRUE(c.accepted) << c.name;
            // A cartridge reporting no chip yields "", which matches no row, so a missed detection
            // fails here.
            EXPECT_EQ(core.cartridge().info.coprocessor.value_or(""), c.name);
            core.runFrame();
        } catch (const EmulatorError& e) {
            // An EmulatorError from the frame run lands here too, so an accepted chip must also
            // get through one frame.
            EXPECT_FALSE(c.accepted) << c.name;
            EXPECT_EQ(e.description(),
                      std::string("This game needs the ") + c.name + " cartridge chip, which Vantile does not emulate yet.");
        }
    }
}

}  // namespace
