#pragma once
// The Mega Drive console: the 68000 and the Z80 with both memory maps, the VDP, the FM
// chip, the square-wave chip, the cartridge (ROM, bank registers, SRAM or serial
// EEPROM), the pads and the line scheduler on one master clock. The machine is the
// final bus class of both processors, so their accesses are direct calls.

#include "chips/sn76489/SN76489.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/megadrive/AddOns.hpp"
#include "systems/megadrive/SerialEEPROM.hpp"
#include "systems/megadrive/VDP.hpp"
#include "systems/megadrive/YM2612.hpp"
#include "systems/megadrive/svp/SVP.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::md {

class MegaDriveMachine final {
public:
    static constexpr int64_t lineClocks = 3420;
    static constexpr double ntscClock = 53693175.0;
    static constexpr double palClock = 53203424.0;
    // The longest sound frame: a PAL frame that turns 240-line mode on during blanking
    // runs 89 blanking lines and 240 active ones before it ends (329 lines), plus room,
    // plus one 32X FIFO run-ahead (64 steps of 448 clocks) and one SH-2 slice, whose
    // sound steps land that far past the frame end.
    static int64_t maxSoundFrameClocks(bool pal) { return (pal ? 329 : 262) * lineClocks + 8192 + 64 * 448 + 512; }

    // `screen`: a picture buffer to reuse (any other size is replaced).
    MegaDriveMachine(const std::vector<uint8_t>& rom, bool pal, bool overseas, bool sixButton,
                     std::vector<uint32_t> screen = {});
    ~MegaDriveMachine();
    MegaDriveMachine(const MegaDriveMachine&) = delete;
    MegaDriveMachine& operator=(const MegaDriveMachine&) = delete;

    void powerOn();
    void runFrame();
    void runLine(int line, int active);
    void syncZ80(int64_t t);

    // ---- 68000 bus
    uint8_t read8(uint32_t a);
    uint16_t read16(uint32_t a);
    void write8(uint32_t a, uint8_t v);
    void write16(uint32_t a, uint16_t v);
    uint8_t tas(uint32_t a) { return read8(a); }
    int interruptAcknowledge(int level);
    void resetInstruction() { ym.reset(); }

    // ---- Z80 bus
    uint8_t fetch(uint16_t a) { return read(a); }
    uint8_t read(uint16_t a);
    void write(uint16_t a, uint8_t v);
    uint8_t portRead(uint16_t) { return 0xFF; }
    void portWrite(uint16_t, uint8_t) {}
    void internalCycles(int) {}
    uint8_t interruptAcknowledge() { return 0xFF; }

    uint16_t dmaRead(uint32_t a);
    uint8_t bankRead(uint32_t b);
    void ymWrite(int port, uint8_t v, int64_t master);
    uint8_t ymStatus(int64_t master) {
        ym.catchUp(master);
        return ym.status(master);
    }
    // The add-on boards' sound: a step of each side at master clock t.
    void addSoundStep(int64_t t, float l, float r) {
        ym.left.addDelta(t - ym.frameStartMaster, l);
        ym.right.addDelta(t - ym.frameStartMaster, r);
    }

    // Plugs in (or, with null, removes) a board. A 32X also lays its picture over each
    // finished line through the VDP's after-line hook. Call powerOn() afterwards.
    void attachSegaCD(std::unique_ptr<SegaCDBoard> board) { segaCD = std::move(board); }
    void attachMars(std::unique_ptr<MarsBoard> board) {
        mars = std::move(board);
        if (mars) {
            MarsBoard* m = mars.get();
            vdp.afterLine = [m](int line, uint32_t* row, int width, const bool* backdrop) {
                m->mixLine(line, row, width, backdrop);
            };
        } else {
            vdp.afterLine = nullptr;
        }
    }

    // "Now" on the main side: the 68000's cycles x 7.
    int64_t now() const;

    // Cartridge
    uint8_t cartByte(uint32_t a) const;
    void cartWrite(uint32_t a, uint8_t v);
    uint8_t romByte(uint32_t a) const {
        if (!hasSSF2Mapper) return rom[a & romMask];
        return rom[((a & 0x7FFFF) | uint32_t(banks[(a >> 19) & 7]) << 19) & romMask];
    }

