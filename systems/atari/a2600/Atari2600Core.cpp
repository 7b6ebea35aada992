/*
 * Builds a console around one cartridge image and carries input, picture, sound and saved states
 * between it and the front end. The constructor settles what stays fixed for the core's life:
 * board, television standard, visible area, palette and controller type, with environment
 * variables able to override several of them. After that, setInput() stores the input words,
 * updateInputs() turns them into port levels, and runFrame() runs the machine and copies the
 * visible area out. The port levels are derived from the stored words, so reset() and apply() work
 * them out again.
 */
#include "systems/atari/a2600/Atari2600Core.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "systems/atari/a2600/CartDetect.hpp"
#include "systems/atari/a2600/TIAPalette.hpp"

namespace vantile::atari2600 {

const VideoStandard2600 VideoStandard2600::ntsc{"NTSC", false, 3579545.4545454546, 262, 21, 224, 23, 228};
const VideoStandard2600 VideoStandard2600::pal{"PAL", true, 3546894.0, 312, 31, 256, 32, 274};

namespace {

// The variable's presence is what counts: even "0" turns the output on.
bool debugOn() { return std::getenv("ATARI2600_DEBUG") != nullptr; }

// A dot before the last slash belongs to a directory, so "a.b/game" stays whole, while
// "roms/game.bin" becomes "roms/game". Directories are kept.
std::string stripExtension(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// Reads hexadecimal colours, 128 for NTSC followed by 128 for PAL. An unset variable, an
// unreadable file or fewer than 256 numbers gives nullopt, and the constructor then makes its own
// palette.
std::optional<std::vector<uint32_t>> paletteFile(bool pal) {
    const char* path = std::getenv("ATARI2600_PALETTE_FILE");
    if (!path) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<uint32_t> numbers;
    std::string piece;
    // Turns the collected piece into a number or drops it without an error. "+1A" gives 0x1A,
    // while "0x1A" is dropped because x is no hex digit. The piece is emptied on each path, so a
    // bad one can't run into the next.
    auto flush = [&] {
        if (piece.empty()) return;
        std::string p = piece[0] == '+' ? piece.substr(1) : piece;
        piece.clear();
        if (p.empty()) return;
        for (char c : p)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return;
        // Leading zeros are allowed; a value past 32 bits is no number.
        const size_t first = std::min(p.find_first_not_of('0'), p.size());
        // "00000000FF" has two significant digits and passes. For a piece of zeros alone, first
        // equals the length and strtoull returns 0 from the empty rest.
        if (p.size() - first > 8) return;
        numbers.push_back(static_cast<uint32_t>(std::strtoull(p.c_str() + first, nullptr, 16)));
    };
    for (char c : text) {
        if (c == '\n' || c == ' ' || c == ',') flush();
        else piece += c;
    }
    // The last number may have no separator after it.
    flush();
    if (numbers.size() < 256) return std::nullopt;
    std::vector<uint32_t> out(128);
    for (int i = 0; i < 128; ++i) out[i] = numbers[(pal ? 128 : 0) + i] | 0xFF000000u;
    return out;
}

}  // namespace

// The PAL words are tried first, so "Game (USA, Europe)" is PAL through ", europe". A name with no
// known word gives nullopt, which differs from a hint for NTSC.
std::optional<bool> Atari2600Core::regionHint(const std::string& name) {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* t : {"(europe", "(pal", "(germany", "(france", "(uk", "(italy", "(spain", "(sweden",
                          "(australia", "(netherlands", ", europe", "pal)"})
        if (s.find(t) != std::string::npos) return true;
    for (const char* t : {"(usa", "(japan", "(ntsc", "(canada", "(brazil", "(korea", ", usa", "ntsc)"})
        if (s.find(t) != std::string::npos) return false;
    return std::nullopt;
}

// Lets up to 60 frames vote by their line count. 262 lines votes NTSC and 312 votes PAL; 290
// follows the name's hint, or votes PAL without one. The probe is left 72 frames on, so it can't
// serve as the machine to play.
const VideoStandard2600& Atari2600Core::detectStandard(std::optional<bool> hint, Atari2600Machine& probe) {
    int palVotes = 0, ntscVotes = 0;
    std::string lines, active;
    for (int f = 0; f < 72; ++f) {
        probe.runFrame();
        // The first 12 frames are run but not counted, since a game's line count may still be
        // changing at power-on.
        if (f < 12) continue;
        int64_t L = probe.tia.lastFrameLines;
        if (debugOn()) {
            if (!lines.empty()) lines.push_back(' ');
            lines.append(std::to_string(L));
            if (!active.empty()) active.push_back(' ');
            active.append(std::to_string(probe.tia.lastActiveFirst));
            active.push_back('-');
            active.append(std::to_string(probe.tia.lastActiveLast));
        }
        // A frame that reached the limit was cut there, so its length says nothing about the
        // standard. Very short ones are ignored too.
        if (L < 200 || L >= probe.tia.maxFrameLines) continue;
        // The hint decides just in the band between the two standards; a clear line count
        // outweighs the name.
        if (L >= 276 && L <= 300 && hint) {
            (*hint ? palVotes : ntscVotes) += 1;
        } else if (L >= 288) {
            ++palVotes;
        } else {
            ++ntscVotes;
        }
    }
    if (debugOn()) {
        std::fprintf(stderr, "probe pot reads: %lld\n", static_cast<long long>(probe.tia.potReads));
        std::fprintf(stderr, "probe frame lines: %s\nprobe active lines: %s\n", lines.c_str(), active.c_str());
    }
    // A tie, or no votes at all, gives NTSC.
    return palVotes > ntscVotes ? VideoStandard2600::pal : VideoStandard2600::ntsc;
}

// The order matters: the board is needed to probe, and the standard found by the probe sets the
// frame rate, visible area, palette and clock of the real machine.
Atari2600Core::Atari2600Core(const std::vector<uint8_t>& rom, const std::string& name) {
    title_ = stripExtension(name);
    auto detected = CartDetect::detect(rom, name);
    if (auto* refusal = std::get_if<CartRefusal>(&detected)) throw EmulatorError::unsupportedROM(refusal->message);
    cartType_ = std::get<CartType>(detected);
    // Applied after detection, so it can change the board but can't admit an image that detection
    // refused. An unknown name is ignored.
    if (const char* forced = std::getenv("ATARI2600_CART"))
        if (auto t = cartTypeFromRaw(forced)) cartType_ = *t;
    uint32_t crc = Checksums::crc32(rom);
    if (debugOn())
        std::fprintf(stderr, "cartridge: %s, %zu bytes, CRC32 %x\n", rawValue(cartType_), rom.size(), crc);

    {
        // The probe points into paletteStorage_, which is replaced further down, so it has to be
        // gone by the end of this block. Its high line limit lets long frames be measured instead
        // of cut.
        auto probe = std::make_unique<Atari2600Machine>(rom, cartType_, 3579545.4545454546, paletteStorage_.data());
        probe->tia.maxFrameLines = 1000;
        standard_ = &detectStandard(regionHint(name), *probe);
    }
    // A line is 228 colour clocks, so NTSC gives 3579545.45 / (262 * 228), about 59.92 frames a
    // second, and PAL about 49.86.
    frameRate_ = standard_->colourClock / (standard_->frameLines * 228.0);

    const char* ff = std::getenv("ATARI2600_FULL_FRAME");
    // The full picture is the default; the value "0" alone selects the cropped one, which also
    // drops the 8 leftmost columns.
    bool full = !(ff && std::strcmp(ff, "0") == 0);
    firstColumn_ = full ? 0 : 8;
    videoWidth_ = full ? 160 : 152;
    firstLine_ = full ? standard_->referenceStart : standard_->windowStart;
    videoHeight_ = full ? standard_->referenceHeight : standard_->windowHeight;

    auto palette = paletteFile(standard_->isPAL);
    paletteStorage_ = palette ? *palette : TIAPalette::make(standard_->isPAL);

    // Built after the final palette is in place, because the machine keeps the pointer and does
    // not own the colours.
    machine_ = std::make_unique<Atari2600Machine>(rom, cartType_, standard_->colourClock, paletteStorage_.data());
    // Without VSYNC a television's picture rolls: its own oscillator starts the next field
    // a little past a field's lines. A frame here ends a quarter of a field past them, so
    // a game that never syncs runs a frame's work a frame (not 16,384 lines of it), while
    // frames a game ends with VSYNC up to that length keep theirs.
    machine_->tia.maxFrameLines = standard_->frameLines + standard_->frameLines / 4;

    // Paddle games are known by the checksum of the whole image, so a changed image counts as a
    // joystick game unless the variable says otherwise.
    controllers_ = ControllerDetect::paddleGames().count(crc) ? Controllers::paddles : Controllers::joysticks;
    if (const char* c = std::getenv("ATARI2600_CONTROLLER")) {
        if (std::strcmp(c, "joysticks") == 0) controllers_ = Controllers::joysticks;
        if (std::strcmp(c, "paddles") == 0) controllers_ = Controllers::paddles;
    }
    if (controllers_ == Controllers::paddles) {
        machine_->paddles.connected = true;
        // The whole string must be one finite number: "0.5" sets every paddle, "0.5x" and "nan"
        // change nothing.
        if (const char* p = std::getenv("ATARI2600_PADDLE_POSITION")) {
            char* end = nullptr;
            double v = std::strtod(p, &end);
            // Kept to the knob's travel, which saved states hold it to.
            if (end != p && !*end && std::isfinite(v)) machine_->paddles.position.fill(std::clamp(v, 0.0, 1.0));
        }
    }
    machine_->audio.sink = [this](const float* s, int n) {
        for (int i = 0; i < n; ++i) {
            // Clamped as a float first: a restored state may hold any level.
            const float v = std::clamp(s[i] * 32767.0f, -32768.0f, 32767.0f);
            // The finite test comes before the cast, as converting NaN to an integer is undefined.
            // A level of 0.5 becomes 16383.
            audioOut_.push(std::isfinite(s[i]) ? static_cast<int16_t>(v) : int16_t{0});
        }
    };
    machine_->powerOn();
    updateInputs();
}

Atari2600Core::~Atari2600Core() {
    if (ramDump_) std::fclose(ramDump_);
}

// Switch positions and held buttons survive a reset, as on a console whose switches stay where
// they are. Sound not yet read is dropped.
void Atari2600Core::reset() {
    machine_->powerOn();
    audioOut_.clear();
    updateInputs();
    present();
}

void Atari2600Core::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) {
        joystick_[port] = state;
    } else if (port == 2) {
        // Keeps the bits that have just gone down, so a held key flips its switch once: 4 after 0
        // flips, 4 after 4 does not. Bits 1 and 2 are not flipped but followed while held.
        uint32_t pressed = state & ~consoleKeys_;
        if (pressed & 4) colourSwitch_ = !colourSwitch_;
        if (pressed & 8) leftDifficultyA_ = !leftDifficultyA_;
        if (pressed & 16) rightDifficultyA_ = !rightDifficultyA_;
        consoleKeys_ = state;
    } else {
        return;
    }
    updateInputs();
}

