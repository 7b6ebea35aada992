/*
 * Wraps the console as an emulator core: it finds the firmware, judges the cartridge, and carries
 * input, picture, sound and saved states between the host and the machine. A frame runs the
 * machine, then converts the chip's colour numbers to 32-bit pixels, then collects the audio. Keys
 * pressed on the keyboard and on the pads are kept in separate sets and merged into one key
 * matrix. Saved states carry the cartridge's checksum, and loading goes through a snapshot because
 * apply() changes the machine before it has checked everything.
 */
#include "systems/odyssey2/Odyssey2Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FileNames.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateRollback.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace vantile::odyssey2 {

namespace {

constexpr double ntscDotClock = 7159090.0;
constexpr double palDotClock = 7093790.0;

constexpr std::array<uint32_t, 16> palette = {
    0xFF000000, 0xFF790000, 0xFF006D07, 0xFF77670B, 0xFF1A37BE, 0xFF94309F, 0xFF2AAABE, 0xFFCECECE,
    0xFF676767, 0xFFC75151, 0xFF56C469, 0xFFC6B86A, 0xFF5C80F6, 0xFFDC84E8, 0xFF77E6EB, 0xFFFFFFFF,
};

// Pad bits that press console keys: (bit, row, column).
constexpr std::array<std::array<int, 3>, 10> padKeyBits = {{
    {5, 0, 1}, {6, 0, 2}, {7, 0, 3}, {8, 0, 4},  // keys 1-4
    {9, 5, 4}, {10, 5, 5},                        // yes, no
    {11, 5, 7}, {12, 5, 6},                       // enter, clear
    {13, 1, 4}, {14, 0, 0},                       // space, key 0
}};

// Host key codes on the console's key matrix.
const std::map<uint16_t, std::pair<int, int>>& hostKeys() {
    static const std::map<uint16_t, std::pair<int, int>> table = [] {
        std::map<uint16_t, std::pair<int, int>> t;
        // Indexed by row and column, with up to two host codes a cell and -1 for none: codes 29
        // and 82 both press row 0, column 0.
        const int rows[6][8][2] = {
            {{29, 82}, {18, 83}, {19, 84}, {20, 85}, {21, 86}, {23, 87}, {22, 88}, {26, 89}},
            {{28, 91}, {25, 92}, {-1, -1}, {-1, -1}, {49, -1}, {44, -1}, {37, -1}, {35, -1}},
            {{69, -1}, {13, -1}, {14, -1}, {15, -1}, {17, -1}, {32, -1}, {34, -1}, {31, -1}},
            {{12, -1}, {1, -1}, {2, -1}, {3, -1}, {5, -1}, {4, -1}, {38, -1}, {40, -1}},
            {{0, -1}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {11, -1}, {46, -1}, {47, -1}},
            {{27, 78}, {67, -1}, {75, -1}, {24, 81}, {16, -1}, {45, -1}, {51, -1}, {36, 76}},
        };
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c)
                for (int code : rows[r][c])
                    if (code >= 0) t[static_cast<uint16_t>(code)] = {r, c};
        return t;
    }();
    return table;
}

