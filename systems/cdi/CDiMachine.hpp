#pragma once
// The CD-i player's main board: the SCC68070 (the shared 68000 interpreter in its
// scc68070 model) over the player's memory map, its on-chip timer, UART, I2C, DMA and
// MMU registers, and the devices on the bus, all driven by one time line of 20 event
// kinds. The machine is the processor's final bus; it runs the processor in slices up
// to the next due event and fires the event, until the frame end.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cpu/m68000/M68000.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/cdimage/CDImage.hpp"
#include "systems/cdi/CDIC.hpp"
#include "systems/cdi/CDiInterrupts.hpp"
#include "systems/cdi/CDiScheduler.hpp"
#include "systems/cdi/CDiSlave.hpp"
#include "systems/cdi/DigitalVideoCartridge.hpp"
#include "systems/cdi/MCD212.hpp"
#include "systems/cdi/MK48T08.hpp"
#include "systems/cdi/SCCTimer.hpp"

namespace vantile::cdi {

class CDiMachine final {
public:
    static constexpr int64_t clock = 15'000'000;
    static constexpr int64_t frameCycles = 300'000;
    static constexpr size_t bankBytes = 524'288;
    static constexpr size_t romBytes = 524'288;
    // The cartridge's vertical blank: 64 rows from the frame end.
    static constexpr AttoTime vblankLength{0, 2'051'282'051'235'840};

    struct UART {
        uint8_t mode = 0, status = 0x04, clockSelect = 0, command = 0, transmitHolding = 0, receiveHolding = 0;
        int64_t receivePointer = -1, transmitPointer = -1;
        std::vector<uint8_t> receiveBuffer, transmitBuffer;
        // Bytes a buffer holds at most: nothing drains the transmitter while it is off.
        static constexpr size_t maxBufferBytes = 65'536;
        bool transmitCTSN = true;
    };
    struct I2C {
        uint8_t data = 0, address = 0, status = 0x10, control = 0, clockControl = 0;
        bool sclOut = true, sclIn = true, sdaOut = true;
        int64_t state = 0, counter = 0, clockChange = 0, clocks = 0;
        bool firstByte = false, ackOrNakSent = false;
    };
    struct DMAChannel {
        uint8_t status = 0, error = 0, deviceControl = 0, operationControl = 0, sequenceControl = 0, channelControl = 0;
        uint16_t transferCounter = 0;
        uint32_t memoryAddress = 0, deviceAddress = 0;
    };
    struct MMU {
        uint8_t status = 0, control = 0;
        std::array<uint16_t, 8> attr{}, length{}, base{};
        std::array<uint8_t, 8> segment{};
    };
    enum : int64_t { i2cIdle, i2cTX, i2cRX, i2cRXComplete, i2cGetAck, i2cSendAck, i2cSendAckAndRX, i2cSendAckAndStop,
                     i2cSendStop, i2cChangedToRX, i2cSendRestart };
    enum : int64_t { sclIdle, sclSet0, sclSet1, sclWait1 };

    // `rom` is the first 512 KiB of the system ROM (shorter images are padded with 0xFF).
    CDiMachine(std::vector<uint8_t> rom, std::shared_ptr<CDImage> disc);
    CDiMachine(const CDiMachine&) = delete;
    CDiMachine& operator=(const CDiMachine&) = delete;
    ~CDiMachine();

    // The processor (defined below, once the machine, its bus, is complete).
    struct CPUs;
    std::unique_ptr<CPUs> cpus;
    auto& cpu();
    const auto& cpu() const;

    std::vector<uint8_t> rom;
    std::vector<uint8_t> planeA, planeB, ram5, dvcRAM1, dvcRAM2;
    CDiScheduler scheduler;
    CDiInterrupts irq;
    SCCTimer timers{scheduler, irq};
    MCD212 video;
    CDIC cdic;
    CDiSlave slave;
    MK48T08 timekeeper;
    UART uart;
    I2C i2c;
    std::array<DMAChannel, 2> dma{};
    MMU mmu;
    // The Digital Video Cartridge, when fitted (before the first power-on, for good).
    std::unique_ptr<DigitalVideoCartridge> dvc;

    // Installed by the core: CD audio blocks and the sound switch.
    std::function<void(const int16_t*, const int16_t*, int, int)> soundOut = [](const int16_t*, const int16_t*, int, int) {};
    std::function<void(bool)> soundVolume = [](bool) {};
    // Installed by the core with a cartridge: bring the cartridge's sound up to now.
    std::function<void()> dvcSoundUpdate = [] {};

    // Fits the cartridge and connects its lines, DMA and timers to the board and its
    // picture to the video decoder's external video.
    void wire(std::unique_ptr<DigitalVideoCartridge> cartridge);

    // Power-on and reset of the whole board; memories keep their contents.
    void powerOn();
    // Runs until the frame-end event has fired once.
    void runFrame();
    // Runs as runFrame does for at most `cycles` processor cycles more, stopping early
    // at the frame's end (true then): a bounded run for the fuzz programs, which load a
    // saved state after it.
    bool runFor(int64_t cycles);
    // The current time in processor cycles.
    int64_t eventNow() const;
    AttoTime now() const { return scheduler.now(); }
    // The event kind fired by the frame loop (public for the tests).
    void fire(Timer kind, AttoTime at);

    // Bus of the processor.
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address);
    int interruptAcknowledge(int level) { return irq.acknowledge(level); }
    void resetInstruction();
    uint16_t readProgram16(uint32_t address) { return read16(address); }
    uint16_t fetchProgram16(uint32_t address) { return readWordRaw(address, 0xFFFF, false, false); }
    void programWaitStates(uint32_t address);

