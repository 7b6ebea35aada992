// The machine's developer traces: every bus access (COCO_TAPALL) with the slices, the
// horizontal-sync events and the clock changes; the adapter reads and the reads of the
// hashed range (COCO_TAP); the hash of those reads per field (COCO_HASH). Each is
// reached through one flag test, so the bus pays nothing more while they are off.

#include "systems/coco/CoCoMachine.hpp"

#include <cstdio>

namespace vantile::coco {

namespace {

const char* const eventNames[CoCoMachine::eventCount] = {
    "hsyncOn", "hsyncOff", "fsync",   "cartLine", "screenVBlank", "wdGen", "wdCmd", "wdTrack",
    "wdSector", "index0",  "index1",  "nmi0",     "nmi1",         "halt0", "halt1"};

}  // namespace

int64_t CoCoMachine::cycleCount() const {
    const int64_t hz = crystal / 16;
    return (now() + cpuAtto / 2) / (attoPerSecond / hz) + baseSeconds * hz;
}

// "seconds.attoseconds " of now.
void CoCoMachine::printTime() const {
    const int64_t t = now();
    std::printf("%lld.%018lld ", static_cast<long long>(baseSeconds + t / attoPerSecond),
                static_cast<long long>(t % attoPerSecond));
}

void CoCoMachine::noteAccess(char kind, uint16_t address, uint8_t value) {
    const int64_t cycle = cycleCount();
    if (diagnostics.tapAllActive(cycle)) {
        printTime();
        std::printf("%c %04x %02x pc %04x\n", kind, address, value, cpu_->instructionStart());
    }
    if (kind != 'R') return;
    const bool hashed = diagnostics.inHashRange(address);
    if (diagnostics.hash && hashed) {
        hashValue = static_cast<uint32_t>(hashValue * 1'000'003u + address + 7u * static_cast<uint64_t>(cycle));
        ++hashReads;
    }
    if (diagnostics.tapActive(framesDone + 1)) {
        if (address >= 0xFF00 && address < 0xFF20)
            std::printf("%lld P0 %d = %02x\n", static_cast<long long>(cycle), address & 3, value);
        if (hashed) std::printf("%lld R %04x\n", static_cast<long long>(cycle), address);
    }
}

void CoCoMachine::traceSlice() {
    if (!diagnostics.tapAllActive(cycleCount())) return;
    printTime();
    std::printf("E slice %lld cycles to %s\n", static_cast<long long>(sliceCycles), eventNames[nextEvent()]);
}

void CoCoMachine::traceHsync(int event) {
    if (!diagnostics.tapAllActive(cycleCount())) return;
    printTime();
    std::printf("E %s ca1flag %d\n", event == hsyncOn ? "hsyncOn" : "hsyncOff", pia0.irqA1 ? 1 : 0);
}

void CoCoMachine::traceClock() {
    if (!diagnostics.tapAllActive(cycleCount())) return;
    printTime();
    std::printf("E clock %d sliceStart %lld sliceDone %lld sliceCycles %lld cpuTime %lld\n", cpuHz,
                static_cast<long long>(sliceStart), static_cast<long long>(sliceDone),
                static_cast<long long>(sliceCycles), static_cast<long long>(cpuTime));
}

void CoCoMachine::endFieldHash() {
    std::printf("H %lld %lld %08x\n", static_cast<long long>(framesDone), static_cast<long long>(hashReads), hashValue);
    hashValue = 0;
    hashReads = 0;
}

}  // namespace vantile::coco
