#include "systems/wonderswan/WSCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>

namespace vantile::ws {

namespace {

constexpr const char* stateTag = "WonderSwan";

std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) return name;
    return name.substr(0, dot);
}

// Pad bit -> key word bit, held sideways and upright.
struct KeyMap {
    uint16_t horizontal, vertical;
};
constexpr KeyMap keyMap[11] = {
    {0x0010, 0x0002},  // Up
    {0x0040, 0x0008},  // Down
    {0x0080, 0x0001},  // Left
    {0x0020, 0x0004},  // Right
    {0x0001, 0x0020},  // Y1
    {0x0002, 0x0040},  // Y2
    {0x0004, 0x0080},  // Y3
    {0x0008, 0x0010},  // Y4
    {0x0400, 0x0400},  // A
    {0x0800, 0x0800},  // B
    {0x0200, 0x0200},  // Start
};

}  // namespace

WSCore::WSCore(const std::vector<uint8_t>& file, const std::string& name, bool color) {
    const size_t n = file.size();
    if (n < 65536 && (n < 16 || file[n - 16] != 0xEA))
        throw EmulatorError::unsupportedROM(name + " is not a WonderSwan cartridge.");
    crc_ = Checksums::crc32(file);
    title_ = withoutExtension(name);
    system_ = color ? BuiltInSystem::wonderswancolor : BuiltInSystem::wonderswan;
    machine_ = std::make_unique<WSMachine>(file, color || (file[n - 9] & 1));
    vertical_ = machine_->isVertical();
    SpareBuffers<uint32_t>::copy(output_, WSDisplay::white());
}

// The picture and the load backup are kept for the next core built (emukit/SpareBuffers.hpp):
// fresh ones are new mappings under the sanitizers, each page faulting in as it is written.
WSCore::~WSCore() {
    SpareBuffers<uint32_t>::shared().give(std::move(output_));
    SpareBuffers<uint8_t>::shared().give(std::move(loadBackup_));
}

void WSCore::copyPicture() {
    const auto& picture = machine_->display.picture;
    if (!vertical_) {
        std::copy(picture.begin(), picture.end(), output_.begin());
        return;
    }
    // Output row r, column c is picture row c, column 223 - r.
    for (int r = 0; r < 224; ++r)
        for (int c = 0; c < 144; ++c) output_[static_cast<size_t>(r * 144 + c)] = picture[static_cast<size_t>(c * 224 + 223 - r)];
}

void WSCore::runFrame() {
    machine_->runFrame();
    copyPicture();
    auto& samples = machine_->sound.samples;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        audio_.push(AudioAccumulator::pcm(samples[i]), AudioAccumulator::pcm(samples[i + 1]));
    samples.clear();
}

void WSCore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void WSCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    uint16_t keys = 0;
    for (int bit = 0; bit < 11; ++bit)
        if (state & (1u << bit)) keys |= vertical_ ? keyMap[bit].vertical : keyMap[bit].horizontal;
    machine_->setKeys(keys);
}

int WSCore::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

std::optional<std::vector<uint8_t>> WSCore::batteryRAM() const {
    const WSMachine& m = *machine_;
    std::optional<std::vector<uint8_t>> out;
    if (!m.sram.empty()) {
        // Room for the clock's block too: growing a copy of half a megabyte for it was a
        // second allocation and copy.
        out.emplace();
        out->reserve(m.sram.size() + (m.hasClock ? 16 : 0));
        out->assign(m.sram.begin(), m.sram.end());
    } else if (m.cartridgeEEPROM) {
        out = m.cartridgeEEPROM->bytes();
    }
    if (m.hasClock) {
        if (!out) out.emplace();
        const auto block = m.clock.saved();
        out->insert(out->end(), block.begin(), block.end());
    }
    return out;
}

void WSCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    WSMachine& m = *machine_;
    size_t n = data->size();
    if (m.hasClock && n >= 16 && (*data)[n - 16] == 'R' && (*data)[n - 15] == 'T' && (*data)[n - 14] == 'C') {
        m.clock.restore(std::vector<uint8_t>(data->end() - 16, data->end()));
        n -= 16;
    }
    if (!m.sram.empty()) {
        std::copy_n(data->begin(), std::min(n, m.sram.size()), m.sram.begin());
    } else if (m.cartridgeEEPROM) {
        m.cartridgeEEPROM->setBytes(std::vector<uint8_t>(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(n)));
    }
}

std::optional<uint8_t> WSCore::achievementByte(uint32_t address) {
    const WSMachine& m = *machine_;
    if (address < 0x10000) return m.ram[address];
    if (address - 0x10000 < m.sram.size()) return m.sram[address - 0x10000];
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> WSCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(200000);
    saveStateInto(out);
    return out;
}

bool WSCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    // Room for the whole state at once: grown as written, a first save (a load's backup
    // on a new core) moved itself into one fresh mapping after another.
    w.data.reserve(stateRoom());
    w.header(stateTag, 1);
    w.u32(crc_);
    machine_->save(w);
    into = std::move(w.data);
    return true;
}

bool WSCore::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header(stateTag, 1) || r.u32() != crc_) return false;
    machine_->load(r);
    copyPicture();
    // Bytes left over mean a state this core did not write: refused like a short one.
    return r.ok() && r.remaining() == 0;
}

bool WSCore::loadState(const std::vector<uint8_t>& state) {
    if (!stateMatches(state, stateTag, 1, crc_)) return false;
    if (loadBackup_.capacity() == 0) loadBackup_ = SpareBuffers<uint8_t>::shared().take(stateRoom());
    saveStateInto(loadBackup_);
    if (apply(state)) {
        audio_.clear();
        return true;
    }
    apply(loadBackup_);
    return false;
}

std::unique_ptr<EmulatorCore> makeWSCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                 const CoreContext& context) {
    return std::make_unique<WSCore>(rom, name, context.system == BuiltInSystem::wonderswancolor);
}

}  // namespace vantile::ws
