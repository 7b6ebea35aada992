#pragma once
// The board of one System 22 or Super System 22 game: the 68020 and the memories it
// reaches directly (program ROM copy, main RAM, serial buffer, the RAM shared with the
// sound and I/O board, EEPROM), the system controller with its interrupt levels, the key
// custom chip, the port bits and, for a few System 22 cabinets, the cabinet I/O
// processor, which is emulated by writing the controls straight into shared RAM.
// Everything else (DSP RAM, text attributes, Super video registers, the sound board) is
// reached through the ns22_ interface and raw pointers into the machine's memories.

#include "cpu/m68020/M68020.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/namco22/Namco22ROMs.hpp"
#include "systems/namco22/gl/Namco22GL.hpp"
#include "systems/namco22/io/Namco22IO.hpp"
#include "systems/namco22/models/NS22.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::namco22 {

struct Namco22CPUBox;

// One fixed answer of the key custom chip: `reg` of -1 answers every register.
struct KeycusAnswer {
    int32_t gametype;
    int reg;
    uint16_t value;
};
// The answers known per game type. Empty for now: every register answers the
// pseudo-random sequence until the games' values are known.
const std::vector<KeycusAnswer>& keycusAnswers();

class Namco22Board final {
public:
    static constexpr uint32_t kKeycusTaps = 0x80200003;  // x^32 + x^22 + x^2 + x + 1
    static constexpr uint32_t kKeycusSeed = 0x1D872B41;
    static constexpr int kKeycusMaxSteps = 64;
    static constexpr double kSerialPeriod = 314.49631449631454;
    static constexpr size_t kPictureBytes = 640 * 480 * 4;
    static constexpr double kMaxCycleLead = 1 << 20;  // far beyond one instruction's overshoot
    static constexpr int kLines = 525, kVBlankLine = 480;
    static constexpr double kCPUCyclesPerLine = 781.4399999999999;
    static constexpr double kDSPCyclesPerLine = 1271.875;
    static constexpr double kMCUCyclesPerLine = 260.47999999999996;

    explicit Namco22Board(std::shared_ptr<const Namco22ROMs> roms);
    ~Namco22Board();
    Namco22Board(const Namco22Board&) = delete;
    Namco22Board& operator=(const Namco22Board&) = delete;

    static int32_t gametype(const std::string& initName);
    static std::array<float, 8> speakers(const std::string& config);

    void reset();

    // Draws the frames on the GPU at `scale` (2, 3, 4 or 8) from now on; false, with the
    // reason in `why`, when no renderer can be made (the software picture stays).
    // Called on the launch thread: the renderer's context is taken by the thread that
    // runs the first frame.
    bool enhance(int scale, const Namco22GL::ContextMaker& make = {}, std::string* why = nullptr);

    // ---- The 68020's bus
    uint8_t read8(uint32_t a) { return static_cast<uint8_t>(read(a, 1)); }
    uint16_t read16(uint32_t a) { return static_cast<uint16_t>(read(a, 2)); }
    uint32_t read32(uint32_t a) {
        if (a & 2) return read(a, 2) << 16 | read(a + 2, 2);
        return read(a, 4);
    }
    void write8(uint32_t a, uint8_t v) { write(a, v, 1); }
    void write16(uint32_t a, uint16_t v) { write(a, v, 2); }
    void write32(uint32_t a, uint32_t v) {
        if (a & 2) {
            write(a, v >> 16, 2);
            write(a + 2, v & 0xFFFF, 2);
        } else {
            write(a, v, 4);
        }
    }
    // Instruction words inside the ROM come straight from the copy.
    uint16_t fetch16(uint32_t a) {
        if (a < romSize && !(isSuper && gameType == 12 && a >= 0x200000)) [[likely]]
            return static_cast<uint16_t>(rom[a] << 8 | rom[a + 1]);
        return read16(a);
    }
    void chargeFetch(uint32_t) {}
    int interruptAcknowledge(int level) { return 24 + level; }
    void resetInstruction() {}

    uint32_t read(uint32_t a, int size) { return isSuper ? readSuper(a, size) : read22(a, size); }
    void write(uint32_t a, uint32_t v, int size) { isSuper ? writeSuper(a, v, size) : write22(a, v, size); }
    uint32_t read22(uint32_t a, int size);
    void write22(uint32_t a, uint32_t v, int size);
    uint32_t readSuper(uint32_t a, int size);
    void writeSuper(uint32_t a, uint32_t v, int size);

    // ---- System controller and interrupts
    void sysconWrite(int reg, uint8_t byte);
    // Raises interrupt source i when it is enabled.
    void raiseSource(int source);
    void setLine(int level, bool on);
    int sourceVBlank() const { return isSuper ? 0 : 4; }
    int sourcePosition() const { return isSuper ? 1 : 0; }

    uint16_t keycus(int reg);

    // The cabinet I/O processor's work at a vertical blank (System 22 only).
    void cabinetIO();
    void handleCoinage(uint16_t in);

