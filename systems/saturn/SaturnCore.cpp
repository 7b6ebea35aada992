/*
 * Turns a disc image into a running Saturn core and carries the host's calls to the machine. The
 * factory checks the disc, reads its header, lets the area symbols and file name settle region and
 * BIOS, and hands the finished machine to the core, which owns it from then on. Each frame runs
 * the machine and then drains its sound into the core's queue. Saved states are written and read
 * in one fixed field order, so the two functions at the end must change together.
 */
#include "systems/saturn/SaturnCore.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vantile::saturn {

namespace {

// Shared by write and apply so both move the same span of picture, at four bytes a pixel.
constexpr size_t outputBytes = size_t(VDP2::outputWidth) * VDP2::outputHeight * 4;

std::string trimmed(const std::string& s) {
    // The casts matter where char is signed: a byte above 0x7F would turn negative and be cut as a
    // blank. An all-blank string comes out empty.
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= 0x20) ++b;
    while (e > b && uint8_t(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

}  // namespace

// The tests run in order and the first match wins. Area "JUE" with "(Europe)" in the name fails
// the U test, fails the J test because E is present, and ends as {12, PAL}; with "(Japan)" it
// gives {1, japan}; with neither, {4, west}. An area with none of the three letters also gets {4,
// west}.
RegionChoice chooseRegion(const std::string& area, const std::string& fileName) {
    const std::string file = lower(fileName);
    const auto has = [](const std::string& s, const char* t) { return s.find(t) != std::string::npos; };
    const std::vector<std::string> west{"mpr-17933.bin", "saturn_bios.bin", "sega_101.bin", "sega_100.bin"};
    const std::vector<std::string> japan{"sega_101.bin", "sega_100.bin", "saturn_bios.bin", "mpr-17933.bin"};
    if (has(area, "U") && !has(file, "(europe") && !has(file, "(japan)")) return {4, false, west};
    if (has(area, "J") && (has(file, "(japan") || !has(area, "E"))) return {1, false, japan};
    if (has(area, "E")) return {12, true, west};
    return {4, false, west};
}

std::unique_ptr<EmulatorCore> makeSaturnCore(const std::string& name, const CoreContext& context) {
    if (!GameLocation::path) throw EmulatorError::unsupportedROM(name + ": the disc image's file wasn't given.");
    std::shared_ptr<CDImage> disc;
    try {
        disc = CDImage::open(cdimage::sheetBeside(*GameLocation::path), 0);
    } catch (const std::exception& e) {
        // The image's own sentence names the file; the system is said after it.
        std::string text = e.what();
        while (!text.empty() && text.back() == '.') text.pop_back();
        throw EmulatorError::unsupportedROM(text + ", so it is no " + displayName(BuiltInSystem::saturn) + " disc.");
    }
    if (!disc) throw EmulatorError::unsupportedROM(name + ": the disc image can't be read.");
    // A drive reads whole sectors: a track file that ends in part of one is cut or damaged.
    if (auto file = disc->fileWithPartSector())
        throw EmulatorError::unsupportedROM(name + " is not a whole " + displayName(BuiltInSystem::saturn) +
                                            " disc: " + *file + " ends in part of a sector.");

    // The header: the first sector of the first data track (position 0 without one).
    std::vector<uint8_t> sector(2352, 0);
    int64_t at = 0;
    for (const auto& t : disc->tracks())
        if (!t.isAudio()) {
            at = t.start;
            break;
        }
    // A buffer left as zeros fails the ID test below.
    disc->readSector(at, sector.data());
    // Byte 15 of a raw sector is its mode. User data follows 12 sync and 4 header bytes, and in
    // mode 2 an 8-byte subheader as well.
    const size_t user = sector[15] == 2 ? 24 : 16;
    const std::string id(reinterpret_cast<const char*>(&sector[user]), 16);
    if (id.compare(0, 15, "SEGA SEGASATURN") != 0) throw EmulatorError::unsupportedROM(name + " is not a Saturn disc.");
    const std::string area(reinterpret_cast<const char*>(&sector[user + 64]), 10);
    const std::string gameTitle(reinterpret_cast<const char*>(&sector[user + 96]), 112);

    const RegionChoice region = chooseRegion(area, name);
    std::optional<std::vector<uint8_t>> bios;
    // Names are asked for one at a time so that the region's order decides. An image under 512 KiB
    // is passed over, a longer one cut to size.
    for (const auto& candidate : region.biosNames) {
        auto found = context.bios({candidate});
        if (found && found->size() >= Saturn::biosSize) {
            found->resize(Saturn::biosSize);
            bios = std::move(found);
            break;
        }
    }
    if (!bios) throw EmulatorError::missingBIOS(SaturnCore::biosMessage);

    auto machine = std::make_unique<Saturn>(*bios, disc, region.pal);
    machine->smpc->setRegion(region.area);
    if (std::getenv("SAT_DEBUG"))
        std::printf("Saturn: %s, region %d%s\n", trimmed(gameTitle).c_str(), region.area, region.pal ? " (PAL)" : "");
    return std::make_unique<SaturnCore>(withoutExtension(name), std::move(machine));
}

// The frame rate is read through the member, as the parameter has been moved from by then;
// machine_ must therefore stay declared before frameRate_.
SaturnCore::SaturnCore(std::string title, std::unique_ptr<Saturn> machine)
    : title_(std::move(title)), machine_(std::move(machine)), frameRate_(machine_->pal() ? 50.0 : 59.826) {}

void SaturnCore::runFrame() {
    machine_->runFrame();
    int64_t pairs = 0;
    machine_->sound->takeSamples([&](float l, float r) {
        audio_.push(toSample(l), toSample(r));
        ++pairs;
    });
    if (pairs == 0) {
        // A silent machine still gives the frame's worth of sound.
        sampleRemainder_ += 44100.0 / frameRate_;
        // At 59.826 frames a second a frame is worth about 737.14 samples: 737 are pushed and 0.14
        // carried, so starting from zero the eighth silent frame gives 738. The carry stays below
        // 1, which apply demands of a saved one.
        const auto n = int64_t(sampleRemainder_);
        sampleRemainder_ -= double(n);
        for (int64_t i = 0; i < n; ++i) audio_.push(0, 0);
    }
}

void SaturnCore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void SaturnCore::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    machine_->smpc->padState[size_t(port)] = uint16_t(state & 0x1FFF);
}

std::optional<std::vector<uint8_t>> SaturnCore::batteryRAM() const { return machine_->backupRAM; }

void SaturnCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    // Absent or short data leaves the backup RAM as it was; bytes past 32 KiB are ignored.
    if (!data || data->size() < Saturn::backupSize) return;
    std::copy_n(data->begin(), Saturn::backupSize, machine_->backupRAM.begin());
}

void SaturnCore::write(StateWriter& w, bool whole) const {
    writeHeader(w);
    machine_->saveState(w, whole);
    if (whole) w.raw(machine_->vdp2->out.data(), outputBytes);
    w.f64(sampleRemainder_);
}

bool SaturnCore::apply(const std::vector<uint8_t>& state, bool whole, const std::span<const size_t>* changed) {
    StateReader r(state);
    if (!readHeader(r)) return false;
    if (!machine_->readState(r, whole)) return false;
    // The machine's memories and the picture are copied last, once all has read well.
    if (whole) machine_->noteMemory(r, {reinterpret_cast<uint8_t*>(machine_->vdp2->out.data()), outputBytes});
    // The upper bound is the largest double below 1, since a whole sample is never carried.
    const double remainder = r.f64Within(0.0, std::nextafter(1.0, 0.0));  // a fraction of a sample
    if (!r.ok()) return false;
    // The copies come straight out of `state`, so it must still be alive here.
    if (changed) machine_->takeChangedMemories(state.data(), *changed);
    else machine_->takeMemories();
    sampleRemainder_ = remainder;
    // Sound queued before the load belongs to the abandoned timeline.
    audio_.clear();
    return true;
}

}  // namespace vantile::saturn
