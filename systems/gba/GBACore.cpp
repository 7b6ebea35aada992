/*
 * Drives the emulated machine a frame at a time and turns its results into a picture, 16-bit
 * stereo sound, battery data and save states. After the machine has run a frame, its screen is
 * copied and its two sound queues are drained into the core's own buffers. The ROM's checksum is
 * taken whenever a ROM is put in, written into each state and compared on loading. Battery data
 * can end in a clock trailer that is added and removed here. Environment variables, read once per
 * process, switch on frame reports and memory dumps.
 */
#include "systems/gba/GBACore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FillCopies.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vantile::gba {

namespace {
// A dot before the last slash belongs to a directory, so "v1.2/game" stays whole, while "a.b.gba"
// loses only its last part and becomes "a.b".
std::string stripExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}
// The timeline counts 16777216 cycles to the second; a part second is dropped.
constexpr int64_t seconds(int64_t cycles) { return cycles / 16777216; }

// Being set is enough, even to an empty value. The static keeps the first answer, so later changes
// to the environment have no effect.
bool traceSwitch() {
    static const bool on = std::getenv("GBA_TRACE") != nullptr;
    return on;
}

struct DumpSettings {
    std::string dir;
    std::set<int64_t> frames;
};

const DumpSettings& dumpSettings() {
    static const DumpSettings d = [] {
        DumpSettings s;
        if (const char* dir = std::getenv("GBA_DUMP_DIR")) s.dir = dir;
        if (const char* list = std::getenv("GBA_DUMP_FRAMES")) {
            std::stringstream in(list);
            std::string item;
            while (std::getline(in, item, ',')) {
                char* end = nullptr;
                long long n = std::strtoll(item.c_str(), &end, 10);
                // An item counts only if digits were found and nothing follows them: "10,20x,30"
                // gives frames 10 and 30.
                if (end != item.c_str() && *end == 0) s.frames.insert(n);
            }
        }
        return s;
    }();
    return d;
}

// Goes to stderr through the raw readers, which add no cycles, so tracing does not move the
// timeline.
void writeFrameReport(GBAMachine& m) {
    auto& c = m.cpu;
    std::fprintf(stderr, "pc %X %s cpsr %X", m.executingAddress(), c.fT ? "T" : "A", c.cpsr());
    for (int i = 0; i <= 12; ++i) std::fprintf(stderr, " r%d=%X", i, c.r[i]);
    std::fprintf(stderr, " sp=%X lr=%X | IE %X IF %X IME %d handler %X biosflags %X halted %s bios jobs %zu\n",
                 c.r[13], c.r[14], m.interruptEnable, m.interruptFlags, m.interruptMaster,
                 m.bus.readMemory32(0x03007FFC, false), m.bus.readMemory16(0x03007FF8, false), c.halted ? "true" : "false",
                 m.biosJobs.size());
    std::fprintf(stderr, " | SIOCNT %X RCNT %X SIOMULTI %X %X\n", m.readIO16Raw(0x128), m.readIO16Raw(0x134),
                 m.readIO16Raw(0x120), m.readIO16Raw(0x122));
    std::fprintf(stderr, "dma:");
    for (const auto& d : m.dma)
        std::fprintf(stderr, " [%X %s src %X dst %X len %u]", d.control, d.enabled ? "on" : "off", d.source, d.target,
                     d.length);
    std::fprintf(stderr, " timers:");
    for (const auto& t : m.timers) std::fprintf(stderr, " [%X cnt %X rld %X]", t.control, t.counter, t.reload);
    std::fprintf(stderr, "\n%s\n", m.ppu.describe().c_str());
}

