/*
 * Drives one IntellivisionMachine for the front end: running a frame steps the machine, copies its
 * picture into output_ and drains its sound into audio_. Pad masks and stick positions are kept
 * per port and merged into one controller byte whenever either changes. A saved state puts a
 * header and the game's CRC-32 ahead of the machine's own data, and loading checks them in the
 * same order. The factory at the end gathers the firmware and builds the core.
 */
#include "systems/intellivision/IntellivisionCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateRollback.hpp"

#include <array>
#include <cmath>

namespace vantile::intv {

namespace {

// The disc's sixteen positions, north first, clockwise; the pad reaches every other one.
constexpr std::array<uint8_t, 16> discCodes = {0xFB, 0xEB, 0xE9, 0xF9, 0xFD, 0xED, 0xEC, 0xFC,
                                               0xFE, 0xEE, 0xE6, 0xF6, 0xF7, 0xE7, 0xE3, 0xF3};
// Bits 4-18 of the pad mask: top, lower left, lower right, keys 1-9, 0, clear, enter.
constexpr std::array<uint8_t, 15> buttonCodes = {0x5F, 0x9F, 0x3F, 0x7E, 0xBE, 0xDE, 0x7D, 0xBD,
                                                 0xDD, 0x7B, 0xBB, 0xDB, 0xB7, 0x77, 0xD7};

}  // namespace

const char* const IntellivisionCore::missingBIOSText =
    "The Intellivision needs its BIOS, exec.bin and grom.bin. Choose the folder they are in in Settings \xE2\x96\xB8 BIOS.";

// The mask wraps whatever position comes in, negative ones too: 16 gives entry 0 and -1 gives
// entry 15.
uint8_t IntellivisionCore::discCode(int position) { return discCodes[static_cast<size_t>(position & 15)]; }

uint8_t IntellivisionCore::controllerCode(uint32_t mask) {
    // Codes are active low, so ANDing them into 0xFF lets controls held together combine: north
    // 0xFB with the top button 0x5F gives 0x5B.
    uint8_t code = 0xFF;
    const bool up = mask & 1, down = mask & 2, left = mask & 4, right = mask & 8;
    // Up and down held together cancel to 0, and the tests below treat left with right the same
    // way.
    const int v = (up ? 1 : 0) - (down ? 1 : 0);
    int direction = -1;
    if (right && !left) {
        // Directions count eighths of a turn clockwise from north: right with up is 2 - 1 = 1,
        // left with up is 6 + 1 = 7.
        direction = 2 - v;
    } else if (left && !right) {
        direction = 6 + v;
    } else if (v != 0) {
        direction = v == 1 ? 0 : 4;
    }
    // Eighths double into the table's sixteenths, so northeast, 1, takes entry 2, 0xE9.
    if (direction >= 0) code &= discCodes[static_cast<size_t>(2 * direction)];
    for (size_t i = 0; i < buttonCodes.size(); ++i)
        if (mask & (1u << (4 + i))) code &= buttonCodes[i];
    return code;
}

const std::vector<uint32_t>& IntellivisionCore::blankPicture() {
    static const std::vector<uint32_t> black(STIC::width * STIC::height, 0xFF000000u);
    return black;
}

IntellivisionCore::IntellivisionCore(const std::vector<uint8_t>& rom, const std::string& name,
                                     const std::vector<uint8_t>& exec, const std::vector<uint8_t>& grom) {
    IntellivisionCartridge cartridge(rom, name);
    // Taken over the whole file as given; saved states carry it so that one game's state is
    // refused by another.
    crc_ = Checksums::crc32(rom);
    title_ = withoutExtension(name);
    machine_ = std::make_unique<IntellivisionMachine>(exec, grom, std::move(cartridge));
    // A fresh picture is a new mapping whose every page faults in under the sanitizers,
    // and a vector's copy goes byte by byte there.
    SpareBuffers<uint32_t>::copy(output_, blankPicture());
}

IntellivisionCore::~IntellivisionCore() { SpareBuffers<uint32_t>::shared().give(std::move(output_)); }

void IntellivisionCore::runFrame() {
    machine_->runFrame();
    machine_->copyPicture(output_.data());
    collectAudio();
}

void IntellivisionCore::collectAudio() {
    drainMono(machine_->audio, scratch_, audio_);
}

// The controllers stay as held, and output_ keeps the last picture until the next frame.
void IntellivisionCore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void IntellivisionCore::setInput(int port, uint32_t state) {
    if (port < 0 || port > 1) return;
    // The raw mask is kept, so the pad's directions return when the stick goes back to rest.
    pads_[static_cast<size_t>(port)] = state;
    updateController(port);
}

void IntellivisionCore::setStick(int port, double x, double y) {
    if (port < 0 || port > 1) return;
    int position = -1;
    // Comparing squares puts the threshold at a radius of 0.5. A NaN or infinite axis counts as
    // rest, which keeps it out of the rounding below.
    if (std::isfinite(x) && std::isfinite(y) && x * x + y * y >= 0.25) {
        const double turns = std::atan2(x, -y) / (2 * M_PI);  // clockwise from north
        // East (1, 0) is a quarter turn, position 4; west comes out as -4, which the mask turns
        // into 12.
        position = static_cast<int>(std::lround(turns * 16)) & 15;
    }
    stick_[static_cast<size_t>(port)] = position;
    updateController(port);
}

void IntellivisionCore::updateController(int port) {
    const auto p = static_cast<size_t>(port);
    uint32_t mask = pads_[p];
    if (stick_[p] >= 0) mask &= ~0xFu;  // the stick's disc position replaces the pad's
    uint8_t code = controllerCode(mask);
    if (stick_[p] >= 0) code &= discCode(stick_[p]);
    // Both bytes are handed over together, so the other port's is read back and passed on
    // unchanged.
    auto bytes = machine_->controllers();
    bytes[p] = code;
    machine_->setControllers(bytes);
}

std::optional<uint8_t> IntellivisionCore::achievementByte(uint32_t address) {
    // Each word takes four bytes, starting at address 128. An address below 128 wraps to a huge
    // value and fails the same range test. Address 1153 gives w = 1025: word 0x100, byte 1, its
    // high half.
    const uint32_t w = address - 128;
    if (w >= 0x40000) return std::nullopt;
    const auto wordAddress = static_cast<uint16_t>(w / 4);
    const uint32_t k = w % 4;
    // Words have 16 bits, so the upper two bytes of each group of four are 0.
    if (k >= 2) return uint8_t(0);
    if (auto word = machine_->peek(wordAddress)) return static_cast<uint8_t>(k == 0 ? *word : *word >> 8);
    const bool quiet = (wordAddress >= 0x40 && wordAddress <= 0x7F) || (wordAddress >= 0x3A00 && wordAddress <= 0x3FFF);
    return quiet ? uint8_t(0) : uint8_t(0xFF);
}

std::optional<std::vector<uint8_t>> IntellivisionCore::saveState() {
    // A state is some 50 KB: room for it without the mapping of a larger reserve.
    std::vector<uint8_t> state;
    state.reserve(65536);
    saveStateInto(state);
    return state;
}

bool IntellivisionCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("Intellivision", 1);
    w.u32(crc_);
    machine_->save(w);
    into = std::move(w.data);
    return true;
}

