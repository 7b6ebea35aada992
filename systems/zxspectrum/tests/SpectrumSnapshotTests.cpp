// .sna and .z80 snapshots read, applied and written.
#include "SpectrumTestSupport.hpp"
#include "systems/zxspectrum/SpectrumSnapshot.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::zx;
using namespace vantile::zx::test;
using namespace vantile::zx::files;

namespace {

// A 48K .sna: registers with recognisable values, RAM from a pattern, SP as given.
Bytes sna48(uint16_t sp) {
    // The 27 header bytes in file order: I, then HL', DE', BC', AF', HL, DE and BC low byte first
    // (0x01 to 0x0E), IY, IX, the interrupt byte with bit 2 set for IFF2, R, AF, SP, interrupt
    // mode 1 and border 5. The register bytes differ from one another, so a field read from the
    // wrong offset shows.
    Bytes out{0x3F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
              0x34, 0x12, 0x78, 0x56, 0x04, 0x55, 0x0F, 0x10, static_cast<uint8_t>(sp), static_cast<uint8_t>(sp >> 8),
              0x01, 0x05};
    // RAM follows the header without a gap, so address A from 0x4000 up is at offset 27 + A -
    // 0x4000, and the image is 49179 bytes long.
    append(out, pattern(49152, 3));
    return out;
}

// A 128K .sna with the given paging and size; bank k filled with k + 1.
Bytes sna128(uint8_t paging, size_t size) {
    Bytes out(27, 0);
    // SP is 0x8000. It plays no part in finding PC here, as a 128K image stores PC in a field of
    // its own.
    out[23] = 0x00;
    out[24] = 0x80;
    auto bankBytes = [](int k) { return Bytes(16384, static_cast<uint8_t>(k + 1)); };
    append(out, bankBytes(5));
    append(out, bankBytes(2));
    append(out, bankBytes(paging & 7));
    // These four bytes follow the first 48K, at offset 49179: PC 0x1234 low byte first, the paging
    // value, and a final zero.
    out.insert(out.end(), {0x34, 0x12, paging, 0});
    // The paged bank is left out because it is already the third block. With bank 3 paged, five
    // banks remain and the natural length is 131103; with bank 5 or 2 paged nothing is left out,
    // six remain and it is 147487.
    for (int k : {0, 1, 3, 4, 6, 7})
        if (k != (paging & 7)) append(out, bankBytes(k));
    // A larger size pads with 0xEE, a value no bank holds, and a smaller one cuts banks off the
    // end.
    out.resize(size, 0xEE);
    return out;
}

// Returns int so that a failed comparison prints a number and not a character.
int bankByte(const SpectrumSnapshot& s, int bank) { return s.ram[static_cast<size_t>(bank) * 16384 + 100]; }

Z80Registers someRegisters() {
    Z80Registers r;
    r.a = 0x11, r.f = 0x22, r.b = 0x33, r.c = 0x44, r.d = 0x55, r.e = 0x66, r.h = 0x77, r.l = 0x88;
    r.a2 = 1, r.f2 = 2, r.b2 = 3, r.c2 = 4, r.d2 = 5, r.e2 = 6, r.h2 = 7, r.l2 = 8;
    r.ix = 0x1234, r.iy = 0x5678, r.sp = 0x9ABC, r.pc = 0x8000;
    // R has bit 7 set because .z80 keeps that bit apart from the other seven, and the two
    // interrupt flip-flops differ so that mixing them up would show.
    r.i = 0x3F, r.r = 0x85, r.iff1 = true, r.iff2 = false, r.interruptMode = 2, r.border = 4;
    return r;
}

}  // namespace

