#pragma once
// The CD block as the host program sees it: four command registers answered about 60
// microseconds after the last one is written, the HIRQ flags the host polls, a drive
// that steps once per sector time (seek, play, pause), 200 sector buffers in 24
// partitions fed through 24 selectors, a data port, the disc's ISO 9660 directories,
// the table of contents, subcode and CD audio handed to the sound processor.
//
// The controller's own program is not run. Time is the master SH-2's cycle count; the
// scheduler calls `service(now)` when `nextEvent()` is due.
//
// Files: CDBlock.cpp (registers, handshake, drive), CDBuffers.cpp (buffers, selectors,
// data port), CDFileSystem.cpp (directories, TOC, subcode, audio), CDBlockState.cpp.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/cdimage/CDImage.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vantile::saturn {

// What the CD block asks of the machine.
class CDBlockHost {
public:
    virtual ~CDBlockHost() = default;
    virtual int64_t masterCycles() const = 0;  // the time of a register write
    virtual bool pal() const = 0;
    virtual bool fastClock() const = 0;
    // 2,352 bytes of an audio sector: 588 stereo frames, signed 16-bit little-endian,
    // left first, played at 44.1 kHz by the sound processor.
    virtual void pushCDAudio(const uint8_t* sector) = 0;
    virtual int64_t frameCount() const { return 0; }  // for the trace only
    // The trace's "  by pr … sp … sr … line …": who wrote the command, and the line.
    struct Caller {
        uint32_t pr = 0, sp = 0, sr = 0;
        int line = 0;
    };
    virtual Caller traceCaller() const { return {}; }
};

class CDBlock final {
public:
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();
    static constexpr int blockCount = 200;
    static constexpr int partitionCount = 24;
    static constexpr int filterCount = 24;
    static constexpr int rawBytes = 2352;
    static constexpr int dirBufferBytes = 262144;

    enum class Transfer : uint8_t { none = 0, toc, fileInfo1, fileInfo254, subq, subrw };
    enum class Transfer32 : uint8_t { none = 0, getSector, getDeleteSector, putSector };

    struct Block {
        int32_t size = -1;  // -1: free
        int32_t fad = 0;
        std::array<uint8_t, rawBytes> data{};
        uint8_t chan = 0, fnum = 0, subm = 0, cinf = 0;
    };
    struct Partition {
        int32_t size = -1;  // -1: not filled since it was reset
        std::array<int16_t, blockCount> blocks;
        std::array<uint8_t, blockCount> bnum;
        int numblks = 0;
        Partition() { blocks.fill(-1); bnum.fill(0xFF); }
    };
    struct Filter {
        uint8_t mode = 0, chan = 0, smmask = 0, cimask = 0, fid = 0, smval = 0, cival = 0;
        uint8_t condtrue = 0, condfalse = 0xFF;
        uint32_t fad = 0, range = 0xFFFFFFFF;
    };
    struct DirEntry {
        uint32_t firstfad = 0, length = 0;
        uint8_t flags = 0, fileUnitSize = 0, interleaveGapSize = 0;
        bool operator==(const DirEntry&) const = default;
    };

    // Everything saved. A state is read into a copy and taken only when it is whole.
    struct State {
        // Sized by the block that holds the State (partitionCount, blockCount): a State
        // made in place of another keeps their storage.
        std::vector<Partition> partitions;
        std::vector<Block> blocks;
        Block curblock;
        std::array<Filter, filterCount> filters{};
        int cddevice = -1, cddevicenum = 255;
        std::array<uint8_t, 408> tocbuf{};
        std::array<uint8_t, 12> subqbuf{};
        std::array<uint8_t, 24> subrwbuf{};
        std::array<uint8_t, 256> finfbuf{};
        int32_t sectlenin = 2048, sectlenout = 2048;
        uint8_t lastbuf = 0xFF;
        uint16_t playtype = 0;
        Transfer xfertype = Transfer::none;
        Transfer32 xfertype32 = Transfer32::none;
        int xfercount = 0;
        uint32_t calcsize = 0;
        int xferoffs = 0, xfersect = 0, xfersectpos = 0, xfersectnum = 0;
        uint32_t xferdnum = 0;
        int transpart = 0;
        uint16_t cr1 = 0, cr2 = 0, cr3 = 0, cr4 = 0, hirqmask = 0, hirqreg = 0;
        uint16_t cdStat = 0, cdNextStat = 0, cdSeekStat = 0;
        uint32_t cdCurFAD = 0, cdFADSeek = 0, fadsToPlay = 0, playFirst = 150, playLast = 149;
        bool buffull = false, sectorstore = false;
        int freeblocks = blockCount;
        bool buffullTempPause = false;
        int curTrack = 255;
        uint8_t cmdPending = 0;
        int cdSpeed = 2, cddaMaxRepeat = 0, cddaRepeatCount = 0;
        bool statusChangeInProgress = false;
        DirEntry curroot;
        std::vector<DirEntry> curdir;
        int numfiles = 0, firstfile = 0;
        int64_t commandDue = none, sectorDue = 0;
        std::optional<uint32_t> audioFAD;
    };

