#pragma once
// Synthetic Model 2 sets for the board and core tests, the fuzzer and the bench: one
// i960 program for every variant, built with the processors' encoder, and for each
// variant a coprocessor program that answers each word with a transformed one.
//
// The i960 program (ROM at 0, code at 0x1000) lowers its priority, wires vertical
// blank (line 0, vector 0x42), the timers (line 2, 0x52) and the serial line (line 3,
// 0x62), counts its boots in backup RAM, enables interrupts 0, 2 and 10, uploads the
// coprocessor program from the table at 0x3000 (count at 0x2FFC) and boots it, sends
// 1, 2 and 3 and stores the three answers, starts timer 0, sends 0x41 to the sound
// board, writes and reads the cabinet EEPROM, then counts in g0 for ever (the main
// loop). Work RAM results:
//   0x500400-0x500408 the coprocessor's answers   0x500410 vertical blanks
//   0x500414 timer interrupts                        0x500418 timer 0 read in its handler
//   0x50041C 0x980004 read after the answers       0x500424 g0 at each vertical blank
//   0x500430 the byte the sound board sent back      0x500434 serial interrupts
//   0x500440/0x500444 I/O registers 0-1 and 2-3 at each vertical blank
//   0x500450 EEPROM word 0, read through I/O register 0 after writing 0xBEEF to word 1
// With `busy` the program goes on sending a word and reading its answers for ever
// (the bench's load) in place of the idle count. With picture blocks (`pictureProgram`)
// it first copies each block from its ROM into the board's memories (the display list
// last), sets the near clip to 255 and stores 1 at 0x500460.
//
// On the first board (`FirstBoard`) the cabinet is the Z80 I/O board's dual-port RAM and
// the sound board the Model 1 board, so three parts differ: the serial line sends the
// Model 1 sound program its command bytes one by one (serial interrupts enabled only
// after), the EEPROM goes through the stand-in firmware's mailbox (word 5 written with
// 0xBEEF by command 2, read back by command 1), and vertical blank copies the window:
//   0x500450 dual-port bytes 0x102/0x103 after the read (0x00EF00BE)
//   0x500454 the mailbox's done count (bytes 0x104/0x105), 2
//   0x500480 the bytes the sound board sent back, in order
//   0x500500-0x500530 the dual-port words 0x01C00000-0x01C00030 at each vertical blank
#include "emukit/Checksums.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/model2/board/Model2Sets.hpp"
#include "systems/model2/cpu/tests/I960TestKit.hpp"
#include "systems/model2/cpu/tests/TGPTestKit.hpp"
#include "systems/model2/sharc/tests/SharcTestProgram.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace model2_test {

using namespace vantile::model2;

constexpr uint32_t results = 0x500400;
constexpr uint32_t pictureDone = results + 0x60;

// One block of a picture the i960 writes: `words` to consecutive addresses, `texture`
// words as the two 16-bit halves the texture RAM takes at a and a + 4, `luma` bytes one
// to each word address.
struct PictureBlock {
    enum Kind : uint32_t { words = 0, texture = 1, luma = 2, end = 3 };
    Kind kind;
    uint32_t address;
    std::vector<uint8_t> bytes;  // a multiple of 4 except for luma
};
constexpr uint32_t timerPeriod = 100000;

struct Code {
    std::vector<uint32_t> words;
    uint32_t base;
    uint32_t here() const { return base + 4 * uint32_t(words.size()); }
    Code& operator<<(uint32_t w)
    {
        words.push_back(w);
        return *this;
    }
    // Loads a 32-bit constant / stores a register at an absolute address / and loads.
    void lda(uint32_t reg, uint32_t value) { *this << i960_test::enc::memb(i960_test::enc::LDA, reg, 12) << value; }
    void st(uint32_t reg, uint32_t address) { *this << i960_test::enc::memb(i960_test::enc::ST, reg, 12) << address; }
    void ld(uint32_t reg, uint32_t address) { *this << i960_test::enc::memb(i960_test::enc::LD, reg, 12) << address; }
    void stob(uint32_t reg, uint32_t address) { *this << i960_test::enc::memb(i960_test::enc::STOB, reg, 12) << address; }
    void ldob(uint32_t reg, uint32_t address) { *this << i960_test::enc::memb(i960_test::enc::LDOB, reg, 12) << address; }
    void store(uint32_t value, uint32_t address, uint32_t scratch)
    {
        lda(scratch, value);
        st(scratch, address);
    }
    void increment(uint32_t address, uint32_t scratch)
    {
        using namespace i960_test::enc;
        ld(scratch, address);
        *this << reg(ADDO, scratch, 1, scratch, true);
        st(scratch, address);
    }
};