    void save(StateWriter& w) const { save(w, true); }
    void load(StateReader& r) {
        if (readState(r, true)) takeMemories();
    }
    // The parts of load for a core whose own record goes on after the machine's:
    // readState reads all but the memories (work RAM, Z80 RAM, cartridge RAM, VRAM and the
    // VDP's picture, a 32X's SDRAM and frame buffers), noting where they lie in the record, and takeMemories
    // copies them from there (the record still alive) once the core's part has read well
    // too, so a refused state never reaches them. With `memories` false the record leaves
    // them out: the snapshot a core goes back to after a refused load.
    void save(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, bool memories);
    // `within`: only the record bytes there, for a load over the state the machine holds
    // (RecordSpan.hpp).
    void takeMemories(const RecordSpan* within = nullptr);
    // Where readState found the memories, in the order they are taken (null: left out).
    std::array<const uint8_t*, 10> memoriesNoted() const {
        std::array<const uint8_t*, 10> at{ramRead, zramRead, sramRead, vdp.vramRead, vdp.screenRead};
        if (mars) {
            const auto board = mars->memoriesNoted();
            std::copy(board.begin(), board.end(), at.begin() + 5);
        }
        return at;
    }
    void readFields(StateReader& r, bool memories);  // readState past the cartridge RAM

    // Processors; the full types are in MegaDriveMachineCPUs.hpp.
    struct CPUs;
    std::unique_ptr<CPUs> cpus;

    VDP vdp;
    YM2612 ym;
    chips::SN76489 psg;
    std::vector<uint8_t> rom;
    uint32_t romSize = 0, romMask = 0;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> zram;
    std::optional<std::vector<uint8_t>> sram;
    // Where the last readState found work RAM, Z80 RAM and cartridge RAM (null: left out).
    const uint8_t *ramRead = nullptr, *zramRead = nullptr, *sramRead = nullptr;
    int64_t sramSize = 0, sramStart = 0, sramEnd = 0;
    bool sramOddOnly = true, sramEvenOnly = false, sramEnabled = true, sramWritable = true, sramUsed = false;
    std::unique_ptr<SerialEEPROM> eeprom;
    bool hasSSF2Mapper = false;
    std::array<int, 8> banks{};
    std::unique_ptr<SVP> svp;
    std::unique_ptr<SegaCDBoard> segaCD;
    std::unique_ptr<MarsBoard> mars;
    int64_t currentLineStart = 0;
    bool irqAfterNextInstruction = false;  // a VDP interrupt raised by a port write, taken one instruction late
    int delayedIRQLevel = 0;               // the level that write raised, as the 68000 sees it then
    bool pal, overseas;
    double masterClock;
    bool z80BusRequested = false, z80Reset = true;
    int z80Bank = 0;
    int64_t z80Clock = 0;
    int64_t z80IrqEnd = 0;
    std::array<uint32_t, 2> pads{};
    std::array<uint8_t, 3> ioData{0x7F, 0x7F, 0x7F}, ioControl{};
    std::array<uint8_t, 3> serialTx{0xFF, 0xFF, 0xFB}, serialControl{};
    std::array<int64_t, 2> padPhase{}, lastTHChange{};
    bool sixButton;
    int64_t frameStartMaster = 0;
    int64_t frameCount = 0;
    int64_t bankWait = 0;

    int linesPerFrame() const { return vdp.pal ? 313 : 262; }

private:
    void setUpSRAM(const std::vector<uint8_t>& image);
    uint8_t ioRead(uint32_t r);
    uint16_t svpRegister(uint32_t r);
    void svpRegisterWrite(uint32_t r, uint16_t w);
    void ioWrite(uint32_t r, uint8_t v);
    uint8_t z80AreaRead(uint32_t r);
    void z80AreaWrite(uint32_t r, uint8_t v);
    uint16_t vdpRead(uint32_t a);
    void vdpWrite(uint32_t a, uint16_t w);
    bool thLevel(int p) const { return (ioControl[p] & 0x40) ? (ioData[p] & 0x40) != 0 : true; }
    void padTimeout(int p);
    uint8_t padRead(int p);
    void padWrite(int p, uint8_t v);
    void resetPorts();
};

}  // namespace vantile::md