// The machine is already being overwritten when a late check fails, so false can leave it half
// loaded; loadState therefore goes through a backup.
bool IntellivisionCore::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("Intellivision", 1) || r.u32() != crc_) return false;
    machine_->load(r);
    // Bytes left over mean a state of another layout: refused as a whole.
    if (!r.ok() || r.remaining() != 0) return false;
    // Shows the loaded picture without waiting for a frame; sound queued before the load is
    // dropped.
    machine_->copyPicture(output_.data());
    audio_.clear();
    return true;
}

bool IntellivisionCore::loadState(const std::vector<uint8_t>& state) {
    // A state of another game is refused before the running one is touched.
    if (!stateMatches(state, "Intellivision", 1, crc_)) return false;
    return readStateOrRestoreInto(
        state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
        [this](const std::vector<uint8_t>& s) { return apply(s); });
}

std::unique_ptr<EmulatorCore> makeIntellivisionCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                    const CoreContext& context) {
    IntellivisionCartridge::check(rom, name);  // the game is judged before the firmware is asked for
    auto exec = context.bios({"exec.bin"});
    if (!exec) throw EmulatorError::missingBIOS(IntellivisionCore::missingBIOSText);
    auto grom = context.bios({"grom.bin"});
    if (!grom) throw EmulatorError::missingBIOS(IntellivisionCore::missingBIOSText);
    return std::make_unique<IntellivisionCore>(rom, name, *exec, *grom);
}

}  // namespace vantile::intv