// Coprocessor programs as the words the i960 uploads.
// TGP: x = 10; then for ever acc = input + x, output acc.
inline std::vector<uint32_t> tgpEcho()
{
    namespace e = tgp_test::tgp;
    return {e::imm(1, 10), e::reg(0, 6, 25, 0x21), e::alu_only(26), e::reg(0, 6, 0x22, 25), e::jump(1)};
}
// The bench's TGP load: the same, each answer given twice (the busy loop reads two).
inline std::vector<uint32_t> tgpBusy()
{
    namespace e = tgp_test::tgp;
    return {e::imm(1, 10), e::reg(0, 6, 25, 0x21), e::alu_only(26), e::reg(0, 6, 0x22, 25), e::reg(0, 6, 0x22, 25), e::jump(1)};
}
// TGPx4: for ever aa0 = input, aa0 += 1, output aa0 (each instruction low word first).
inline std::vector<uint32_t> tgpx4Echo()
{
    using namespace tgp_test::x4;
    constexpr u64 AA0 = 0x08, FIFO_IN = 0x31, FIFO_OUT = 0x32, S_AA = 0, D_AA = 16;
    const std::vector<u64> program = {trans1(FIFO_IN, AA0), control(0, 0, 0, alu1(16, S_AA, 25, D_AA)), trans1(AA0, FIFO_OUT),
                                      jump(0), nop()};
    std::vector<uint32_t> words;
    for (u64 w : program) {
        words.push_back(uint32_t(w));
        words.push_back(uint32_t(w >> 32));
    }
    return words;
}
// A SHARC image (instruction address to word) as the 16-bit pieces of the host boot.
inline std::vector<uint32_t> sharcUpload(const std::map<uint32_t, uint64_t>& image)
{
    std::vector<uint32_t> words;
    const uint32_t last = image.empty() ? 0x20000 : image.rbegin()->first;
    for (uint32_t a = 0x20000; a <= last; ++a) {
        auto it = image.find(a);
        const uint64_t w = it == image.end() ? 0 : it->second;
        for (int k = 0; k < 3; ++k) words.push_back(uint32_t(w >> (16 * k)) & 0xFFFF);
    }
    return words;
}
// SHARC: R9 = 5; for ever wait for input, R8 = input + R9, output R8.
inline std::vector<uint32_t> sharcEcho()
{
    using namespace sharc_test::enc;
    const uint32_t start = 0x20005;
    std::vector<uint64_t> p = {ureg_imm(0x09, 5)};
    const uint32_t wait = start + uint32_t(p.size());
    p.push_back(jump(wait, 9));
    p.push_back(dm_to_ureg(0x08, 0x400000));
    p.push_back(compute(alu(0x01, 8, 8, 9)));
    p.push_back(ureg_to_dm(0x08, 0xC00000));
    p.push_back(jump(wait));
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[start + uint32_t(k)] = p[k];
    return sharcUpload(image);
}
// The SHARC tests' geometry loop (a command word, sixteen passes of multiply and add in
// both units with a data-memory and a program-memory read beside each, two results),
// which first fills its two 64-word tables with normal floats, as a game's would be.
inline std::vector<uint32_t> sharcGeometry()
{
    using namespace sharc_test::enc;
    const uint32_t start = 0x20005;
    std::vector<uint64_t> p = {
        ureg_imm(0x40, 0x20400), ureg_imm(0x30, 63), ureg_imm(0x20, 1),  // B0 (and I0), L0, M0
        ureg_imm(0x48, 0x28000), ureg_imm(0x38, 63), ureg_imm(0x28, 1),  // B8 (and I8), L8, M8
        ureg_imm(0x0C, 0x3F000000), ureg_imm(0x0D, 0x3E800000),          // F12 = 0.5, F13 = 0.25
        do_lce(64, 2),
        imm_to_mem(false, 0, 0, sharc_test::fbits(0.75f)),
        imm_to_mem(true, 0, 0, sharc_test::fbits(0.96875f)),
    };
    const uint32_t wait = start + uint32_t(p.size());
    p.push_back(jump(wait, 9));
    p.push_back(dm_to_ureg(0x08, 0x400000));
    p.push_back(ureg_move(0x09, 0x08));
    p.push_back(do_lce(16, 2));
    p.push_back(dual_move(multi(24, 1, 8, 0, 4, 8, 12), 0, false, 0, 0, 4, false, 8, 8));
    p.push_back(dual_move(multi(24, 12, 9, 1, 5, 9, 13), 5, false, 0, 0, 13, false, 8, 8));
    p.push_back(ureg_to_dm(0x08, 0xC00000));
    p.push_back(ureg_to_dm(0x09, 0xC00000));
    p.push_back(jump(wait));
    std::map<uint32_t, uint64_t> image;
    for (size_t k = 0; k < p.size(); ++k) image[start + uint32_t(k)] = p[k];
    return sharcUpload(image);
}

