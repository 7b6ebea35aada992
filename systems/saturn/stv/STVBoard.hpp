#pragma once
// What the ST-V adds to the Saturn: the cartridge of game ROMs, the I/O board with the
// players' and cabinet switches, and the serial EEPROM keeping the game's settings.

#include "chips/eeprom93c46/EEPROM93C46.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/saturn/STVSlot.hpp"
#include "systems/saturn/stv/STVSets.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::saturn {

// The ST-V's own failures, each with its sentence.
class STVError : public std::runtime_error {
public:
    enum class Kind { unknownSet, missingROM };
    static STVError unknownSet(const std::string& name);
    static STVError missingROM(const std::string& set, uint32_t crc);

    Kind kind;
    std::string name;
    uint32_t crc = 0;

private:
    STVError(Kind kind, std::string name, uint32_t crc, const std::string& description)
        : std::runtime_error(description), kind(kind), name(std::move(name)), crc(crc) {}
};

class STVBoard final : public STVSlot {
public:
    static constexpr uint32_t cartBase = 0x02000000;
    static constexpr size_t cartSize = 48u << 20;

    // Writes every ROM of `set` into the cartridge, each found in `files` by its CRC-32;
    // throws STVError::missingROM for the first one that is not there.
    STVBoard(const STVSet& set, const std::map<uint32_t, std::vector<uint8_t>>& files);

    // The cartridge image in bus byte order (the high byte of each word at the even offset).
    std::vector<uint8_t> cart;
    STVSet set;
    chips::EEPROM93C46 eeprom;
    // Pad words as the core received them: player 1, player 2, console buttons.
    std::array<uint32_t, 3> inputs{};
    // Output latches of ports 0-6, and the direction register (bit n set: port n reads its
    // switches, clear: it reads back its latch).
    std::array<uint8_t, 7> latch{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t direction = 0x7F;
    // The machine's frame counter, for the traces and the forced presses.
    int64_t frame = 0;

    // Loads the EEPROM from the set's default image when it holds at least 128 bytes.
    void setDefaultEEPROM(std::optional<std::vector<uint8_t>> image);
    const std::optional<std::vector<uint8_t>>& defaultEEPROM() const { return defaultEEPROM_; }

    // Cartridge reads at a bus address in 0x02000000-0x04FFFFFF; 32-bit reads are two
    // 16-bit reads, the high half first. Writes change nothing.
    uint8_t cartRead8(uint32_t address);
    uint16_t cartRead16(uint32_t address) override;
    uint32_t cartRead32(uint32_t address);
    void cartWrite(uint32_t address, uint32_t value, int size) override;

    // The I/O area: register = address AND 0x7F, the 128 registers repeating.
    uint8_t ioRead8(uint32_t address) override;
    void ioWrite8(uint32_t address, uint8_t value) override;

    // The machine's side (STVSlot): the image read directly unless the cartridge trace
    // is on, the EEPROM lines from the SMPC's port 1 and its data out on port 2.
    const uint8_t* cartImage() const override { return cart.data(); }
    bool cartTraced() const override { return diagnostics().cartLog; }
    void eepromLines(bool cs, bool clk, bool di) override { eeprom.write(cs, clk, di); }
    bool eepromDataOut() const override { return eeprom.dataOut(); }
    void setFrame(int64_t f) override { frame = f; }
    // The switch byte of port n (0 while a switch is pressed).
    uint8_t portInput(int port) const;

    // The latches and direction, then the EEPROM; a refused record changes nothing.
    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);

    // Console traces and forced presses, read from the environment once per process
    // (SAT_STVCARTLOG, SAT_STVIOLOG, SAT_STVPRESS); tests set them here.
    struct Press {
        int port;
        uint8_t mask;
        int64_t first, last;
    };
    struct Diagnostics {
        bool cartLog = false;
        bool ioLog = false;
        bool ioLogChangesOnly = false;  // SAT_STVIOLOG=all
        std::vector<Press> presses;
    };
    static Diagnostics& diagnostics();
    // "A,FF,10,20;C,01,0,5": port letter, hexadecimal mask, first and last frame; entries
    // that do not parse are dropped.
    static std::vector<Press> parsePresses(const std::string& text);

private:
    void traceCartRead(uint32_t address);
    void traceIO(bool write, int reg, uint8_t value);

    std::optional<std::vector<uint8_t>> defaultEEPROM_;
    std::set<uint32_t> cartBlocksSeen_;
    int ioLogged_ = 0;
    std::array<int, 128> lastRead_ = [] {
        std::array<int, 128> a{};
        a.fill(-1);
        return a;
    }();
    std::array<int, 128> lastWrite_ = lastRead_;
};

}  // namespace vantile::saturn
