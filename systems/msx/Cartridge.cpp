/*
 * Maps a cartridge image into the Z80's 64 KB address space and follows the bank switches a game
 * makes. The constructor takes the scheme it is given or guesses one by scanning the code for
 * stores to bank registers, then pads the ROM and sets up the flat image, SCC or SRAM that scheme
 * needs. From then on writes only change bank numbers, SRAM pages, SRAM bytes or SCC registers,
 * and reads turn those numbers into an offset. Banks are kept in 8 KB units for four windows
 * starting at 0x4000, whatever page size the scheme itself uses.
 */
#include "systems/msx/Cartridge.hpp"

#include "emukit/Checksums.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::msx {

const std::unordered_map<uint32_t, CartridgeMapper>& Cartridge::known() {
    static const std::unordered_map<uint32_t, CartridgeMapper> table = {
        {0x637F0494, CartridgeMapper::ascii8},  {0x8CF0E6C0, CartridgeMapper::ascii8},
        {0x2526E568, CartridgeMapper::ascii16}, {0xD8055F5F, CartridgeMapper::ascii8},
        {0xA0481321, CartridgeMapper::ascii16}, {0x1B10CF79, CartridgeMapper::ascii8},
        {0x0E691C47, CartridgeMapper::ascii8},  {0xB9B69A43, CartridgeMapper::ascii16},
    };
    return table;
}

// Images up to 32 KB return before the hash lookup, so the table only matters for larger ones.
// After that the guess rests on counted register stores, from the strongest evidence to the
// weakest.
CartridgeMapper Cartridge::guessMapper(const std::vector<uint8_t>& bytes) {
    const size_t n = bytes.size();
    if (n <= 32768) return CartridgeMapper::plain;
    auto hit = known().find(Checksums::crc32(bytes));
    if (hit != known().end()) return hit->second;

    // Stores to each scheme's bank registers: score and distinctive count. A store is
    // LD (nn),A, or LD HL,nn followed by LD (HL),A as compiled C writes it.
    enum { konami, konamiSCC, ascii8, ascii16 };
    // A score counts stores that fit a scheme, the distinct count only those that no other scored
    // scheme shares. A store to 0x6000 gives Konami, ASCII 8 KB and ASCII 16 KB a point each but
    // proves none of them.
    int score[4] = {}, distinct[4] = {};
    int stores6000 = 0, stores7000 = 0, storesA000 = 0;
    // The largest bank number stored to 0x6000 or 0x7000 right after LD A,n.
    int largestShared = -1;
    // The scan tries every byte offset, not instruction boundaries, so data can match by chance;
    // this is why counts are compared rather than one hit trusted.
    for (size_t i = 0; i + 2 < n; ++i) {
        if (bytes[i] != 0x32 && !(bytes[i] == 0x21 && i + 3 < n && bytes[i + 3] == 0x77)) continue;
        int a = bytes[i + 1] | bytes[i + 2] << 8;
        // 0x3E is LD A,n, so the bytes 3E 09 32 00 60 record bank 9.
        if ((a == 0x6000 || a == 0x7000) && bytes[i] == 0x32 && i >= 2 && bytes[i - 2] == 0x3E)
            largestShared = std::max(largestShared, int(bytes[i - 1]));
        if (a == 0xA000) ++storesA000;
        // The SCC's own registers only exist on its cartridges.
        if (a >= 0x9800 && a < 0x9900) {
            ++score[konamiSCC], ++distinct[konamiSCC];
            continue;
        }
        switch (a) {
        case 0x4000: case 0x8000: case 0xA000: ++score[konami], ++distinct[konami]; break;
        case 0x5000: case 0x9000: case 0xB000: ++score[konamiSCC], ++distinct[konamiSCC]; break;
        case 0x6000: ++score[konami], ++score[ascii8], ++score[ascii16], ++stores6000; break;
        case 0x6800: case 0x7800: ++score[ascii8], ++distinct[ascii8]; break;
        case 0x7000: ++score[konamiSCC], ++score[ascii8], ++score[ascii16], ++stores7000; break;
        case 0x77FF: ++score[ascii16], ++distinct[ascii16]; break;
        default: break;
        }
    }
    int max = *std::max_element(score, score + 4);
    if (max == 0) {
        if (n <= 65536) return CartridgeMapper::plain;
        return CartridgeMapper::ascii16;
    }
    // Bank numbers stored only to 0x4000 and 0x8000 (never Konami's 0x6000 or 0xA000) select
    // 16 KB pages: the generic 16 KB scheme, whose register is the page written to.
    if (distinct[konami] > 0 && storesA000 == 0 && stores6000 == 0 && stores7000 == 0 && distinct[konamiSCC] == 0 &&
        distinct[ascii8] == 0 && distinct[ascii16] == 0)
        return CartridgeMapper::generic16;
    // A bank number past the image's 16 KB banks written to a shared register counts in
    // 8 KB banks: not ASCII 16 KB, whose register takes 16 KB bank numbers. Which 8 KB
    // scheme follows from the register written (below).
    const bool past16KB = largestShared >= 0 && size_t(largestShared) >= (n + 16383) / 16384;
    // On equal scores the earlier entry wins. The result table is indexed by the enum, not by
    // position in this list.
    const int order[4] = {konamiSCC, ascii8, konami, ascii16};
    const CartridgeMapper result[4] = {CartridgeMapper::konami, CartridgeMapper::konamiSCC, CartridgeMapper::ascii8,
                                       CartridgeMapper::ascii16};
    for (int k : order)
        if (score[k] == max && distinct[k] >= 1) return result[k];
    // The top score may come from shared registers alone, so a scheme with its own register is
    // accepted from half the maximum. Five stores to 0x6000, three to 0x7000 and one to 0x4000
    // give both ASCII schemes 8 without distinct stores and Konami 6 with one: Konami is returned.
    int sorted[4] = {konamiSCC, ascii8, konami, ascii16};
    std::stable_sort(sorted, sorted + 4, [&](int x, int y) { return score[x] > score[y]; });
    for (int k : sorted)
        if (distinct[k] >= 1 && 2 * score[k] >= max) return result[k];
    // Only 0x7000 written with a bank number past the 16 KB banks: Konami SCC's 8 KB bank
    // at 0x6000-0x7FFF. Only 0x6000 written so: Konami's (and the generic 8 KB scheme's)
    // bank there; ASCII 8 KB's 0x6000 would switch out the page at 0x4000 the code runs in.
    if (past16KB && stores6000 == 0) return CartridgeMapper::konamiSCC;
    // In a 128 KB image there are eight 16 KB banks, so a bank number of 8 or more counts as past
    // them.
    if (past16KB && stores7000 == 0) return CartridgeMapper::konami;
    return CartridgeMapper::ascii16;
}

