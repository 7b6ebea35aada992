// The whole-pass code: x86-64 machine code written into a page of its own (writable
// while it is written, executable after), following the System V calling convention.
// Arguments: rdi the register file, rsi the data-memory words, rdx the program-memory
// words, ecx the data-memory index, r8d the program-memory one, r9d the passes, the
// results area on the stack. r10 holds the results area, r11d the passes run, eax
// and ebx (saved) are scratch, xmm0-13 the body's data registers, xmm14 and xmm15 a
// word's product and sum until its tests pass.
#include "systems/model2/sharc/SharcLoopCode.hpp"

#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__))
#define VANTILE_SHARC_LOOP_CODE 1
#include <sys/mman.h>
#endif

namespace vantile::model2 {

namespace {

#ifdef VANTILE_SHARC_LOOP_CODE
constexpr size_t kPage = 8192;

struct emitter {
    std::vector<uint8_t> b;
    void byte(uint32_t v) { b.push_back(uint8_t(v)); }
    void u32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k) byte(v >> (8 * k));
    }
    void rex(int r, int x, int bb, int w = 0)
    {
        const int v = 0x40 | w << 3 | r << 2 | x << 1 | bb;
        if (v != 0x40) byte(v);
    }
    static uint8_t modrm(int mod, int reg, int rm) { return uint8_t(mod << 6 | (reg & 7) << 3 | (rm & 7)); }
    // SSE register to register: prefix (0 for none), 0F op.
    void sse(int prefix, int op, int dst, int src)
    {
        if (prefix) byte(prefix);
        rex(dst >> 3, 0, src >> 3);
        byte(0x0F), byte(op), byte(modrm(3, dst, src));
    }
    void movaps(int dst, int src) { sse(0, 0x28, dst, src); }
    // AVX scalar: dst = a op b (VEX.128.F3.0F op), leaving a and b as they are.
    void vex_ss(int op, int dst, int a, int b)
    {
        byte(0xC4);
        byte((~dst >> 3 & 1) << 7 | 1 << 6 | (~b >> 3 & 1) << 5 | 0x01);
        byte((~a & 0xF) << 3 | 0x02);
        byte(op), byte(modrm(3, dst, b));
    }
    // movd xmm, [base + disp8] and movd [base + disp8], xmm (base not rsp or r12).
    void movd_load(int xmm, int base, int disp)
    {
        byte(0x66), rex(xmm >> 3, 0, base >> 3), byte(0x0F), byte(0x6E), byte(modrm(1, xmm, base)), byte(disp);
    }
    void movd_store(int base, int disp, int xmm)
    {
        byte(0x66), rex(xmm >> 3, 0, base >> 3), byte(0x0F), byte(0x7E), byte(modrm(1, xmm, base)), byte(disp);
    }
    // movd eax, xmm
    void movd_eax(int xmm) { byte(0x66), rex(xmm >> 3, 0, 0), byte(0x0F), byte(0x7E), byte(modrm(3, xmm, 0)); }
    // movd xmm, [base + rax * 4] (base rdx or rsi)
    void movd_indexed(int xmm, int base)
    {
        byte(0x66), rex(xmm >> 3, 0, base >> 3), byte(0x0F), byte(0x6E), byte(modrm(0, xmm, 4));
        byte(2 << 6 | 0 << 3 | (base & 7));
    }
    // movd xmm, [base + index * 4 + disp32]
    void movd_indexed(int xmm, int base, int index, int32_t disp)
    {
        byte(0x66), rex(xmm >> 3, index >> 3, base >> 3), byte(0x0F), byte(0x6E), byte(modrm(2, xmm, 4));
        byte(2 << 6 | (index & 7) << 3 | (base & 7)), u32(uint32_t(disp));
    }
    // mov [r10 + disp8], r32
    void store_r10(int disp, int reg) { rex(reg >> 3, 0, 1), byte(0x89), byte(modrm(1, reg, 2)), byte(disp); }
    // lea eax, [reg + disp32] (32-bit: the sum wraps as the runner's does)
    void lea_eax(int reg, uint32_t disp) { rex(0, 0, reg >> 3), byte(0x8D), byte(modrm(2, 0, reg)), u32(disp); }
    // A jump to a label patched later: 0F cc rel32, or E9 rel32 for cc < 0.
    std::vector<std::pair<size_t, int>> fixups;
    void jump(int cc, int label)
    {
        if (cc < 0)
            byte(0xE9);
        else
            byte(0x0F), byte(cc);
        fixups.push_back({b.size(), label});
        u32(0);
    }
};