// What the first board's program sends its Model 1 sound board.
struct FirstBoard {
    std::vector<uint8_t> soundCommands;
};

// The i960 program image (64 KiB) around a coprocessor upload.
inline std::vector<uint8_t> mainProgram(const std::vector<uint32_t>& upload, bool busy = false,
                                        const std::vector<PictureBlock>* picture = nullptr,
                                        const FirstBoard* first = nullptr)
{
    using namespace i960_test::enc;
    std::vector<uint8_t> rom(0x10000);
    // Picture blocks from 0x10000: a table of (kind, address, count, source) then the data.
    uint32_t pictureTable = 0;
    if (picture) {
        pictureTable = 0x10000;
        uint32_t data = pictureTable + 16 * uint32_t(picture->size() + 1);
        size_t total = data;
        for (const PictureBlock& b : *picture) total += (b.bytes.size() + 3) & ~size_t(3);
        rom.resize((total + 0xFFFF) & ~size_t(0xFFFF));
        uint32_t at = pictureTable;
        for (const PictureBlock& b : *picture) {
            if (b.bytes.empty()) continue;
            const uint32_t count = uint32_t(b.kind == PictureBlock::luma ? b.bytes.size() : b.bytes.size() / 4);
            const uint32_t entry[4] = {b.kind, b.address, count, data};
            std::memcpy(&rom[at], entry, 16);
            std::memcpy(&rom[data], b.bytes.data(), b.bytes.size());
            at += 16;
            data += uint32_t((b.bytes.size() + 3) & ~size_t(3));
        }
        const uint32_t last[4] = {PictureBlock::end, 0, 0, 0};
        std::memcpy(&rom[at], last, 16);
    }
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&rom[at], &v, 4); };
    const uint32_t table = 0x500000, stack = 0x508000;
    put(0, 0x300);   // SAT
    put(4, 0x100);   // PRCB
    put(12, 0x1000); // first instruction
    put(0x100 + 20, table);
    put(0x100 + 24, stack);
    put(0x900, 0x62520042);  // ICR: line 0 vector 0x42, line 2 0x52, line 3 0x62
    put(0x2FFC, uint32_t(upload.size()));
    for (size_t k = 0; k < upload.size() && 0x3000 + 4 * k < rom.size(); ++k) put(uint32_t(0x3000 + 4 * k), upload[k]);

    const uint32_t vblank = 0x1C00, timer = 0x1D00, serial = 0x1E00;
    Code m{{}, 0x1000};
    m.lda(g(4), 0x001F2000);
    m << reg(MOV, g(5), 0, 0, true) << reg(MODPC, g(5), g(4), g(4));
    m.store(vblank, table + 36 + 4 * (0x42 - 8), g(6));
    m.store(timer, table + 36 + 4 * (0x52 - 8), g(6));
    m.store(serial, table + 36 + 4 * (0x62 - 8), g(6));
    m.lda(g(6), 0xFF000004);
    m.lda(g(7), 0x900);
    m << reg(SYNMOV, 0, g(6), g(7));
    m.increment(0x01D00000, g(8));    // boots, in backup RAM
    m.store(first ? 0x005 : 0x405, 0x00E80004, g(6)); // vertical blank, timer 0, serial line
    // Upload and boot.
    m.store(0x80000000, 0x00980000, g(6));
    m.lda(g(9), 0x3000);
    m.ld(g(10), 0x2FFC);
    m << reg(MOV, g(11), 0, 0, true);
    const uint32_t upload_loop = m.here();
    m << mema(LD, g(8), 0, g(9));
    m.st(g(8), 0x00884000);
    m << reg(ADDO, g(9), 4, g(9), true) << reg(ADDO, g(11), 1, g(11), true);
    m << cobr(CMPOBNE, g(11), g(10), int32_t(upload_loop) - int32_t(m.here()));
    m.store(0, 0x00980000, g(6));
    // Three words there and back.
    for (uint32_t v = 1; v <= 3; ++v) m.store(v, 0x00884000, g(6));
    for (uint32_t k = 0; k < 3; ++k) {
        m.ld(g(6), 0x00884000);
        m.st(g(6), results + 4 * k);
    }
    m.ld(g(6), 0x00980004);
    m.st(g(6), results + 0x1C);
    m.store(timerPeriod, 0x00F00000, g(6));
    if (first) {
        // Each byte once the transmitter has room, then receive only once all are out,
        // and only then the serial interrupt.
        m.lda(g(6), 0x4E);
        m.stob(g(6), 0x01C80002);
        m.lda(g(6), 0x05);
        m.stob(g(6), 0x01C80002);
        auto waitStatus = [&](uint32_t bit) {
            const uint32_t again = m.here();
            m.ldob(g(6), 0x01C80002);
            m << cobr(BBC, bit, g(6), int32_t(again) - int32_t(m.here()), true);
        };
        for (uint8_t byte : first->soundCommands) {
            waitStatus(0);
            m.lda(g(6), byte);
            m.stob(g(6), 0x01C80000);
        }
        waitStatus(2);
        m.lda(g(6), 0x04);
        m.stob(g(6), 0x01C80002);
        m.store(0x405, 0x00E80004, g(6));
        // The mailbox: data, then address with command 0, then the command byte alone
        // (a masked write); the firmware clears the command byte when it is done.
        auto mailbox = [&](uint32_t command) {
            m.store(5u << 16, 0x01C00200, g(6));
            m.lda(g(6), command);
            m.stob(g(6), 0x01C00200);
            m.lda(g(7), 0xFF);
            const uint32_t again = m.here();
            m.ld(g(6), 0x01C00200);
            m << reg(AND, g(6), g(7), g(6));
            m << cobr(CMPOBNE, 0, g(6), int32_t(again) - int32_t(m.here()), true);
        };
        m.store(0x00EF00BE, 0x01C00204, g(6));
        mailbox(2);
        m.store(0, 0x01C00204, g(6));
        mailbox(1);
        m.ld(g(6), 0x01C00204);
        m.st(g(6), results + 0x50);
        m.ld(g(6), 0x01C00208);
        m.st(g(6), results + 0x54);
    } else {
        // The serial line: mode, command (transmit and receive), a byte, then receive only.
        m.lda(g(6), 0x4E);
        m.stob(g(6), 0x01C80002);
        m.lda(g(6), 0x05);
        m.stob(g(6), 0x01C80002);
        m.lda(g(6), 0x41);
        m.stob(g(6), 0x01C80000);
        m.lda(g(6), 0x04);
        m.stob(g(6), 0x01C80002);
        // The cabinet EEPROM through I/O register 0 (select bit 6, clock bit 7, data in bit 5,
        // bit 0 showing data out on register 1's bit 5): enable writes, write word 1, read word 0.
        m.lda(g(14), 0x01C00000);
        m.lda(g(5), 0x41);
        m.lda(g(6), 0x01);
        auto sendBits = [&](uint32_t value, uint32_t count) {
            m.lda(g(12), value);
            m.lda(g(13), count);
            const uint32_t again = m.here();
            m << reg(SUBO, g(13), 1, g(13), true) << reg(SHRO, g(4), g(13), g(12)) << reg(AND, g(4), 1, g(4), true)
              << reg(SHLO, g(4), 5, g(4), true) << reg(OR, g(4), g(5), g(4)) << mema(STOB, g(4), 0, g(14))
              << reg(SETBIT, g(4), 7, g(4), true) << mema(STOB, g(4), 0, g(14));
            m << cobr(CMPOBNE, 0, g(13), int32_t(again) - int32_t(m.here()), true);
        };
        auto deselect = [&] { m << mema(STOB, g(6), 0, g(14)); };
        deselect();
        sendBits(0x130, 9);  // start, write enable
        deselect();
        sendBits((0x141u << 16) | 0xBEEF, 25);  // start, write word 1
        deselect();
        sendBits(0x180, 9);  // start, read word 0
        m << reg(MOV, g(12), 0, 0, true);
        m.lda(g(13), 16);
        const uint32_t readBit = m.here();
        m << mema(STOB, g(5), 0, g(14)) << reg(SETBIT, g(4), 7, g(5), true) << mema(STOB, g(4), 0, g(14))
          << mema(LDOB, g(4), 2, g(14)) << reg(SHRO, g(4), 5, g(4), true) << reg(AND, g(4), 1, g(4), true)
          << reg(SHLO, g(12), 1, g(12), true) << reg(OR, g(12), g(4), g(12)) << reg(SUBO, g(13), 1, g(13), true);
        m << cobr(CMPOBNE, 0, g(13), int32_t(readBit) - int32_t(m.here()), true);
        deselect();
        m.st(g(12), results + 0x50);
    }

    if (picture) {
        // g9 walks the table; g10 kind, g11 destination, g12 count, g13 source.
        m.lda(g(9), pictureTable);
        const uint32_t entry = m.here();
        m << mema(LD, g(10), 0, g(9)) << mema(LD, g(11), 4, g(9)) << mema(LD, g(12), 8, g(9)) << mema(LD, g(13), 12, g(9));
        m << reg(ADDO, g(9), 16, g(9), true);
        const size_t toDone = m.words.size();
        m << 0;
        const size_t toTexture = m.words.size();
        m << 0;
        const size_t toLuma = m.words.size();
        m << 0;
        auto branchFrom = [&](size_t at, uint32_t kind) {
            const uint32_t from = m.base + 4 * uint32_t(at);
            m.words[at] = cobr(CMPOBE, kind, g(10), int32_t(m.here()) - int32_t(from), true);
        };
        auto loopTail = [&](uint32_t top) {
            m << reg(SUBO, g(12), 1, g(12), true);
            m << cobr(CMPOBNE, 0, g(12), int32_t(top) - int32_t(m.here()), true);
            m << ctrl(B, int32_t(entry) - int32_t(m.here()));
        };
        const uint32_t words = m.here();
        m << mema(LD, g(4), 0, g(13)) << mema(ST, g(4), 0, g(11)) << reg(ADDO, g(13), 4, g(13), true)
          << reg(ADDO, g(11), 4, g(11), true);
        loopTail(words);
        branchFrom(toTexture, PictureBlock::texture);
        const uint32_t texture = m.here();
        m << mema(LD, g(4), 0, g(13)) << mema(ST, g(4), 0, g(11)) << reg(SHRO, g(4), 16, g(4), true)
          << mema(ST, g(4), 4, g(11)) << reg(ADDO, g(13), 4, g(13), true) << reg(ADDO, g(11), 8, g(11), true);
        loopTail(texture);
        branchFrom(toLuma, PictureBlock::luma);
        const uint32_t luma = m.here();
        m << mema(LDOB, g(4), 0, g(13)) << mema(ST, g(4), 0, g(11)) << reg(ADDO, g(13), 1, g(13), true)
          << reg(ADDO, g(11), 4, g(11), true);
        loopTail(luma);
        branchFrom(toDone, PictureBlock::end);
        m.store(255, 0x0181C000, g(6));
        m.store(1, pictureDone, g(6));
    }
    if (busy) m.lda(g(2), 0x3F800000);  // commands are floats from 1.0 up, as a game's would be
    const uint32_t loop = m.here();
    if (busy) {
        m << reg(ADDO, g(0), 1, g(0), true) << reg(OR, g(3), g(0), g(2));
        m.st(g(3), 0x00884000);
        m.ld(g(6), 0x00884000);
        m.ld(g(7), 0x00884000);
        m << reg(ADDO, g(1), g(6), g(1));
    } else {
        m << reg(ADDO, g(0), 1, g(0), true);
    }
    m << ctrl(B, int32_t(loop) - int32_t(m.here()));

    Code v{{}, vblank};
    v.increment(results + 0x10, r(4));
    v.st(g(0), results + 0x24);
    if (first) {
        v.lda(r(7), 0x01C00000);
        v.lda(r(8), results + 0x100);
        for (uint32_t k = 0; k <= 12; ++k) v << mema(LD, r(5), 4 * k, int32_t(r(7))) << mema(ST, r(5), 4 * k, int32_t(r(8)));
    } else {
        v.ld(r(5), 0x01C00000);
        v.st(r(5), results + 0x40);
        v.ld(r(5), 0x01C00004);
        v.st(r(5), results + 0x44);
    }
    v.store(0xFFFFFFFE, 0x00E80000, r(6));
    v << ret();

    Code t{{}, timer};
    t.increment(results + 0x14, r(4));
    t.ld(r(5), 0x00F00000);
    t.st(r(5), results + 0x18);
    t.store(0xFFFFFFFB, 0x00E80000, r(6));
    t.store(timerPeriod, 0x00F00000, r(6));
    t << ret();

    Code s{{}, serial};
    s.ldob(r(4), 0x01C80000);
    s.stob(r(4), results + 0x30);
    if (first) {
        s.ld(r(5), results + 0x34);
        s << reg(AND, r(5), 0x1F, r(5), true);
        s.lda(r(7), results + 0x80);
        s << reg(ADDO, r(7), r(5), r(7)) << mema(STOB, r(4), 0, int32_t(r(7)));
    }
    s.increment(results + 0x34, r(5));
    s.store(0xFFFFFBFF, 0x00E80000, r(6));
    s << ret();

    if (m.here() > vblank || v.here() > timer || t.here() > serial || s.here() > 0x2000)
        throw std::logic_error("the program's parts run into each other");
    for (const Code* c : {&m, &v, &t, &s})
        for (size_t k = 0; k < c->words.size(); ++k) put(c->base + 4 * uint32_t(k), c->words[k]);
    return rom;
}

