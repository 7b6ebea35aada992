/*
 * Turns SNA and Z80 snapshot files into a SpectrumSnapshot, loads one into the machine and writes
 * the machine out as SNA. parse() chooses a parser, which fills the registers and eight RAM banks
 * or returns nullopt when the data is too short or inconsistent. apply() resets the machine before
 * copying that in. makeSNA() lays out its bytes the way parseSNA() reads them, including the 48K
 * form's PC on the stack.
 */
#include "systems/zxspectrum/SpectrumSnapshot.hpp"

#include "systems/zxspectrum/SpectrumMachine.hpp"

#include <algorithm>
#include <cctype>

namespace vantile::zx {

namespace {

constexpr size_t bank = 16384;

// "Game.Z80" gives "z80"; a name with no dot, or ending in one, gives an empty string.
std::string extensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The caller must have checked that 16 KiB can be read at `from` and that the index is 0 to 7.
void copyBank(SpectrumSnapshot& s, int index, const uint8_t* from) {
    std::copy_n(from, bank, s.ram.begin() + static_cast<std::ptrdiff_t>(index * bank));
}

}  // namespace

std::optional<SpectrumSnapshot> SpectrumSnapshot::parse(const std::vector<uint8_t>& data, const std::string& name) {
    const std::string ext = extensionOf(name);
    const size_t size = data.size();
    // The length alone is enough to try SNA, whatever the name says. If that parser refuses, the
    // extension still gets its turn.
    if (ext == "sna" || size == sna48Size || size == sna128Size || size == sna128LongSize) {
        if (auto s = parseSNA(data)) return s;
    }
    if (ext == "z80") return parseZ80(data);
    return std::nullopt;
}

std::optional<SpectrumSnapshot> SpectrumSnapshot::parseSNA(const std::vector<uint8_t>& b) {
    const size_t size = b.size();
    if (size != sna48Size && size != sna128Size && size != sna128LongSize) return std::nullopt;
    SpectrumSnapshot s;
    s.i = b[0];
    s.l2 = b[1], s.h2 = b[2];
    s.e2 = b[3], s.d2 = b[4];
    s.c2 = b[5], s.b2 = b[6];
    s.f2 = b[7], s.a2 = b[8];
    s.l = b[9], s.h = b[10];
    s.e = b[11], s.d = b[12];
    s.c = b[13], s.b = b[14];
    s.iy = static_cast<uint16_t>(b[15] | b[16] << 8);
    s.ix = static_cast<uint16_t>(b[17] | b[18] << 8);
    // The format stores one interrupt flag, in bit 2, so both flip-flops take it.
    s.iff1 = s.iff2 = (b[19] & 4) != 0;
    s.r = b[20];
    s.f = b[21], s.a = b[22];
    s.sp = static_cast<uint16_t>(b[23] | b[24] << 8);
    s.interruptMode = b[25] & 3;
    s.border = b[26] & 7;
    if (size == sna48Size) {
        s.model = SpectrumModel::k48;
        copyBank(s, 5, &b[27]);
        copyBank(s, 2, &b[27 + bank]);
        copyBank(s, 0, &b[27 + 2 * bank]);
        // Reads through the 48K memory map. The file carries no ROM, so addresses below 0x4000
        // give 0.
        auto at = [&](uint16_t address) -> uint8_t {
            if (address < 0x4000) return 0;
            static constexpr int banks[4] = {0, 5, 2, 0};
            return s.ram[static_cast<size_t>(banks[address >> 14]) * bank + (address & 0x3FFF)];
        };
        // The 48K form has no PC field: it was pushed, and is popped here. With SP at 0xFF00
        // holding 0x34 and 0x12, PC becomes 0x1234 and SP 0xFF02. The casts wrap both addresses at
        // 64 KiB.
        s.pc = static_cast<uint16_t>(at(s.sp) | at(static_cast<uint16_t>(s.sp + 1)) << 8);
        s.sp = static_cast<uint16_t>(s.sp + 2);
        return s;
    }
    s.model = SpectrumModel::k128;
    // The 128K form stores PC after the first three banks, at 27 + 3 * 16384, so the stack is left
    // alone.
    s.pc = static_cast<uint16_t>(b[49179] | b[49180] << 8);
    s.paging = b[49181];
    const int paged = s.paging & 7;
    copyBank(s, 5, &b[27]);
    copyBank(s, 2, &b[27 + bank]);
    // The third bank in the file is whichever one was paged in at the top.
    copyBank(s, paged, &b[27 + 2 * bank]);
    size_t offset = 49183;
    for (int k : {0, 1, 3, 4, 6, 7}) {
        // Five banks normally follow, for a file of 131103 bytes. If bank 2 or 5 was paged in,
        // nothing is skipped and six follow, for 147487; the shorter length then fails the next
        // test at the sixth bank.
        if (k == paged) continue;
        if (size - offset < bank) return std::nullopt;
        copyBank(s, k, &b[offset]);
        offset += bank;
    }
    return s;
}

// Expands runs written as ED ED count value: ED ED 05 00 gives five zeros. Output stops at `limit`
// even inside a run, and may end up shorter, so callers check the size.
std::vector<uint8_t> SpectrumSnapshot::decompress(const uint8_t* in, size_t count, size_t limit, bool version1) {
    std::vector<uint8_t> out;
    out.reserve(limit);
    size_t i = 0;
    while (i < count && out.size() < limit) {
        // Version 1 data ends with 00 ED ED 00. This must be tested before the first 00 is copied
        // as data.
        if (version1 && i + 3 < count && in[i] == 0x00 && in[i + 1] == 0xED && in[i + 2] == 0xED && in[i + 3] == 0x00)
            break;
        if (in[i] == 0xED && i + 3 < count && in[i + 1] == 0xED) {
            const uint8_t n = in[i + 2], v = in[i + 3];
            for (int k = 0; k < n && out.size() < limit; ++k) out.push_back(v);
            i += 4;
        } else {
            // A lone ED, or a run cut off by the end of the input, is copied as it stands.
            out.push_back(in[i]);
            i += 1;
        }
    }
    return out;
}

std::optional<SpectrumSnapshot> SpectrumSnapshot::parseZ80(const std::vector<uint8_t>& b) {
    const size_t size = b.size();
    if (size < 30) return std::nullopt;
    SpectrumSnapshot s;
    // A flag byte of 255 counts as 1: R's top bit set, border 0, memory uncompressed. By contrast
    // 0x23 sets R's top bit and gives border 1 and compressed memory.
    uint8_t flags = b[12] == 255 ? 1 : b[12];
    s.a = b[0], s.f = b[1];
    s.c = b[2], s.b = b[3];
    s.l = b[4], s.h = b[5];
    s.pc = static_cast<uint16_t>(b[6] | b[7] << 8);
    s.sp = static_cast<uint16_t>(b[8] | b[9] << 8);
    s.i = b[10];
    s.r = static_cast<uint8_t>((b[11] & 0x7F) | ((flags & 1) << 7));
    s.border = (flags >> 1) & 7;
    s.e = b[13], s.d = b[14];
    s.c2 = b[15], s.b2 = b[16];
    s.e2 = b[17], s.d2 = b[18];
    s.l2 = b[19], s.h2 = b[20];
    s.a2 = b[21], s.f2 = b[22];
    s.iy = static_cast<uint16_t>(b[23] | b[24] << 8);
    s.ix = static_cast<uint16_t>(b[25] | b[26] << 8);
    s.iff1 = b[27] != 0;
    s.iff2 = b[28] != 0;
    s.interruptMode = b[29] & 3;

    // A non-zero PC marks version 1, whose 48 KiB follow the 30-byte header directly. In later
    // versions this field is 0 and the real PC sits in an additional header.
    if (s.pc != 0) {
        s.model = SpectrumModel::k48;
        std::vector<uint8_t> memory;
        if (flags & 0x20)
            memory = decompress(b.data() + 30, size - 30, 3 * bank, true);
        else
            memory.assign(b.begin() + 30, b.end());
        // Short data is refused before the three copies; surplus bytes are ignored.
        if (memory.size() < 3 * bank) return std::nullopt;
        copyBank(s, 5, &memory[0]);
        copyBank(s, 2, &memory[bank]);
        copyBank(s, 0, &memory[2 * bank]);
        return s;
    }

    if (size < 34) return std::nullopt;
    const size_t extra = b[30] | b[31] << 8;
    // This also guarantees that p starts no further than the end of the data, so the unsigned
    // `size - p` below cannot wrap.
    if (extra < 23 || size < 32 + extra) return std::nullopt;
    s.pc = static_cast<uint16_t>(b[32] | b[33] << 8);
    const uint8_t hardware = b[34];
    // The hardware number's meaning depends on the header's length: 3 is a 128K with 23 extra
    // bytes but a 48K with 54.
    bool is128 = extra < 54 ? (hardware == 3 || hardware == 4) : hardware >= 4;
    s.model = is128 ? SpectrumModel::k128 : SpectrumModel::k48;
    s.paging = b[35];
    // Offsets 37-54 lie inside every additional header (23 bytes or more).
    s.hasAY = (b[37] & 4) != 0;
    s.ayRegisterSelect = b[38];
    std::copy_n(b.begin() + 39, 16, s.ayRegisters.begin());

    size_t p = 32 + extra;
    // One or two trailing bytes cannot hold a block header and are ignored.
    while (size - p >= 3) {
        const size_t length = b[p] | b[p + 1] << 8;
        const uint8_t page = b[p + 2];
        p += 3;
        std::vector<uint8_t> data;
        // A length of 0xFFFF marks an uncompressed bank of 16384 bytes.
        if (length == 0xFFFF) {
            if (size - p < bank) return std::nullopt;
            data.assign(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + bank));
            p += bank;
        } else {
            if (size - p < length) return std::nullopt;
            data = decompress(b.data() + p, length, bank, false);
            // Each block must expand to exactly one bank, or the whole file is refused.
            if (data.size() != bank) return std::nullopt;
            p += length;
        }
        // On the 128K pages 3 to 10 are banks 0 to 7. The 48K uses three numbers, of which 8 means
        // bank 5 on both. Blocks with other pages are read past and dropped.
        int destination = -1;
        if (s.model == SpectrumModel::k128) {
            if (page >= 3 && page <= 10) destination = page - 3;
        } else if (page == 8) {
            destination = 5;
        } else if (page == 4) {
            destination = 2;
        } else if (page == 5) {
            destination = 0;
        }
        if (destination >= 0) copyBank(s, destination, data.data());
    }
    return s;
}