// The console's joystick byte from a pad mask.
uint8_t joy(uint32_t mask) {
    // The pad mask runs up, down, left, right, fire from bit 0; each direction is translated by
    // itself because the console's bits are named constants with their own order.
    uint8_t v = 0;
    if (mask & 1) v |= stickUp;
    if (mask & 8) v |= stickRight;
    if (mask & 2) v |= stickDown;
    if (mask & 4) v |= stickLeft;
    if (mask & 16) v |= stickFire;
    return v;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // give.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

const char* const Odyssey2Core::missingBIOSText =
    "The Odyssey 2 needs its BIOS, o2rom.bin (or the set odyssey2.zip), and the 8244's character ROM (the set "
    "i8244.zip). Choose the folder they are in in Settings \xE2\x96\xB8 BIOS.";
const char* const Odyssey2Core::missingCharsetText =
    "The Odyssey 2 needs the 8244's character ROM, the set i8244.zip (charset_i8244.bin), beside its BIOS. Choose the "
    "folder it is in in Settings \xE2\x96\xB8 BIOS.";

// Loose files are tried before archives, in the order given. A result is cut to exactly `size`
// bytes, and a shorter candidate is passed over, so callers may rely on the length.
std::optional<std::vector<uint8_t>> Odyssey2Core::find(const CoreContext& context, const std::vector<std::string>& names,
                                                       const std::vector<std::string>& zips, const std::string& member,
                                                       size_t size) {
    // One name at a time: a short file under an earlier name must not hide a good one.
    for (const auto& name : names) {
        auto file = context.bios({name});
        if (file && file->size() >= size) return std::vector<uint8_t>(file->begin(), file->begin() + size);
    }
    const std::string wanted = lower(member);
    for (const auto& zip : zips) {
        auto archive = context.bios({zip});
        if (!archive) continue;
        std::map<std::string, std::vector<uint8_t>> entries;
        try {
            entries = ROMLoader::zipContents(*archive);
        } catch (const std::exception&) {
            continue;  // a damaged archive is passed over
        }
        for (const auto& [entryName, bytes] : entries)
            if (lower(entryName) == wanted && bytes.size() >= size)
                return std::vector<uint8_t>(bytes.begin(), bytes.begin() + size);
    }
    return std::nullopt;
}

bool Odyssey2Core::isPAL(const std::string& name) {
    const std::string n = lower(name);
    // Tested first, so a name with both regions, such as "Game (USA, Europe)", runs as NTSC. A
    // name with no marker does too.
    if (n.find("usa") != std::string::npos) return false;
    for (const char* marker : {"(europe)", "(pal)", "(e)", "videopac"})
        if (n.find(marker) != std::string::npos) return true;
    return false;
}

void Odyssey2Core::checkCartridge(const std::vector<uint8_t>& rom, const std::string& name) {
    const std::string system = displayName(BuiltInSystem::odyssey2);
    // Sizes from 1024 to 65536 bytes are accepted, both ends included.
    if (rom.size() < 1024) throw EmulatorError::unsupportedROM(name + " is too small to be a " + system + " cartridge.");
    if (rom.size() > 65536) throw EmulatorError::unsupportedROM(name + " is too large to be a " + system + " cartridge.");
}

Odyssey2Core::Odyssey2Core(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& bios,
                           const std::vector<uint8_t>& charset) {
    // Checked here as well as in makeOdyssey2Core(), so a core constructed directly gets the same
    // test before the machine is built.
    checkCartridge(rom, name);
    crc_ = Checksums::crc32(rom);
    const bool pal = isPAL(name);
    machine_ = std::make_unique<Odyssey2Machine>(bios, rom, charset, pal);
    frameRate_ = (pal ? palDotClock : ntscDotClock) / machine_->dotsPerFrame;
    // A reference pixel clock over the dot clock: about 1.04 for PAL and 0.857 for NTSC.
    pixelAspectRatio_ = pal ? 7375000.0 / 7093790.0 : 6136364.0 / 7159090.0;
    title_ = withoutExtension(ROMLoader::fileName(name));
}

// The same for every picture: no coverage hooks per pixel in the fuzz build.
// Two neighbouring pixels' colours by their two colour numbers (the low four bits of
// each), so a picture is converted a pair at a time: one lookup and one 8-byte store a
// pair, where each pixel's own lookup and store were most of a state load under the
// sanitizers.
constexpr auto pairColours = [] {
    // The first pixel is the low half of the index and the second the high half. Colours 3 and 5
    // give 0x53, whose entries 0xA6 and 0xA7 hold palette[3] and palette[5].
    std::array<uint32_t, 512> t{};
    for (size_t i = 0; i < 256; ++i) t[2 * i] = palette[i & 15], t[2 * i + 1] = palette[i >> 4];
    return t;
}();

// shown_ remembers the colour numbers behind output_, so blocks of eight pixels that have not
// changed are skipped. This holds while nothing else writes to output_; code that does must clear
// shownValid_.
VANTILE_NO_COVERAGE void Odyssey2Core::convertPicture() {
    const uint8_t* bitmap = machine_->vdc.bitmap.data();
    const uint32_t* pairs = pairColours.data();
    uint32_t* out = output_.data();
    uint8_t* shown = shown_.data();
    const size_t n = output_.size();
    const bool all = !shownValid_;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t now, was;
        std::memcpy(&now, bitmap + i, 8);
        std::memcpy(&was, shown + i, 8);
        if (now == was && !all) continue;
        std::memcpy(shown + i, &now, 8);
        // The pixels are taken from bytes in memory order, not by shifting the 64-bit value, so
        // the result does not depend on the host's byte order.
        uint8_t eight[8];
        std::memcpy(eight, &now, 8);
        for (size_t j = 0; j < 8; j += 2)
            std::memcpy(out + i + j, pairs + 2 * ((eight[j] & 15) | (eight[j + 1] & 15) << 4), 8);
    }
    // Handles the last pixels when the size is not a multiple of eight, and updates shown_ in the
    // same step.
    for (; i < n; ++i) out[i] = palette.data()[(shown[i] = bitmap[i]) & 15];
    shownValid_ = true;
}

void Odyssey2Core::runFrame() {
    machine_->runFrame();
    convertPicture();
    collectAudio();
}

void Odyssey2Core::collectAudio() {
    drainMono(machine_->audio, scratch_, audio_);
}

void Odyssey2Core::reset() {
    machine_->powerOn();
    audio_.clear();
    std::fill(output_.begin(), output_.end(), 0xFF000000u);
    // output_ was just painted black behind the back of shown_. Without this, blocks whose colour
    // numbers did not change would stay black.
    shownValid_ = false;
}