void Atari2600Core::updateInputs() {
    if (controllers_ == Controllers::joysticks) {
        // The lines are low when pressed, and opposite directions cancel out. Up and left give 0xF
        // & ~5 = 0xA; with the second stick idle, port A becomes 0xAF.
        auto nibble = [](uint32_t w) {
            bool up = w & 1, down = w & 2, left = w & 4, right = w & 8;
            if (up && down) up = down = false;
            if (left && right) left = right = false;
            return 0xF & ~((up ? 1 : 0) | (down ? 2 : 0) | (left ? 4 : 0) | (right ? 8 : 0));
        };
        machine_->setControllers(static_cast<uint8_t>(nibble(joystick_[0]) * 16 + nibble(joystick_[1])),
                                 {(joystick_[0] & 16) != 0, (joystick_[1] & 16) != 0});
    } else {
        // The paddles' buttons are on port A; the TIA's fire inputs stay released.
        uint8_t a = 0xFF;
        if (joystick_[0] & 16) a &= 0x7F;
        if (joystick_[1] & 16) a &= 0xBF;
        machine_->setControllers(a, {false, false});
    }
    updateSwitches();
}

// Bits 0 and 1 go low while their key is held, the others follow the stored switches. The starting
// switches with no key held give 0x34 + 0x01 + 0x02 + 0x08 = 0x3F.
void Atari2600Core::updateSwitches() {
    uint8_t b = 0x34;
    if (!(consoleKeys_ & 1)) b |= 0x01;
    if (!(consoleKeys_ & 2)) b |= 0x02;
    if (colourSwitch_) b |= 0x08;
    if (leftDifficultyA_) b |= 0x40;
    if (rightDifficultyA_) b |= 0x80;
    machine_->setSwitches(b);
}

