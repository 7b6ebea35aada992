#pragma once
// The first-generation Model 2's I/O board: a Z80 with its own firmware reads the
// cabinet (input ports, a serial A/D converter, the EEPROM and, on the light-gun kind,
// an FPGA with the gun positions) and talks to the i960 through 2 KiB of dual-port RAM.
// `model1io` runs at 4 MHz and never interrupts; `model1io2` runs at 9.8304 MHz with a
// Z80 CTC for its interrupts and a Z80 SIO whose registers answer idle.

#include "chips/eeprom93c46/EEPROM93C46.hpp"
#include "cpu/z80/Z80.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::model2 {

class Model2IOBoard;

// The Z80's side of the board, complete ahead of the board so the processor can be
// instantiated over it with every access inlined.
struct Model2IOBus final {
    Model2IOBoard* board;
    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t portRead(uint16_t port);
    void portWrite(uint16_t port, uint8_t value);
    void internalCycles(int) {}
    uint8_t interruptAcknowledge();
};

class Model2IOBoard final {
public:
    enum class Kind : uint8_t { model1io, model1io2 };

    struct CTCChannel {
        uint8_t mode = 0x03;
        int tconst = 256;
        int down = 0;
        uint64_t next = 0;  // tStates of the next zero count; 0 while stopped
        uint64_t period = 0;
        bool pending = false;
    };

    struct Range {
        int lower, upper;
    };

    using CPU = z80::BasicZ80<Model2IOBus>;

    Model2IOBoard(Kind kind, std::vector<uint8_t> rom);
    ~Model2IOBoard();
    Model2IOBoard(const Model2IOBoard&) = delete;
    Model2IOBoard& operator=(const Model2IOBoard&) = delete;

    void reset();

    // Runs the Z80 up to a main-board cycle count (25 MHz i960 cycles since the board's
    // time zero): model1io in one stretch, model1io2 an instruction at a time with the CTC
    // looked at after each.
    void runTo(uint64_t mainCycles);
    void ctcUpdate();
    void ctcFindDue();

    // The i960's side of the dual-port RAM: word offset o carries byte (o >> 1) & 0x7FE
    // in bits 0-7 and the next byte in bits 16-23.
    uint32_t read32(uint32_t offset) const;
    void write32(uint32_t offset, uint32_t value, uint32_t mask);

    // The Z80's bus.
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t portRead(uint16_t port);
    void portWrite(uint16_t port, uint8_t value);
    uint8_t interruptAcknowledge();

    Kind kind() const { return kind_; }
    CPU& cpu() { return *cpu_; }
    chips::EEPROM93C46& eeprom() { return eeprom_; }
    std::array<uint8_t, 2048>& dpram() { return dpram_; }
    const std::array<CTCChannel, 4>& ctc() const { return ctc_; }
    uint8_t ctcVector() const { return ctcVector_; }
    int fpgaCounter() const { return fpgaCounter_; }
    bool secondary() const { return secondary_; }

    // The cabinet, copied in by the core once a frame.
    std::array<uint8_t, 3> inputs{0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 4> analog{0x80, 0x00, 0x00, 0xFF};
    std::array<uint16_t, 4> guns{230, 380, 232, 377};  // gun 1 y, x, gun 2 y, x
    std::array<Range, 4> gunRanges{{{36, 425}, {131, 630}, {39, 425}, {128, 627}}};

    static constexpr int fpgaWarmUp = 5120;

private:
    uint8_t romByte(uint32_t address) const { return address < rom_.size() ? rom_[address] : 0xFF; }
    uint8_t registerRead(int reg);
    void registerWrite(int reg, uint8_t value);
    void portOutput(int port, uint8_t value);
    void dualPortCommand(uint8_t command);
    void converterLoad(int channel);
    uint8_t converterRead();
    uint8_t fpgaRead(int reg) const;
    bool gunOnScreen(int gun) const;
    uint8_t ctcRead(int channel) const;
    void ctcWrite(int channel, uint8_t value);
    void updateIRQ();

    Kind kind_;
    std::vector<uint8_t> rom_;
    std::array<uint8_t, 0x2000> ram_{};
    std::array<uint8_t, 2048> dpram_{};
    chips::EEPROM93C46 eeprom_;
    bool secondary_ = false;
    std::array<uint8_t, 7> portValue_{};
    uint8_t portConfig_ = 0;
    uint8_t serialOutput_ = 0;
    uint16_t address_ = 0;
    uint8_t command_ = 0;
    uint8_t shift_ = 0;
    int fpgaCounter_ = 0;
    std::array<CTCChannel, 4> ctc_{};
    // The earliest zero of a running channel (none: the largest count), so the board
    // steps the Z80 without looking at the channels until then.
    uint64_t ctcDue_ = UINT64_MAX;
    uint8_t ctcVector_ = 0;
    std::array<int, 2> sioPointer_{};
    Model2IOBus bus_{this};
    std::unique_ptr<CPU> cpu_;
};

}  // namespace vantile::model2
