#pragma once
// The X68000: a 68000 at 10 MHz over the 24-bit map of main memory, video memories and
// registers, the chips, SRAM and the two ROMs. The machine is the processor's final bus;
// it runs the processor in slices up to the next device event and brings the chips up to
// date before each access to them.

#include "chips/upd765/UPD765.hpp"
#include "cpu/m68000/M68000.hpp"
#include "systems/x68000/HD63450.hpp"
#include "systems/x68000/MC68901.hpp"
#include "systems/x68000/RP5C15.hpp"
#include "systems/x68000/X68kDisk.hpp"
#include "systems/x68000/X68kKeyboard.hpp"
#include "systems/x68000/X68kSound.hpp"
#include "systems/x68000/X68kVideo.hpp"
#include "systems/x68000/Z8530.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::x68k {

class X68kMachine final {
public:
    static constexpr int64_t never = INT64_MAX;
    // The largest processor clock a saved state may hold (some 80 days of running): the
    // video's line start and the core's frame end count 65,536ths of a clock, which 64
    // bits hold up to 2^47 clocks.
    static constexpr int64_t maxClock = int64_t{1} << 46;
    static constexpr size_t ramSize = 4 * 1024 * 1024;
    static constexpr size_t iplSize = 131072;
    static constexpr size_t cgromSize = 786432;

    X68kMachine(std::vector<uint8_t> ipl, std::vector<uint8_t> cgrom);
    X68kMachine(const X68kMachine&) = delete;
    X68kMachine& operator=(const X68kMachine&) = delete;
    ~X68kMachine();

    // The processor (defined below, once the machine, its bus, is complete).
    struct CPUs;
    std::unique_ptr<CPUs> cpus;
    auto& cpu();
    const auto& cpu() const;
    std::vector<uint8_t> ram = std::vector<uint8_t>(ramSize);
    std::vector<uint8_t> ipl, cgrom;
    std::vector<uint8_t> sram = std::vector<uint8_t>(16384);
    X68kVideo video;
    MC68901 mfp;
    RP5C15 rtc;
    Z8530 scc;
    X68kKeyboard keyboard;
    HD63450 dmac;
    chips::UPD765 fdc{chips::UPD765::Model::upd72065};
    X68kSound sound;
    // The four floppy drives' disks, owned here; the controller holds plain pointers.
    std::array<std::shared_ptr<X68kDisk>, 4> drives;

    uint16_t sramWriteEnable = 0;
    uint8_t keyControl = 0, monitor = 0, iocStatus = 0, iocVector = 0, portC = 0;
    std::array<uint8_t, 2> joystick{0xFF, 0xFF};
    uint8_t driveControl = 0, ejected = 0;
    int64_t sasiPhase = 0;
    uint8_t sasiStatusPort = 0, sasiStatus = 0;
    std::array<uint8_t, 10> sasiCommand{};
    int64_t sasiCount = 0, sasiTotal = 0, sasiReqAt = never;
    int64_t mfpTime = 0, dmaTime = 0;
    bool irqLog = false, trapLog = false, dmaAccess = false, ioLog = false;

    void reset();
    // The machine's block of the save state (its disks travel with the core). A failed
    // load leaves the machine part-way: the core puts back its snapshot.
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);
    void run(int64_t until);
    int64_t nextEvent() const;
    void advanceDevices(int64_t t);
    void syncMFP();
    void forwardTransmitted();
    void updateIRQ();
    int acknowledge(int level);
    // Puts a disk (or none) into a drive at the current time, as the controller sees it.
    void insert(int drive, std::shared_ptr<X68kDisk> disk);

    // Bus of the processor.
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    uint8_t tas(uint32_t address);
    int interruptAcknowledge(int level);
    void resetInstruction() {}

    uint16_t readIO16(uint32_t address, bool cpuAccess);
    void writeIO16(uint32_t address, uint16_t value, uint16_t mask, bool cpuAccess);

    int64_t now() const;

private:
    void connect();
    void busError(bool cpuAccess);
    void connectDMA();
    void writeSysport(int reg, uint16_t value, uint16_t mask);
    uint8_t ppiRead(int port) const;
    void ppiWrite(int port, uint8_t value);
    void setPortC(uint8_t value);
    void writeDriveControl(uint8_t value);
    uint8_t sasiRead(int reg);
    void sasiWrite(int reg, uint8_t value);
    void sasiNextByte(int64_t delay = 5);
    void sasiToStatus(uint8_t bits, uint8_t status);
    uint8_t readIOByte(uint32_t address);
    void writeIOByte(uint32_t address, uint8_t value);
};

using X68kCPU = m68000::BasicM68000<X68kMachine>;
struct X68kMachine::CPUs {
    explicit CPUs(X68kMachine& m) : cpu(m) {}
    X68kCPU cpu;
};
inline auto& X68kMachine::cpu() { return cpus->cpu; }
inline const auto& X68kMachine::cpu() const { return cpus->cpu; }
inline int64_t X68kMachine::now() const { return cpus->cpu.cycles; }

}  // namespace vantile::x68k

extern template class vantile::m68000::BasicM68000<vantile::x68k::X68kMachine>;
