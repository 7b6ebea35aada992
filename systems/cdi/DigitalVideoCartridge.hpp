#pragma once
// The Digital Video Cartridge: its ROM, the MPEG video chip (`fmv`) and audio chip
// (`fma`). It decodes the cartridge's slice of the address space (0xE00000-0xEFFFFF),
// moves system-stream data from memory into a chip in DMA bursts, opens the video
// chip's DRAM as a memory window once the register window has been written 64 times
// after a reset, and merges the chips' requests into one interrupt line and vector.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "systems/cdi/GSC38GG307.hpp"
#include "systems/cdi/MCD251.hpp"

namespace vantile::cdi {

class DigitalVideoCartridge {
public:
    static constexpr size_t romBytes = 131'072;

    // Two 64 KiB files, the even one holding each word's high byte.
    static std::vector<uint8_t> interleave(const std::vector<uint8_t>& even, const std::vector<uint8_t>& odd);

    explicit DigitalVideoCartridge(std::vector<uint8_t> rom);
    DigitalVideoCartridge(const DigitalVideoCartridge&) = delete;
    DigitalVideoCartridge& operator=(const DigitalVideoCartridge&) = delete;

    std::function<void(bool)> interrupt = [](bool) {};
    // The processor DMA channel serving the cartridge: memory address and word count.
    std::function<std::pair<uint32_t, uint16_t>()> dmaChannel = [] { return std::pair<uint32_t, uint16_t>{0, 0}; };
    std::function<void(uint32_t)> dmaAdvance = [](uint32_t) {};
    std::function<uint16_t(uint32_t)> readMemory = [](uint32_t) -> uint16_t { return 0; };

    void reset();
    // Nullopt / false: not mapped here (the DRAM window while closed).
    std::optional<uint16_t> read(uint32_t address);
    bool write(uint32_t address, uint16_t value, uint16_t mask);
    uint8_t interruptAcknowledge() const;

    void save(StateWriter& w) const { save(w, true); }
    // A refused load leaves the cartridge and both chips as they were.
    bool load(StateReader& r);
    // The parts of load for a machine whose record goes on after the cartridge's:
    // readState checks the video chip's block (megabytes) and notes where it lies, taking
    // the cartridge's fields and the audio chip, and takeVideo reads the video chip from
    // there (the record still alive) once the rest has read well. With `video` false the
    // record leaves the video chip out: the snapshot a machine goes back to after a
    // refused load, which never reached it. With `held` (fuzz-only) the caller knows the
    // video chip already holds the block's bytes, and takeVideo reads none of it; with
    // `heldMemories`, the same of its RAM, stores and decoder planes alone (MCD251::load).
    void save(StateWriter& w, bool video) const;
    bool readState(StateReader& r, bool video);
    bool takeVideo(bool held = false, bool heldMemories = false);

    std::vector<uint8_t> rom;
    MCD251 fmv;
    GSC38GG307 fma;
    bool ramEnabled = false;
    int64_t ramEnableCount = 0;
    bool transferForFMA = false;
    bool intreqState = false;

private:
    // The cartridge's own fields of a record, read and checked before anything is taken.
    struct Fields {
        bool ramEnabled = false;
        int64_t ramEnableCount = 0;
        bool transferForFMA = false;
        bool intreqState = false;
    };
    static bool readFields(StateReader& r, Fields& f);
    void take(const Fields& f);
    void updateInterrupt();
    void videoBurst();
    void audioBurst();
    // The audio chip's snapshot for a refused load, kept from load to load.
    StateWriter loadBackup_;
    // Where readState found the video chip's block, for takeVideo.
    std::optional<StateReader> videoRead_;
};

}  // namespace vantile::cdi
