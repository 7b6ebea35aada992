#pragma once
// The sprite and polygon processor: 512 KiB of VRAM holding the command tables,
// characters, colour tables and Gouraud tables, and two 256 KiB frame buffers (one drawn
// into, one on show as the VDP2's sprite layer). A started list is drawn at once, command
// by command; only its end (EDSR, the SCU's sprite-end interrupt and DMA factor) waits
// for a budget of 64 + 24 master cycles per command. The frame change at line 0 swaps
// and erases the buffers, automatically or when the program asks through FBCR.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::saturn {

struct VDP1Switches {
    bool log = false;         // SAT_VDP1LOG: drawing starts and ends, register writes, a line per frame
    bool instant = false;     // SAT_VDP1INSTANT: every drawing ends when it starts
    bool noUserClip = false;  // SAT_NOUSERCLIP: user clipping is ignored
    static const VDP1Switches& get();
};

// What the VDP1 reaches of the machine: the master SH-2's time, the SCU's end-of-drawing
// time and its sprite-end signal, and the frame and line for traces.
class VDP1Host {
public:
    virtual ~VDP1Host() = default;
    virtual int64_t vdp1Now() const = 0;
    virtual bool vdp1EndPending() const = 0;
    virtual void vdp1SetEnd(int64_t at) = 0;
    // The drawing ended now (not through the SCU's timed service): the SCU forgets the
    // end time, starts its factor-6 DMA and raises the sprite-end interrupt.
    virtual void vdp1EndedNow() = 0;
    virtual int64_t vdp1TraceFrame() const { return 0; }
    virtual int64_t vdp1TraceLine() const { return 0; }
};

class VDP1 {
public:
    static constexpr uint32_t vramSize = 0x80000, frameBufferSize = 0x40000;
    static constexpr int maxCommands = 4096;
    // Dot steps one list may take (each row's steps that can reach the frame buffer, each
    // line's dots): about four frames of the chip's drawing time. A hostile list of big
    // shapes would otherwise hold a frame for minutes; past this its drawing commands are
    // skipped while the walk, clipping and local coordinates go on.
    static constexpr int64_t maxListWork = int64_t(2) << 20;

    // Register offsets (bytes within the block).
    enum : uint32_t { TVMR = 0x00, FBCR = 0x02, PTMR = 0x04, EWDR = 0x06, EWLR = 0x08, EWRR = 0x0A, ENDR = 0x0C,
                      EDSR = 0x10, LOPR = 0x12, COPR = 0x14, MODR = 0x16 };

    explicit VDP1(VDP1Host* host = nullptr);
    void setHost(VDP1Host* host) { host_ = host; }
    void reset();

    uint16_t readRegister(uint32_t offset) const;
    void writeRegister(uint32_t offset, uint16_t value);
    // Line 0 of a frame: erase and swap the buffers as TVMR and FBCR say.
    void frameChange();
    // The end-of-drawing time has come (the SCU's timed service): EDSR's current-end bit.
    void drawingEnded();
    // Draws the list at VRAM address 0; `started` is false for the frame change's own start.
    void drawList(bool started);

    uint8_t* frameBuffer() { return frameBuffers[drawBuffer].data(); }

    uint16_t tvmr() const { return regs[TVMR >> 1]; }
    uint16_t fbcr() const { return regs[FBCR >> 1]; }
    uint16_t ptmr() const { return regs[PTMR >> 1]; }

    void saveState(StateWriter& w) const { saveState(w, true); }
    // Refuses a record with a value the chip can't hold, leaving everything as it was.
    bool loadState(StateReader& r) {
        StateMemories memories;
        if (!readState(r, &memories)) return false;
        memories.take();
        return true;
    }
    // For a machine whose record goes on after the chip's: readState reads the registers
    // into the chip, the VRAM and frame buffers only noted in `memories` for the machine
    // to take once its whole record has read well (a refused one then never reaches
    // them). Without `memories` the record leaves them out (saveState with `memories`
    // false): the machine's snapshot after a refused load.
    void saveState(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, StateMemories* memories);

    std::vector<uint8_t> vram = std::vector<uint8_t>(vramSize);
    std::array<std::vector<uint8_t>, 2> frameBuffers{std::vector<uint8_t>(frameBufferSize),
                                                     std::vector<uint8_t>(frameBufferSize)};
    // TVMR, FBCR, PTMR, EWDR, EWLR, EWRR at their offset ÷ 2; the rest unused.
    std::array<uint16_t, 16> regs{};
    uint16_t edsr = 0, lopr = 0, copr = 0, modr = 0;
    int drawBuffer = 0;  // the buffer the CPUs and the drawing reach; the other is shown
    bool manualSwapPending = false, manualErasePending = false;
    bool displayErasePending = false;  // erase the shown buffer at the next frame change
    bool vblankErasePending = false;   // erase the new draw buffer right after the next swap
    int localX = 0, localY = 0;
    int sysClipX = 0, sysClipY = 0;  // lower-right corner, inclusive
    int userX1 = 0, userY1 = 0, userX2 = 0, userY2 = 0;
    int commandsThisFrame = 0;
    // Commands of the last list drawn (the end budget counts these).
    int lastListCommands = 0;
    // Dot steps the list being drawn has taken, and how many it may take (a setting, not
    // state: the fuzz programs lower it so a list of big shapes costs their inputs less).
    int64_t listWork = 0;
    int64_t listWorkLimit = maxListWork;
    // Trace counters since the last frame line.
    int listsThisFrame = 0;
    std::array<int, 16> commandCounts{};