void Atari2600Core::turnPaddles() {
    auto& pos = machine_->paddles.position;
    for (int i = 0; i < 2; ++i) {
        if (joystick_[i] & 4) pos[i] += paddleSpeed;
        if (joystick_[i] & 8) pos[i] -= paddleSpeed;
        pos[i] = std::clamp(pos[i], 0.0, 1.0);
    }
}

void Atari2600Core::runFrame() {
    if (controllers_ == Controllers::paddles) turnPaddles();
    machine_->runFrame();
    present();
    // Appends 128 bytes a frame, so frame n of the dump starts at n * 128. A failed open is not
    // tried again.
    if (const char* path = std::getenv("ATARI2600_RAMDUMP")) {
        if (!ramDumpTried_) {
            ramDumpTried_ = true;
            ramDump_ = std::fopen(path, "wb");
        }
        if (ramDump_) std::fwrite(machine_->riot.ram.data(), 1, 128, ramDump_);
    }
}

void Atari2600Core::present() {
    if (videoHeight_ == 0) return;
    const TIA& t = machine_->tia;
    // Rows are packed at videoWidth_, not at the TIA's 160. Lines beyond the TIA's frame buffer
    // are filled with black instead of being read.
    for (int r = 0; r < videoHeight_; ++r) {
        uint32_t* dst = presented_.data() + static_cast<size_t>(r) * videoWidth_;
        int64_t src = firstLine_ + r;
        if (src >= t.frameCapacityRows) std::fill_n(dst, videoWidth_, 0xFF000000u);
        else std::copy_n(t.frame.data() + src * 160 + firstColumn_, videoWidth_, dst);
    }
}

