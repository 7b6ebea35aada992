// The flat interface's device block from arbitrary bytes: the machine's part and the
// sound board's part checked together. An input is an edit of a real block of one of
// two handles (byte 0 bit 0: System 22 or Super, bit 1: run; bytes 1-3: offset,
// little-endian, modulo the block's size; the rest written over the block there). A
// refused block must leave the handle's block byte for byte as it was; an accepted one is
// run for two lines when bit 1 asks and its own block must then load again.
// An edit that puts the sound board's sample clock thousands of frames behind its
// processor (up to the 2^18 a load takes) makes the first catch-up mix each of those
// frames over the 32 voices, many times a whole input; campaigns whose corpus filled with
// such edits ran at a third of their speed. So an edited clock that trails by more than
// 4,096 frames is brought to trail by the lag's low bits, but for one input in 64 chosen
// by a hash of all its bytes (which almost any mutation changes, so a long lag's
// offspring mostly do not keep it); a clock ahead of the processor or too far behind is
// left as it is, for the load to refuse.
// The handle holds the real block when an input starts, so the edit is loaded over it
// (ns22_state_load_over: checked whole, only the edited bytes copied) and put back so;
// the checks compare the block as it is written, with no save of it. The block is 1.3 MB,
// most of it the memories, which the memory watch (MemoryWatch.hpp) keeps read-only
// while they match the real block: a check compares of them only the pages written
// since, and after a run (or a save of the handle's own) the watch puts back only those
// pages before the real block is loaded over the handle with nothing changed. The block
// a run saves is written over a copy of the real one, of the memories only the pages
// written (ns22_state_save_over). One load back and one such save in 64 are compared
// whole.
#include "emukit/Coverage.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "systems/namco22/models/NS22.hpp"
#include "systems/namco22/models/Sys22MCU.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace vantile::namco22;
using vantile::testing::MemoryWatch;

namespace {

// The sound board's sample clock in a block: the processor's cycle count (the last field
// of its record) and the frames made, which a save keeps level with it.
constexpr size_t kElapsedAt = M37710CPU::kRecordSize - 8;
constexpr size_t kMadeAt = M37710CPU::kRecordSize + C352::kStateSize + sys22_mcu::kInternalRAM + 1 + 4 + 16;
// The lag an input's clock keeps: the frames a catch-up makes (each a pass over the 32
// voices) are most of an input that lags by thousands.
constexpr int64_t kLagKept = 4096;

// Whether an input keeps a longer lag of the sample clock: one in 64 by a hash of all its
// bytes (FNV-1a), which almost any mutation of it changes. The same whatever the input:
// no coverage, and so no comparison the fuzzer could learn.
VANTILE_NO_COVERAGE bool keepsLongLag(const uint8_t* data, size_t size) {
    return vantile::testing::inputHash(data, size) % 64 == 21;
}

struct Rig {
    NS22* h;
    std::vector<uint16_t> shared = std::vector<uint16_t>(16384, 0);
    std::vector<uint8_t> baseline, scratch;