void Cartridge::layOut(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& image) {
    image.assign(65536, 0xFF);
    const size_t n = bytes.size();
    if (n == 0) return;
    // Small images repeat through the whole 64 KB, every 8 or 16 KB. Offsets beyond a short image
    // keep the 0xFF fill.
    if (n <= 16384) {
        size_t mask = n <= 8192 ? 0x1FFF : 0x3FFF;
        for (size_t a = 0; a < 65536; ++a) {
            size_t offset = a & mask;
            if (offset < n) image[a] = bytes[offset];
        }
    } else if (n <= 32768) {
        // An "AB" header found only at offset 0x4000 means the image starts at address 0, which
        // puts the header at 0x4000. Otherwise offset 0 goes to 0x4000, and the masked subtraction
        // wraps so that address 0 shows offset 0x4000. The size test keeps both header reads
        // inside the image.
        bool atZero = n > 0x4001 && bytes[0x4000] == 'A' && bytes[0x4001] == 'B' && !(bytes[0] == 'A' && bytes[1] == 'B');
        for (size_t a = 0; a < 65536; ++a) {
            size_t offset = (atZero ? a : a - 0x4000) & 0x7FFF;
            if (offset < n) image[a] = bytes[offset];
        }
    } else {
        std::copy_n(bytes.begin(), std::min<size_t>(n, 65536), image.begin());
    }
}

