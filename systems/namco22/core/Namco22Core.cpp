/*
 * Builds a playable core from a game archive and runs the board behind it. The factory pools the
 * files of several archives by checksum and by name, has a ROM set assembled from the pool, and
 * turns failures to find a set or firmware into errors meant for the user. The core then steps the
 * board a frame at a time, resamples its sound into a queue and passes player input to the board's
 * I/O block. Saving and comparing share one routine, whose row order loading must follow exactly.
 * A load swaps in the spare resampler only after the board has accepted the whole stream.
 */
#include "systems/namco22/core/Namco22Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SystemSettings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace vantile::namco22 {

namespace {

// 2: the device block holds the geometry registers; its layout number is the version.
constexpr int kStateVersion = 2;
// Ties the save version to the device block's layout number: a change of layout stops the build
// until the version, and the list of versions that load accepts, are looked at again.
static_assert(kStateVersion == ns22_state_layout);

using ByCRC = std::map<uint32_t, std::vector<uint8_t>>;
using ByName = std::map<std::string, std::vector<uint8_t>>;

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values other than EOF, which a plain char above 0x7F can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A later archive replaces an equal checksum; the first archive keeps a name.
void addFiles(const std::map<std::string, std::vector<uint8_t>>& contents, ByCRC& byCRC, ByName& byName) {
    for (const auto& [name, data] : contents) {
        byCRC[Checksums::crc32(data)] = data;
        // Folders are dropped and case is folded, so "sub/ROM.BIN" is filed as "rom.bin". Within
        // one archive, two paths that reduce to the same name leave the one that sorts first.
        byName.emplace(lower(std::filesystem::path(name).filename().string()), data);
    }
}

// An archive that is not there or cannot be read is skipped.
void addOptional(const std::optional<std::vector<uint8_t>>& zip, ByCRC& byCRC, ByName& byName) {
    if (!zip) return;
    try {
        // The archive is unpacked whole before anything is added, so one that fails to unpack
        // leaves both maps as they were.
        addFiles(ROMLoader::zipContents(*zip), byCRC, byName);
    } catch (...) {
    }
}

// A state is tied to its set by the checksum of the set's name, not of its ROM data. Renaming a
// set in the records therefore makes its earlier states refused.
uint32_t setIdentity(const std::string& name) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

}  // namespace

std::unique_ptr<EmulatorCore> makeNamco22Core(const std::vector<uint8_t>& archive, const std::string& name,
                                              const CoreContext& context) {
    return makeNamco22Core(archive, name, context, nullptr);
}

// The set is chosen by the file name alone: "RidgeRac.zip" asks for "ridgerac". The set's own
// archive is added first, then its parent's, then the firmware, so on a clash of names the set's
// own file wins.
std::unique_ptr<Namco22Core> makeNamco22Core(const std::vector<uint8_t>& archive, const std::string& name,
                                             const CoreContext& context, const Namco22Rows* extraRows,
                                             const Namco22GL::ContextMaker& make) {
    const std::string set = lower(std::filesystem::path(name).stem().string());
    ByCRC byCRC;
    ByName byName;
    addFiles(ROMLoader::setContents(archive, name, BuiltInSystem::namco22), byCRC, byName);  // errors go to the caller
    // One level of parent is followed; a parent's own parent is not looked up.
    for (const Namco22Set& s : namco22SetRecords())
        if (s.name == set && s.parent && GameLocation::path) addOptional(GameLocation::fileBeside(*s.parent + ".zip"), byCRC, byName);
    for (const char* firmware : {"namcoc71.zip", "namcoc74.zip"}) {
        // The context's copy comes first, and the one beside the game is tried when it gives none.
        // Neither being there is no error yet, as the checks after the load decide which firmware
        // the set needs.
        std::optional<std::vector<uint8_t>> zip = context.bios({firmware});
        if (!zip) zip = GameLocation::fileBeside(firmware);
        addOptional(zip, byCRC, byName);
    }
    std::shared_ptr<Namco22ROMs> roms;
    try {
        roms = Namco22ROMs::load(set, byCRC, byName, extraRows);
    } catch (const Namco22Error& e) {
        // A set no board knows is named as the file the user gave.
        if (e.kind == Namco22Error::Kind::unknownSet)
            throw EmulatorError::unsupportedROM(ROMLoader::fileName(name) + " is not a " +
                                                displayName(BuiltInSystem::namco22) + " game Vantile knows.");
        throw EmulatorError::unsupportedROM(e.what());
    }
    // Checked after the load, so an unknown set is reported as such before any firmware is asked
    // for. The c71 image is required for every set, the c74 image just for those on the board
    // tested next.
    if (roms->c71.empty())
        throw EmulatorError::missingBIOS(roms->set.title +
                                         " needs its DSPs' internal ROM, c71.bin in the set namcoc71.zip. Choose the "
                                         "folder it is in in Settings \u25B8 BIOS.");
    if (roms->set.board == "Namco22Driver" && roms->c74.empty())
        throw EmulatorError::missingBIOS(roms->set.title +
                                         " needs its sound processor's internal ROM, c74.bin in the set namcoc74.zip. "
                                         "Choose the folder it is in in Settings \u25B8 BIOS.");
    return std::make_unique<Namco22Core>(std::make_unique<Namco22Board>(roms), make);
}

