#pragma once
// The Mega Drive's video display processor: 64 KB VRAM, 64 colour words, 40 vertical
// scroll words and 24 registers behind a data port, a control port and the HV counter.
// DMA transfers finish inside the port write that starts them; the 68000 stall and the
// busy time of fills and copies are returned or kept as master-clock figures. Each
// visible line is drawn at its start into a 320 x 480 picture.

#include "emukit/StateSerializer.hpp"
#include "systems/megadrive/RecordSpan.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::md {

// A whole picture set to one colour (the VDP's and the core's pictures when a machine is
// built), black copied in blocks.
void fillPixels(std::vector<uint32_t>& pixels, uint32_t colour);

class MegaDriveMachine;

class VDP {
public:
    // `screen`: a picture buffer to reuse, cleared to black (any other size is replaced).
    explicit VDP(bool pal, std::vector<uint32_t> screen = {});
    ~VDP();  // gives its video memory to the next VDP built

    void reset();
    uint16_t readData();
    void writeData(uint16_t value);
    // Returns the master clocks for which a 68000-to-VDP DMA started here holds the 68000.
    int64_t writeControl(uint16_t value, MegaDriveMachine& bus);
    uint16_t readStatus(int64_t master);
    uint16_t hvCounter(int64_t master) const;
    int irqLevel() const {
        if (vintPending && (regs[1] & 0x20)) return 6;
        if (hintPending && (regs[0] & 0x10)) return 4;
        return 0;
    }
    void beginLine(int line, int64_t master);
    void horizontalBlank();  // the machine calls it where the horizontal blank starts

    void save(StateWriter& w) const { save(w, true); }
    // Checks every field; a bad one fails the reader and leaves the VDP unchanged.
    void load(StateReader& r) {
        if (readState(r, true)) takeMemories();
    }
    // As the machine's (MegaDriveMachine::readState): VRAM and the picture noted where
    // they lie and copied by takeMemories once the whole state has read well; a record
    // without them with `memories` false.
    void save(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, bool memories);
    // `within`: only the record bytes there (RecordSpan.hpp).
    void takeMemories(const RecordSpan* within = nullptr);

    bool h40() const { return (regs[12] & 0x81) != 0; }
    bool interlace2() const { return (regs[12] & 0x06) == 0x06; }
    int visibleLines() const { return (pal && (regs[1] & 0x08)) ? 240 : 224; }

    // Renderer
    void updateColour(int index);
    void renderLine(int y);
    void drawLine(int y, int field, int into);  // field -1: none
    std::pair<int, int> planeSize() const;

    // Registers and memories
    std::vector<uint8_t> vram;
    std::array<uint16_t, 64> cram{};
    std::array<uint16_t, 40> vsram{};
    // The whole-screen vertical scroll of planes A and B as the next line takes it, latched
    // where the horizontal blank starts: a write in the blank shows a line later.
    std::array<uint16_t, 2> lineVScroll{};
    std::array<uint8_t, 32> regs{};
    bool pending = false;
    uint8_t code = 0;
    uint16_t address = 0;
    bool fillPending = false;
    uint16_t readBuffer = 0;
    bool vintPending = false, hintPending = false;
    bool spriteOverflow = false, spriteCollision = false;
    bool oddFrame = false, inVBlank = false;
    int64_t dmaBusyUntil = 0;
    bool pal;
    int line = 0;
    int64_t lineStartMaster = 0;
    int hintCounter = 0;
    bool hintArmed = false;
    // The sprite attribute cache: the first half of each entry. Until the table base
    // first changes it equals VRAM and the renderer reads VRAM; from then on it is held
    // apart and only the port's writes into the current table reach it.
    std::array<uint8_t, 320> satCache{};
    bool satCacheHeld = false;
    int64_t currentMaster = 0;
    bool doubleFrame = false;

    // Picture
    std::vector<uint32_t> screen;  // 320 x 480
    // Where the last readState found VRAM and the picture (null: left out).
    const uint8_t *vramRead = nullptr, *screenRead = nullptr;
    int screenWidth = 320;
    int screenHeight = 224;
    std::array<uint32_t, 192> palette{};
    std::array<uint8_t, 352> lineB{}, lineA{}, lineS{};
    std::array<bool, 320> lineBackdrop{};
    // Called after every drawn line (the 32X lays its picture over the row here).
    std::function<void(int line, uint32_t* row, int width, const bool* backdrop)> afterLine;
    // MD_LOG_SH diagnostics: a one-time notice of shadow/highlight mode, and with "2"
    // per-frame counts of shadowed and highlighted pixels (standard error only).
    bool loggedShadowHighlight = false;
    int64_t shadowTally = 0, highlightTally = 0, tallyFrame = 0, tallyLines = 0;

private:
    void store(uint16_t value);  // a data-port write's store, without the increment
    uint32_t satBase() const { return h40() ? (regs[5] & 0x7E) << 9 : regs[5] << 9; }
    void cacheByte(uint32_t address, uint8_t value) {
        if (!satCacheHeld) return;
        uint32_t offset = (address & 0xFFFF) - satBase();
        if (offset < (h40() ? 640u : 512u) && !(offset & 4)) satCache[(offset >> 3) * 4 + (offset & 3)] = value;
    }
    int64_t startDMA(MegaDriveMachine& bus);
    void doFill(uint16_t value);
    void doCopy();
    void renderPlane(bool planeA, int y, int field, int width, uint8_t* out);
    void renderWindow(int y, int field, int width);
    void renderSprites(int y, int field, int width);
    void compose(uint32_t* row, int width);
};

}  // namespace vantile::md