// The 68000 program of the sound board: answers every MIDI byte with the byte plus one.
inline std::vector<uint8_t> soundEcho()
{
    return {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0,
            0x30, 0x39, 0x00, 0x10, 0x04, 0x04, 0x08, 0x00, 0x00, 0x08, 0x66, 0xF4, 0x52, 0x00, 0x33, 0xC0,
            0x00, 0x10, 0x04, 0x06, 0x60, 0xEA};
}

// tests/programs/soundtone.s as assembled (a test compares it with the build's own
// assembly): a 689 Hz tone on slot 0, and every MIDI byte answered with the byte plus one.
inline std::vector<uint8_t> soundTone()
{
    return {0x00, 0x00, 0x70, 0x00, 0x00, 0x60, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46, 0xFC, 0x27, 0x00, 0x33, 0xFC, 0x00, 0x0F, 0x00, 0x10, 0x04, 0x00, 0x41, 0xF8, 0x10, 0x00,
            0x30, 0x3C, 0xC1, 0x80, 0x72, 0x1F, 0x30, 0xC0, 0x06, 0x40, 0x03, 0xE8, 0x51, 0xC9, 0xFF, 0xF8,
            0x72, 0x1F, 0x30, 0xC0, 0x04, 0x40, 0x03, 0xE8, 0x51, 0xC9, 0xFF, 0xF8, 0x43, 0xF9, 0x00, 0x10,
            0x00, 0x00, 0x33, 0x7C, 0x10, 0x00, 0x00, 0x02, 0x33, 0x7C, 0x00, 0x00, 0x00, 0x04, 0x33, 0x7C,
            0x00, 0x40, 0x00, 0x06, 0x33, 0x7C, 0x00, 0x1F, 0x00, 0x08, 0x33, 0x7C, 0x00, 0x1F, 0x00, 0x0A,
            0x33, 0x7C, 0x00, 0x00, 0x00, 0x0C, 0x33, 0x7C, 0x00, 0x00, 0x00, 0x10, 0x33, 0x7C, 0xE0, 0x00,
            0x00, 0x16, 0x32, 0xBC, 0x18, 0x20, 0x08, 0x39, 0x00, 0x00, 0x00, 0x10, 0x04, 0x04, 0x66, 0xF6,
            0x10, 0x39, 0x00, 0x10, 0x04, 0x05, 0x52, 0x00, 0x13, 0xC0, 0x00, 0x10, 0x04, 0x07, 0x60, 0xE6};
}
constexpr double toneHz = 44100.0 / 64.0;