void Odyssey2Core::setInput(int port, uint32_t state) {
    if (port == 2) {
        const uint32_t was = consoleWas_;
        consoleWas_ = state;
        // Acts on the press alone, by comparing with the previous state, so holding the switch
        // does not reset the processor again and again.
        if ((state & 1) && !(was & 1)) machine_->cpu().reset();  // the console's Reset: the processor only
        return;
    }
    if (port < 0 || port > 2) return;
    pads_[static_cast<size_t>(port)] = state;
    // Stays set once player 2 has pressed anything, and travels with saved states, so releasing
    // the pad does not hand the second joystick back to player 1.
    if (port == 1 && state != 0) secondPadUsed_ = true;
    // Rebuilt from both pads each time, so a key held on one pad survives its release on the
    // other. A position is row * 8 + column: "yes" at row 5, column 4 is 44.
    padKeys_.clear();
    for (uint32_t mask : pads_)
        for (const auto& [bit, row, column] : padKeyBits)
            if (mask & (1u << bit)) padKeys_.insert(row * 8 + column);
    updateKeyRows();
    // Until player 2 presses something, both console joysticks follow player 1.
    machine_->joysticks = {joy(pads_[0]), joy(secondPadUsed_ ? pads_[1] : pads_[0])};
}

void Odyssey2Core::updateKeyRows() {
    // Starts empty and merges both sets, so a key stays down while either source holds it.
    // Position 44 sets bit 4 of row 5.
    std::array<uint8_t, 8> rows{};
    for (const auto* keys : {&keyboardKeys_, &padKeys_})
        for (int position : *keys) rows[static_cast<size_t>(position / 8)] |= static_cast<uint8_t>(1 << (position % 8));
    machine_->keyRows = rows;
}

void Odyssey2Core::keyEvent(uint16_t keyCode, const std::optional<std::string>&, HostModifiers, bool isDown) {
    const auto& table = hostKeys();
    auto it = table.find(keyCode);
    // Host keys with no place on the console are ignored.
    if (it == table.end()) return;
    const int position = it->second.first * 8 + it->second.second;
    if (isDown) {
        keyboardKeys_.insert(position);
    } else {
        keyboardKeys_.erase(position);
    }
    updateKeyRows();
}

void Odyssey2Core::releaseAllKeys() {
    // Keys held on a pad stay pressed, since their set is left alone.
    keyboardKeys_.clear();
    updateKeyRows();
}

void Odyssey2Core::writeState(StateWriter& w) const {
    // apply() reads these fields in the same order, so a change to the layout has to be made in
    // both.
    w.header("Odyssey2", 1);
    w.u32(crc_);
    machine_->save(w);
    w.u32(consoleWas_);
    w.boolean(secondPadUsed_);
}

std::optional<std::vector<uint8_t>> Odyssey2Core::saveState() {
    StateWriter w(200000);
    writeState(w);
    return std::move(w.data);
}

bool Odyssey2Core::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    writeState(w);
    into = std::move(w.data);
    return true;
}

bool Odyssey2Core::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("Odyssey2", 1) || r.u32() != crc_) return false;
    // From here on the machine may already have changed when a later check fails, which is why
    // loadState() passes a backup buffer along with this function.
    machine_->load(r);
    if (!r.ok()) return false;
    const uint32_t console = r.u32();
    const bool second = r.boolean();
    // Bytes left over mean the block is not the expected layout, so it is refused. The core's own
    // fields are assigned after this test.
    if (!r.ok() || r.remaining() != 0) return false;
    consoleWas_ = console;
    secondPadUsed_ = second;
    // Sound gathered before the load does not belong to the restored moment. The picture is
    // converted at once, so it is right before another frame has run.
    audio_.clear();
    convertPicture();
    return true;
}

bool Odyssey2Core::loadState(const std::vector<uint8_t>& state) {
    // A state of another game is refused before the running one is touched.
    if (!stateMatches(state, "Odyssey2", 1, crc_)) return false;
    // The snapshot goes into a buffer kept from load to load: a fresh one of this size is
    // a new mapping under the sanitizers.
    return readStateOrRestoreInto(
        state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
        [this](const std::vector<uint8_t>& s) { return apply(s); });
}

std::unique_ptr<EmulatorCore> makeOdyssey2Core(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context) {
    Odyssey2Core::checkCartridge(rom, name);  // the cartridge is judged before the firmware is asked for
    // The names are in order of preference, and the last arguments are the member to look for
    // inside the archives and the size required. The character ROM below must supply 512 bytes,
    // which fills the chip's table exactly.
    auto bios = Odyssey2Core::find(context, {"o2rom.bin", "o2bios.rom", "odyssey2.bin"}, {"odyssey2.zip", "videopac.zip"},
                                   "o2bios.rom", 1024);
    if (!bios) throw EmulatorError::missingBIOS(Odyssey2Core::missingBIOSText);
    auto charset = Odyssey2Core::find(context, {"charset_i8244.bin"}, {"i8244.zip"}, "charset_i8244.bin", 512);
    if (!charset) throw EmulatorError::missingBIOS(Odyssey2Core::missingCharsetText);
    return std::make_unique<Odyssey2Core>(rom, name, *bios, *charset);
}

}  // namespace vantile::odyssey2