TEST(SpectrumSnapshot, Sna48TakesThePCOffTheStack) {
    Bytes image = sna48(0x8000);
    image[27 + 0x4000] = 0xCD;  // 0x8000 lies in bank 2, the second block
    image[27 + 0x4001] = 0xAB;
    auto s = SpectrumSnapshot::parse(image, "game.sna");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->model, SpectrumModel::k48);
    EXPECT_EQ(s->pc, 0xABCD);
    // Taking PC off the stack moves SP up by two, as RETN would.
    EXPECT_EQ(s->sp, 0x8002);
    EXPECT_EQ(s->i, 0x3F);
    EXPECT_EQ(s->l2, 0x01);
    EXPECT_EQ(s->h2, 0x02);
    EXPECT_EQ(s->b, 0x0E);
    EXPECT_EQ(s->iy, 0x1234);
    EXPECT_EQ(s->ix, 0x5678);
    EXPECT_TRUE(s->iff1);
    EXPECT_TRUE(s->iff2);
    EXPECT_EQ(s->r, 0x55);
    EXPECT_EQ(s->f, 0x0F);
    EXPECT_EQ(s->a, 0x10);
    EXPECT_EQ(s->interruptMode, 1);
    EXPECT_EQ(s->border, 5);
    // The three blocks go to banks 5, 2 and 0 in that order, which is how a 48K map from 0x4000 up
    // is held in the eight-bank RAM.
    EXPECT_EQ(s->ram[5 * 16384], image[27]);
    EXPECT_EQ(s->ram[0], image[27 + 32768]);
    // The stacked bytes stay.
    EXPECT_EQ(s->ram[2 * 16384], 0xCD);

    // Here the stack lies in the last two bytes of ROM, which the image does not hold. They read
    // as zero, and SP still moves on to 0x4000.
    auto low = SpectrumSnapshot::parse(sna48(0x3FFE), "low.sna");
    ASSERT_TRUE(low);
    EXPECT_EQ(low->pc, 0);
    EXPECT_EQ(low->sp, 0x4000);
    // The low byte of PC comes from 0xFFFF and the high byte from 0x0000 after the address wraps.
    // That one is ROM and reads as zero, hence 0x0042 with SP at 0x0001.
    Bytes top = sna48(0xFFFF);
    top[27 + 32768 + 0x3FFF] = 0x42;
    auto wrapped = SpectrumSnapshot::parse(top, "top.sna");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->pc, 0x0042);
    EXPECT_EQ(wrapped->sp, 0x0001);
}

TEST(SpectrumSnapshot, Sna128Sizes) {
    // Bank 3 needs only 131103 bytes, so the last 16384 are padding, and the bank checks below
    // prove that they are ignored.
    auto five = SpectrumSnapshot::parse(sna128(3, 147487), "a.sna");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->model, SpectrumModel::k128);
    EXPECT_EQ(five->pc, 0x1234);
    EXPECT_EQ(five->paging, 3);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(bankByte(*five, k), k + 1) << k;
    auto exact = SpectrumSnapshot::parse(sna128(3, 131103), "a.sna");
    ASSERT_TRUE(exact);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(bankByte(*exact, k), k + 1) << k;
    // With bank 5 paged the short size has no room for bank 7, so the image is refused rather than
    // loaded with a bank missing.
    EXPECT_FALSE(SpectrumSnapshot::parse(sna128(5, 131103), "a.sna"));
    auto six = SpectrumSnapshot::parse(sna128(5, 147487), "a.sna");
    ASSERT_TRUE(six);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(bankByte(*six, k), k + 1) << k;
    // One byte more than a 48K image matches none of the sizes.
    EXPECT_FALSE(SpectrumSnapshot::parse(Bytes(49180, 0), "a.sna"));
    // A .sna that is refused is not tried as anything else; other extensions only by size.
    EXPECT_FALSE(SpectrumSnapshot::parse(Bytes(100, 0), "a.sna"));
    EXPECT_TRUE(SpectrumSnapshot::parse(sna48(0x8000), "game.z80"));
    EXPECT_TRUE(SpectrumSnapshot::parse(sna48(0x8000), "game.bin"));
    EXPECT_FALSE(SpectrumSnapshot::parse(Bytes(60000, 0), "game.bin"));
}