void writeDump(GBAMachine& m, const std::string& dir) {
    // The error code overload keeps a directory that can't be made from throwing; the writes below
    // then fail silently and emulation goes on.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    char name[32];
    std::snprintf(name, sizeof name, "/frame%05lld.", static_cast<long long>(m.frameCount));
    std::vector<uint8_t> palette(1024), oam(1024);
    for (int i = 0; i < 512; ++i) {
        // Halfwords are split low byte first whatever the host's byte order: 0x7C1F is stored as
        // 1F 7C.
        palette[2 * i] = static_cast<uint8_t>(m.ppu.palette[i]);
        palette[2 * i + 1] = static_cast<uint8_t>(m.ppu.palette[i] >> 8);
        oam[2 * i] = static_cast<uint8_t>(m.ppu.oam[i]);
        oam[2 * i + 1] = static_cast<uint8_t>(m.ppu.oam[i] >> 8);
    }
    std::vector<uint8_t> io(1024);
    for (uint32_t o = 0; o < 1024; o += 2) {
        uint32_t v = m.readIO16Raw(o);
        io[o] = static_cast<uint8_t>(v);
        io[o + 1] = static_cast<uint8_t>(v >> 8);
    }
    const std::pair<const char*, const std::vector<uint8_t>*> files[] = {
        {"vram", &m.ppu.vram}, {"palette", &palette}, {"oam", &oam}, {"iwram", &m.bus.iwram}, {"ewram", &m.bus.ewram}, {"io", &io}};
    for (auto [kind, bytes] : files) {
        // Frame 60's video memory, for example, goes to "/frame00060.vram.bin" under the dump
        // directory.
        std::ofstream out(dir + name + kind + ".bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
}

// Both limits are themselves accepted: 192 bytes and 33554432 bytes pass.
void checkSize(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < 192) throw EmulatorError::unsupportedROM(name + " is too small to be a Game Boy Advance game.");
    if (rom.size() > 33554432)
        throw EmulatorError::unsupportedROM(name + " is too large for a Game Boy Advance cartridge.");
}
}  // namespace

GBACore::GBACore(const std::vector<uint8_t>& rom, const std::string& name) {
    checkSize(rom, name);
    crc_ = Checksums::crc32(rom);
    machine_ = std::make_unique<GBAMachine>(rom);
    title_ = stripExtension(name);
    fillByCopies(output_.data(), output_.size(), 0xFF000000u);  // not a loop: see GBAPPU::power
}

void GBACore::rebuild(const std::vector<uint8_t>& rom, const std::string& name) {
    // Checked before anything changes, so a refused ROM leaves the running game as it was.
    checkSize(rom, name);
    crc_ = Checksums::crc32(rom);
    // The new machine is built from the old one's storage while the old object still exists; the
    // assignment then destroys it.
    machine_ = std::make_unique<GBAMachine>(rom, std::move(*machine_));
    title_ = stripExtension(name);
    fillByCopies(output_.data(), output_.size(), 0xFF000000u);
    audio_.clear();  // the scratch blocks and the load's backup are written before they are read
}

void GBACore::runFrame() {
    GBAMachine& m = *machine_;
    m.runFrame();
    if (traceSwitch()) writeFrameReport(m);
    std::memcpy(output_.data(), m.ppu.screen.data(), output_.size() * sizeof(uint32_t));
    for (;;) {
        int64_t n = m.apu.left.read(leftScratch_.data(), 4096);
        if (n <= 0) break;
        // The left queue's count sets how much is read from the right, so the pair stays in step
        // only while both queues hold equally many samples.
        m.apu.right.read(rightScratch_.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            auto conv = [](float f) -> int16_t {
                float s = f * 32767.0f;
                // Limits are tested before the cast, since converting an out-of-range float to an
                // integer is undefined. 0.5 gives 16383, the fraction being cut off.
                if (s >= 32767.0f) return 32767;
                if (s <= -32768.0f) return -32768;
                return static_cast<int16_t>(s);
            };
            audio_.push(conv(leftScratch_[i]), conv(rightScratch_[i]));
        }
    }
    const DumpSettings& dump = dumpSettings();
    if (!dump.dir.empty() && dump.frames.count(m.frameCount)) writeDump(m, dump.dir);
}

