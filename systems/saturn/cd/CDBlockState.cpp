// The CD block's saved record. Loading reads into a copy and takes it only when every
// value that indexes, divides or bounds a transfer is in range.
#include "systems/saturn/cd/CDBlock.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vantile::saturn {

namespace {

void writeBlock(StateWriter& w, const CDBlock::Block& b, bool memories) {
    w.i32(b.size);
    w.i32(b.fad);
    if (memories) w.bytes(std::span<const uint8_t>(b.data));
    w.u8(b.chan), w.u8(b.fnum), w.u8(b.subm), w.u8(b.cinf);
}

// The block's fields; its bytes (with `memories`) only noted where they lie in the
// record, for `into` (the live block's).
bool readBlock(StateReader& r, CDBlock::Block& b, StateMemories* memories, CDBlock::Block& into) {
    b.size = r.i32();
    b.fad = r.i32();
    bool whole = true;
    if (memories) {
        const uint32_t length = r.u32();
        whole = length == into.data.size();
        if (whole) memories->note(r, into.data);
        else r.skip(length);
    }
    // The four subheader bytes at once (201 blocks a load); a short record fails the reader.
    if (const uint8_t* t = r.view(4)) b.chan = t[0], b.fnum = t[1], b.subm = t[2], b.cinf = t[3];
    return whole && (b.size == -1 || (b.size >= 0 && b.size <= CDBlock::rawBytes));
}

// A block's fields but its bytes.
void takeFields(CDBlock::Block& into, const CDBlock::Block& from) {
    into.size = from.size, into.fad = from.fad;
    into.chan = from.chan, into.fnum = from.fnum, into.subm = from.subm, into.cinf = from.cinf;
}

template <size_t N>
bool readFixed(StateReader& r, std::array<uint8_t, N>& into) {
    const auto v = r.bytes();
    if (v.size() != N) return false;
    std::memcpy(into.data(), v.data(), N);
    return true;
}

}  // namespace

void CDBlock::saveState(StateWriter& w, bool memories) const {
    const State& s = s_;
    for (const auto& b : s.blocks) writeBlock(w, b, memories);
    writeBlock(w, s.curblock, memories);
    for (const auto& p : s.partitions) {
        w.i32(p.size);
        // As an array of 64-bit values, written in place (no vector for each partition).
        w.u32(uint32_t(blockCount));
        w.place(size_t(blockCount) * 8, [&](uint8_t* out) {
            const int16_t* list = p.blocks.data();
            for (int i = 0; i < blockCount; ++i) {
                const uint64_t v = uint64_t(int64_t(list[i]));
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(out + 8 * i, &v, 8);
                } else {
                    for (int k = 0; k < 8; ++k) out[8 * i + k] = uint8_t(v >> (8 * k));
                }
            }
        });
        w.bytes(std::span<const uint8_t>(p.bnum));
        w.integer(p.numblks);
    }
    for (const auto& f : s.filters) {
        w.u8(f.mode), w.u8(f.chan), w.u8(f.smmask), w.u8(f.cimask), w.u8(f.fid), w.u8(f.smval), w.u8(f.cival);
        w.u8(f.condtrue), w.u8(f.condfalse);
        w.u32(f.fad), w.u32(f.range);
    }
    w.integer(s.cddevice), w.integer(s.cddevicenum);
    w.bytes(std::span<const uint8_t>(s.tocbuf));
    w.bytes(std::span<const uint8_t>(s.subqbuf));
    w.bytes(std::span<const uint8_t>(s.subrwbuf));
    w.bytes(std::span<const uint8_t>(s.finfbuf));
    w.i32(s.sectlenin), w.i32(s.sectlenout), w.u8(s.lastbuf), w.u16(s.playtype);
    w.integer(int64_t(s.xfertype)), w.integer(int64_t(s.xfertype32));
    w.integer(s.xfercount), w.u32(s.calcsize);
    w.integer(s.xferoffs), w.integer(s.xfersect), w.integer(s.xfersectpos), w.integer(s.xfersectnum);
    w.u32(s.xferdnum), w.integer(s.transpart);
    for (uint16_t v : {s.cr1, s.cr2, s.cr3, s.cr4, s.hirqmask, s.hirqreg, s.cdStat, s.cdNextStat, s.cdSeekStat}) w.u16(v);
    for (uint32_t v : {s.cdCurFAD, s.cdFADSeek, s.fadsToPlay, s.playFirst, s.playLast}) w.u32(v);
    w.boolean(s.buffull), w.boolean(s.sectorstore), w.integer(s.freeblocks), w.boolean(s.buffullTempPause);
    w.integer(s.curTrack), w.u8(s.cmdPending), w.integer(s.cdSpeed), w.integer(s.cddaMaxRepeat);
    w.integer(s.cddaRepeatCount), w.boolean(s.statusChangeInProgress);
    w.integer(int64_t(s.curdir.size()) + 1);
    auto entry = [&](const DirEntry& e) {
        w.u32(e.firstfad), w.u32(e.length), w.u8(e.flags), w.u8(e.fileUnitSize), w.u8(e.interleaveGapSize);
    };
    entry(s.curroot);
    for (const auto& e : s.curdir) entry(e);
    w.integer(s.numfiles), w.integer(s.firstfile), w.i64(s.commandDue), w.i64(s.sectorDue);
    w.boolean(s.audioFAD.has_value());
    w.u32(s.audioFAD.value_or(0));
}