TEST(SpectrumSnapshot, Z80Version1PlainAndCompressed) {
    Z80Registers regs = someRegisters();
    Bytes memory = pattern(49152, 9);
    // A PC other than zero in the header marks version 1; the later versions store zero there and
    // keep PC in the extra header.
    Bytes plain = z80Header(regs, regs.pc, 0);
    append(plain, memory);
    auto s = SpectrumSnapshot::parse(plain, "v1.z80");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->model, SpectrumModel::k48);
    EXPECT_EQ(s->pc, 0x8000);
    EXPECT_EQ(s->sp, 0x9ABC);
    EXPECT_EQ(s->r, 0x85);
    EXPECT_EQ(s->border, 4);
    EXPECT_EQ(s->interruptMode, 2);
    EXPECT_TRUE(s->iff1);
    EXPECT_FALSE(s->iff2);
    EXPECT_EQ(s->a2, 1);
    EXPECT_EQ(s->l2, 8);
    EXPECT_EQ(s->ix, 0x1234);
    // Version 1 memory is a single run from 0x4000, so it splits into banks 5, 2 and 0 just as a
    // 48K .sna does.
    EXPECT_EQ(s->ram[5 * 16384 + 7], memory[7]);
    EXPECT_EQ(s->ram[2 * 16384 + 7], memory[16384 + 7]);
    EXPECT_EQ(s->ram[0 * 16384 + 7], memory[32768 + 7]);

    // Bit 5 of the flags byte says that the memory is compressed.
    Bytes compressed = z80Header(regs, regs.pc, 0x20);
    Bytes runs(49152, 0);
    // Only a pair of ED bytes opens a run, so a lone one has to come through as data.
    runs[0] = 0xED;  // a single ED
    runs[100] = 0x41;
    append(compressed, z80Compress(runs));
    // The version 1 end marker, which must not be expanded into memory.
    compressed.insert(compressed.end(), {0x00, 0xED, 0xED, 0x00});
    auto c = SpectrumSnapshot::parse(compressed, "v1c.z80");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ram[5 * 16384], 0xED);
    EXPECT_EQ(c->ram[5 * 16384 + 100], 0x41);
    // Too short after expansion.
    Bytes shortImage = z80Header(regs, regs.pc, 0x20);
    append(shortImage, z80Compress(Bytes(40000, 0)));
    EXPECT_FALSE(SpectrumSnapshot::parse(shortImage, "short.z80"));
    // Flags byte 255 reads as 1: not compressed, border 0, bit 7 of R.
    Bytes flags = plain;
    // Taken literally, 255 would mean compressed memory and border 7. Read as 1, only bit 0 is
    // set, which is bit 7 of R: 0x05 becomes 0x85.
    flags[12] = 255;
    flags[11] = 0x05;
    auto f = SpectrumSnapshot::parse(flags, "f.z80");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->border, 0);
    EXPECT_EQ(f->r, 0x85);
    EXPECT_FALSE(SpectrumSnapshot::parse(Bytes(29, 0), "tiny.z80"));
}

TEST(SpectrumSnapshot, RunLengthExpansion) {
    auto expand = [](Bytes in, size_t limit, bool v1) {
        return SpectrumSnapshot::decompress(in.data(), in.size(), limit, v1);
    };
    // With v1 set, the four marker bytes end the data and the 2 after them is not read. Without it
    // the same bytes are a literal zero and a run of length zero whose value is 2.
    EXPECT_EQ(expand({1, 0x00, 0xED, 0xED, 0x00, 2}, 100, true), (Bytes{1}));
    EXPECT_EQ(expand({1, 0x00, 0xED, 0xED, 0x00, 2}, 100, false), (Bytes{1, 0x00}));  // a run of none
    EXPECT_EQ(expand({0xED, 0xED, 5, 0x41}, 100, false), (Bytes{0x41, 0x41, 0x41, 0x41, 0x41}));
    // An empty run still uses up its value byte, so 0x41 does not reach the output.
    EXPECT_EQ(expand({0xED, 0xED, 0, 0x41, 7}, 100, false), (Bytes{7}));
    // A run cut off before its value byte is copied as it stands.
    EXPECT_EQ(expand({9, 0xED, 0xED, 5}, 100, false), (Bytes{9, 0xED, 0xED, 5}));
    // A run that would pass the limit is cut there: 10 bytes come out, not 200.
    EXPECT_EQ(expand({0xED, 0xED, 200, 1}, 10, false).size(), 10u);
}