std::optional<int> Namco22Diagnostics::parseInteger(const char* text) {
    if (!text || !*text) return std::nullopt;
    // std::from_chars takes a minus but no plus, so a leading plus is stepped over by hand. That
    // alone would let "+-5" through as -5, hence the next check.
    const char* p = *text == '+' ? text + 1 : text;
    if (p != text && *p == '-') return std::nullopt;  // one sign at most
    const char* end = text + std::strlen(text);
    int v = 0;
    auto [q, ec] = std::from_chars(p, end, v);
    // The whole text must be used up: "4x" stops short of the end, " 4" fails on the space, and a
    // number too large for int sets ec. All of them give none.
    if (ec != std::errc() || q != end || p == end) return std::nullopt;
    return v;
}

Namco22Diagnostics& Namco22Core::diagnostics() {
    static Namco22Diagnostics d = [] {
        Namco22Diagnostics v;
        v.scale = Namco22Diagnostics::parseInteger(std::getenv("SN22_SCALE"));
        // Missing, malformed and negative values all become 0, which turns the status lines off.
        v.debugEvery = std::max(0, Namco22Diagnostics::parseInteger(std::getenv("SN22_DEBUG")).value_or(0));
        // Being set is what counts, so SN22_SHARED=0 turns it on too.
        v.shared = std::getenv("SN22_SHARED") != nullptr;
        return v;
    }();
    return d;
}

Namco22Core::Namco22Core(std::unique_ptr<Namco22Board> board, const Namco22GL::ContextMaker& make)
    : board_(std::move(board)), resampler_(std::make_unique<PCMResampler>(kSoundRate, 48000.0, 8192)) {
    const Namco22Diagnostics& d = diagnostics();
    // The setting is read at each construction: the launcher may change it between games.
    renderScale_ = d.scale.value_or(Namco22Settings::enhancedScale);
    // A scale of 1 means software drawing and leaves no reason behind. Any other scale that is not
    // allowed, such as 5, also draws in software but records why; renderScale_ keeps the number
    // asked for in either case.
    if (Namco22GL::scaleAllowed(renderScale_)) {
        // enhance may fill in the reason itself; the general text is used when it fails and leaves
        // none.
        if (!board_->enhance(renderScale_, make, &fallbackReason_) && fallbackReason_.empty())
            fallbackReason_ = "the GPU renderer cannot be made";
    } else if (renderScale_ != 1) {
        fallbackReason_ = "scale " + std::to_string(renderScale_) + " is not 2, 3, 4 or 8";
    }
    // Read after the renderer is settled and not changed later: black_ is sized from these, and
    // gunAim divides by them.
    width_ = board_->pictureWidth;
    height_ = board_->pictureHeight;
    // Opaque black, which framebuffer() hands out as long as the board has no picture.
    black_.assign(static_cast<size_t>(width_) * height_, 0xFF000000u);
    if (d.debugEvery >= 1) {
        std::fputs(banner().c_str(), stdout);
        std::fflush(stdout);
    }
}

