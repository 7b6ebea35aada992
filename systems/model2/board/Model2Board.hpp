#pragma once
// The Model 2 main board (2A, 2B and 2C): its memories, the i960, the geometry
// coprocessor front end of its variant, the 315-5881 front end of keyed sets, the
// cabinet I/O, the link board, the serial line and the SCSP sound board. A frame is
// 424 lines of 1,025 i960 cycles, each cut into slices of at most 64 cycles in which
// the i960 runs, the serial line is served, the first board's Z80 I/O board catches up
// and the coprocessor gets its share by cycle credit; the sound board (SCSP, or the
// Model 1 board on the first generation) runs after each line. The address map is in
// Model2Bus.cpp.
#include "systems/model2/board/Model1Sound.hpp"
#include "systems/model2/board/Model2Crypt.hpp"
#include "systems/model2/board/Model2IO.hpp"
#include "systems/model2/board/Model2IOBoard.hpp"
#include "systems/model2/board/Model2Link.hpp"
#include "systems/model2/board/Model2Memory.hpp"
#include "systems/model2/board/Model2Picture.hpp"
#include "systems/model2/board/Model2ROMs.hpp"
#include "systems/model2/board/Model2SHARC.hpp"
#include "systems/model2/board/Model2Sound.hpp"
#include "systems/model2/board/Model2TGP.hpp"
#include "systems/model2/board/Model2TGPx4.hpp"
#include "systems/model2/board/Model2UART.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantile::model2 {

class Model2Board final : public Model2UART::Host {
public:
    static constexpr int linesPerFrame = 424;
    static constexpr int64_t cyclesPerLine = 1025;
    static constexpr int64_t sliceCycles = 64;
    static constexpr int vblankLine = 384;

    // Builds the machine from an assembled set and resets it. The first board gets its
    // Z80 I/O board only when the factory found the firmware (`roms.ioFirmware`).
    explicit Model2Board(Model2ROMs roms);
    ~Model2Board() override;
    Model2Board(const Model2Board&) = delete;
    Model2Board& operator=(const Model2Board&) = delete;

    void reset();
    void runFrame();
    // Runs `count` lines from `line` on as runFrame runs them (the display list and the
    // vertical blank interrupt at their line, the frame counted at its end): slices of a
    // frame for the fuzz programs, where a whole one costs tens of milliseconds.
    void runLines(int count);