    VDP1Switches switches = VDP1Switches::get();

private:
    struct Shade {
        int r = 0, g = 0, b = 0;
    };
    struct Mode {
        uint16_t control = 0, pmod = 0, colr = 0;
        uint32_t charAddr = 0;
        int charW = 0, charH = 0;
        bool shaded = false;
        std::array<Shade, 4> gouraud{};
    };
    // The visible box a point can land in: the system clip, cut to what the frame buffer
    // can store (so long spans and lines are walked only where they may show).
    struct Box {
        int x1, y1;
    };

    Mode mode(uint32_t address) const;
    void execute(uint32_t address, uint16_t control);
    void drawScaledSprite(uint32_t address, const Mode& m);
    void drawTexturedRect(const Mode& m, int x, int y, int w, int h);
    void drawDistorted(uint32_t address, const Mode& m, bool textured);
    void drawPolyline(uint32_t address, const Mode& m);
    void line(const Mode& m, int x0, int y0, int x1, int y1, const Shade* e0, const Shade* e1);
    // What every dot of one command shares, gathered once so the dot loops keep it at hand.
    struct Target {
        uint8_t* buffer;
        uint16_t pmod;
        unsigned clipX, clipY;
        bool userClip, outside;
        int ux1, uy1, ux2, uy2;
        bool interlace;
        int field;
        int eightBit;  // 0: 16-bit dots; bytes in rows of 1024 (1) or of 512 (2)
    };
    Target target(uint16_t pmod);
    // A dot of the command the target is for, with or without a Gouraud shade. The dot
    // helpers below take and give values, not references or pointers: what a dot loop
    // reads then stays in registers, where a value reached through a reference would be
    // read again after every byte the loop stores (a byte store may alias it) and, under
    // the sanitizers, checked each time.
    template <bool Shaded>
    static void plot(Target t, int x, int y, uint16_t c, Shade shade);
    static bool plainTarget(const Target& t);
    // A dot of a drawing loop: with Plain (see plainTarget) just written inside the clip.
    template <bool Plain, bool Shaded>
    static void put(Target t, int x, int y, uint16_t c, Shade shade);
    // What a texel fetch reads, copied out of the chip and the command.
    struct Texels {
        const uint8_t* vram;
        uint32_t charAddr;
        uint16_t colr;
    };
    Texels texels(const Mode& m) const { return {vram.data(), m.charAddr, m.colr}; }
    // The texel at `index` in colour mode `cm` (the drawing loops pass it as a constant):
    // the raw value (for the transparent and end-code tests) and the colour it stands for.
    struct Texel {
        uint32_t raw;
        uint16_t colour;
    };
    static Texel texelAt(Texels x, int cm, uint32_t index);
    // One line of a distorted shape: everything its step loop reads (copied in, as Texels).
    struct Span {
        Target target;
        Texels texels;
        int lx, ly, ddx, ddy, len, t0, t1;
        uint32_t rowBase, code;
        int charW, shrinkBit, ends;
        bool flipH, shrink, endCodes, drawZero;
        Shade left, right;
    };
    template <bool Textured, bool Shaded, int Cm, bool Plain>
    static void drawSpan(const Span& line);
    // One row of a sprite (the same for its dots from i0 to i1).
    struct Row {
        Target target;
        Texels texels;
        int x, sy, i0, i1, charW, w, h, j, shrinkBit, ends;
        uint32_t rowBase, code;
        bool flipH, shrink, endCodes, drawZero;
        const Shade *top, *bottom;  // per-column shades of the top and bottom rows
    };
    template <bool Shaded, int Cm, bool Plain>
    static void drawRow(const Row& row);
    void eraseBuffer(int index);
    void finishNow();
    Box visibleBox() const;

    // The raw texel at `index` in the command's colour mode.
    uint32_t texel(const Mode& m, uint32_t index) const { return texelAt(texels(m), (m.pmod >> 3) & 7, index).raw; }
    uint32_t endCode(const Mode& m) const;
    // High-speed shrink: the even column of each pair, or the odd one with FBCR bit 4
    // (`shrinkBit`).
    static int shrinkColumn(int column, int charW, int shrinkBit) {
        const int c = (column & ~1) | shrinkBit;
        return c < charW - 1 ? c : charW - 1;
    }
    // End codes met by the steps [0, steps) of a row whose step k reads column
    // (k × charW) ÷ divisor, capped at 2.
    int endCodesBefore(const Mode& m, uint32_t rowBase, int divisor, int steps, bool mirror) const;

    uint16_t word(uint32_t address) const {
        address &= 0x7FFFE;
        return uint16_t(vram[address] << 8 | vram[address + 1]);
    }
    static int signed13(uint16_t v) { return (v & 0x1000) ? int(v & 0x1FFF) - 0x2000 : int(v & 0x1FFF); }
    void trace(const char* what) const;
    void rebuildModr();

    VDP1Host* host_ = nullptr;
    int signallingEnd_ = 0;  // inside the host's end signal (which may start a list again)
    // Per-column shades of a textured rectangle, made once for the widest rectangle.
    std::vector<Shade> topShade_ = std::vector<Shade>(2048), bottomShade_ = std::vector<Shade>(2048);
};

}  // namespace vantile::saturn