// ------------------------------------------------------------------ the machine's side

void SpectrumMachine::apply(const SpectrumSnapshot& s) {
    // Comes first because it clears RAM, paging, the AY and the processor, all filled in below.
    powerOn();
    std::copy_n(s.ram.begin(), std::min(s.ram.size(), ram.size()), ram.begin());
    if (model == SpectrumModel::k128) {
        pagingPort = s.paging;
        // Set directly, because going through writePort() would also draw and test the lock.
        pagingLocked = (s.paging & 0x20) != 0;
    } else {
        pagingPort = 0;
        pagingLocked = false;
    }
    applyPaging();
    auto& c = cpu();
    c.i = s.i;
    c.r = s.r;
    c.iff1 = s.iff1;
    c.iff2 = s.iff2;
    // The interrupt modes are 0 to 2; a 3 in the file's two bits is taken as 2.
    c.interruptMode = std::min(s.interruptMode, 2);
    c.a = s.a, c.f = s.f, c.b = s.b, c.c = s.c, c.d = s.d, c.e = s.e, c.h = s.h, c.l = s.l;
    c.a2 = s.a2, c.f2 = s.f2, c.b2 = s.b2, c.c2 = s.c2, c.d2 = s.d2, c.e2 = s.e2, c.h2 = s.h2, c.l2 = s.l2;
    c.ix = s.ix;
    c.iy = s.iy;
    c.sp = s.sp;
    c.pc = s.pc;
    c.halted = false;
    c.eiDelay = false;
    borderColour = s.border & 7;
    // Leaving the speaker bits 0 agrees with the silent speakerLevel that powerOn() set.
    lastFE = static_cast<uint8_t>(s.border & 7);
    if (ay) {
        for (int r = 0; r < 16; ++r) {
            ay->selectRegister(static_cast<uint8_t>(r));
            ay->writeSelected(s.ayRegisters[static_cast<size_t>(r)], 0);
        }
        // The loop leaves register 15 selected, so the snapshot's own selection has to come last.
        ay->selectRegister(s.ayRegisterSelect);
    }
    video.clear();
}

