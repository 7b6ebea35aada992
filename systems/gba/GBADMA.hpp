#pragma once
// The Game Boy Advance's DMA controller: four channels, their registers, the immediate,
// horizontal-blank, vertical-blank and sound FIFO requests and the transfers themselves,
// which take the bus's timeline from the processor (GBABus keeps who had it when).

#include <array>
#include <cstdint>
#include <limits>

namespace vantile::gba {

class GBABus;
class GBAMachine;

class GBADMA final {
public:
    static constexpr int64_t never = std::numeric_limits<int64_t>::max();

    struct Channel {
        uint32_t source = 0, target = 0, length = 0;
        uint16_t control = 0;
        bool enabled = false;
        uint32_t internalSource = 0, internalTarget = 0, internalLength = 0;
        // The last word the channel read (a halfword twice): a unit from the BIOS area
        // reads it again, and a halfword goes out as the half the target's bit 1 picks
        // (hw-test's latch: each channel its own).
        uint32_t latch = 0;
    };

    GBADMA(GBAMachine& machine, GBABus& bus) : m(machine), bus(bus) {}
    GBADMA(const GBADMA&) = delete;
    GBADMA& operator=(const GBADMA&) = delete;

    Channel& operator[](int c) { return channels[static_cast<size_t>(c)]; }
    const Channel& operator[](int c) const { return channels[static_cast<size_t>(c)]; }
    auto begin() { return channels.begin(); }
    auto end() { return channels.end(); }
    auto begin() const { return channels.begin(); }
    auto end() const { return channels.end(); }

    void power();
    // DMAxSAD, DMAxDAD, DMAxCNT_L and DMAxCNT_H, OFFSET from the I/O page's start.
    void write16(uint32_t offset, uint16_t value);
    void writeControl(int c, uint16_t value);

    // Runs channel C's transfer now; FOLLOWS: it follows another without the bus passing
    // back in between.
    void run(int c, bool follows = false);
    void runImmediate();
    int64_t immediateDue() const;  // the first cycle a started immediate transfer falls due
    unsigned immediate = 0;  // started immediate transfers not yet under way
    std::array<int64_t, 4> immediateAt{};  // when each falls due
    int64_t lastAccessEnd = 0;  // the end of the last transfer's last access, before its closing cycle
    // An immediate transfer takes the bus two cycles after its start; each transfer ends with
    // a cycle in which the bus passes back.
    static constexpr int latency = 2, tail = 1;
    // A transfer from the game pak to the game pak ends with two internal cycles more.
    static constexpr int pakToPak = 2;
    // A sound FIFO's transfer may want the bus `fifoLatency` cycles after a timer's overflow
    // while its channel is armed.
    static constexpr int fifoLatency = 3;
    // A FIFO transfer ends with two cycles more than its accesses (the bus passing to it and back).
    static constexpr int fifoTail = 2;
    int64_t fifoRequestAt = -1;  // the overflow behind the FIFO transfer starting (-1: none)
    // Requests whose `fifoLatency` has not yet passed (-1: none); one due between the two
    // halves of an ARM opcode word from the game pak waits for the second.
    std::array<int64_t, 2> fifoPendingAt{-1, -1};
    // Units a FIFO's channel still owes from a request that came during its transfer; it
    // moves them at the FIFO's next overflow, whatever the FIFO then holds.
    std::array<uint32_t, 2> fifoUnitsLeft{};
    // A FIFO transfer that took on a request arriving during it hands the bus back a cycle
    // after its added units.
    static constexpr int fifoJoinedTail = 1;
    void runPendingFIFO();
    // Horizontal-blank transfers asked for and not yet under way; they reach the DMA unit
    // with the blank's interrupt request, two cycles after DISPSTAT's flag (`hblankAt`,
    // cycle 1009 of the line), pausing a lower channel's transfer between
    // two of its accesses from then, and take the processor's bus a cycle later
    // (`hblankBusAt`): in its internal cycles from the cycle after its last access, the
    // processor running on beside the transfer. `hblankFor` is the line (its start)
    // whose requests are made.
    // Channel 3's video capture (start timing 3): a request in each of lines 2-161, at
    // `captureCycle` of the line, taking the bus a cycle later as an H-blank one does; the
    // channel takes them from the frame after the one it was enabled in (armed as line 0
    // begins) and stops at line 162.
    bool capture = false, captureArmed = false;
    static constexpr int captureCycle = 5;
    int64_t captureBusAt() const;
    void lineStarted(int line);
    // The vertical-blank request, two cycles into line 160 (`vblankDue`: the bus a cycle
    // later, as for the horizontal one), armed as line 159's drawing ends (-1: none), and
    // when a channel is enabled for it after that.
    int64_t vblankDue = -1;
    static constexpr int vblankBusCycle = 3;
    int64_t vblankWindowDue() const;  // the request's cycle while it is still to come (-1: not)
    bool vblankWaiting() const;       // armed, with a channel enabled for it
    void armVBlank() {
        vblankDue = vblankWindowDue();
        updateCheck();
    }
    unsigned hblank = 0;
    int64_t hblankFor = -1;
    int64_t hblankAt() const;
    int64_t hblankBusAt() const { return hblankAt() + 1; }
    int64_t startAt = -1;  // where a transfer due in the processor's internal cycles took the bus (-1: none)
    // The transfer starting found the bus free as it fell due, the processor running code
    // outside the game pak and the BIOS: one start-up cycle.
    bool quickStart = false;
    bool findsBusFree(int64_t due) const;
    void prepareStart(int64_t due);
    void requestHBlank();
    void runHBlank(int below, bool follows = false);
    // Runs the transfers whose start has come, before the processor's next access.
    void arrive();
    // The first cycle a transfer may want the bus, for the bus's `dmaCheckAt`: an
    // immediate one's start, a horizontal-blank one's, or `fifoLatency` cycles after a
    // timer's overflow while a sound FIFO's channel is armed.
    void updateCheck();
    // A sound FIFO's request at cycle `at`; one coming while that FIFO's previous transfer
    // still held the bus joins it instead of queueing another.
    void requestFIFO(int fifo, int64_t at);
    std::array<int64_t, 2> fifoBusyUntil{};

private:
    GBAMachine& m;
    GBABus& bus;
    std::array<Channel, 4> channels{};
};

}  // namespace vantile::gba
