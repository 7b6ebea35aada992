#include "systems/gba/GBACore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::gba {

namespace {
std::string stripExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}
constexpr int64_t seconds(int64_t cycles) { return cycles / 16777216; }
}  // namespace

GBACore::GBACore(const std::vector<uint8_t>& rom, const std::string& name) {
    if (rom.size() < 192) throw EmulatorError::unsupportedROM(name + " is too small to be a Game Boy Advance game.");
    if (rom.size() > 33554432)
        throw EmulatorError::unsupportedROM(name + " is too large for a Game Boy Advance cartridge.");
    crc_ = Checksums::crc32(rom);
    machine_ = std::make_unique<GBAMachine>(rom);
    title_ = stripExtension(name);
}

void GBACore::runFrame() {
    GBAMachine& m = *machine_;
    m.runFrame();
    std::memcpy(output.data(), m.ppu.screen.data(), output.size() * sizeof(uint32_t));
    for (;;) {
        int64_t n = m.apu.left.read(leftScratch.data(), 4096);
        if (n <= 0) break;
        m.apu.right.read(rightScratch.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            auto conv = [](float f) -> int16_t {
                float s = f * 32767.0f;
                if (s >= 32767.0f) return 32767;
                if (s <= -32768.0f) return -32768;
                return static_cast<int16_t>(s);
            };
            audio.push(conv(leftScratch[i]), conv(rightScratch[i]));
        }
    }
}

void GBACore::reset() {
    machine_->powerOn();
    audio.clear();
}

void GBACore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    static constexpr int keyBit[10] = {6, 7, 5, 4, 0, 1, 2, 3, 9, 8};
    uint16_t mask = 0;
    for (int i = 0; i < 10; ++i)
        if (state & (1u << i)) mask = static_cast<uint16_t>(mask | (1u << keyBit[i]));
    machine_->setKeys(mask);
}

std::optional<std::vector<uint8_t>> GBACore::batteryRAM() const {
    auto d = machine_->cartSave.battery();
    if (!machine_->rtc.used) return d;
    std::vector<uint8_t> out = d.value_or(std::vector<uint8_t>{});
    out.insert(out.end(), {'G', 'B', 'A', 'R'});
    int64_t s = GBARTC::clampSeconds(machine_->rtc.baseSeconds) + seconds(machine_->cycles);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * i)));
    return out;
}

void GBACore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    std::vector<uint8_t>& d = *data;
    size_t n = d.size();
    if (n >= 12 && std::memcmp(&d[n - 12], "GBAR", 4) == 0) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(d[n - 8 + i]) << (8 * i);
        // An absurd stored time would overflow the calendar arithmetic.
        machine_->rtc.baseSeconds = GBARTC::clampSeconds(static_cast<int64_t>(v));
        d.resize(n - 12);
    }
    if (!d.empty()) machine_->cartSave.setBattery(d);
}

std::optional<std::vector<uint8_t>> GBACore::saveState() {
    StateWriter w(1000000);
    w.header("GBA", 1);
    w.u32(crc_);
    machine_->save(w);
    w.raw(output.data(), output.size() * sizeof(uint32_t));
    return std::move(w.data);
}

bool GBACore::loadState(const std::vector<uint8_t>& state) {
    {
        StateReader r(state);
        if (!r.header("GBA", 1) || r.u32() != crc_ || !r.ok()) return false;
    }
    std::vector<uint8_t> backup = *saveState();
    auto apply = [&](const std::vector<uint8_t>& bytes) {
        StateReader r(bytes);
        r.header("GBA", 1);
        r.u32();
        machine_->load(r);
        r.raw(output.data(), static_cast<int64_t>(output.size() * sizeof(uint32_t)));
        return r.ok() && r.remaining() == 0;
    };
    if (apply(state)) {
        audio.clear();
        return true;
    }
    apply(backup);
    return false;
}

std::optional<uint8_t> GBACore::achievementByte(uint32_t address) {
    GBAMachine& m = *machine_;
    if (address < 0x8000) return m.iwram[address];
    if (address < 0x48000) return m.ewram[address - 0x8000];
    if (address < 0x58000) {
        uint32_t o = address - 0x48000;
        if (o < m.cartSave.data.size()) return m.cartSave.data[o];
        return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<EmulatorCore> makeGBACore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext&) {
    return std::make_unique<GBACore>(rom, name);
}

}  // namespace vantile::gba