std::string Namco22Core::banner() const {
    const Namco22Set& s = board_->roms->set;
    return "Namco 22: " + s.title + " (" + s.name + ", " + s.board + ", " + s.config + ")\n";
}

// The register indexes differ between the two board kinds, so isSuper picks them. Each piece is
// formatted into one fixed buffer, where snprintf cuts off anything too long, and then appended to
// the result.
std::string Namco22Core::statusLines() const {
    const Namco22Board& b = *board_;
    NS22* m = b.m;
    char line[512];
    const char* error = ns22_error(m);
    std::snprintf(line, sizeof line,
                  "frame %llu 68020 pc %08X | master %s pc %04X | slave %s pc %04X | dsp ctl %02X mcu ctl %02X pc %06X",
                  static_cast<unsigned long long>(b.frameNumber), b.cpu().instrPC, ns22_master_running(m) ? "run" : "off",
                  ns22_master_pc(m), ns22_slave_running(m) ? "run" : "off", ns22_slave_pc(m),
                  b.syscontrol[b.isSuper ? 0x1C : 0x1A], b.syscontrol[b.isSuper ? 0x16 : 0x18], ns22_mcu_pc(m) & 0xFFFFFF);
    std::string out = line;
    if (error && *error) out += std::string(" error ") + error;
    out += "\n";
    if (diagnostics().shared) {
        std::snprintf(line, sizeof line, "A3 %04X mode %04X start %04X\n", ns22_mcu_read16(m, 0x4C), ns22_mcu_read16(m, 0x58),
                      ns22_mcu_read16(m, 0x40));
        out += line;
        // At most the first 64 words are shown, with a space before each one but the first.
        for (size_t i = 0; i < 64 && i < b.shared.size(); ++i) {
            std::snprintf(line, sizeof line, i ? " %04X" : "%04X", b.shared[i]);
            out += line;
        }
        out += "\n";
    }
    return out;
}

void Namco22Core::runFrame() {
    board_->runFrame();
    int frames = 0;
    if (const float* samples = ns22_audio(board_->m, &frames)) {
        // Samples are interleaved pairs. At 59.904 frames a second, about 1424.5 pairs come in for
        // each picture and about 801.3 go out at 48 kHz, so the count varies from frame to frame
        // and the resampler carries the remainder.
        for (int i = 0; i < frames; ++i) resampler_->push(samples[2 * i], samples[2 * i + 1]);
        resampler_->drain(audio_);
    }
    const int every = diagnostics().debugEvery;
    // With a setting of 60, lines appear at frames 60, 120 and so on. The first test also guards
    // the modulo against zero, since the switches can be changed from code.
    if (every >= 1 && board_->frameNumber % static_cast<uint64_t>(every) == 0) {
        std::fputs(statusLines().c_str(), stdout);
        std::fflush(stdout);
    }
}

void Namco22Core::reset() {
    board_->reset();
    // Sound from before the reset is dropped in both places it can wait, the resampler and the
    // output queue, so none of it plays afterwards.
    resampler_->clear();
    audio_.clear();
}

void Namco22Core::setInput(int port, uint32_t state) {
    // Three ports are kept, 0 to 2; input for others is ignored.
    if (port >= 0 && port < 3) board_->io.players[static_cast<size_t>(port)] = state;
}

std::optional<std::vector<uint8_t>> Namco22Core::batteryRAM() const {
    return std::vector<uint8_t>(board_->eeprom.begin(), board_->eeprom.end());
}

void Namco22Core::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    // Data of another size is ignored whole, never copied in part, and so is a call with none.
    if (data && data->size() == board_->eeprom.size()) std::copy(data->begin(), data->end(), board_->eeprom.begin());
}

std::optional<std::vector<uint8_t>> Namco22Core::saveState() {
    std::vector<uint8_t> out;
    saveStateInto(out);
    return out;
}

bool Namco22Core::saveStateInto(std::vector<uint8_t>& into) {
    // Written over `into`, whose storage is kept (a fresh whole state is a new mapping
    // under the sanitizers).
    StateWriter w(std::move(into));
    // Room for about 2.5 MB up front spares repeated growth on a first save; when the buffer
    // passed in already has that capacity, this does nothing.
    w.data.reserve(2500000);
    write(w);
    into = std::move(w.data);
    return true;
}

