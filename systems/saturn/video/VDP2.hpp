#pragma once
// The picture processor: 512 KiB of VRAM, 4 KiB of colour RAM, the 144 registers, the
// status bits and counters that programs poll (TVSTAT, HCNT, VCNT), and an output buffer
// of 704 x 512 pixels. Each visible line is built into six layer rows (NBG0-NBG3, RBG0,
// sprite), cut by the windows and composed over the back screen by priority. The normal
// backgrounds are in NormalBG.cpp, the sprite layer (the VDP1's shown frame buffer) and
// the composition in Composition.cpp, the rotation backgrounds in RotationBG.cpp.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantile::saturn {

class VDP1;
namespace RotationBG {
struct DecodedCharacters;
}

// Diagnostic switches of the picture, read from the environment once per process; each
// VDP2 copies them into its `switches` when made (tests set that copy).
struct VDP2Switches {
    int hide = 0;             // SAT_HIDE: bits 0-5 hide NBG0-NBG3, RBG0, the sprites
    bool noWindows = false;   // SAT_NOWINDOWS
    bool noShadow = false;    // SAT_NOSHADOW
    bool noColourFX = false;  // SAT_NOCOLOURFX: no colour calculation or colour offset
    bool noRBG1 = false;      // SAT_NORBG1
    bool noFBRotation = false;  // SAT_NOFBROT: VDP1 frame buffer rotation off
    bool featureLog = false;  // SAT_FEATLOG: print each feature in use the first time
    bool rbgLog = false;      // SAT_RBGLOG: one line on RBG0 in 640/704-dot or interlaced lines
    static const VDP2Switches& get();
};

class VDP2 {
public:
    static constexpr uint32_t vramSize = 0x80000, cramSize = 0x1000;
    static constexpr int registerCount = 144;
    static constexpr int outputWidth = 704, outputHeight = 512;

    enum : uint32_t { TVMD = 0x000, EXTEN = 0x002, TVSTAT = 0x004, HCNT = 0x008, VCNT = 0x00A, BKTAU = 0x0AC,
                      BKTAL = 0x0AE };

    VDP2();
    void reset();  // registers to zero

    uint16_t readRegister(uint32_t offset) const;
    void writeRegister(uint32_t offset, uint16_t value, uint16_t mask);
    void latchCounters(int h, int v);

    // Start of a frame: the number of visible lines.
    int beginFrame();
    void drawPictureLine(int line);

    void setBlanks(bool vblank, bool hblank) {
        vblank_ = vblank;
        hblank_ = hblank;
    }
    void setBlanks(bool vblank, bool hblank, bool odd) {
        setBlanks(vblank, hblank);
        odd_ = odd;
    }
    bool oddField() const { return odd_; }
    void setPAL(bool pal) { pal_ = pal; }
    // The VDP1 whose shown frame buffer is the sprite layer (none: no sprites).
    void setSpriteSource(const VDP1* vdp1) { vdp1_ = vdp1; }

    int width() const { return width_; }
    int height() const { return height_; }
    const uint32_t* output() const { return out.data(); }
    uint16_t reg(uint32_t offset) const { return regs[(offset >> 1) % registerCount]; }

    void saveState(StateWriter& w) const { saveState(w, true); }
    // Refuses (and leaves everything as it was) a record whose register count or picture
    // size is not one this chip can have.
    bool loadState(StateReader& r) {
        StateMemories memories;
        if (!readState(r, &memories)) return false;
        memories.take();
        return true;
    }
    // For a machine whose record goes on after the chip's: readState takes the
    // registers, the VRAM and colour RAM only noted in `memories` for the machine to take
    // once its whole record has read well. Without `memories` the record leaves them out
    // (saveState with `memories` false): the machine's snapshot after a refused load.
    void saveState(StateWriter& w, bool memories) const;
    bool readState(StateReader& r, StateMemories* memories);
    // Whether width x height is a picture size TVMD can select.
    static bool validPictureSize(int64_t width, int64_t height);

    std::vector<uint8_t> vram = std::vector<uint8_t>(vramSize);
    std::vector<uint8_t> cram = std::vector<uint8_t>(cramSize);
    std::array<uint16_t, registerCount> regs{};
    std::vector<uint32_t> out = std::vector<uint32_t>(size_t(outputWidth) * outputHeight, 0xFF000000u);

    // Layer slots of the line rows.
    enum Slot { NBG0 = 0, NBG1, NBG2, NBG3, RBG0, Sprite, slotCount };