struct SyntheticSet {
    Model2Set set;
    std::vector<vantile::testing::ZipMember> files;
    std::vector<uint8_t> zip() const { return vantile::testing::buildZip(files).bytes; }
};

inline SyntheticSet syntheticSet(const std::string& name, const std::string& board, const std::vector<uint8_t>& program,
                                 std::optional<std::vector<uint8_t>> sound = soundTone())
{
    SyntheticSet s;
    s.set.name = name;
    s.set.title = "Synthetic " + name;
    s.set.year = "2026";
    s.set.maker = "Vantile";
    s.set.config = "synthetic";
    s.set.inputs = "vf2";
    s.set.board = board;
    s.set.initName = "empty_init";
    auto add = [&](const std::string& region, const std::string& file, const std::vector<uint8_t>& data) {
        s.set.regions.push_back({region, int64_t(data.size()), 0});
        s.set.roms.push_back({region, file, vantile::Checksums::crc32(data), int64_t(data.size()), 0, kindPlain});
        s.files.push_back({file, data, true});
    };
    add("maincpu", name + ".ic1", program);
    if (sound) {
        add("audiocpu", name + ".snd", *sound);
        std::vector<uint8_t> samples(0x1000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + 3);
        add("samples", name + ".smp", samples);
    }
    return s;
}

