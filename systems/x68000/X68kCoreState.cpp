// Save state ("X68000" 1) and battery save ("X68KSAVE" 1): the machine, and for every
// loaded disk the tracks the emulated program wrote or formatted.
#include "systems/x68000/X68kCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>

namespace vantile::x68k {

namespace {

uint32_t nameCRC(const std::string& name) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

void writeTracks(StateWriter& w, const X68kDisk& disk) {
    w.integer(static_cast<int64_t>(disk.changed.size()));
    for (int t : disk.changed) {  // a std::set: ascending
        const auto i = static_cast<size_t>(t);
        w.integer(t);
        w.integer(i < disk.gap3.size() ? disk.gap3[i] : 116);
        if (i >= disk.tracks.size()) {
            w.integer(0);
            continue;
        }
        w.integer(static_cast<int64_t>(disk.tracks[i].size()));
        for (const Sector& s : disk.tracks[i]) {
            for (uint8_t v : {s.c, s.h, s.r, s.n}) w.u8(v);
            w.bytes(s.data);
        }
    }
}

// One written track from the stream; false when it breaks a limit or the stream ends.
bool readTrack(StateReader& r, int& t, int& gap, std::vector<Sector>& sectors) {
    const int64_t track = r.integer(), g = r.integer(), count = r.integer();
    // The gap is FORMAT TRACK's one-byte GPL: a larger one would place the track's
    // sectors far beyond a revolution (and overflow the layout's byte positions).
    if (!r.ok() || track < 0 || track >= X68kDisk::maxTracks || count < 0 || count > X68kDisk::maxSectors ||
        g < 0 || g > 255)
        return false;
    sectors.clear();
    sectors.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        Sector s;
        s.c = r.u8(), s.h = r.u8(), s.r = r.u8(), s.n = r.u8();
        s.data = r.bytes();
        if (!r.ok() || s.data.size() > static_cast<size_t>(X68kDisk::maxSectorBytes)) return false;
        sectors.push_back(std::move(s));
    }
    t = static_cast<int>(track);
    gap = static_cast<int>(g);
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> X68kCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(6'000'000);
    saveStateInto(out);
    return out;
}

bool X68kCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("X68000", 1);
    w.u32(crc_);
    machine_->saveState(w);
    w.integer(frameEnd16_);
    w.integer(currentDisk_);
    w.integer(static_cast<int64_t>(disks_.size()));
    for (const auto& disk : disks_) writeTracks(w, *disk);
    for (int d = 0; d < 2; ++d) {
        const auto it = std::find(disks_.begin(), disks_.end(), machine_->drives[static_cast<size_t>(d)]);
        w.integer(machine_->drives[static_cast<size_t>(d)] && it != disks_.end() ? it - disks_.begin() : -1);
    }
    resampler_.save(w);
    w.u32(padKeysDown_);
    into = std::move(w.data);
    return true;
}

bool X68kCore::apply(const std::vector<uint8_t>& data) {
    StateReader r(data);
    if (!r.header("X68000", 1) || r.u32() != crc_ || !r.ok()) return false;
    auto& m = *machine_;
    m.loadState(r);
    const int64_t end16 = r.integer(), current = r.integer(), count = r.integer();
    if (!r.ok() || count != static_cast<int64_t>(disks_.size())) return false;
    // The next frame ends within a frame or two of the processor's clock (in 128 bits:
    // the clock may be up to the machine's limit, 16 bits short of a 64-bit product).
    const __int128 at16 = static_cast<__int128>(m.cpu().cycles) * 65536;
    if (end16 < at16 - frameClocks16 || end16 > at16 + 2 * frameClocks16) return false;
    // The disk in drive 1 indexes the list: one outside it is refused.
    if (current < 0 || current >= std::max<int64_t>(1, count)) return false;
    for (const auto& disk : disks_) {
        const int64_t tracks = r.integer();
        if (!r.ok() || tracks < 0 || tracks > X68kDisk::maxTracks) return false;
        disk->restoreOriginal();
        for (int64_t i = 0; i < tracks; ++i) {
            int t = 0, gap = 0;
            std::vector<Sector> sectors;
            if (!readTrack(r, t, gap, sectors)) return false;
            disk->putTrack(t, gap, std::move(sectors));
        }
    }
    for (int d = 0; d < 2; ++d) {
        const int64_t index = r.integer();
        std::shared_ptr<X68kDisk> disk;
        if (index >= 0 && index < count) disk = disks_[static_cast<size_t>(index)];
        m.drives[static_cast<size_t>(d)] = disk;
        m.fdc.drives[static_cast<size_t>(d)].disc = disk.get();
    }
    resampler_.load(r);
    const uint32_t pads = r.u32();
    if (!r.ok() || r.remaining() != 0) return false;
    frameEnd16_ = end16;
    currentDisk_ = static_cast<int>(current);
    padKeysDown_ = pads;
    audio_.clear();
    return true;
}

bool X68kCore::machinePasses(const std::vector<uint8_t>& data) {
    StateReader r(data);
    r.skipRawBlocks();
    if (!r.header("X68000", 1) || r.u32() != crc_ || !r.ok()) return false;
    // The chips' checks depend only on the state and on how the machine was built.
    if (!checker_) checker_ = std::make_unique<X68kMachine>(machine_->ipl, machine_->cgrom);
    checker_->loadState(r);
    return r.ok();
}

bool X68kCore::loadState(const std::vector<uint8_t>& data) {
    // Most bad states fail in the chips' fields: refused before the snapshot of
    // megabytes, which changes nothing for them.
    if (!machinePasses(data)) return false;
    // A refused state may have been half applied: the snapshot puts everything back.
    return readStateOrRestoreInto(data, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
                                  [this](const std::vector<uint8_t>& s) { return apply(s); });
}

std::optional<std::vector<uint8_t>> X68kCore::batteryRAM() const {
    StateWriter w(16448);
    w.header("X68KSAVE", 1);
    w.bytes(machine_->sram);
    w.integer(static_cast<int64_t>(disks_.size()));
    for (const auto& disk : disks_) {
        w.u32(nameCRC(disk->name));
        w.u32(disk->imageCRC);
        writeTracks(w, *disk);
    }
    return std::move(w.data);
}

void X68kCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    StateReader r(*data);
    if (!r.header("X68KSAVE", 1)) return;
    auto sram = r.bytes();
    if (!r.ok() || sram.size() != machine_->sram.size()) return;
    machine_->sram = std::move(sram);
    const int64_t count = r.integer();
    if (!r.ok() || count < 1 || count > 64) return;
    for (int64_t e = 0; e < count; ++e) {
        const uint32_t name = r.u32(), image = r.u32();
        const int64_t tracks = r.integer();
        if (!r.ok() || tracks < 0 || tracks > X68kDisk::maxTracks) return;
        // Matched by name and by the image itself: another image under the same name
        // must not take this disk's tracks.
        X68kDisk* target = nullptr;
        for (const auto& disk : disks_)
            if (nameCRC(disk->name) == name && disk->imageCRC == image) {
                target = disk.get();
                break;
            }
        for (int64_t i = 0; i < tracks; ++i) {
            int t = 0, gap = 0;
            std::vector<Sector> sectors;
            if (!readTrack(r, t, gap, sectors)) return;
            if (target) target->putTrack(t, gap, std::move(sectors));
        }
    }
}

}  // namespace vantile::x68k