    // RGB555 (red in bits 4-0) to 0x00RRGGBB, low three bits of each component zero.
    static uint32_t rgb555(uint32_t c) {
        return (c & 0x1F) << 19 | ((c >> 5) & 0x1F) << 11 | ((c >> 10) & 0x1F) << 3;
    }
    // A colour RAM entry in the current colour RAM mode: 0x00RRGGBB and its flag bit.
    uint32_t cramColour(uint32_t index) const;
    bool cramFlag(uint32_t index) const;
    // Whether the cycle pattern registers give layer n its reads.
    bool hasVRAMAccess(int n, bool bitmap) const;
    uint32_t backColour(int y) const;  // 0x00RRGGBB

    // One normal background into its slot of the line rows, for output row y.
    void drawNBG(int n, int y, int width);

    VDP2Switches switches = VDP2Switches::get();

    // The line rows (public so tests and the fuzzer can look at a layer on its own).
    std::array<std::array<uint32_t, outputWidth>, slotCount> lineColour{};
    std::array<std::array<uint8_t, outputWidth>, slotCount> linePriority{};
    std::array<std::array<uint8_t, outputWidth>, slotCount> lineCC{};

    // Special priority and colour calculation of layer n (RBG0 is 4, RBG1 0).
    struct Special {
        int priorityMode, ccMode;
        uint8_t code;
    };
    Special special(int n) const;
    // A drawn dot's priority and colour calculation byte under the special rules: its
    // palette dot value (none for RGB dots), colour RAM index and special bits.
    uint8_t specialPriority(const Special& sp, uint8_t priority, uint32_t value, bool rgb, bool spPriority) const;
    uint8_t specialCC(const Special& sp, uint8_t baseCC, uint32_t value, uint32_t index, bool rgb, bool spCC) const;
    static uint8_t windowTable(uint8_t control);
    const uint8_t* windowDots() const { return windowDots_.data(); }
    // The line colour table's colour RAM index for output row y.
    uint32_t lineColourIndex(int y) const;

    uint8_t v8(uint32_t a) const { return vram[a & (vramSize - 1)]; }
    uint16_t v16(uint32_t a) const {
        a &= vramSize - 2;
        return uint16_t(vram[a] << 8 | vram[a + 1]);
    }
    uint32_t v32(uint32_t a) const {
        a &= vramSize - 4;
        return uint32_t(vram[a]) << 24 | uint32_t(vram[a + 1]) << 16 | uint32_t(vram[a + 2]) << 8 | vram[a + 3];
    }

    // Line colours per dot, set by RBG0 when two-word coefficients carry line colour.
    std::array<uint32_t, outputWidth> dotLineColour{};
    bool dotLineColourOn = false;
    bool rbgLogged = false;
    // Characters the rotation layers decoded, kept from line to line while the registers,
    // colour RAM and their character bytes stay the same; a copied chip starts without.
    struct RotationCache {
        std::shared_ptr<RotationBG::DecodedCharacters> p;
        RotationCache() = default;
        RotationCache(const RotationCache&) {}
        RotationCache& operator=(const RotationCache&) {
            p.reset();
            return *this;
        }
    } rotationCache;

private:
    void drawBitmap(int n, int y, int width, int32_t x, int32_t yPos, int32_t step, const int32_t* cellScroll);
    const int32_t* verticalCellScroll(int n, int width);
    void compose(int y, uint32_t* row, int width);
    void noteFeatures();

    void drawSprites(int y, int width, bool hiRes);
    void prepareWindows(int y);
    void applyWindows();

    std::array<std::array<int32_t, 90>, 2> cellScroll_{};
    // Per dot: bit 0 inside window 0, bit 1 inside window 1 (bit 2, the sprite window, is
    // the sprite layer's once it is drawn).
    std::array<uint8_t, outputWidth> windowDots_{};
    bool anyWindow_ = false;
    // Per dot: 1-7 a shadow of that sprite priority falls here; 0x80 the sprite dot here
    // is itself shadowed when it ends on top.
    std::array<uint8_t, outputWidth> shadowDots_{};
    bool anyShadow_ = false;
    const VDP1* vdp1_ = nullptr;
    uint16_t hcnt_ = 0, vcnt_ = 0;
    bool vblank_ = false, hblank_ = false, odd_ = false, pal_ = false;
    int width_ = 320, height_ = 224;
    std::set<std::string> featuresSeen_;
};

}  // namespace vantile::saturn
