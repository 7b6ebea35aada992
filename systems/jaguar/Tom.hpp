#pragma once
// Tom, the Jaguar's video and graphics chip: the halfline counter that paces every field,
// the line buffer and its scan-out into the 240-row picture (TomVideo.cpp); the
// register window, the interrupt controller towards the 68000, the interval timer and the
// chip's state record (TomRegisters.cpp); and the GPU it hosts, run in a fixed budget per
// halfline that the 68000's accesses spend early so the two stay close (TomGPU.cpp). It
// owns the object processor, the blitter and the GPU's RiscCore.

#include "emukit/StateSerializer.hpp"
#include "systems/jaguar/Blitter.hpp"
#include "systems/jaguar/EventScheduler.hpp"
#include "systems/jaguar/JaguarBus.hpp"
#include "systems/jaguar/ObjectProcessor.hpp"
#include "systems/jaguar/RiscCore.hpp"
#include "systems/jaguar/ZeroedPixels.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantile::jaguar {

class Jerry;

class Tom final : public ChipPort, private ObjectProcessorHost {
public:
    // Interrupt sources towards the 68000.
    static constexpr uint8_t irqVideo = 0x01, irqGPU = 0x02, irqOP = 0x04, irqPIT = 0x08, irqJerry = 0x10;
    static constexpr int tvColumns = 320, tvRows = 240, tvTopHalfline = 25, tvLeftClock = 200;
    // Clocks a pixel lasts: vmode's PWIDTH field plus one.
    static constexpr int maxPixelClocks = 8;
    static constexpr size_t ramSize = 0x4000, gpuRamSize = 0x1000;
    // System clocks the GPU runs per halfline, in both regions.
    static constexpr int64_t gpuHalflineBudget = 845;
    // Limits of a loaded state: a budget may overdraw by one long instruction; the
    // 68000's batch and the halfline position stay far below a halfline's worth.
    static constexpr int64_t minGPUBudget = -1000;
    static constexpr uint64_t maxPositionClocks = uint64_t(1) << 20;

    Tom(EventScheduler& scheduler, VideoRegion region);
    Tom(const Tom&) = delete;
    Tom& operator=(const Tom&) = delete;

    // Sends the bus's Tom and blitter windows here and gives the GPU, the blitter and the
    // object processor the bus.
    void attachBus(JaguarBus* bus);
    JaguarBus* bus() const { return bus_; }
    Jerry* jerry = nullptr;  // not owned; the GPU's interrupt to the 68000 also reaches the DSP

    // ---- video (TomVideo.cpp) ----
    // `width` columns of four clocks each: the part of every line the picture shows. A field
    // whose pixels last w clocks shows that span as 4 x width / w columns (one per pixel),
    // the width chosen at the field's first drawn row; columns are `columnClocks()` wide.
    void configureFramebuffer(int width, int height);
    // Steps the halfline counter; true when the step ended the field.
    bool advanceHalfline();
    void presentField();
    void checkVideoInterrupt();
    void clearLineBuffer();
    void scanoutRow(uint32_t vc);
    void scanoutPixels(uint32_t* out, int64_t begin, int64_t end, int w, int mode, bool variable) const;
    // The display step of an even halfline inside the vertical window: clear, walk the
    // object list, scan out. False (nothing done) outside it. A BusError propagates.
    bool drawHalfline();
    uint16_t currentHC() const;
    int halflinesPerField() const { return int(vp) + 1; }
    const ZeroedPixels& framebuffer() const { return framebuffer_; }
    const ZeroedPixels& work() const { return work_; }
    // The field being drawn (`work`): its columns and their clocks.
    int fbWidth() const { return fbWidth_; }
    int fbHeight() const { return fbHeight_; }
    int columnClocks() const { return columnClocks_; }
    // The presented picture (`framebuffer`): its columns and their clocks.
    int shownWidth() const { return shownWidth_; }
    int shownColumnClocks() const { return shownColumnClocks_; }
    VideoRegion region() const { return region_; }

    // 0x00RRGGBB of every CRY pixel; built once, on first use, safely from any thread.
    static const std::array<uint32_t, 65536>& cryTable();
    static uint32_t cryToRGB(uint16_t pixel) { return cryTable()[pixel]; }
    static uint32_t rgb16ToRGB(uint16_t pixel);

    // ---- register window, interrupts, timer, state (TomRegisters.cpp) ----
    uint8_t readByte(uint32_t offset) override;
    void writeByte(uint32_t offset, uint8_t value) override;

    bool irqPresented() const { return requestActive_; }
    void acknowledgeInterrupt() { requestActive_ = false; }
    void setJerryPending(bool level);
    void raiseInterrupt(uint8_t source);
    void raiseObjectProcessorInterrupt() override { raiseInterrupt(irqOP); }
    void setGPUPendingInterrupt() { raiseInterrupt(irqGPU); }
    uint8_t pendingIRQs() const { return pending_ & 0x1F; }
    uint8_t int1EnableMask() const { return int1Enables_; }

    void pitFired();
    std::optional<double> pitPeriodUs() const;
    // The counts the timer registers read: prescaler, divider.
    std::pair<uint16_t, uint16_t> pitCounts() const;
    uint16_t pitPrescaler() const { return pitPrescaler_; }
    uint16_t pitDivider() const { return pitDivider_; }