bool CDBlock::validState(const State& x) {
    auto sectorLength = [](int32_t v) { return v == 2048 || v == 2336 || v == 2340 || v == 2352; };
    if (!sectorLength(x.sectlenin) || !sectorLength(x.sectlenout)) return false;
    if (x.cdSpeed != 1 && x.cdSpeed != 2) return false;
    if (x.cddevice < -1 || x.cddevice >= filterCount || x.cddevicenum < 0 || x.cddevicenum > 255) return false;
    if (x.freeblocks < 0 || x.freeblocks > blockCount) return false;
    if (x.curTrack < 0 || x.curTrack > 255 || x.cmdPending > 0x0F) return false;
    if (x.cddaMaxRepeat < 0 || x.cddaMaxRepeat > 15 || x.cddaRepeatCount < 0 || x.cddaRepeatCount > 15) return false;
    if (x.transpart < 0 || x.transpart >= partitionCount) return false;
    if (x.xfersectpos < 0 || x.xfersectnum < 0 || x.xfersect < 0 || x.xfersectpos > blockCount ||
        x.xfersectnum > blockCount - x.xfersectpos)  // each in range before their sum
        return false;
    if (x.xferoffs < 0 || x.xferoffs >= rawBytes || (x.xferoffs & 3)) return false;
    if (x.xfercount < 0 || x.xfercount > 3048 + 2) return false;
    if (x.numfiles < 0 || x.numfiles > int(x.curdir.size()) || x.firstfile < 0 ||
        (x.firstfile > 0 && x.firstfile >= int(x.curdir.size())))
        return false;
    int used = 0;
    for (const auto& b : x.blocks) used += b.size != -1;
    if (used != blockCount - x.freeblocks) return false;
    // Through plain pointers: 24 lists of 200 checked on every load, an indexing call
    // for each entry in a sanitized build is most of the load's time.
    const Block* held = x.blocks.data();
    for (const auto& p : x.partitions) {
        if (p.numblks < 0 || p.numblks > blockCount) return false;
        const int16_t* list = p.blocks.data();
        for (int i = 0; i < blockCount; ++i) {
            const int b = list[i];
            if (b < -1 || b >= blockCount) return false;
            if (b >= 0 && held[b].size == -1) return false;
        }
    }
    // Filter links may hold any byte: the chain takes them modulo 24.
    return true;
}