enum : int { JE = 0x84, JNE = 0x85, JBE = 0x86 };
#endif

}  // namespace

bool SharcLoopCode::available()
{
#ifdef VANTILE_SHARC_LOOP_CODE
    return true;
#else
    return false;
#endif
}

SharcLoopCode::~SharcLoopCode()
{
#ifdef VANTILE_SHARC_LOOP_CODE
    if (m_page) munmap(m_page, kPage);
#endif
}

SharcLoopCode::passes_fn SharcLoopCode::build(const word* words, uint32_t count, bool subtract, const side& dm,
                                              const side& pm)
{
#ifdef VANTILE_SHARC_LOOP_CODE
    if (count < 2 || count > 4) return nullptr;
    // The body's data registers, each in an SSE register of its own.
    int xmm_of[16];
    int used = 0;
    for (int& x : xmm_of) x = -1;
    for (uint32_t k = 0; k < count; ++k) {
        const word& w = words[k];
        for (uint8_t reg : {w.xm, w.ym, w.xa, w.ya, w.rm, w.ra, w.pm_dreg, w.dm_dreg}) {
            if (reg > 15) return nullptr;
            if (xmm_of[reg] < 0) xmm_of[reg] = used++;
        }
        // Words sit at index + offset: internal memory's indexes are 0x20000-0x3FFFF and
        // its words 0-0x7FFF, so a fitting offset is that difference, without wrapping.
        for (uint32_t adj : {w.pm_adj, w.dm_adj})
            if (int32_t(adj) <= -0x40000 || int32_t(adj) >= 0x8000) return nullptr;
    }
    if (used > 14) return nullptr;
    for (const side* sd : {&dm, &pm})
        if (sd->l != 0 && (sd->total > int64_t(sd->l) || -sd->total > int64_t(sd->l) || uint64_t(sd->b) + sd->l > ~0u))
            return nullptr;
    constexpr int RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSI = 6, RDI = 7, R8 = 8, R10 = 10;
    constexpr int PRODUCT = 14, SUM = 15;
    constexpr uint32_t EXP = 0x7F800000u;
    // A word's adder operand needs its own test unless what it holds is a result the
    // passes tested: a product or sum of an earlier word of the pass (no test), or of a
    // word of the pass before, or a register the body never writes (one test on entry).
    enum { test_each, test_entry, test_none };
    auto operand_test = [&](uint32_t k, uint8_t reg) {
        for (uint32_t s = 1; s <= count; ++s) {
            const word& w = words[(k + count - s) % count];
            // Later writes of a word win: the reads, then the sum, then the product.
            if (w.dm_dreg == reg || w.pm_dreg == reg) return int(test_each);
            if (w.ra == reg || w.rm == reg) return s <= k ? int(test_none) : int(test_entry);
        }
        return int(test_entry);
    };
    // Three-operand AVX forms spare the copies of the operands (the same IEEE
    // operations; only the low lane is used).
    const bool avx = s_allow_avx && __builtin_cpu_supports("avx");
    emitter e;
    enum : int { done_label, loop_label, write_back, after0, after1, careful0, careful1, fail_label };
    // fail_label + k: word k of a straight pass stopped; fail_label + 4 + k: of a careful one.
    size_t labels[fail_label + 8] = {};
    e.byte(0x53);  // push rbx
    for (uint8_t v : {0x4C, 0x8B, 0x54, 0x24, 0x10}) e.byte(v);  // mov r10, [rsp + 16]
    for (int reg = 0; reg < 16; ++reg)
        if (xmm_of[reg] >= 0) e.movd_load(xmm_of[reg], RDI, reg * 4);
    for (uint8_t v : {0x45, 0x31, 0xDB}) e.byte(v);  // xor r11d, r11d
    for (uint8_t v : {0x45, 0x85, 0xC9}) e.byte(v);  // test r9d, r9d
    e.jump(JE, done_label);
    bool tested[16] = {};
    for (uint32_t k = 0; k < count; ++k)
        for (uint8_t reg : {words[k].xa, words[k].ya})
            if (operand_test(k, reg) == test_entry && !tested[reg]) {
                tested[reg] = true;
                e.movd_eax(xmm_of[reg]);
                e.byte(0xA9), e.u32(EXP);  // test eax, EXP
                e.jump(JE, done_label);
            }
    // The buffer rule on eax (an address of the side), ebx scratch.
    auto wrap_eax = [&](const side& sd) {
        if (sd.l == 0) return;
        e.byte(0x8D), e.byte(0x98), e.u32(0u - sd.b);  // lea ebx, [rax - B]
        e.byte(0x81), e.byte(0xFB), e.u32(sd.l);       // cmp ebx, L
        e.byte(0x76), e.byte(0x05);                    // jbe past the add
        e.byte(0x05), e.u32(sd.total >= 0 ? 0u - sd.l : sd.l);
    };
    auto pass_words = [&](int row, bool careful) {
        for (uint32_t k = 0; k < count; ++k) {
            const word& w = words[k];
            const int fail = fail_label + (careful ? 4 : 0) + int(k);
            const int xm = xmm_of[w.xm], ym = xmm_of[w.ym], xa = xmm_of[w.xa], ya = xmm_of[w.ya];
            // The adder's operands must be neither zero nor denormal.
            for (uint8_t reg : {w.xa, w.ya}) {
                if (operand_test(k, reg) != test_each) continue;
                e.movd_eax(xmm_of[reg]);
                e.byte(0xA9), e.u32(EXP);  // test eax, EXP
                e.jump(JE, fail);
            }
            auto normal_or_fail = [&](int x) {
                e.movd_eax(x);
                for (uint8_t v : {0x8D, 0x84, 0x00}) e.byte(v);  // lea eax, [rax + rax + 0x1000000]
                e.u32(0x01000000u);
                e.byte(0x3D), e.u32(0x01FFFFFFu);  // cmp eax, 0x1FFFFFF
                e.jump(JBE, fail);
            };
            if (avx) {
                e.vex_ss(0x59, PRODUCT, xm, ym);  // vmulss
            } else {
                e.movaps(PRODUCT, xm);
                e.sse(0xF3, 0x59, PRODUCT, ym);  // mulss
            }
            normal_or_fail(PRODUCT);
            if (avx) {
                e.vex_ss(subtract ? 0x5C : 0x58, SUM, xa, ya);  // vsubss or vaddss
            } else {
                e.movaps(SUM, xa);
                e.sse(0xF3, subtract ? 0x5C : 0x58, SUM, ya);  // subss or addss
            }
            normal_or_fail(SUM);
            e.movaps(xmm_of[w.rm], PRODUCT);
            e.movaps(xmm_of[w.ra], SUM);
            const int slot = int((uint32_t(row) * count + k) * 8);
            e.movd_store(R10, slot, PRODUCT);
            e.movd_store(R10, slot + 4, SUM);
            if (!careful) {
                e.movd_indexed(xmm_of[w.pm_dreg], RDX, R8, int32_t(w.pm_adj) * 4);
                e.movd_indexed(xmm_of[w.dm_dreg], RSI, RCX, int32_t(w.dm_adj) * 4);
            } else {
                e.lea_eax(R8, w.pm_pre);
                wrap_eax(pm);
                e.byte(0x05), e.u32(words[0].pm_adj);  // add eax, the offset of where words sit
                e.movd_indexed(xmm_of[w.pm_dreg], RDX);
                e.lea_eax(RCX, w.dm_pre);
                wrap_eax(dm);
                e.byte(0x05), e.u32(words[0].dm_adj);
                e.movd_indexed(xmm_of[w.dm_dreg], RSI);
            }
        }
    };
    // A pass that would cross a buffer's end takes the careful words.
    auto crossing = [&](int careful_label) {
        const std::pair<const side*, std::pair<int, bool>> sides[] = {{&dm, {RCX, false}}, {&pm, {R8, true}}};
        for (const auto& [sd, reg] : sides) {
            if (sd->l == 0 || sd->total == 0) continue;
            if (reg.second) e.byte(0x41);
            e.byte(0x81), e.byte(reg.second ? 0xF8 : 0xF9);  // cmp ecx / r8d, imm32
            if (sd->total > 0) {
                e.u32(uint32_t(int64_t(sd->b) + sd->l - sd->total));
                e.jump(0x87, careful_label);  // ja: the pass would step past B + L
            } else {
                e.u32(uint32_t(int64_t(sd->b) - sd->total));
                e.jump(0x82, careful_label);  // jb: below B
            }
        }
    };
    auto step = [&]() {
        e.byte(0x81), e.byte(0xC1), e.u32(uint32_t(dm.total));              // add ecx, dm total
        e.byte(0x41), e.byte(0x81), e.byte(0xC0), e.u32(uint32_t(pm.total));  // add r8d, pm total
    };
    auto count_pass = [&]() {
        for (uint8_t v : {0x41, 0xFF, 0xC3}) e.byte(v);  // inc r11d
        for (uint8_t v : {0x45, 0x39, 0xCB}) e.byte(v);  // cmp r11d, r9d
    };
    // Two passes a round, so that each writes its own half of the results.
    labels[loop_label] = e.b.size();
    crossing(careful0);
    pass_words(0, false);
    step();
    labels[after0] = e.b.size();
    count_pass();
    e.jump(JE, done_label);
    crossing(careful1);
    pass_words(1, false);
    step();
    labels[after1] = e.b.size();
    count_pass();
    e.jump(JNE, loop_label);
    labels[done_label] = e.b.size();
    e.store_r10(64, RCX);
    e.store_r10(68, R8);
    e.byte(0x41), e.byte(0x69), e.byte(0xC3), e.u32(count);  // imul eax, r11d, count
    e.jump(-1, write_back);
    for (int row = 0; row < 2; ++row) {
        labels[row ? careful1 : careful0] = e.b.size();
        pass_words(row, true);
        // The indexes stepped by the buffer rule.
        e.byte(0x81), e.byte(0xC1), e.u32(uint32_t(dm.total));  // add ecx, dm total
        if (dm.l) {
            e.byte(0x8D), e.byte(0x99), e.u32(0u - dm.b);  // lea ebx, [rcx - B]
            e.byte(0x81), e.byte(0xFB), e.u32(dm.l);       // cmp ebx, L
            e.byte(0x76), e.byte(0x06);                    // jbe past the add
            e.byte(0x81), e.byte(0xC1), e.u32(dm.total >= 0 ? 0u - dm.l : dm.l);
        }
        e.byte(0x41), e.byte(0x81), e.byte(0xC0), e.u32(uint32_t(pm.total));  // add r8d, pm total
        if (pm.l) {
            e.byte(0x41), e.byte(0x8D), e.byte(0x98), e.u32(0u - pm.b);  // lea ebx, [r8 - B]
            e.byte(0x81), e.byte(0xFB), e.u32(pm.l);                     // cmp ebx, L
            e.byte(0x76), e.byte(0x07);                                  // jbe past the add
            e.byte(0x41), e.byte(0x81), e.byte(0xC0), e.u32(pm.total >= 0 ? 0u - pm.l : pm.l);
        }
        e.jump(-1, row ? after1 : after0);
    }
    for (int careful = 0; careful < 2; ++careful)
        for (uint32_t k = 0; k < count; ++k) {
            labels[fail_label + careful * 4 + int(k)] = e.b.size();
            // The indexes as word k finds them.
            e.lea_eax(RCX, words[k].dm_pre);
            if (careful) wrap_eax(dm);
            e.store_r10(64, RAX);
            e.lea_eax(R8, words[k].pm_pre);
            if (careful) wrap_eax(pm);
            e.store_r10(68, RAX);
            e.byte(0x41), e.byte(0x69), e.byte(0xC3), e.u32(count);  // imul eax, r11d, count
            e.byte(0x05), e.u32(k);                                  // add eax, k
            e.jump(-1, write_back);
        }
    labels[write_back] = e.b.size();
    for (int reg = 0; reg < 16; ++reg)
        if (xmm_of[reg] >= 0) e.movd_store(RDI, reg * 4, xmm_of[reg]);
    e.byte(0x5B);  // pop rbx
    e.byte(0xC3);  // ret
    (void)RBX;
    for (const auto& [at, label] : e.fixups) {
        const int32_t rel = int32_t(int64_t(labels[label]) - int64_t(at + 4));
        std::memcpy(&e.b[at], &rel, 4);
    }
    if (e.b.size() > kPage) return nullptr;
    if (!m_page) {
        void* p = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        m_page = p;
    } else if (mprotect(m_page, kPage, PROT_READ | PROT_WRITE) != 0) {
        return nullptr;
    }
    std::memcpy(m_page, e.b.data(), e.b.size());
    if (mprotect(m_page, kPage, PROT_READ | PROT_EXEC) != 0) return nullptr;
    return reinterpret_cast<passes_fn>(m_page);
#else
    (void)words, (void)count, (void)subtract, (void)dm, (void)pm;
    return nullptr;
#endif
}

}  // namespace vantile::model2