Cartridge::Cartridge(const std::vector<uint8_t>& image, BlipBuffer& audio, std::optional<CartridgeMapper> chosen,
                     int sramSize)
    : mapper(chosen ? *chosen : guessMapper(image)) {
    // Rounding up to a power of two lets a plain AND wrap bank numbers: a 100 KB image becomes 128
    // KB with mask 15, and the padding reads as 0xFF.
    size_t size = 8192;
    while (size < image.size()) size <<= 1;
    rom.assign(size, 0xFF);
    std::copy(image.begin(), image.end(), rom.begin());
    bankMask = static_cast<int64_t>(size / 8192 - 1);
    if (mapper == CartridgeMapper::plain) {
        plain.emplace();
        layOut(image, *plain);
    }
    if (mapper == CartridgeMapper::konamiSCC) scc = std::make_unique<SCC>(audio);
    // The minimum sizes keep the 2 KB and 8 KB offsets used by read and write inside the SRAM. The
    // select value is the ROM's bank count, the first bit a ROM bank number does not need: 32 for
    // 256 KB in 8 KB banks.
    if (mapper == CartridgeMapper::ascii16SRAM) {
        sram.assign(static_cast<size_t>(std::max(sramSize, 2048)), 0);
        sramSelect = static_cast<int64_t>(size / 16384);
    } else if (mapper == CartridgeMapper::ascii8SRAM) {
        sram.assign(static_cast<size_t>(std::max(sramSize, 8192)), 0);
        sramSelect = static_cast<int64_t>(size / 8192);
    }
    sramWritten = false;
    reset();
}

// SRAM contents and the written flag survive a reset; only the mapping and the SCC start over.
void Cartridge::reset() {
    switch (mapper) {
    case CartridgeMapper::ascii8:
    case CartridgeMapper::ascii8SRAM: banks = {0, 0, 0, 0}; break;
    case CartridgeMapper::ascii16:
    case CartridgeMapper::ascii16SRAM: banks = {0, 1, 0, 1}; break;
    case CartridgeMapper::superLodeRunner: banks = {0, 0, 0, 1}; break;
    default: banks = {0, 1, 2, 3}; break;
    }
    sramPage.fill(-1);
    if (scc) scc->reset();
}

void Cartridge::write(int a, uint8_t v, int64_t time) {
    a &= 0xFFFF;
    switch (mapper) {
    case CartridgeMapper::plain:
    case CartridgeMapper::superLodeRunner:
        break;
    case CartridgeMapper::konami:
        // The window at 0x4000 has no register here and stays on bank 0.
        if (a >= 0x6000 && a < 0xC000) banks[static_cast<size_t>((a - 0x4000) >> 13)] = v;
        break;
    case CartridgeMapper::konamiSCC:
        // Bank numbers are stored unmasked because SCC visibility tests their raw low six bits:
        // 0x3F written to 0x9000 goes to window 2 and opens the SCC at 0x9800, even on a ROM with
        // fewer banks.
        if (a >= 0x9800 && a < 0xA000 && sccVisible()) {
            scc->write(a & 0xFF, v, time);
        } else if (a >= 0x4000 && a < 0xC000 && (a & 0x1FFF) >= 0x1000 && (a & 0x1FFF) < 0x1800) {
            banks[static_cast<size_t>((a - 0x4000) >> 13)] = v;
        }
        break;
    case CartridgeMapper::ascii8:
        // Four registers of 2 KB each, one per window: 0x7000 gives index 2, the window at 0x8000.
        if (a >= 0x6000 && a < 0x8000) banks[static_cast<size_t>((a - 0x6000) >> 11)] = v;
        break;
    case CartridgeMapper::ascii16:
        if (a >= 0x6000 && a < 0x6800) banks[0] = 2 * v, banks[1] = 2 * v + 1;
        else if (a >= 0x7000 && a < 0x7800) banks[2] = 2 * v, banks[3] = 2 * v + 1;
        break;
    case CartridgeMapper::generic16:
        // The 16 KB page written to takes the bank: 0x4000-0x7FFF or 0x8000-0xBFFF.
        if (a >= 0x4000 && a < 0xC000) {
            const auto page = static_cast<size_t>((a >> 14) - 1) * 2;
            banks[page] = 2 * v, banks[page + 1] = 2 * v + 1;
        }
        break;
    case CartridgeMapper::ascii8SRAM:
        if (a >= 0x6000 && a < 0x8000) {
            auto i = static_cast<size_t>((a - 0x6000) >> 11);
            // SRAM can appear only in the two windows from 0x8000 up. A select value written to
            // either lower register changes nothing, and a ROM bank number puts the window back to
            // ROM.
            if (v & sramSelect) {
                if (i >= 2) sramPage[i] = v & (static_cast<int64_t>(sram.size()) / 8192 - 1);
            } else {
                if (i >= 2) sramPage[i] = -1;
                banks[i] = v;
            }
        } else if (a >= 0x8000 && a < 0xC000) {
            auto i = static_cast<size_t>((a - 0x4000) >> 13);
            if (sramPage[i] >= 0) {
                sram[static_cast<size_t>(((sramPage[i] << 13) | (a & 0x1FFF)) % static_cast<int64_t>(sram.size()))] = v;
                sramWritten = true;
            }
        }
        break;
    case CartridgeMapper::ascii16SRAM:
        if (a >= 0x6000 && a < 0x6800) {
            banks[0] = 2 * v, banks[1] = 2 * v + 1;
        } else if (a >= 0x7000 && a < 0x7800) {
            if (v & sramSelect) {
                // The page number serves only as a flag here. Both windows are set because read
                // checks each one separately, and the 2 KB of SRAM repeats through all 16 KB.
                sramPage[2] = sramPage[3] = 0;
            } else {
                sramPage[2] = sramPage[3] = -1;
                banks[2] = 2 * v, banks[3] = 2 * v + 1;
            }
        } else if (a >= 0x8000 && a < 0xC000 && sramPage[2] >= 0) {
            sram[static_cast<size_t>(a & 0x7FF)] = v;
            sramWritten = true;
        }
        break;
    }
}

