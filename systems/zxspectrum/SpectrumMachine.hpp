#pragma once
// One ZX Spectrum 48K or 128K: the Z80 with this machine as its bus,
// the ROM and 128 KiB of RAM with the 128K's paging, the ULA's memory and I/O
// contention counted per T-state in the bus functions, the ports (ULA 0xFE, paging
// 0x7FFD, Kempston, the 128K's AY-3-8910) and one video frame of T-states per
// runFrame(), keeping the picture, the beeper and AY sound and the tape in step.
//
// `frameT` counts T-states from the start of the frame, which starts with the
// interrupt.

#include "chips/ay38910/AY38910.hpp"
#include "cpu/z80/Z80.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/zxspectrum/SpectrumKeyboard.hpp"
#include "systems/zxspectrum/SpectrumTiming.hpp"
#include "systems/zxspectrum/SpectrumVideo.hpp"
#include "systems/zxspectrum/TapePlayer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::zx {

struct SpectrumSnapshot;
struct SpectrumProcessor;

class SpectrumMachine final {
public:
    static constexpr std::array<float, 4> speakerLevels{0.0f, 0.1f, 0.94f, 1.0f};
    static constexpr int64_t bankSize = 16384;
    static constexpr int64_t ramSize = 8 * bankSize;

    // `rom48`: the 48K BASIC ROM (the first 16 KiB are used); `rom128`: the 128K's
    // two banks, used when it holds exactly 32 KiB and the model is the 128K.
    SpectrumMachine(SpectrumModel model, const std::vector<uint8_t>& rom48,
                    const std::optional<std::vector<uint8_t>>& rom128);
    ~SpectrumMachine();
    SpectrumMachine(const SpectrumMachine&) = delete;
    SpectrumMachine& operator=(const SpectrumMachine&) = delete;

    void powerOn();
    void applyPaging();
    // Interrupts on and the PC in the ROM's wait-for-key code.
    bool isWaitingForKey() const;

    // The Z80's bus.
    uint8_t fetch(uint16_t address);
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t portRead(uint16_t port);
    void portWrite(uint16_t port, uint8_t value);
    void internalCycles(int count);
    uint8_t interruptAcknowledge();

    // Port decoding at the moment of the access.
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t value);
    // The byte the ULA is fetching at frameT.
    uint8_t floatingBus() const;

    void runFrame();
    void endFrame();

    void save(StateWriter& w) const;
    void load(StateReader& r);

    // Snapshots.
    void apply(const SpectrumSnapshot& snapshot);
    std::vector<uint8_t> makeSNA() const;
    // The ROM-loader trap; true when it did the load.
    bool tapeTrap();

    auto& cpu();
    const auto& cpu() const;

    // Memory as the processor sees it now, without timing; writes below 0x4000 dropped.
    uint8_t peek(uint16_t address) const { return slot[address >> 14][address & 0x3FFF]; }
    void poke(uint16_t address, uint8_t value) {
        if (address >= 0x4000) slot[address >> 14][address & 0x3FFF] = value;
    }
    // The delay of a contended access beginning at T-state t.
    int64_t delayAt(int64_t t) const {
        return t >= 0 && t < contentionSize ? contention[static_cast<size_t>(t)] : 0;
    }
    int64_t frameLength() const { return frameLength_; }

    const SpectrumModel model;
    const SpectrumTiming timing;
    TapePlayer tape;
    SpectrumKeyboard keyboard;
    std::vector<uint8_t> rom;
    int romBanks = 1;
    std::vector<uint8_t> ram = std::vector<uint8_t>(ramSize);
    std::array<uint8_t*, 4> slot{};
    std::array<bool, 4> slotContended{};
    std::array<bool, 4> slotIsScreen{};
    int romBank = 0, ramBank = 0, screenBank = 5;
    bool pagingLocked = false;
    uint8_t pagingPort = 0;
    uint8_t* screenMemory = nullptr;
    int64_t frameT = 0;
    int64_t frameCount = 0;
    int64_t framesBase = 0;
    uint16_t lastAddress = 0;
    std::vector<uint8_t> contention;
    int64_t contentionSize = 0;
    int64_t borderColour = 7;
    uint8_t lastFE = 0;
    float speakerLevel = 0;
    uint8_t kempston = 0;
    struct RingEntry {
        uint16_t pc = 0;
        int64_t t = 0;
        uint8_t a = 0, f = 0;
    };
    std::vector<RingEntry> pcRing = std::vector<RingEntry>(1024);
    int64_t pcRingIndex = 0;
    bool crashDumped = false;
    int64_t instructionStartT = 0;
    bool crashedWhileLoading = false;
    bool tapeTraps = true;
    bool tapeSound = true;
    int64_t traceLeft = -1;

    BlipBuffer audio;
    std::unique_ptr<chips::AY38910> ay;
    SpectrumVideo video;

private:
    void traceInstruction();
    void crashWatch();

    int64_t frameLength_;
    std::unique_ptr<SpectrumProcessor> processor_;
};

struct SpectrumProcessor {
    explicit SpectrumProcessor(SpectrumMachine& machine) : z80(machine) {}
    z80::BasicZ80<SpectrumMachine> z80;
};

inline auto& SpectrumMachine::cpu() { return processor_->z80; }
inline const auto& SpectrumMachine::cpu() const { return processor_->z80; }

}  // namespace vantile::zx