    CDBlock(CDBlockHost& host, std::shared_ptr<const CDImage> disc);
    // Power on afresh with `disc` in the drive: the block is then as one newly built with
    // it, its buffers' storage kept (half a megabyte to allocate and clear otherwise).
    void powerOn(std::shared_ptr<const CDImage> disc);

    void reset();
    uint16_t read16(uint32_t address);
    void write16(uint32_t address, uint16_t value);
    uint32_t dataLongRead();
    void dataLongWrite(uint32_t value);
    void service(int64_t now);
    int64_t nextEvent() const { return s_.commandDue < s_.sectorDue ? s_.commandDue : s_.sectorDue; }

    void saveState(StateWriter& w) const { saveState(w, true); }
    // False on a damaged or out-of-range record; the block is then unchanged.
    bool loadState(StateReader& r) {
        StateMemories memories;
        if (!readState(r, &memories)) return false;
        memories.take();
        return true;
    }
    // For a machine whose record goes on after the block's: readState takes all but the
    // sectors' bytes in the buffers, which it only notes in `memories` for the machine to
    // take once its whole record has read well (a refused one then never reaches them).
    // Without `memories` the record leaves them out (saveState with `memories` false):
    // the machine's snapshot after a refused load.
    void saveState(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, StateMemories* memories);

    const State& state() const { return s_; }
    bool holdsCommands() const { return holdsCommands_; }
    int64_t commandDelay() const;
    int64_t sectorPeriod() const;
    int64_t cyclesPerSecond() const;

    // Switches, read once from the environment; tests set them.
    static bool& waitStatus();  // SAT_CDWAITSTATUS
    static int& logLevel();     // SAT_CDLOG: 0 off, 1 on, 2 with polls and answers

private:
    // Registers and the drive (CDBlock.cpp).
    void changeStatus(uint16_t s);
    void standardReturn(uint16_t st);
    void execCommand();
    void playData();
    void initCDSystem();
    void playDisc();
    void seekDisc();
    void answer(uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4);
    void reportError(uint16_t st) { standardReturn(st); }
    std::optional<size_t> trackOf(uint32_t fad) const;
    bool isAudioFAD(uint32_t fad) const;
    uint32_t leadOutFAD() const;
    uint16_t readHIRQ();

    // Buffers, selectors and the data port (CDBuffers.cpp).
    void resetBuffers(bool connectFilters);
    void freeBlock(int index);
    std::optional<int> allocBlock();
    void defragBlocks(int p);
    bool readFilteredSector(uint32_t fad);
    bool filterData(int start, bool trackIsAudio);
    uint16_t dataWordRead();
    void emptyPartition(int p);
    void selectorCommand(uint8_t code);
    void getSectorData(bool del);
    void deleteSectorData();
    void putSectorData();
    void moveSectorData();
    void resetSelector();
    void endDataTransfer();

    // File system, TOC, subcode (CDFileSystem.cpp).
    uint16_t trackIndexNumber(uint32_t fad) const;
    void readTOC();
    void readNewDir(uint32_t n);
    void makeDirCurrent(uint32_t firstfad, uint32_t length);
    void fillFileInfo(uint32_t n);
    void getSessionInfo();
    void getSubcode();
    void getTargetFileInfo();
    void readFile();
    void fileSystemCommand(uint8_t code);
    bool readUserData(uint32_t fad, uint8_t* into);  // 2,048 bytes

    static bool validState(const State& x);

    CDBlockHost& host_;
    std::shared_ptr<const CDImage> disc_;
    bool holdsCommands_ = false;
    State s_;
    // What loadState reads into before taking it, made by the first load and kept: a
    // fresh State's blocks are half a megabyte to allocate and clear on every load.
    std::unique_ptr<State> loadScratch_;
    std::vector<uint8_t> sectorBuffer_ = std::vector<uint8_t>(rawBytes);
};

}  // namespace vantile::saturn
