/*
 * Wraps the emulated machine and its screen as one core for the host. Construction checks the
 * cartridge and the system ROM, then chooses the view and the overlay sheet. Each frame turns the
 * stored pad and stick state into machine input, runs the machine, draws the beam paths it
 * completed and collects the sound. Saved states carry the cartridge's CRC, so a state from
 * another image is refused, and a failed load puts the earlier state back.
 */
#include "systems/vectrex/VectrexCore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"
#include "systems/vectrex/VectrexLibrary.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace vantile::vectrex {

namespace {

// The overlay sheets of the console's games, by the CRC-32 of the cartridge image.
const std::unordered_map<uint32_t, std::string>& overlaysByCRC() {
    static const std::unordered_map<uint32_t, std::string> table = {
        {0xB7510971, "armora"},   {0xA2FA649B, "Bedlam"},   {0xEAFE2455, "Berzerk"},  {0x0F11CE0C, "blitz"},
        {0xF1B1DE78, "cleanswp"}, {0x6C1AFA52, "cchasm"},   {0x9DCFD5B7, "darktowr"}, {0x13A35C8A, "fnarzod"},
        {0xE61A7DE3, "headsup"},  {0x4BB13472, "hyprchas"}, {0x6D509566, "minestrm"}, {0xA7471784, "polarres"},
        {0xA00ED3D6, "polepos"},  {0x34A98132, "ripoff"},   {0x707C8FFE, "Scramble"}, {0x5C4611C8, "solarqst"},
        {0xA3BE5AFF, "spacewar"}, {0x62A61843, "Spike"},    {0x02F41733, "Spinball"}, {0xC9039623, "starcas"},
        {0x7967A8CB, "starship"}, {0x3768D8C3, "startrek"}, {0x4DE1F06B, "starhawk"}, {0xBB4791F1, "tourfrnc"},
        {0x0A5FF28D, "vecpong"},  {0x521107C3, "webwarp"}};
    return table;
}

// The same sheets by the start of the normalised file name, searched from the top.
// The last row is the project's own demo, whose sheet comes with the app.
const std::vector<std::pair<std::string, std::string>>& overlaysByName() {
    // The first matching row wins, so a prefix that begins another one has to stand below it.
    // Prefixes must already be in the form normalisedName gives: "Star Trek (USA).vec" becomes
    // "startrekusavec" and matches "startrek".
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"armorattack", "armora"},    {"bedlam", "Bedlam"},        {"berzerk", "Berzerk"},
        {"blitz", "blitz"},           {"cleansweep", "cleanswp"},  {"cosmicchasm", "cchasm"},
        {"darktower", "darktowr"},    {"fortressofnarzod", "fnarzod"}, {"headsup", "headsup"},
        {"hyperchase", "hyprchas"},   {"minestorm", "minestrm"},   {"polarrescue", "polarres"},
        {"poleposition", "polepos"},  {"ripoff", "ripoff"},        {"scramble", "Scramble"},
        {"solarquest", "solarqst"},   {"spacewars", "spacewar"},   {"spinball", "Spinball"},
        {"spike", "Spike"},           {"starcastle", "starcas"},   {"starship", "starship"},
        {"startrek", "startrek"},     {"starhawk", "starhawk"},    {"tourdefrance", "tourfrnc"},
        {"vectrexpong", "vecpong"},   {"webwarp", "webwarp"},      {"vantiledemo", "vantile-demo"}};
    return table;
}

}  // namespace

