#pragma once
// The Neo Geo Pocket Color: TLCS-900/H main processor (with its TMP95C061 peripherals),
// Z80 sound processor, K2GE video, T6W28 sound, two DACs, main and shared sound RAM, the
// cartridge flash and the built-in firmware. One master clock of 6,144,000 Hz; a frame is
// 199 lines of 515 clocks. The main processor's memory goes through two 4 KiB page tables
// first, so RAM, video memory, firmware and flash in read mode need no decoding.

#include "chips/sn76489/T6W28.hpp"
#include "cpu/tlcs900/tlcs900.h"
#include "cpu/z80/Z80.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/ngp/FlashChip.hpp"
#include "systems/ngp/K2GE.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantile::ngp {

class NGPBIOS;
struct NGPSoundProcessor;

class NGPMachine final {
public:
    static constexpr int64_t clockRate = 6144000;
    static constexpr int64_t lineClocks = 515;
    static constexpr int64_t lines = 199;
    static constexpr int64_t frameClocks = lineClocks * lines;  // 102,485
    static constexpr int64_t maxFrameClocks = 209066;
    static constexpr size_t flashSize = 0x400000;
    static constexpr size_t pageSize = 4096;
    static constexpr size_t flashPages = flashSize / pageSize;  // 1,024
    // The clock spans 2000-01-01 to the end of 2199.
    static constexpr int64_t rtcLimit = 6311433600;

    explicit NGPMachine(const std::vector<uint8_t>& rom);
    ~NGPMachine();
    NGPMachine(const NGPMachine&) = delete;
    NGPMachine& operator=(const NGPMachine&) = delete;

    void powerOn();
    // The cartridge's image in place of the one held, every chip in read mode; the page
    // tables are refreshed by the caller (powerOn, a load).
    void insertCartridge(const std::vector<uint8_t>& rom);
    void runFrame();
    // A frame is lines 0-198 in turn, then endFrame.
    void runLine(int64_t line);
    // Fuzz-only: the first `clocks` (0 to a line's 515) of line `line`, the processor's
    // alone (the Z80 is caught up when the processor next touches it or a line ends):
    // a run shorter than a line for a program building a machine per input.
    void runLineStart(int64_t line, int64_t clocks);
    void endFrame();
    // `memories` false leaves out the RAM, the sound RAM, the flash pages and the picture
    // (a load's snapshot to go back to: a refused state never reaches them).
    void save(StateWriter& writer, bool memories = true) const;
    // Refuses (reader failed) hostile counts and clocks; the core restores its fallback.
    // Given `later`, the RAM, the sound RAM and the picture are only noted in it and the
    // flash pages held, for the caller to take (StateMemories::take, takeFlash) once the
    // whole record has read well; nothing is read for them where the record has none.
    void load(StateReader& reader, StateMemories* later = nullptr);
    // The flash pages the last load held, put in the image.
    void takeFlash();

    // The main processor's view of memory (also used by the firmware).
    uint8_t memRead(uint32_t address);
    // The 4 KiB page holding `address` as memRead reads it, where every byte of it reads
    // without side effects: the page table's, or a page of zeros where nothing answers;
    // else null (registers, a flash chip out of read mode).
    const uint8_t* plainPage(uint32_t address) const;
    // That page of zeros (a flash write from it clears the bytes: no need to read it).
    static const uint8_t* zeroPage();
    void memWrite(uint32_t address, uint8_t value);
    uint8_t ioRead(uint32_t offset);
    void ioWrite(uint32_t offset, uint8_t value);
    void flashWrite(int chip, uint32_t offset, uint8_t value);
    // Also gives every chip out of read mode its whole window: its commands and reads
    // reach any byte of it.
    void refreshFlashPages();
    // The chip's 2 MiB window of the image, held from then on (the pages move: the
    // page table is refreshed).
    uint8_t* flashWindow(size_t chip);
    // The same where only the window's first `end` bytes are needed: the chip's own size
    // is held when it covers them.
    uint8_t* flashUpTo(size_t chip, size_t end);
    // The image back to the cartridge as loaded.
    void restoreFlash();
    // Whether the cartridge as loaded is blank (0xFF) over these image bytes.
    bool blankInCartridge(size_t from, size_t length) const;
    // The processor's port A output (port 7): bit 3 is timer output TO3.
    void portA(uint8_t value);