std::optional<std::vector<uint8_t>> Atari2600Core::saveState() {
    std::vector<uint8_t> out;
    out.reserve(230000);
    saveStateInto(out);
    return out;
}

// The field order here is the format and must match apply(). The board's name is stored so that a
// state from another board is refused.
bool Atari2600Core::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("Atari2600", 1);
    std::string tag = rawValue(cartType_);
    w.bytes(std::vector<uint8_t>(tag.begin(), tag.end()));
    machine_->saveState(w);
    w.boolean(colourSwitch_);
    w.boolean(leftDifficultyA_);
    w.boolean(rightDifficultyA_);
    w.u32(consoleKeys_);
    w.u32(joystick_[0]);
    w.u32(joystick_[1]);
    into = std::move(w.data);
    return true;
}

// Header and board are checked before the machine is touched. A failure after that returns false
// with the machine possibly half loaded, so callers go through loadState().
bool Atari2600Core::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    if (!r.header("Atari2600", 1)) return false;
    auto tag = r.bytes();
    std::string expected = rawValue(cartType_);
    if (r.failed() || std::string(tag.begin(), tag.end()) != expected) return false;
    machine_->loadState(r);
    // Declarators are evaluated from left to right, which keeps the reads in the order written.
    // They go into locals, so the core's fields stay untouched until the record has been read to
    // its exact end.
    bool cs = r.boolean(), l = r.boolean(), rd = r.boolean();
    uint32_t keys = r.u32(), j0 = r.u32(), j1 = r.u32();
    if (r.failed() || r.remaining() != 0) return false;
    colourSwitch_ = cs;
    leftDifficultyA_ = l;
    rightDifficultyA_ = rd;
    consoleKeys_ = keys;
    joystick_ = {j0, j1};
    updateInputs();
    present();
    audioOut_.clear();
    return true;
}

// The current state is saved first, because a refused one may already have overwritten some chips.
// The backup carries this core's own header and board, so it passes those checks.
bool Atari2600Core::loadState(const std::vector<uint8_t>& state) {
    saveStateInto(loadBackup_);
    if (apply(state)) return true;
    apply(loadBackup_);
    return false;
}

std::unique_ptr<EmulatorCore> makeAtari2600Core(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext&) {
    return std::make_unique<Atari2600Core>(rom, name);
}

}  // namespace vantile::atari2600