std::string VectrexCore::normalisedName(const std::string& name) {
    // Broken UTF-8 becomes U+FFFD, a symbol, and so drops out.
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(name);
    lower.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lower.length();) {
        // Steps by whole code points, so a character stored as a surrogate pair is judged and kept
        // as one.
        const UChar32 c = lower.char32At(i);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::optional<std::string> VectrexCore::overlayName(uint32_t crc, const std::string& name) {
    // The checksum goes first because it holds however the file is named; the name serves images
    // that are not in the table.
    if (auto it = overlaysByCRC().find(crc); it != overlaysByCRC().end()) return it->second;
    const std::string normal = normalisedName(name);
    for (const auto& [prefix, overlay] : overlaysByName())
        if (normal.rfind(prefix, 0) == 0) return overlay;
    return std::nullopt;
}

int64_t VectrexCore::pathToPrint(const char* text) {
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    // Zero means that nothing is printed, and anything but a whole number from 1 up gives it: "12"
    // yields 12, while "12a", "-3" and an empty text yield 0.
    return *end == 0 && n >= 1 ? n : 0;
}

VectrexCore::VectrexCore(const std::vector<uint8_t>& rom, const std::string& name, const CoreContext& context) {
    // The launcher's setting, or the switch for runs without it.
    periodLook = VectrexSettings::periodLook || std::getenv("VECTREX_PERIOD") != nullptr;
    // The cartridge is judged before the system ROM is asked for.
    if (rom.size() > maxCartridge)
        throw EmulatorError::unsupportedROM(name.substr(name.find_last_of('/') + 1) +
                                            " is too big for a Vectrex cartridge, which holds 64 KiB at most.");
    auto bios = context.bios({"exec_rom.bin"});
    if (!bios || bios->size() != biosSize)
        throw EmulatorError::missingBIOS(
            "The Vectrex needs its system ROM, exec_rom.bin (8 KB), in the BIOS folder (Settings ▸ BIOS).");
    // Only the last extension is cut off, and a name that merely starts with a dot stays whole.
    const auto dot = name.find_last_of('.');
    title_ = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    crc_ = Checksums::crc32(rom);
    // Folds both halves of the checksum together, so the same cartridge gets the same seed in
    // every run: 0xB7510971 gives 0x0971 ^ 0xB751 = 0xBE20.
    seed_ = static_cast<uint16_t>(crc_ ^ (crc_ >> 16));
    machine_ = std::make_unique<VectrexMachine>(*bios, rom, seed_);
    const auto [w, h] = viewFrom(std::getenv("VECTREX_VIEW"));
    screen_ = std::make_unique<VectrexScreen>(w, h);
    pathToPrint_ = pathToPrint(std::getenv("VECTREX_PATH"));
    // A missing or damaged sheet leaves the plain black background.
    std::optional<std::vector<uint8_t>> sheet;
    if (VectrexSettings::overlays && !std::getenv("VECTREX_NO_OVERLAY"))
        if (auto overlay = overlayName(crc_, name)) sheet = VectrexLibrary::overlay(*overlay);
    if (sheet) screen_->setOverlay(std::span<const uint8_t>(*sheet));
    else screen_->setOverlay(std::nullopt);
}

std::pair<double, double> VectrexCore::viewFrom(const char* text) {
    const std::pair<double, double> standard{VectrexScreen::defaultViewWidth, VectrexScreen::defaultViewHeight};
    if (!text) return standard;
    std::vector<double> numbers;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        if (piece.empty()) continue;
        char* end = nullptr;
        // A piece that is not entirely a number is skipped, so "300,x,400" still counts as two.
        // strtod also accepts "inf" and "nan", which the checks below turn away.
        const double v = std::strtod(piece.c_str(), &end);
        if (end != piece.c_str() && *end == 0) numbers.push_back(v);
    }
    // Zero or negative extents would divide by zero or mirror the picture.
    if (numbers.size() != 2 || !(numbers[0] > 0) || !(numbers[1] > 0) || !std::isfinite(numbers[0]) ||
        !std::isfinite(numbers[1]))
        return standard;
    return {numbers[0] * 65536, numbers[1] * 65536};
}

void VectrexCore::applyInput() {
    auto& m = *machine_;
    // A pressed button is a 0 bit. Pad bits 4 to 7 are the four buttons, and the second player's
    // go into the upper half: pad bit 6 there clears bit 6 and leaves 0xBF.
    m.buttons = 0xFF;
    for (int p = 0; p < 2; ++p) {
        const uint32_t mask = pads_[static_cast<size_t>(p)];
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << (4 + k))) m.buttons &= static_cast<uint8_t>(~(1u << (4 * p + k)));
        const auto [x, y] = sticks_[static_cast<size_t>(p)];
        long h, v;
        // A stick pushed past the dead zone on either axis overrides the direction pad for both.
        // Its y grows downwards while the machine's axis grows upwards, hence the minus: y = 0.5
        // gives -64. On the pad, opposite directions pressed together cancel out.
        if (std::max(std::fabs(x), std::fabs(y)) > 0.15) {
            h = std::lround(x * 127);
            v = std::lround(y * -127);
        } else {
            h = ((mask & 8) ? 127 : 0) + ((mask & 4) ? -127 : 0);
            v = ((mask & 1) ? 127 : 0) + ((mask & 2) ? -127 : 0);
        }
        // A stick value beyond 1 is held at the end of the range: 1.2 would give 152 and becomes
        // 127.
        m.axes[static_cast<size_t>(2 * p)] = static_cast<int>(std::clamp<long>(h, -128, 127));
        m.axes[static_cast<size_t>(2 * p + 1)] = static_cast<int>(std::clamp<long>(v, -128, 127));
    }
}