// The 2A set whose program writes `picture` into the board's memories.
inline SyntheticSet set2APicture(const std::vector<PictureBlock>& picture)
{
    return syntheticSet("synth2a", "Model2ADriver", mainProgram(tgpEcho(), false, &picture));
}

inline SyntheticSet set2A(bool busy = false) { return syntheticSet("synth2a", "Model2ADriver", mainProgram(tgpEcho(), busy)); }
inline SyntheticSet set2B(bool busy = false)
{
    return syntheticSet("synth2b", "Model2BDriver", mainProgram(busy ? sharcGeometry() : sharcEcho(), busy));
}
inline SyntheticSet set2C(bool busy = false) { return syntheticSet("synth2c", "Model2CDriver", mainProgram(tgpx4Echo(), busy)); }

inline void addFile(SyntheticSet& s, const std::string& region, const std::string& file, const std::vector<uint8_t>& data)
{
    s.set.regions.push_back({region, int64_t(data.size()), 0});
    s.set.roms.push_back({region, file, vantile::Checksums::crc32(data), int64_t(data.size()), 0, kindPlain});
    s.files.push_back({file, data, true});
}

// The first board's sample ROMs: sample 0 an 8-bit sine of 64 at 0x1000 and sample 1 a
// packed 12-bit sine of 50 at 0x2000, each looping whole, with full attack and release.
inline std::vector<uint8_t> firstBoardSamples()
{
    std::vector<uint8_t> rom(0x4000);
    auto sine = [](int i, int period, double amplitude) {
        return int(std::lround(std::sin(2 * 3.141592653589793 * i / period) * amplitude));
    };
    auto header = [&](int number, uint32_t start, bool twelveBit, uint16_t end) {
        const uint16_t e = uint16_t(0x10000 - end);
        const uint8_t h[12] = {uint8_t(((start >> 16) & 0x3F) | (twelveBit ? 0x40 : 0)), uint8_t(start >> 8), uint8_t(start), 0, 0,
                               uint8_t(e >> 8), uint8_t(e), 0, 0xF0, 0x00, 0xFF, 0};
        std::memcpy(&rom[size_t(number) * 12], h, 12);
    };
    for (int i = 0; i < 64; ++i) rom[0x1000 + size_t(i)] = uint8_t(sine(i, 64, 100));
    for (int i = 0; i < 50; ++i) {
        const uint16_t u = uint16_t(sine(i, 50, 1600)) & 0xFFF;
        uint8_t* p = &rom[0x2000 + size_t(i / 2) * 3];
        if (i % 2 == 0) p[0] = uint8_t(u >> 4), p[1] = uint8_t((p[1] & 0xF0) | (u & 0x0F));
        else p[2] = uint8_t(u >> 4), p[1] = uint8_t((p[1] & 0x0F) | (u & 0x0F) << 4);
    }
    header(0, 0x1000, false, 64);
    header(1, 0x2000, true, 50);
    return rom;
}
constexpr double firstBoardPCMRate = 10'000'000.0 / 224.0;
constexpr double firstBoardToneHz = firstBoardPCMRate / 64;  // sample 0 at octave 1, pitch 0
// The FM note of the sound command 0x03 0x2B 0xE8: block 5, F-number 1000.
constexpr double firstBoardFMHz = 1000 * (8'000'000.0 / 144.0) * (1 << 4) / 1048576.0;
// Key sample 0 on in slot 0 of the first chip, then play the FM note.
inline std::vector<uint8_t> firstBoardTone() { return {0x01, 0x00, 0x00, 0x03, 5 << 3 | 1000 >> 8, 1000 & 0xFF}; }

