#pragma once
// Host code for the loop runner's whole passes: two to four multiply-add (or
// multiply-subtract) words beside two reads, the usual geometry step. The body's data
// registers live in host SSE registers for all the passes, so a word is a few host
// instructions instead of a walk over its register pointers. Only on x86-64 hosts
// that can map code; elsewhere build() gives nullptr and the runner keeps its own
// passes, which the generated ones match bit for bit.
#include <cstdint>

namespace vantile::model2 {

class SharcLoopCode {
public:
    // One word of the body: its registers (R0-R15), its steps of the two indexes from
    // the start of the pass, and where its two reads sit from the pass's indexes
    // (32-bit sums, as the runner forms them).
    struct word {
        uint8_t xm, ym, xa, ya, rm, ra, pm_dreg, dm_dreg;
        uint32_t pm_pre, dm_pre, pm_adj, dm_adj;
    };
    // An index of the passes: B, L (0: a plain index) and its step a pass, all of one
    // way and no longer than L.
    struct side {
        uint32_t b, l;
        int64_t total;
    };
    // Runs n passes from the indexes vd and vp over the register file r; each word's
    // product and sum go to out[((pass & 1) * words + word) * 2 + 0/1], the indexes as
    // the next word finds them to out[16] and out[17]. A pass that crosses a buffer's
    // end steps each word's address by the buffer rule. Stops before a word whose
    // operands or results leave the short path (nothing of it done), or before the
    // first pass when a register the passes take as normal is not. Returns the words
    // run.
    using passes_fn = uint32_t (*)(uint32_t* r, const uint32_t* dm_words, const uint32_t* pm_words, uint32_t vd,
                                   uint32_t vp, uint32_t n, uint32_t* out);

    SharcLoopCode() = default;
    ~SharcLoopCode();
    SharcLoopCode(const SharcLoopCode&) = delete;
    SharcLoopCode& operator=(const SharcLoopCode&) = delete;

    // The passes of a body of `count` words (2-4), replacing whatever was built
    // before; nullptr where the host has no generated code.
    passes_fn build(const word* words, uint32_t count, bool subtract, const side& dm, const side& pm);
    // Whether this host can run generated code at all.
    static bool available();
    // Code built after this uses AVX forms where the host has them (the default), or
    // only SSE2 ones: the tests run both.
    static void allow_avx(bool on) { s_allow_avx = on; }

private:
    static inline bool s_allow_avx = true;
    void* m_page = nullptr;
};

}  // namespace vantile::model2