void VectrexCore::runFrame() {
    applyInput();
    auto& m = *machine_;
    m.runFrame();
    if (!m.completedPaths.empty()) {
        if (pathToPrint_) printPaths(m.completedPaths);
        screen_->draw(m.completedPaths);
        // The machine's list is emptied here, or the next frame would draw the same paths again.
        m.completedPaths.clear();
    } else if (periodLook && m.now() - m.lastRefresh >= periodLookCycles) {
        // With the period look on, a machine that has gone periodLookCycles without a refresh
        // still has the screen draw, with no paths.
        screen_->draw({});
    }
    collectAudio();
}

void VectrexCore::printPaths(const std::vector<std::vector<BeamPoint>>& paths) {
    for (const auto& path : paths) {
        // The count runs on across frames, and the chosen path is printed once, when the count
        // reaches it. Paths are counted only while a number is set.
        if (++pathsDrawn_ != pathToPrint_) continue;
        for (const BeamPoint& p : path)
            std::printf("%8.3f %8.3f  i %3d  c %7.2f\n", p.x / 65536.0, p.y / 65536.0, p.intensity,
                        static_cast<double>(p.cycles));
        std::fflush(stdout);
    }
}

void VectrexCore::collectAudio() {
    drainMono(machine_->audio, scratch_, audio_);
}

void VectrexCore::reset() {
    // The seed is the one used at construction, so a reset does not depend on how long the game
    // has run.
    machine_->powerOn(seed_);
    audio_.clear();
}

void VectrexCore::setInput(int port, uint32_t state) {
    if (port == 0 || port == 1) pads_[static_cast<size_t>(port)] = state;
}

void VectrexCore::setStick(int port, double x, double y) {
    // Values that are not finite are dropped and the stick keeps its last position, since
    // applyInput could not round them to an axis value.
    if ((port == 0 || port == 1) && std::isfinite(x) && std::isfinite(y))
        sticks_[static_cast<size_t>(port)] = {x, y};
}

std::optional<uint8_t> VectrexCore::achievementByte(uint32_t address) {
    if (address >= 1024) return std::nullopt;
    return machine_->ram[address];
}

std::optional<std::vector<uint8_t>> VectrexCore::saveState() {
    StateWriter w(64000);
    w.header("Vectrex", 1);
    w.u32(crc_);
    machine_->save(w);
    // The buffer is a member of the writer, so without the move it would be copied.
    return std::move(w.data);
}

bool VectrexCore::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    // The checks run in reading order: the checksum is read only after the header has been
    // accepted, and the machine is not touched until all have passed.
    if (!r.header("Vectrex", 1) || r.u32() != crc_ || !r.ok()) return false;
    machine_->load(r);
    // Bytes left over mean that the data does not fit this layout, so they count as a failure too.
    return r.ok() && r.remaining() == 0;
}

bool VectrexCore::loadState(const std::vector<uint8_t>& state) {
    // By the time apply fails, the machine may already hold part of the new state, so the present
    // one is saved first and put back.
    auto backup = saveState();
    if (!backup) return false;
    if (!apply(state)) {
        apply(*backup);
        return false;
    }
    // Sound still waiting belongs to the moment before the load.
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makeVectrexCore(const std::vector<uint8_t>& rom, const std::string& name,
                                              const CoreContext& context) {
    return std::make_unique<VectrexCore>(rom, name, context);
}

}  // namespace vantile::vectrex