#ifdef VANTILE_MODEL2_IO_PROGRAMS
// The board's assembled stand-ins (iofirmware1.bin, iofirmware2.bin, model1sound.bin).
inline std::vector<uint8_t> ioProgram(const std::string& file)
{
    std::ifstream in(std::string(VANTILE_MODEL2_IO_PROGRAMS) + "/" + file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) throw std::runtime_error("missing test program " + file);
    return bytes;
}

// The I/O firmware archive of a kind, its file under the name the lookup expects.
inline std::vector<uint8_t> ioFirmwareZip(bool gunBoard, std::optional<std::vector<uint8_t>> firmware = std::nullopt)
{
    const std::vector<uint8_t> bytes = firmware ? *firmware : ioProgram(gunBoard ? "iofirmware2.bin" : "iofirmware1.bin");
    return vantile::testing::buildZip({{gunBoard ? "epr-17181.6" : "epr-14869c.25", bytes, true}}).bytes;
}
// A context whose BIOS folder holds that archive (and nothing else).
inline vantile::CoreContext firmwareContext(std::vector<uint8_t> zip)
{
    vantile::CoreContext c;
    c.loadBIOS = [zip = std::move(zip)](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return zip; };
    return c;
}

// A first-board set (TGP) on the I/O board kind of its config: "vcop" the gun board
// (model1io2), any other the plain one (model1io).
inline SyntheticSet setFirst(bool gunBoard, bool busy = false, std::vector<uint8_t> soundCommands = firstBoardTone(),
                             std::optional<std::vector<uint8_t>> pcm = std::nullopt)
{
    const FirstBoard first{std::move(soundCommands)};
    SyntheticSet s = syntheticSet(gunBoard ? "synth1g" : "synth1", "Model2ODriver",
                                  mainProgram(busy ? tgpBusy() : tgpEcho(), busy, nullptr, &first),
                                  std::nullopt);
    s.set.config = gunBoard ? "vcop" : "synthetic";
    const std::vector<uint8_t> samples = pcm ? *pcm : firstBoardSamples();
    addFile(s, "m1audio:sndcpu", s.set.name + ".snd", ioProgram("model1sound.bin"));
    addFile(s, "m1audio:pcm1", s.set.name + ".pc1", samples);
    addFile(s, "m1audio:pcm2", s.set.name + ".pc2", samples);
    return s;
}
#endif

inline Model2SetTable tableOf(const std::vector<const SyntheticSet*>& sets)
{
    std::vector<Model2Set> records;
    for (const auto* s : sets) records.push_back(s->set);
    return makeModel2SetTable(records);
}

}  // namespace model2_test