bool CDBlock::readState(StateReader& r, StateMemories* memories) {
    // Every field of the copy is read below except these two, which a record only adds to.
    if (!loadScratch_) {
        loadScratch_ = std::make_unique<State>();
        loadScratch_->partitions.resize(partitionCount);
        loadScratch_->blocks.resize(blockCount);
    }
    State& x = *loadScratch_;
    x.curdir.clear();
    x.audioFAD.reset();
    bool ok = true;
    for (int i = 0; i < blockCount; ++i) ok = readBlock(r, x.blocks[i], memories, s_.blocks[i]) && ok;
    ok = readBlock(r, x.curblock, memories, s_.curblock) && ok;
    // One array for every partition's block list, and the block numbers where they lie:
    // two fresh allocations for each of the 24 otherwise.
    std::vector<int64_t> blocks;
    for (auto& p : x.partitions) {
        p.size = r.i32();
        r.array(blocks);
        const uint32_t bnumLength = r.u32();
        const uint8_t* bnum = r.view(bnumLength);
        p.numblks = int(std::clamp<int64_t>(r.integer(), -1, 1000));
        if (blocks.size() != blockCount || !bnum || bnumLength != blockCount) {
            ok = false;
            continue;
        }
        // Out of range refuses the record: what such an entry holds in the copy then
        // doesn't matter.
        bool inRange = true;
        const int64_t* from = blocks.data();
        int16_t* into = p.blocks.data();
        for (int i = 0; i < blockCount; ++i) {
            const int64_t v = from[i];
            inRange &= v >= -1 && v < blockCount;
            into[i] = int16_t(v);
        }
        ok = ok && inRange;
        std::memcpy(p.bnum.data(), bnum, blockCount);
    }
    for (auto& f : x.filters) {
        f.mode = r.u8(), f.chan = r.u8(), f.smmask = r.u8(), f.cimask = r.u8(), f.fid = r.u8(), f.smval = r.u8();
        f.cival = r.u8(), f.condtrue = r.u8(), f.condfalse = r.u8();
        f.fad = r.u32(), f.range = r.u32();
    }
    auto small = [&](int64_t v) {
        if (v < INT32_MIN || v > INT32_MAX) ok = false;
        return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    x.cddevice = small(r.integer()), x.cddevicenum = small(r.integer());
    ok = readFixed(r, x.tocbuf) && ok;
    ok = readFixed(r, x.subqbuf) && ok;
    ok = readFixed(r, x.subrwbuf) && ok;
    ok = readFixed(r, x.finfbuf) && ok;
    x.sectlenin = r.i32(), x.sectlenout = r.i32(), x.lastbuf = r.u8(), x.playtype = r.u16();
    const int64_t xt = r.integer(), xt32 = r.integer();
    x.xfertype = xt >= 0 && xt <= 5 ? Transfer(xt) : Transfer::none;
    x.xfertype32 = xt32 >= 0 && xt32 <= 3 ? Transfer32(xt32) : Transfer32::none;
    x.xfercount = small(r.integer()), x.calcsize = r.u32();
    x.xferoffs = small(r.integer()), x.xfersect = small(r.integer());
    x.xfersectpos = small(r.integer()), x.xfersectnum = small(r.integer());
    x.xferdnum = r.u32(), x.transpart = small(r.integer());
    for (uint16_t* v : {&x.cr1, &x.cr2, &x.cr3, &x.cr4, &x.hirqmask, &x.hirqreg, &x.cdStat, &x.cdNextStat, &x.cdSeekStat})
        *v = r.u16();
    for (uint32_t* v : {&x.cdCurFAD, &x.cdFADSeek, &x.fadsToPlay, &x.playFirst, &x.playLast}) *v = r.u32();
    x.buffull = r.boolean(), x.sectorstore = r.boolean(), x.freeblocks = small(r.integer());
    x.buffullTempPause = r.boolean();
    x.curTrack = small(r.integer()), x.cmdPending = r.u8(), x.cdSpeed = small(r.integer());
    x.cddaMaxRepeat = small(r.integer()), x.cddaRepeatCount = small(r.integer());
    x.statusChangeInProgress = r.boolean();
    const int64_t count = r.integer();
    // Each record takes 11 bytes; a count the record cannot hold is refused before use.
    if (count < 1 || count > 99999 || count * 11 > r.remaining()) {
        r.fail();
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        DirEntry e;
        e.firstfad = r.u32(), e.length = r.u32(), e.flags = r.u8(), e.fileUnitSize = r.u8();
        e.interleaveGapSize = r.u8();
        if (i == 0) x.curroot = e;
        else x.curdir.push_back(e);
    }
    x.numfiles = small(r.integer()), x.firstfile = small(r.integer());
    x.commandDue = r.i64(), x.sectorDue = r.i64();
    const bool hasAudio = r.boolean();
    const uint32_t audio = r.u32();
    if (hasAudio) x.audioFAD = audio;
    if (!ok || !r.ok() || !validState(x)) {
        r.fail();
        return false;
    }
    // The blocks' bytes stay the live ones (the owner takes the record's into them): their
    // new fields go into the live blocks, which then change places with the copy's.
    for (int i = 0; i < blockCount; ++i) takeFields(s_.blocks[i], x.blocks[i]);
    std::swap(s_.blocks, x.blocks);
    takeFields(s_.curblock, x.curblock);
    std::swap(s_.curblock, x.curblock);
    std::swap(s_, x);
    return true;
}

}  // namespace vantile::saturn