    void saveState(StateWriter& w) const;
    // Refused whole (nothing changes) when short, when the picture is not fbHeight rows of
    // the columns some pixel width 1-8 gives, when `vc` has bits above 11, interrupt bits
    // above 0x1F, a GPU budget outside -1,000..845, a 68000 batch or halfline position
    // beyond 2^20 clocks, or a blitter or GPU record they refuse.
    bool loadState(StateReader& r);
    // The record without the picture, for a machine's copy of its parts to go back to (a
    // state's picture is taken only once all of the state passed, takePicture).
    void saveState(StateWriter& w, bool withPicture) const;
    // Where a state's picture lies in it, its `count` pixels checked.
    struct LoadedPicture {
        const uint8_t* pixels = nullptr;
        size_t count = 0;
    };
    // loadState but for the picture, which is checked and left where it lies (`picture`
    // tells where); with no `picture`, a record saved without one, the picture kept.
    bool loadStateLeavingPicture(StateReader& r, LoadedPicture* picture);
    // A checked picture into the fields shown and drawn, of its bytes only [from, to)
    // where both are of its size: a caller that knows them to hold its other bytes (the
    // picture of a state loaded, nothing run since) copies only those it changed.
    void takePicture(const LoadedPicture& picture, size_t from, size_t to);

    // Registers (plain fields: the frame loop and the boot code set them directly).
    uint16_t memcon1 = 0, memcon2 = 0;
    uint32_t vc = 0;
    uint16_t vmode = 0, hp = 844, vp = 523, vdb = 46, vde = 496, vi = 0;
    uint16_t border1 = 0, hbb = 0, hbe = 0, hdb1 = 0, hdb2 = 0, hde = 0, border2 = 0, bg = 0;
    uint32_t olp = 0;
    uint16_t obf = 0;
    int64_t obfWrites = 0;
    uint16_t gEnd = 0, gCtrl = 0;
    uint32_t gPC = 0;
    uint64_t cyclesIntoHalfline = 0;

    std::array<uint8_t, ramSize>& ram() { return ram_; }
    std::array<uint8_t, gpuRamSize>& gpuRam() { return gpuRam_; }
    ObjectProcessor& op() { return op_; }
    Blitter& blitter() { return blitter_; }
    RiscCore& gpu() { return gpu_; }

    // Called with (offset, isWrite) for accesses to offsets nothing decodes; unset.
    std::function<void(uint16_t, bool)> unhandledAccess;

    // ---- GPU hosting (TomGPU.cpp) ----
    void runGPUSlice(int64_t budget);
    void syncGPUTo68K(int64_t minimumLag);
    // The end of a halfline: the rest of the budget, then a fresh one.
    void finishGPUHalfline();
    bool isRunningGPU() const { return inGPUSlice_; }
    void raiseGPUInterrupt(int n);
    // A blit has ended its walk: the graphics processor's blitter interrupt is latched
    // when the console's blit would have ended, `cycles` on, where the processor started it.
    void blitFinished(uint32_t cycles);
    bool latchDueBlitterInterrupt();

    int64_t gpuBudgetLeft = gpuHalflineBudget;
    uint64_t m68kCyclesInBatch = 0;
    // Debugging aids; any of them set sends slices down the step-by-step path.
    int gpuTraceRemaining = 0;
    uint32_t gpuBreakPC = 0xFFFFFFFF;
    std::function<void()> gpuBreakHook;
    std::function<void(const std::vector<uint32_t>&)> gpuEscapeHook;
    bool escapeMeansDRAM = false;
    std::function<void(const std::string&)> gpuTrace;  // trace lines; standard output when unset

    // Extra cycles of each GPU load from main memory: JAG_GPU_LOAD, read once; settable.
    static int& gpuExternalLoadCycles();
    // A decimal 0-64 (optional sign); anything else, or no text, gives 2.
    static int parseGPULoad(const char* text);

private:
    uint8_t* tomMemory() override { return ram_.data(); }
    uint32_t objectListPointer() const override { return olp; }
    uint16_t objectFlag() const override { return obf; }
    int64_t objectFlagWrites() const override { return obfWrites; }
    void runGPUObject() override;

    void note(uint32_t offset, bool isWrite) {
        if (unhandledAccess) unhandledAccess(uint16_t(offset), isWrite);
    }
    void armPIT();
    uint16_t windowEnd() const;
    void configureGPU();
    uint8_t readGPURegister(uint32_t offset);
    void writeGPURegister(uint32_t offset, uint8_t value);
    void enterGPUInterrupt();
    void runGPUDebug(int64_t budget);
    void traceGPU();

    EventScheduler& scheduler_;
    VideoRegion region_;
    JaguarBus* bus_ = nullptr;
    std::array<uint8_t, ramSize> ram_{};
    std::array<uint8_t, gpuRamSize> gpuRam_{};
    uint8_t int1Enables_ = 0, pending_ = 0;
    bool requestActive_ = false, lastJerryPresented_ = false;
    uint16_t pitPrescaler_ = 0, pitDivider_ = 0;
    ZeroedPixels framebuffer_, work_;
    // The columns of a picture whose pixels last `clocks` clocks: one a pixel of the span.
    int columnsAt(int clocks) const { return spanClocks_ / clocks; }
    // The pixel width whose pictures hold `pixels` (the smallest on a tie), 0 for none.
    int columnClocksFor(size_t pixels) const;
    int fbWidth_ = 0, fbHeight_ = 0, spanClocks_ = 0, columnClocks_ = 4;
    int shownWidth_ = 0, shownColumnClocks_ = 4;
    bool widthOpen_ = true;  // the field has drawn no row yet: its first one sets the width
    bool inGPUSlice_ = false;
    std::array<uint32_t, 24> gpuRecentPCs_{};
    int gpuRecentIndex_ = 0;
    ObjectProcessor op_{*this};
    Blitter blitter_;
    StateWriter blitterBefore_;  // the blitter's record while a state's GPU record is read
    RiscCore gpu_;
};

}  // namespace vantile::jaguar