    // The i960's bus (callbacks and their word decoders).
    // The coprocessor's data port here, as a busy game reads and writes it more than any
    // other address (no burst flag); everything else in the Port versions.
    uint64_t read(uint32_t address, uint32_t size)
    {
        if (address - 0x00884000u < 0x4000u && !diag_.busLog)
            return (coproPort() >> (8 * (address & 3))) & (size >= 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu);
        return readPort(address, size);
    }
    uint64_t readPort(uint32_t address, uint32_t size);
    uint64_t write(uint32_t address, uint32_t value, uint32_t size)
    {
        if (address - 0x00884000u < 0x4000u && !(coproControl & 0x80000000u) && !diag_.busLog) {
            coproData(size >= 4 ? value : value << (8 * (address & 3)));
            return 0;
        }
        return writePort(address, value, size);
    }
    uint64_t writePort(uint32_t address, uint32_t value, uint32_t size);
    // The same port's whole words as the i960 reaches them directly (no bus log then):
    // what read and write give for them.
    uint32_t portWord() { return coproPort(); }
    uint32_t portWordSHARC() { return sharc->output.empty() ? coproPortWait() : *sharc->popOutput(); }
    void portWord(uint32_t address, uint32_t value)
    {
        if (coproControl & 0x80000000u) writePort(address, value, 4);  // the upload
        else coproData(value);
    }
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value, uint32_t mask);
    static bool burst(uint32_t address);

    // The first processor that stopped on a fatal error, as the player is told it:
    // "The Model 2's <device> stopped: <message>"; none while all run.
    std::optional<std::string> failure() const;
    // The status line of SM2_DEBUG.
    std::string statusLine() const;

    // Model2UART::Host
    int64_t uartNow() const override { return now; }
    int64_t uartFrame() const override { return frameNumber; }
    void raiseUARTInterrupt() override;

    Model2ROMs roms;
    Model2Memory program, mainData;
    Model2Memory ram200{0x40000}, workRAM{0x100000}, bufferRAM{0x20000}, cpuControl{0x40}, backupRAM{0x4000};
    Model2Memory tileRAM{0x10000}, charRAM{0x80000}, paletteRAM{0x4000}, colorXlat{0x10000};
    Model2Memory fbvramA{0x80000}, fbvramB{0x80000};
    Model2Memory textureRAM0{0x200000}, textureRAM1{0x200000}, lumaRAM{0x8000};

    std::unique_ptr<Model2TGP> tgp;
    std::unique_ptr<Model2SHARC> sharc;
    std::unique_ptr<Model2TGPx4> tgpx4;
    std::unique_ptr<Model2Crypt> crypt;
    bool is2B = false, is2C = false;

    Model2Link link;
    Model2IO io;
    Model2UART uart;
    std::unique_ptr<Model2Sound> sound;
    // The first generation's I/O board and Model 1 sound board (none elsewhere).
    std::unique_ptr<Model2IOBoard> ioBoard;
    std::unique_ptr<Model1Sound> m1Sound;
    // Filled by the picture side; none draws nothing.
    std::unique_ptr<Model2Picture> picture;

    uint32_t intreq = 0, intena = 0;
    struct PendingEnable {
        uint32_t value;
        int64_t at;
    };
    std::optional<PendingEnable> intenaPending;
    std::array<uint32_t, 4> timerValue{}, timerOrigin{};
    std::array<int64_t, 4> timerStart{};
    std::array<bool, 4> timerRunning{};
    uint32_t coproControl = 0;
    uint32_t coproCount = 0;
    uint32_t geoControl = 0, geoCount = 0, geoWriteStart = 0, geoReadStart = 0;
    uint32_t videoControl = 0;
    bool renderMode = false, renderTestMode = false, renderUnknown = false;
    int64_t frameNumber = 0;
    uint32_t zclip = 0;
    // The geometrizer's registers the i960 writes (the picture side reads them).
    int32_t crtcX = 0, crtcY = 0, renderX = 0, renderY = 0;
    uint8_t masterZClip = 0;
    int64_t now = 0;
    int line = 0;
    int64_t tgpCredit = 0, sharcCredit = 0, tgpx4Credit = 0;
    int64_t displayListWalks = 0;  // parses at line 384 (seen by tests)

    vantile_i960* cpu() const { return cpu_.get(); }
    void irqUpdate();
    // Expires the timers that are due (the run loop calls it only once the earliest is).
    void serviceTimers();

    // SM2_ switches of the board, read once.
    struct Diagnostics {
        bool log = false;
        std::optional<std::pair<int64_t, uint32_t>> trace;  // SM2_TRACE frame,count
        std::optional<std::pair<uint32_t, uint32_t>> busLog; // SM2_BUSLOG first,last
        int32_t tgpx4Trace = 0;                              // SM2_TGPX4TRACE
    };
    static Diagnostics& diagnostics();

private:
    // The same switches, kept at hand for the bus callbacks.
    const Diagnostics& diag_ = diagnostics();
    void runLine();
    void stepLine();
    void mapFastRegions();
    void writeCoproControl(uint32_t value, uint32_t mask);
    // A word for the coprocessor's input queue; the 2B board's busy case inline.
    void coproData(uint32_t value)
    {
        if (!sharc) return coproDataOther(value);
        if (!sharc->failed()) sharc->pushInput(value);
    }
    void coproDataOther(uint32_t value);
    std::optional<uint32_t> coproRead()
    {
        if (tgp)
            if (auto w = tgp->popOutput()) return w;
        if (sharc)
            if (auto w = sharc->popOutput()) return w;
        if (tgpx4)
            if (auto w = tgpx4->popOutput()) return w;
        return std::nullopt;
    }
    bool coproFailed() const;
    // The coprocessor data port as the i960 reads it: the next word, or 0 with the i960
    // held (unless the coprocessor stopped). A TGP word ready is the busy case, done here.
    uint32_t coproPort()
    {
        if (tgp && !tgp->output.empty()) return *tgp->output.take();
        if (sharc && !sharc->output.empty()) return *sharc->popOutput();
        return coproPortWait();
    }
    uint32_t coproPortWait();
    void dropFailedOverflow();
    void geometryPort(uint32_t offset, uint32_t value);
    void geoStore(uint32_t word);
    uint32_t timerRead(int i);
    bool uartCondition() const;
    void unmapped(const char* kind, uint32_t address, uint32_t value);
    void busLog(const char* kind, uint32_t address, uint32_t value, uint32_t mask);

    // The earliest expiry of a running timer, INT64_MAX when none runs.
    void scheduleTimers();
    int64_t timerDue_ = INT64_MAX;

    std::unique_ptr<vantile_i960, void (*)(vantile_i960*)> cpu_;
    int unknownLogged_ = 0;
    std::map<std::string, int> busLogged_;
};

}  // namespace vantile::model2