    // Rows 3 to 30 of the saved stream. `load` checks everything (the device block
    // included) before changing anything; a refused stream leaves the board as it was.
    void save(StateWriter& w) const;
    // `tail`, when given, checks what follows the board's rows (the caller's own records)
    // before anything is applied.
    // `deviceLayout`: the device block's layout (older states carry an older one).
    // `changed`, when given, is the part of r's bytes that may differ from what the
    // board's memories hold (Namco22Core::loadStateOver): everything is read and checked
    // as ever, and of the memories (the RAM, the serial buffer, the shared RAM, the
    // EEPROM, the device block's large items and the picture the last load kept) only
    // those bytes are copied, everything else whole.
    bool load(StateReader& r, std::string* error = nullptr, const std::function<bool(StateReader&)>& tail = {},
              int deviceLayout = ns22_state_layout, std::span<const uint8_t> changed = {});

    // One frame of 525 lines: the controls, then per line the beam, the position
    // interrupt, the vertical blank at line 480 and each processor's share.
    void runFrame();
    // The first `count` lines of a frame as runFrame runs them, the frame left unfinished
    // (counted by the next runFrame, which starts a frame again): a bounded slice for the
    // fuzz programs, where a whole frame costs many loads of a state.
    void runFirstLines(int count);
    // Lines `first` to `first + count - 1` of a frame (those past its end left out), the
    // controls taken first, the frame left unfinished: a slice from a frame's middle, so
    // the fuzz programs reach the vertical blank without the lines before it.
    void runLines(int first, int count);
    void runLine();
    void takeInputs();
    void stepLine(int line);
    void vblankBegin();
    // The start of a polling loop (a compare or test of RAM and a short branch back) at
    // or just before `pc`, else ~0.
    uint32_t pollLoopAt(uint32_t pc);
    // At such a loop's start: steps it as usual up to `target`; once a pass leaves the
    // processor exactly as the pass before did, adds the whole passes still ending before
    // the target at once (each costs the same, nothing else can change). False when the
    // processor is not quiet enough to try.
    bool skipPoll(int64_t target);

    // ---- Fields
    std::shared_ptr<const Namco22ROMs> roms;
    bool isSuper = false;
    int32_t gameType = 6;
    NS22* m = nullptr;
    std::vector<uint8_t> rom;
    size_t romSize = 0;
    int romBank = 0;
    std::vector<uint8_t> ram;
    size_t ramSize = 0;
    std::vector<uint8_t> sciBuffer;
    std::vector<uint16_t> shared;
    uint32_t *polygon = nullptr, *palette = nullptr, *cgram = nullptr, *mixer = nullptr, *czram = nullptr,
             *sprites = nullptr, *vicsData = nullptr;
    std::array<uint8_t, 8192> eeprom{};
    std::array<uint8_t, 32> syscontrol{};
    uint32_t irqState = 0, irqEnabled = 0;
    uint8_t lines = 0;
    bool posirqArmed = false;
    uint16_t keycusRNG = 0;
    uint32_t keycusLFSR = kKeycusSeed;
    std::vector<KeycusAnswer> keycusIDs;  // this game type's fixed answers
    std::array<uint16_t, 2> portbits{0xFFFF, 0xFFFF};
    uint32_t cpuLEDs = 0, chipselect = 0;
    Namco22IO io;
    uint16_t inputs = 0xFFFF;
    std::array<uint16_t, 8> adc{};
    uint32_t dsw = 0xFFFFFFFF;
    uint16_t gunX = 0, gunY = 0;
    int oldCoinState = 0;
    uint32_t credits1 = 0, credits2 = 0;
    uint32_t pollStart = ~0u;
    // Off, every pass of a polling loop is stepped (tests compare the two ways).
    bool skipPolling = true;
    uint64_t pollPassesSkipped = 0;  // not saved: only for tests and diagnostics
    double mcuBudget = 0, cpuTarget = 0, dspFraction = 0, serialCountdown = kSerialPeriod;
    uint64_t frameNumber = 0;
    const uint32_t* framePixels = nullptr;
    int pictureWidth = 640, pictureHeight = 480;
    std::unique_ptr<Namco22GL> enhanced;  // the GPU renderer, once chosen, for the board's life
    std::unique_ptr<Namco22CPUBox> cpuBox;
    auto& cpu();  // the 68020, whose type needs the finished board
    const auto& cpu() const;
    std::vector<uint32_t> savedPicture;  // a loaded state's picture, shown until the next frame

private:
    void irqLevel(int source, uint8_t byte);
    void updateIRQ();
    void armPositionIRQ();
    uint32_t readBytes(const uint8_t* mem, size_t size, uint32_t offset, int n) const;
    void writeBytes(uint8_t* mem, size_t size, uint32_t offset, uint32_t v, int n);
    uint32_t readShared(uint32_t offset, int size) const;
    void writeShared(uint32_t offset, uint32_t v, int size);
    uint32_t readPortBits(uint32_t a, int size);
    void writePortBits(uint32_t a, int size);
    uint32_t readKeycus(uint32_t offset, int size);
    uint32_t readSyscon(uint32_t offset, int size) const;
    void writeSyscon(uint32_t offset, uint32_t v, int size);
    uint32_t readTextAttr(uint32_t a, int size);
    void writeTextAttr(uint32_t a, uint32_t v, int size);
};

using Namco22CPU = m68020::BasicM68020<Namco22Board>;
struct Namco22CPUBox {
    explicit Namco22CPUBox(Namco22Board& board) : cpu(board) {}
    Namco22CPU cpu;
};
inline auto& Namco22Board::cpu() { return cpuBox->cpu; }
inline const auto& Namco22Board::cpu() const { return cpuBox->cpu; }

}  // namespace vantile::namco22

extern template class vantile::m68020::BasicM68020<vantile::namco22::Namco22Board>;