    uint16_t readWordRaw(uint32_t address, uint16_t mask, bool translated, bool waits);
    // A DMA word read: wait states charged to the processor, traced like a processor read.
    uint16_t dmaWordRead(uint32_t address);
    void writeWord(uint32_t address, uint16_t value, uint16_t mask, bool translated);
    int romWaitStates() const;
    // Plane 0 (A) or 1 (B) contention at the current time.
    int contentionWaitStates(int plane) const;

    // On-chip register block (addresses 0x80000000 and above, supervisor only).
    std::optional<uint16_t> internalWordRead(uint32_t address, uint16_t mask);
    bool internalWordWrite(uint32_t address, uint16_t value, uint16_t mask);
    std::optional<uint8_t> internalByteRead(uint32_t address);
    bool internalByteWrite(uint32_t address, uint8_t value);
    void resetPeripherals();
    void uartCommand(uint8_t v);
    void uartClockSelect(uint8_t v);
    uint8_t uartReceiveHoldingRead();
    void uartReceive();
    void uartTransmit();
    void setI2CTimer();
    void i2cFallingSCL();
    uint8_t i2cDataRead();
    void i2cStatusWrite(uint8_t v);
    void i2cNextState();
    void i2cInterfaceReset();
    uint16_t dmaRead(uint32_t index) const;
    void dmaWrite(uint32_t index, uint16_t value, uint16_t mask);
    uint16_t mmuRead(uint32_t index) const;
    void mmuWrite(uint32_t index, uint16_t value, uint16_t mask);
    // The DMA requests the interrupt logic sees, then its level.
    void updateIPL();

    // The machine's part of a saved state.
    void save(StateWriter& w) const { save(w, true); }
    // Validates every count, enum and time; a refused input may leave the machine half
    // written (never its memories, the video decoder's buffers or the cartridge's video
    // chip), so the core restores its snapshot then.
    bool load(StateReader& r) {
        if (!readState(r, true)) return false;
        return takeMemories();
    }
    // The parts of load for a core whose record goes on after the machine's: readState
    // reads and checks everything but the large memories (the five RAM banks, the video
    // decoder's buffers, the cartridge's video chip), noting where they lie in the record,
    // and takeMemories copies them from there (the record still alive) once the rest of
    // the core's record has read well too. With `memories` false the record leaves them
    // out: the snapshot a core goes back to after a refused load, which never reached them.
    // With `held` the caller knows the five banks, the video decoder's buffers and the
    // cartridge's video chip's RAM, stores and decoder planes already hold the record's
    // bytes, and takeMemories copies none of them; with `heldVideo`, the same of the whole
    // of the cartridge's video chip (fuzz-only, both).
    void save(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, bool memories);
    bool takeMemories(bool held = false, bool heldVideo = false);

    // Diagnostics (CDI_TIMERS, CDI_HASH).
    std::array<int64_t, timerCount> timerCounts{};
    int64_t slices = 0;
    uint32_t hashValue = 0;
    int64_t hashReads = 0;

private:
    void wire();
    void cartridgeEvent(Timer kind);
    void cutSlice();
    void armStanding();
    AttoTime processorTime() const;
    uint32_t prepare(uint32_t address) const;
    void romTrace(uint32_t address);
    void endOfFrameLines();
    // One slice of the frame loop, to `stop` at the latest where Bounded: true at the
    // frame's end.
    template <bool Bounded>
    bool runSlice(int64_t stop);
    // CDI_TAP and CDI_RW.
    bool tapping() const;
    void traceAccess(char letter, uint32_t address, uint16_t value, uint16_t mask);
    static double cyclesOf(AttoTime t);
    bool tracing_ = false;
    // Where readState found the RAM banks in the record, for takeMemories.
    std::array<const uint8_t*, 5> memoriesRead_{};
};

using CDiCPU = m68000::BasicM68000<CDiMachine>;
struct CDiMachine::CPUs {
    explicit CPUs(CDiMachine& m) : cpu(m) {}
    CDiCPU cpu;
};
inline auto& CDiMachine::cpu() { return cpus->cpu; }
inline const auto& CDiMachine::cpu() const { return cpus->cpu; }

}  // namespace vantile::cdi

extern template class vantile::m68000::BasicM68000<vantile::cdi::CDiMachine>;