TEST(SpectrumSnapshot, Z80Versions2And3) {
    Z80Registers regs = someRegisters();
    std::array<uint8_t, 16> ay{};
    for (int i = 0; i < 16; ++i) ay[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    std::vector<std::pair<uint8_t, Bytes>> pages;
    // On a 128K, page number n in the file is bank n - 3, and each bank is filled with its number
    // plus one.
    for (int bank = 0; bank < 8; ++bank) pages.emplace_back(static_cast<uint8_t>(bank + 3), Bytes(16384, uint8_t(bank + 1)));
    // Version 2 of a 128K (hardware 3): the AY fields lie inside its 23-byte header.
    auto v2 = SpectrumSnapshot::parse(z80Paged(regs, 23, 3, 0x13, ay, 7, true, pages), "v2.z80");
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->model, SpectrumModel::k128);
    EXPECT_EQ(v2->pc, 0x8000);
    EXPECT_EQ(v2->paging, 0x13);
    EXPECT_TRUE(v2->hasAY);
    EXPECT_EQ(v2->ayRegisterSelect, 7);
    EXPECT_EQ(v2->ayRegisters, ay);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(bankByte(*v2, k), k + 1);
    // Version 3: hardware 3 is a 48K, 4 and above a 128K.
    auto v3 = SpectrumSnapshot::parse(z80Paged(regs, 54, 4, 0, ay, 2, false, pages, false), "v3.z80");
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->model, SpectrumModel::k128);
    EXPECT_EQ(v3->ayRegisters, ay);
    // The flag and the register values are independent: the registers are read even when the AY is
    // not marked as in use.
    EXPECT_FALSE(v3->hasAY);
    auto mode9 = SpectrumSnapshot::parse(z80Paged(regs, 55, 9, 0, ay, 0, false, pages), "v3.z80");
    ASSERT_TRUE(mode9);
    EXPECT_EQ(mode9->model, SpectrumModel::k128);
    // On a 48K, pages 8, 4 and 5 are banks 5, 2 and 0. Pages 0 and 11 hold no RAM of that model
    // and are passed over, not refused.
    std::vector<std::pair<uint8_t, Bytes>> pages48{{8, Bytes(16384, 50)}, {4, Bytes(16384, 20)}, {5, Bytes(16384, 1)},
                                                  {0, Bytes(16384, 99)}, {11, Bytes(16384, 98)}};
    auto mode3 = SpectrumSnapshot::parse(z80Paged(regs, 54, 3, 0, ay, 0, false, pages48), "v3.z80");
    ASSERT_TRUE(mode3);
    EXPECT_EQ(mode3->model, SpectrumModel::k48);
    EXPECT_EQ(bankByte(*mode3, 5), 50);
    EXPECT_EQ(bankByte(*mode3, 2), 20);
    EXPECT_EQ(bankByte(*mode3, 0), 1);
    // The 128K numbering would put page 4 here, so a zero shows that the 48K numbering was used.
    EXPECT_EQ(bankByte(*mode3, 1), 0);
    // Version 2 with hardware 0 is a 48K.
    auto v2k48 = SpectrumSnapshot::parse(z80Paged(regs, 23, 0, 0, ay, 0, false, pages48), "v2.z80");
    ASSERT_TRUE(v2k48);
    EXPECT_EQ(v2k48->model, SpectrumModel::k48);
    // No blocks: zeroed RAM.
    auto bare = SpectrumSnapshot::parse(z80Paged(regs, 54, 4, 0, ay, 0, false, {}), "v3.z80");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bankByte(*bare, 0), 0);
    // Refusals: header length below 23, a block past the end, a block that is not 16 KiB.
    Bytes shortHeader = z80Paged(regs, 23, 0, 0, ay, 0, false, {});
    // Offset 30 is the low byte of the extra header's length.
    shortHeader[30] = 22;
    EXPECT_FALSE(SpectrumSnapshot::parse(shortHeader, "x.z80"));
    Bytes truncated = z80Paged(regs, 54, 4, 0, ay, 0, false, pages, false);
    truncated.resize(truncated.size() - 1);
    EXPECT_FALSE(SpectrumSnapshot::parse(truncated, "x.z80"));
    Bytes odd = z80Paged(regs, 54, 4, 0, ay, 0, false, {});
    Bytes packed = z80Compress(Bytes(16383, 0));
    // A block is its packed length in 16 bits, its page number and its data. This one is well
    // formed but expands to 16383 bytes, one short of a bank.
    put16(odd, static_cast<int>(packed.size()));
    odd.push_back(3);
    append(odd, packed);
    EXPECT_FALSE(SpectrumSnapshot::parse(odd, "x.z80"));
    Bytes headerOnly = z80Paged(regs, 54, 4, 0, ay, 0, false, {});
    // The full header takes 30 + 2 + 54 = 86 bytes, so the cut falls inside the extra part.
    headerOnly.resize(60);
    EXPECT_FALSE(SpectrumSnapshot::parse(headerOnly, "x.z80"));
}