    // Real-time clock.
    struct Date {
        int64_t year, month, day, hour, minute, second, weekday;
    };
    Date dateParts() const;
    std::array<uint8_t, 7> rtcBytes() const;
    void setRTC(uint32_t reg, uint8_t value);
    static int64_t secondsFor(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                              int64_t second);
    static int64_t clampRTC(int64_t seconds) { return seconds < 0 ? 0 : seconds >= rtcLimit ? rtcLimit - 1 : seconds; }

    // The changed 4 KiB pages of the flash image against the cartridge as loaded.
    std::vector<uint32_t> changedPages() const;
    void writePageList(StateWriter& writer) const;
    // Reads N, N page numbers and N pages; refuses a count above 1,024 or past the buffer
    // before anything is allocated. Returns false (nothing applied) for a bad list.
    static bool readPageList(StateReader& reader, std::vector<uint32_t>& pages, std::vector<uint8_t>& bytes);

    // Z80 bus.
    uint8_t fetch(uint16_t address) { return read(address); }
    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);
    uint8_t portRead(uint16_t) { return 0xFF; }
    void portWrite(uint16_t, uint8_t);
    void internalCycles(int) {}
    uint8_t interruptAcknowledge() { return 0xFF; }

    vt_tlcs900* cpu = nullptr;
    std::unique_ptr<NGPSoundProcessor> sound;
    auto& z80();
    const auto& z80() const;
    K2GE video;
    chips::T6W28 psg;
    BlipBuffer dacLeft, dacRight;
    std::vector<uint8_t> ram, soundRAM, bios;
    // The 4 MiB flash image is held only as far as it is needed: the cartridge's pages, a
    // chip's own size once the firmware or a saved page writes within it, its whole 2 MiB
    // window once it is written past that or leaves read mode; every byte past the end is
    // blank (0xFF). The image starts at the cartridge's pages (original).
    std::vector<uint8_t> flash, original;
    size_t romSize = 0;
    std::array<FlashChip, 2> chips{};
    bool flashChanged = false;
    std::array<uint8_t, 64> io{};
    uint8_t pad = 0;
    int64_t cpuClock = 0;
    int64_t lineClock = 0;
    int64_t currentLine = 0;
    bool z80Running = false;
    bool z80IRQ = false;
    uint8_t oldTO3 = 0;
    uint64_t z80FrameStart = 0;
    float dacLevelLeft = 0, dacLevelRight = 0;
    int64_t z80Carry = 0;
    int64_t frameCount = 0;
    int64_t rtcSeconds = 0;
    int64_t rtcFrames = 0;
    std::array<uint8_t*, 4096> readPages{};
    std::array<uint8_t*, 4096> writePages{};
    std::unique_ptr<NGPBIOS> hle;
    int64_t portAWrites = 0, z80Interrupts = 0;

private:
    std::vector<uint32_t> pagesRead_;   // a load's flash pages, until takeFlash
    std::vector<uint8_t> pageBytesRead_;
    bool pagesHeld_ = false;
    // Every hand-out of the image for writing (flashUpTo, flashWindow) and every change of
    // its length or contents counts here: while the count stays what it was after the
    // last load's pages went in, the image is the cartridge with those pages over it.
    uint64_t flashTouches_ = 0, touchesAfterPut_ = ~uint64_t(0);
    std::vector<uint32_t> pagesPut_;
    mutable std::vector<uint8_t> cpuBlock_;  // the processor's state as a save writes it
    mutable std::vector<uint32_t> pagesChanged_;  // a save's page list
    void findChangedPages(std::vector<uint32_t>& pages) const;
    void putPages();
    void mapPages();
    void growFlash(size_t size);
    void runCPU(int64_t target);
    void catchUpZ80();
    void runZ80To(uint64_t until);  // the Z80 run until its count reaches `until`
    int64_t z80Clock() const;
    void setDAC(BlipBuffer& buffer, float& level, uint8_t value);
    void diagnostics();
};

// The Z80 needs the machine complete before it can be declared.
struct NGPSoundProcessor {
    explicit NGPSoundProcessor(NGPMachine& machine) : cpu(machine) {}
    vantile::z80::BasicZ80<NGPMachine> cpu;
};
inline auto& NGPMachine::z80() { return sound->cpu; }
inline const auto& NGPMachine::z80() const { return sound->cpu; }

}  // namespace vantile::ngp

namespace vantile::z80 {
extern template class BasicZ80<ngp::NGPMachine>;
}