uint8_t Cartridge::read(int a, int64_t time) {
    a &= 0xFFFF;
    if (plain) return (*plain)[static_cast<size_t>(a)];
    if (a < 0x4000 || a >= 0xC000) return 0xFF;
    // This must come before the bank lookup, since the SCC covers the upper part of window 2 while
    // it is visible.
    if (a >= 0x9800 && a < 0xA000 && sccVisible()) return scc->read(a & 0xFF, time);
    auto i = static_cast<size_t>((a - 0x4000) >> 13);
    if (sramPage[i] >= 0) {
        if (mapper == CartridgeMapper::ascii16SRAM) return sram[static_cast<size_t>(a & 0x7FF)];
        return sram[static_cast<size_t>(((sramPage[i] << 13) | (a & 0x1FFF)) % static_cast<int64_t>(sram.size()))];
    }
    if (mapper == CartridgeMapper::superLodeRunner && a < 0x8000) return 0xFF;
    // The mask is applied here, so any stored bank number lands inside the ROM; bank 63 of a 128
    // KB ROM reads bank 15.
    return rom[static_cast<size_t>(((banks[i] & bankMask) << 13) + (a & 0x1FFF))];
}

// The ordinary write ignores this mapper, so its bank changes come through here. A value of 3 maps
// 8 KB banks 6 and 7 at 0x8000-0xBFFF.
void Cartridge::writeSuperLodeRunner(uint8_t v) {
    if (mapper != CartridgeMapper::superLodeRunner) return;
    banks[2] = 2 * (v & 7);
    banks[3] = 2 * (v & 7) + 1;
}

void Cartridge::restoreSRAM(const std::vector<uint8_t>& data) {
    if (sram.empty() || data.size() != sram.size()) return;
    sram = data;
    sramWritten = true;
}

// The SCC and SRAM parts are written only when present, with no marker, so load must run on a
// cartridge set up the same way and read in the same order.
void Cartridge::save(StateWriter& w) const {
    for (int64_t b : banks) w.integer(b);
    if (scc) scc->save(w);
    if (!sram.empty()) {
        for (int64_t p : sramPage) w.integer(p);
        w.bytes(sram);
        w.boolean(sramWritten);
    }
}

// Banks, pages and SRAM are read into locals and replaced only once the reader has not failed.
// Bank numbers need no range check because read masks them.
void Cartridge::load(StateReader& r) {
    std::array<int64_t, 4> newBanks{};
    for (auto& b : newBanks) b = r.integer();
    if (scc && r.ok()) scc->load(r);
    std::array<int64_t, 4> newPages = sramPage;
    if (!sram.empty()) {
        for (auto& p : newPages) {
            p = r.integer();
            // −1 (ROM) or a page of this SRAM; anything else would index outside it.
            if (p != -1 && (p < 0 || p >= sramPages())) r.fail();
        }
        auto data = r.bytes();
        // A different size would break the offsets that read and write compute from this
        // cartridge's SRAM.
        if (data.size() != sram.size()) r.fail();
        bool written = r.boolean();
        if (r.failed()) return;
        sram = std::move(data);
        sramWritten = written;
    }
    if (r.failed()) return;
    banks = newBanks;
    sramPage = newPages;
}

}  // namespace vantile::msx