TEST(SpectrumSnapshot, ApplyPutsTheMachineInPlace) {
    Z80Registers regs = someRegisters();
    std::array<uint8_t, 16> ay{};
    ay[0] = 0x20;
    ay[8] = 0x0F;
    std::vector<std::pair<uint8_t, Bytes>> pages;
    for (int bank = 0; bank < 8; ++bank) pages.emplace_back(static_cast<uint8_t>(bank + 3), Bytes(16384, uint8_t(bank + 1)));
    // Paging 0x24 is bank 4 with bit 5, the lock, set. Bank 4 is filled with 5, which is what
    // 0xC000 must show after apply.
    auto s = SpectrumSnapshot::parse(z80Paged(regs, 54, 4, 0x24, ay, 8, true, pages), "v3.z80");
    ASSERT_TRUE(s);
    auto m = machine128();
    // Cleared first, so that the colour expected below can only come from apply.
    m->video.pixels[0] = 0;
    m->apply(*s);
    EXPECT_EQ(m->ramBank, 4);
    EXPECT_TRUE(m->pagingLocked);
    EXPECT_EQ(m->peek(0xC000), 5);
    EXPECT_EQ(m->cpu().pc, 0x8000);
    EXPECT_EQ(m->cpu().sp, 0x9ABC);
    EXPECT_EQ(m->cpu().interruptMode, 2);
    EXPECT_EQ(m->borderColour, 4);
    EXPECT_EQ(m->lastFE, 4);
    EXPECT_EQ(m->ay->regs()[0], 0x20);
    EXPECT_EQ(m->ay->regs()[8], 0x0F);
    EXPECT_EQ(m->ay->selected, 8);
    EXPECT_EQ(m->video.pixels[0], 0xFFC0C0C0u);
    EXPECT_EQ(m->video.line, 288);
}

TEST(SpectrumSnapshot, MakeSNAWritesAndReadsBack) {
    auto m = machine48();
    auto& c = m->cpu();
    // A push would put the low byte of PC at 0x3FFF, in ROM, and the high byte at 0x4000. Then
    // neither byte is written, though the stored SP still goes down by two.
    c.sp = 0x4001;
    c.pc = 0x1234;
    auto sna = m->makeSNA();
    ASSERT_EQ(sna.size(), 49179u);
    EXPECT_EQ(sna[23] | sna[24] << 8, 0x3FFF);
    EXPECT_EQ(sna[27], 0);  // nothing pushed
    c.sp = 0x4002;
    sna = m->makeSNA();
    EXPECT_EQ(sna[27], 0x34);
    EXPECT_EQ(sna[28], 0x12);
    EXPECT_EQ(m->peek(0x4000), 0);  // the machine is untouched
    // Round trip on the 48K.
    c.sp = 0xC123;
    c.pc = 0x9876;
    c.a = 0x42;
    c.ix = 0xBEEF;
    // A .sna has room for IFF2 only, so that is the flip-flop the round trip checks.
    c.iff2 = true;
    c.interruptMode = 2;
    m->borderColour = 6;
    auto back = SpectrumSnapshot::parse(m->makeSNA(), "back.sna");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pc, 0x9876);
    // The file holds SP as 0xC121, below the pushed PC, and parsing pops it back to 0xC123.
    EXPECT_EQ(back->sp, 0xC123);
    EXPECT_EQ(back->a, 0x42);
    EXPECT_EQ(back->ix, 0xBEEF);
    EXPECT_TRUE(back->iff2);
    EXPECT_EQ(back->interruptMode, 2);
    EXPECT_EQ(back->border, 6);
    // The 128K: size by the paged bank; a round trip keeps every bank.
    auto k = machine128();
    for (int bank = 0; bank < 8; ++bank) k->ram[static_cast<size_t>(bank) * 16384 + 5] = static_cast<uint8_t>(bank + 10);
    // Bank 5 is then written twice, in its fixed place and as the paged bank, which gives the
    // longer file. None of the paging values written here sets bit 5, so the later writes still
    // take effect.
    k->portWrite(0x7FFD, 5);
    EXPECT_EQ(k->makeSNA().size(), 147487u);
    k->portWrite(0x7FFD, 0);
    EXPECT_EQ(k->makeSNA().size(), 131103u);
    k->portWrite(0x7FFD, 0x13);
    k->cpu().pc = 0x4321;
    auto k128 = SpectrumSnapshot::parse(k->makeSNA(), "k.sna");
    ASSERT_TRUE(k128);
    EXPECT_EQ(k128->pc, 0x4321);
    EXPECT_EQ(k128->paging, 0x13);
    for (int bank = 0; bank < 8; ++bank) EXPECT_EQ(k128->ram[static_cast<size_t>(bank) * 16384 + 5], bank + 10);
}