// Runs the same write() as a save, against a writer that compares, so the comparison cannot drift
// from the saved format.
bool Namco22Core::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    StateWriter w = StateWriter::comparingWith(state, blocks);
    write(w);
    return w.matches();
}

// The order is part of the format: header, set identity, board, resampler. load reads the rows
// back in this order, so a change here needs one there and a new version.
void Namco22Core::write(StateWriter& w) const {
    w.header("Namco22", kStateVersion);
    w.u32(setIdentity(board_->roms->set.name));
    board_->save(w);
    resampler_->save(w);
}

bool Namco22Core::loadState(const std::vector<uint8_t>& state) { return load(state, {}); }

bool Namco22Core::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo) {
    // The start is limited first because std::clamp needs its lower bound not above its upper. For
    // a state of 100 bytes, a range of 120 to 50 becomes 100 to 100, which is empty.
    changedFrom = std::min(changedFrom, state.size());
    changedTo = std::clamp(changedTo, changedFrom, state.size());
    // For a state with bytes in it, even an empty range points into the state, unlike the span
    // with null data that loadState passes.
    return load(state, std::span<const uint8_t>(state.data() + changedFrom, changedTo - changedFrom));
}

bool Namco22Core::load(const std::vector<uint8_t>& state, std::span<const uint8_t> changed) {
    // Version 1 states lack the geometry registers: they load and leave them as they are.
    int version = 0;
    // Each version is tried on a fresh reader because reading a header moves the reader on. The
    // real reader below then reads the header again to stand at the identity.
    for (int v : {kStateVersion, 1}) {
        StateReader probe(state);
        if (probe.header("Namco22", v)) {
            version = v;
            break;
        }
    }
    StateReader r(state);
    if (!version || !r.header("Namco22", version)) {
        stateError_ = "not a System 22 state, or one from a newer version";
        return false;
    }
    // The reader's own check is needed as well, since a stream that ends early gives no dependable
    // value to compare.
    if (r.u32() != setIdentity(board_->roms->set.name) || !r.ok()) {
        stateError_ = "the state is of another set";
        return false;
    }
    // The resampler's record is tried on a spare first, so nothing is applied unless
    // every part of the stream is good.
    // The spare is kept from load to load (a load writes every part of its record).
    if (!spare_) spare_ = std::make_unique<PCMResampler>(kSoundRate, 48000.0, 8192);
    // Handed to the board's load to read what follows the board's rows. It touches nothing but the
    // spare, so a short record or trailing bytes can still refuse the state while the live
    // resampler is untouched.
    auto tail = [&](StateReader& rest) {
        spare_->load(rest);
        return rest.ok() && rest.remaining() == 0;  // nothing may follow the last row
    };
    // The device block's layout follows the state's version.
    if (!board_->load(r, &stateError_, tail, version, changed)) return false;
    // The old resampler becomes the spare for the next load. Both must be built with the same
    // rates and size, here and in the constructor, or sound would change after a load.
    std::swap(resampler_, spare_);
    // Sound queued before the load belongs to the abandoned timeline and must not be played after
    // it.
    audio_.clear();
    stateError_.clear();
    return true;
}

void Namco22Core::setStick(int port, double x, double y) {
    // One set of analog controls exists, fed by port 0; the right stick and triggers follow the
    // same rule.
    if (port == 0) board_->io.stick = {x, y};
}

void Namco22Core::setRightStick(int port, double x, double y) {
    if (port == 0) board_->io.rightStick = {x, y};
}

void Namco22Core::setTriggers(int port, double left, double right) {
    if (port == 0) board_->io.triggers = {left, right};
}

void Namco22Core::gunAim(std::optional<double> x, std::optional<double> y) {
    // Positions come in picture pixels and are stored as fractions of the picture: x = 320 on a
    // 640-wide picture gives 0.5. If either coordinate is missing, the aim is cleared altogether.
    if (x && y)
        board_->io.gunAim = Namco22IO::Axis{*x / width_, *y / height_};
    else
        board_->io.gunAim.reset();
}

void Namco22Core::gunButtons(bool trigger, bool reload) {
    board_->io.gunTrigger = trigger;
    board_->io.gunReload = reload;
}

}  // namespace vantile::namco22