std::vector<uint8_t> SpectrumMachine::makeSNA() const {
    // The 48K form needs PC pushed onto the stack; doing that in a copy leaves the running
    // program's memory alone.
    std::vector<uint8_t> copy = ram;
    const auto& c = cpu();
    const bool is48 = model == SpectrumModel::k48;
    uint16_t sp = c.sp;
    // Valid from 0x4000 up: a ROM address would land in RAM bank 0, which is why both stores below
    // test the address first.
    auto mapped = [&](uint16_t address) -> uint8_t& {
        static constexpr int fixed[4] = {0, 5, 2, 0};
        int bankIndex = (address >> 14) == 3 ? ramBank : fixed[address >> 14];
        return copy[static_cast<size_t>(bankIndex) * bank + (address & 0x3FFF)];
    };
    if (is48) {
        // The reverse of the pop in parseSNA(): SP 0xFF02 and PC 0x1234 put 0x34 at 0xFF00 and
        // 0x12 at 0xFF01, and the header gets SP 0xFF00.
        const uint16_t s = static_cast<uint16_t>(c.sp - 2);
        if (s >= 0x4000) {
            mapped(s) = static_cast<uint8_t>(c.pc);
            const uint16_t above = static_cast<uint16_t>(c.sp - 1);
            if (above >= 0x4000) mapped(above) = static_cast<uint8_t>(c.pc >> 8);
        }
        sp = s;
    }
    std::vector<uint8_t> out;
    out.reserve(SpectrumSnapshot::sna128LongSize);
    // The order must match the byte offsets parseSNA() uses; the interrupt flag is taken from
    // iff2.
    const uint8_t header[27] = {c.i,
                                c.l2, c.h2, c.e2, c.d2, c.c2, c.b2, c.f2, c.a2,
                                c.l, c.h, c.e, c.d, c.c, c.b,
                                static_cast<uint8_t>(c.iy), static_cast<uint8_t>(c.iy >> 8),
                                static_cast<uint8_t>(c.ix), static_cast<uint8_t>(c.ix >> 8),
                                static_cast<uint8_t>(c.iff2 ? 4 : 0), c.r, c.f, c.a,
                                static_cast<uint8_t>(sp), static_cast<uint8_t>(sp >> 8),
                                static_cast<uint8_t>(c.interruptMode), static_cast<uint8_t>(borderColour & 7)};
    out.insert(out.end(), header, header + 27);
    auto appendBank = [&](int k) {
        out.insert(out.end(), copy.begin() + static_cast<std::ptrdiff_t>(k * bank),
                   copy.begin() + static_cast<std::ptrdiff_t>((k + 1) * bank));
    };
    appendBank(5);
    appendBank(2);
    // On the 128K with bank 2 or 5 paged in, that bank is written twice, and the loop below then
    // adds all six others, which gives the longest size.
    appendBank(is48 ? 0 : ramBank);
    if (!is48) {
        out.push_back(static_cast<uint8_t>(c.pc));
        out.push_back(static_cast<uint8_t>(c.pc >> 8));
        out.push_back(pagingPort);
        out.push_back(0);
        for (int k : {0, 1, 3, 4, 6, 7})
            if (k != ramBank) appendBank(k);
    }
    return out;
}

}  // namespace vantile::zx
