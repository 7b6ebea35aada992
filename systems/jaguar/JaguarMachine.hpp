#pragma once
// The whole console below the front end: the memory map, the 68000, Tom and Jerry on one
// event time line. It boots a cartridge with or without the user's boot ROM, runs fields
// (the 68000 in batches between events, the GPU and the DSP in 845-cycle shares of each
// halfline) and saves and loads itself as one "JAGS" blob.

#include "emukit/StateSerializer.hpp"
#include "systems/jaguar/EventScheduler.hpp"
#include "systems/jaguar/JaguarBus.hpp"
#include "systems/jaguar/Jerry.hpp"
#include "systems/jaguar/Tom.hpp"
#include "systems/jaguar/m68000/M68000.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace vantile::jaguar {

class MachineError : public std::runtime_error {
public:
    enum class Kind : uint8_t { noEvents, badCartridge };
    MachineError(Kind k, const char* text) : std::runtime_error(text), kind(k) {}
    Kind kind;
};

class JaguarMachine {
public:
    static constexpr int interruptCycles = 44;
    static constexpr int interruptVector = 64;
    static constexpr int forcedFieldHalflines = 1250;
    static constexpr size_t minCartSize = 0x408;
    static constexpr uint32_t stateVersion = 5;

    // Both throw MachineError::badCartridge for a cartridge under 1,032 bytes (or a boot
    // ROM under 8) and BusError::unmapped for an image larger than its window.
    static std::unique_ptr<JaguarMachine> hleBoot(const std::vector<uint8_t>& cart, VideoRegion region);
    static std::unique_ptr<JaguarMachine> biosBoot(const std::vector<uint8_t>& cart, const std::vector<uint8_t>& bios,
                                                   VideoRegion region);
    // Cartridges dumped with each 16-bit pair swapped are put back in the bus's order.
    static std::vector<uint8_t> normalisedCartridge(std::vector<uint8_t> c);

    JaguarMachine(std::unique_ptr<JaguarBus> bus, VideoRegion region);
    JaguarMachine(const JaguarMachine&) = delete;
    JaguarMachine& operator=(const JaguarMachine&) = delete;

    // Runs until `count` more fields were presented. Throws MachineError::noEvents on an
    // empty time line; a BusError from the object processor ends the call.
    void runFrames(int count);
    // Runs `count` more halflines, a slice of a field (the fields presented on the way
    // counted as runFrames counts them); the same exceptions.
    void runHalflines(int count);

    std::vector<uint8_t> saveState() const;
    // The same blob written at the end of `w` (whose storage a caller may keep).
    void saveState(StateWriter& w) const;
    // All or nothing: a refused blob leaves the machine as it was.
    bool loadState(std::span<const uint8_t> blob);
    // The same, for a caller that knows DRAM to hold the blob's bytes already outside its
    // bytes [changedFrom, changedTo), and with `pictureHeld` Tom's picture too (the fields
    // shown and drawn, as a load of the blob but for those bytes left them, nothing run
    // since): of them only the changed bytes are copied, of a picture not held all.
    // `mustLoad`: a blob known good, whose refusal stops the caller, so nothing is kept
    // to go back to. For the fuzz programs' loads of small edits of a save the machine is
    // at: DRAM and the picture are most of a state.
    bool loadStateOver(std::span<const uint8_t> blob, size_t changedFrom, size_t changedTo, bool pictureHeld,
                       bool mustLoad = false);

    JaguarBus& bus() { return *bus_; }
    M68000<JaguarBus>& cpu() { return cpu_; }
    Tom& tom() { return tom_; }
    Jerry& jerry() { return jerry_; }
    EventScheduler& scheduler() { return scheduler_; }
    VideoRegion region() const { return region_; }
    int64_t frameCount() const { return frameCount_; }
    bool cpuHalted() const { return cpuHalted_; }

    // Called after each displayed line with Tom's vc; unset.
    std::function<void(uint32_t)> halflineHook;

private:
    void setupHLE();
    void startBS94Block();
    void setupBIOSBoot();
    void run(int64_t target, int64_t halflines);
    void runM68kBatch(uint64_t budget);
    void takeInterrupt();
    bool halflineStep();
    void handle(EventScheduler::EventID id, bool& presented);
    bool readBlob(std::span<const uint8_t> blob, double clockUs, size_t changedFrom, size_t changedTo, bool pictureHeld);
    // The 68000, Tom (with its picture or without), Jerry and the scheduler: the blob
    // between its header and DRAM.
    void saveParts(StateWriter& w, bool withPicture = true) const;
    // The parts before a load, put back when it is refused (storage kept from load to load).
    StateWriter backup_;
    size_t loadedPictureAt_ = 0;  // where the last blob loaded held Tom's picture

    std::unique_ptr<JaguarBus> bus_;
    EventScheduler scheduler_;
    VideoRegion region_;
    Tom tom_;
    Jerry jerry_;
    M68000<JaguarBus> cpu_;
    int64_t frameCount_ = 0;
    bool cpuHalted_ = false;
    int halflinesSinceField_ = 0;
};

}  // namespace vantile::jaguar