// The picture buffer is not touched, so the last frame stays in it until the next one is run.
void GBACore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void GBACore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    // Indexed by input bit, giving the machine's key bit: state 0x11 has bits 0 and 4 set, which
    // become bits 6 and 0, mask 0x41. Higher input bits are ignored.
    static constexpr int keyBit[10] = {6, 7, 5, 4, 0, 1, 2, 3, 9, 8};
    uint16_t mask = 0;
    for (int i = 0; i < 10; ++i)
        if (state & (1u << i)) mask = static_cast<uint16_t>(mask | (1u << keyBit[i]));
    machine_->setKeys(mask);
}

std::optional<std::vector<uint8_t>> GBACore::batteryRAM() const {
    auto d = machine_->cartSave.battery();
    if (!machine_->rtc.used) return d;
    // With the clock in use the trailer is written even if there is no battery data, so the result
    // can be just 12 bytes.
    std::vector<uint8_t> out = d.value_or(std::vector<uint8_t>{});
    out.insert(out.end(), {'G', 'B', 'A', 'R'});
    // Emulated time is added to the base: a base of 100 and 50331648 cycles store 103.
    int64_t s = GBARTC::clampSeconds(machine_->rtc.baseSeconds) + seconds(machine_->bus.cycles);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * i)));
    return out;
}

void GBACore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    std::vector<uint8_t>& d = *data;
    size_t n = d.size();
    // The length test must come first, or the index would wrap below zero.
    if (n >= 12 && std::memcmp(&d[n - 12], "GBAR", 4) == 0) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(d[n - 8 + i]) << (8 * i);
        // An absurd stored time would overflow the calendar arithmetic.
        machine_->rtc.baseSeconds = GBARTC::clampSeconds(static_cast<int64_t>(v));
        d.resize(n - 12);
    }
    // Data that was only a trailer is empty by now and leaves the cartridge's save alone.
    if (!d.empty()) machine_->cartSave.setBattery(d);
}

std::optional<std::vector<uint8_t>> GBACore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(1000000);
    saveStateInto(out);
    return out;
}

// The vector is moved into the writer and back out. The order written here must match the order
// `loadState` reads, and a change of layout affects both.
bool GBACore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("GBA", 8);
    w.u32(crc_);
    machine_->save(w);
    w.raw(output_.data(), output_.size() * sizeof(uint32_t));
    into = std::move(w.data);
    return true;
}

bool GBACore::loadState(const std::vector<uint8_t>& state) {
    {
        // Header and checksum are tried on a separate reader, so a state of another game is
        // refused before the machine is touched.
        StateReader r(state);
        if (!r.header("GBA", 8) || r.u32() != crc_ || !r.ok()) return false;
    }
    saveStateInto(loadBackup_);
    const std::vector<uint8_t>& backup = loadBackup_;
    auto apply = [&](const std::vector<uint8_t>& bytes) {
        StateReader r(bytes);
        r.header("GBA", 8);
        r.u32();
        machine_->load(r);
        r.raw(output_.data(), static_cast<int64_t>(output_.size() * sizeof(uint32_t)));
        // Bytes left over count as failure too, as they mean the layout differs.
        return r.ok() && r.remaining() == 0;
    };
    if (apply(state)) {
        audio_.clear();
        return true;
    }
    // A failed load may have overwritten part of the machine, so the state saved just before is
    // put back.
    apply(backup);
    return false;
}

// Joins three memories into one flat range: address 0x8010 is byte 0x10 of `ewram`, and 0x48000 is
// the first save byte. Save addresses past the actual save's size give no value.
std::optional<uint8_t> GBACore::achievementByte(uint32_t address) {
    GBAMachine& m = *machine_;
    if (address < 0x8000) return m.bus.iwram[address];
    if (address < 0x48000) return m.bus.ewram[address - 0x8000];
    if (address < 0x58000) {
        uint32_t o = address - 0x48000;
        if (o < m.cartSave.data.size()) return m.cartSave.data[o];
        return std::nullopt;
    }
    return std::nullopt;
}

// A ROM of unacceptable size throws from here; null is not returned.
std::unique_ptr<EmulatorCore> makeGBACore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext&) {
    return std::make_unique<GBACore>(rom, name);
}

}  // namespace vantile::gba