    explicit Rig(bool super) : h(ns22_create(1, super)) {
        const std::vector<uint8_t> pointrom(3 * 64, 0), tilemap(0x280000, 0), textile(256, 0), sprite(1024, 0),
            gamma(768, 0x80);
        ns22_set_region(h, 0, pointrom.data(), pointrom.size());
        ns22_set_region(h, 1, tilemap.data(), tilemap.size());
        ns22_set_region(h, 2, textile.data(), textile.size());
        ns22_set_region(h, 3, sprite.data(), sprite.size());
        ns22_set_region(h, 4, gamma.data(), gamma.size());
        std::vector<uint8_t> dsp_rom(8192);
        for (size_t i = 0; i < dsp_rom.size(); i += 2) dsp_rom[i] = 0x7F, dsp_rom[i + 1] = 0x80;  // NOP
        ns22_start(h, dsp_rom.data());
        // The sound processor spins at 0xC000 (BRA to itself), from the internal ROM on
        // System 22 and from the program on Super.
        std::vector<uint8_t> program(0x10000, 0xEA);
        program[0xC000] = 0x80, program[0xC001] = 0xFE;
        program[0xFFFE] = 0x00, program[0xFFFF] = 0xC0;
        const std::vector<uint8_t> internal(program.begin() + 0xC000, program.end());
        std::vector<uint8_t> samples(256);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
        ns22_mcu_start(h, shared.data(), internal.data(), program.data(), program.size(), samples.data(),
                       samples.size(), nullptr);
        ns22_reset(h);
        ns22_mcu_enable(h, 1);
        ns22_dsp_control(h, 1);
        lines(200);
        baseline = save();
        // The blocks the watch keeps (those of its minimum size or more) learnt from the
        // first comparison, which compares them whole.
        struct Starts final : vantile::StateWriter::BlockCheck {
            std::vector<const uint8_t*> at;
            bool same(const uint8_t* block, const uint8_t* expected, size_t count) override {
                at.push_back(block);
                return std::memcmp(block, expected, count) == 0;
            }
        } starts;
        starts.minimum = MemoryWatch::instance().minimum;
        if (!stateEquals(baseline, &starts) || !MemoryWatch::instance().stateEquals(*this, baseline)) std::abort();
        blocks = std::move(starts.at);
        if (lag(baseline) != 0) std::abort();  // not where the clock lies
    }
    // How far the sound board's sample clock in `block` trails its processor.
    VANTILE_NO_COVERAGE static int64_t lag(const std::vector<uint8_t>& block) {
        int64_t elapsed = 0, made = 0;
        const uint8_t* board = block.data() + block.size() - sys22_mcu::kStateSize;
        std::memcpy(&elapsed, board + kElapsedAt, 8);
        std::memcpy(&made, board + kMadeAt, 8);
        return made < 0 ? -1 : elapsed / sys22_mcu::kCyclesPerFrame - made;  // a negative count is refused
    }
    // An edit whose clock trails by more than kLagKept frames but within what a load takes
    // is brought to trail by less (the lag's low bits); keepsLongLag's inputs keep theirs.
    VANTILE_NO_COVERAGE void shortenLag() {
        const int64_t behind = lag(scratch);
        if (behind <= kLagKept || behind > sys22_mcu::kMaxFramesBehind) return;
        uint8_t* made = scratch.data() + scratch.size() - sys22_mcu::kStateSize + kMadeAt;
        int64_t value = 0;
        std::memcpy(&value, made, 8);
        value += behind - behind % kLagKept;
        std::memcpy(made, &value, 8);
        madeMoved = true;
    }
    VANTILE_NO_COVERAGE void lines(int n) {
        for (int i = 0; i < n; ++i) {
            ns22_run_dsps(h, 1272);
            ns22_mcu_scanline(h, i);
            ns22_mcu_run(h, 260);
        }
        int frames = 0;
        ns22_audio(h, &frames);
    }
    // Into storage kept from input to input: a fresh block of this size is a new mapping
    // under the sanitizers.
    VANTILE_NO_COVERAGE const std::vector<uint8_t>& save() {
        saved.resize(ns22_state_size(h));
        ns22_state_save(h, saved.data());
        return saved;
    }
    // The handle's block after a run, into `ran`, which holds the baseline's bytes in the
    // large items: of them only the bytes the watch says may differ from the baseline are
    // copied (a page unwritten since it matched holds the baseline's), and put back to the
    // baseline's once checked (forget). One in 64 is compared with a whole save.
    VANTILE_NO_COVERAGE const std::vector<uint8_t>& saveRan() {
        if (ran.size() != baseline.size()) ran = baseline;
        ns22_state_save_over(h, ran.data(), &copyChanged, this);
        if (++ransSaved % 64 == 0 && save() != ran) std::abort();
        return ran;
    }
    VANTILE_NO_COVERAGE static void copyChanged(void* context, uint8_t* into, const uint8_t* from, size_t count) {
        Rig& r = *static_cast<Rig*>(context);
        const MemoryWatch& watch = MemoryWatch::instance();
        for (size_t i = 0, end; i < count; i = end) {
            end = std::min(count, i + 4096 - (reinterpret_cast<uintptr_t>(from + i) & 4095));
            if (!watch.mayDiffer(from + i, end - i)) continue;
            std::memcpy(into + i, from + i, end - i);
            const size_t offset = static_cast<size_t>(into + i - r.ran.data());
            if (!r.copied.empty() && r.copied.back().first + r.copied.back().second == offset)
                r.copied.back().second += end - i;
            else r.copied.emplace_back(offset, end - i);
        }
    }
    VANTILE_NO_COVERAGE void forgetRan() {
        for (const auto& [offset, count] : copied) std::memcpy(ran.data() + offset, baseline.data() + offset, count);
        copied.clear();
    }
    // Whether the handle's block now is `block` byte for byte, compared as it is written
    // (MemoryWatch's stateEquals asks it so, with its check of the large blocks).
    VANTILE_NO_COVERAGE bool stateEquals(const std::vector<uint8_t>& block,
                                         vantile::StateWriter::BlockCheck* check = nullptr) const {
        vantile::StateWriter w = vantile::StateWriter::comparingWith(block, check);
        ns22_state_write(h, w);
        return w.matches();
    }
    // Whether it holds the baseline: of the watched blocks only the pages written since
    // they last matched compared.
    VANTILE_NO_COVERAGE bool holdsBaseline() { return MemoryWatch::instance().stateEquals(*this, baseline); }
    // Whether it holds the baseline but for bytes [from, to), after that edit was loaded
    // over it: of a watched page unwritten since it matched, only the edited bytes.
    VANTILE_NO_COVERAGE bool holdsEdit(const std::vector<uint8_t>& edited, size_t from, size_t to) const {
        MemoryWatch::EditOf check(MemoryWatch::instance(), baseline, edited, from, to);
        return stateEquals(edited, &check);
    }
    // Back to the baseline after a run or a save of the handle's own: the watch puts back
    // the pages written, the load over the baseline copies the rest (of the large blocks,
    // nothing). Then compared with the baseline, of the watched blocks the pages written
    // (which the watch then guards again, so that the pages it puts back, copies or
    // compares stay those of one input); one load back in 64 compared whole, without it.
    VANTILE_NO_COVERAGE void loadBack() {
        if (!MemoryWatch::instance().restore(blocks) || !loadOver(baseline, 0, 0) || !holdsBaseline()) std::abort();
        if (++loadsBack % 64 == 0 && !stateEquals(baseline)) std::abort();
    }
    VANTILE_NO_COVERAGE bool loadOver(const std::vector<uint8_t>& block, size_t from, size_t to) {
        return ns22_state_load_over(h, block.data(), block.size(), ns22_state_layout, from, to);
    }
    std::vector<uint8_t> saved, ran;
    std::vector<std::pair<size_t, size_t>> copied;  // where ran differs from the baseline
    std::vector<const uint8_t*> blocks;  // the handle's watched blocks
    size_t editFrom = 0, editTo = 0;     // where scratch differs from the baseline
    bool madeMoved = false;              // and its frames made (shortenLag)
    uint32_t putBack = 0, loadsBack = 0, ransSaved = 0;
};

Rig& rig(int which) {
    static Rig* rigs[2] = {new Rig(false), new Rig(true)};
    return *rigs[which];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t m = 0; m < 2; ++m) {
            const auto& b = rig(m).baseline;
            // Edits in the sound board's part and at the end of the machine's.
            // The first of them runs.
            uint8_t run = 2;
            for (size_t at : {b.size() - sys22_mcu::kStateSize + 420, b.size() - 300, b.size() - 5000}) {
                std::vector<uint8_t> s{static_cast<uint8_t>(m | run), static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                                       static_cast<uint8_t>(at >> 16)};
                s.insert(s.end(), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 8);
                seeds.push_back(s);
                run = 0;
            }
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Rig& r = rig(data[0] & 1);
    // The handle holds the baseline. The baseline but for this input's edit: only the
    // last edit's bytes put back.
    if (r.scratch.size() != r.baseline.size()) r.scratch = r.baseline;
    std::memcpy(r.scratch.data() + r.editFrom, r.baseline.data() + r.editFrom, r.editTo - r.editFrom);
    const size_t madeAt = r.scratch.size() - sys22_mcu::kStateSize + kMadeAt;
    if (r.madeMoved) std::memcpy(r.scratch.data() + madeAt, r.baseline.data() + madeAt, 8);
    r.madeMoved = false;
    const size_t at = (data[1] | size_t{data[2]} << 8 | size_t{data[3]} << 16) % r.scratch.size();
    const size_t n = std::min(size - 4, r.scratch.size() - at);
    std::memcpy(r.scratch.data() + at, data + 4, n);
    r.editFrom = at, r.editTo = at + n;
    if (!keepsLongLag(data, size)) r.shortenLag();
    // The frames made lie outside the large items: a load over copies them whatever the
    // range, and a check compares them.
    const size_t from = at, to = at + n;
    if (!r.loadOver(r.scratch, from, to)) {
        if (!r.holdsBaseline()) std::abort();
        return 0;
    }
    // The handle's own block after the lines loads over the handle (the whole block
    // checked, no byte of it differing).
    if (data[0] & 2) {
        r.lines(2);
        if (!r.loadOver(r.saveRan(), 0, 0)) std::abort();
        r.forgetRan();
        r.loadBack();
        return 0;
    }
    // Nothing ran: the handle's own block, when it is the edited one, loads over itself
    // (the same bytes as a whole load), and the baseline is put back over the edit. One
    // put back in 64 is compared whole.
    if (r.holdsEdit(r.scratch, from, to)) {
        if (!r.loadOver(r.scratch, from, from) || !r.loadOver(r.baseline, from, to)) std::abort();
        if (++r.putBack % 64 == 0 && !r.stateEquals(r.baseline)) std::abort();
        return 0;
    }
    if (!r.loadOver(r.save(), 0, 0)) std::abort();
    r.loadBack();
    return 0;
}
