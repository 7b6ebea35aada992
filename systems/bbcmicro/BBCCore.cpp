/*
 * Builds a BBC Micro core from a disc image and firmware, then runs it frame by frame. The
 * constructor checks the disc, finds the four ROMs and works out how the disc starts; runFrame
 * then merges host keys, pad keys and the start-up keystrokes into one key matrix, steps the
 * machine and turns its sound into 16-bit samples. framesSincePower_ times the start-up, so
 * reset() sets it to zero to play the start again. Save, compare and load share one field layout,
 * kept by write() and apply().
 */
#include "systems/bbcmicro/BBCCore.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateRollback.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::bbc {

namespace BBCROMs {
const std::vector<Candidate> mos{{"os12.rom", 0x3C14FC70}, {"os120.rom", 0x3C14FC70}};
const std::vector<Candidate> basic{{"basic2.rom", 0x79434781}};
const std::vector<Candidate> dfs{{"dnfs120.rom", 0x8CCD2157}, {"dfs120.rom", 0x8CCD2157}};
const std::vector<Candidate> teletext{{"saa5050", 0x201490F3}, {"saa5050.rom", 0x201490F3}};
const std::vector<const char*> zips{"bbcb.zip", "bbc_acorn8271.zip", "saa5050.zip"};

// Returns at once on a named file with the right checksum. Files with another checksum are still
// kept in byCRC, beside the archive members, so that content listed under a different candidate
// can be found whatever its name.
std::optional<std::vector<uint8_t>> find(const std::vector<Candidate>& candidates, const CoreContext& context) {
    std::map<uint32_t, std::vector<uint8_t>> byCRC;
    for (const auto& c : candidates) {
        auto bytes = context.bios({c.name});
        if (!bytes) continue;
        uint32_t crc = Checksums::crc32(*bytes);
        if (crc == c.crc) return bytes;
        byCRC[crc] = std::move(*bytes);
    }
    // With nothing to look for, the archives are not opened.
    if (candidates.empty()) return std::nullopt;
    for (const char* zip : zips) {
        auto bytes = context.bios({zip});
        if (!bytes) continue;
        try {
            // The key is the member's checksum, not its name, so a renamed ROM inside an archive
            // still matches.
            for (auto& [name, member] : ROMLoader::zipContents(*bytes)) byCRC[Checksums::crc32(member)] = member;
        } catch (...) {
            // An unreadable archive is skipped.
        }
    }
    for (const auto& c : candidates)
        if (auto it = byCRC.find(c.crc); it != byCRC.end()) return it->second;
    // No checksum matched, so a different revision under a listed name is accepted, the earliest
    // listed name winning.
    for (const auto& c : candidates) {
        auto bytes = context.bios({c.name});
        if (bytes && bytes->size() >= 960) return bytes;
    }
    return std::nullopt;
}
}  // namespace BBCROMs

namespace {
// Host key code -> BBC key (column, row).
struct HostKey {
    uint16_t code;
    int column, row;
};
constexpr HostKey hostKeys[] = {
    {0, 1, 4},   {1, 1, 5},   {2, 2, 3},   {3, 3, 4},   {4, 4, 5},   {5, 3, 5},   {6, 1, 6},   {7, 2, 4},
    {8, 2, 5},   {9, 3, 6},   {11, 4, 6},  {12, 0, 1},  {13, 1, 2},  {14, 2, 2},  {15, 3, 3},  {16, 4, 4},
    {17, 3, 2},  {31, 6, 3},  {32, 5, 3},  {34, 5, 2},  {35, 7, 3},  {37, 6, 5},  {38, 5, 4},  {40, 6, 4},
    {45, 5, 5},  {46, 5, 6},  {18, 0, 3},  {19, 1, 3},  {20, 1, 1},  {21, 2, 1},  {22, 4, 3},  {23, 3, 1},
    {25, 6, 2},  {26, 4, 2},  {28, 5, 1},  {29, 7, 2},  {24, 8, 1},  {27, 7, 1},  {30, 8, 5},  {33, 8, 3},
    {39, 8, 4},  {41, 7, 5},  {42, 7, 4},  {43, 6, 6},  {44, 8, 6},  {47, 7, 6},  {50, 8, 2},  {10, 8, 7},
    {36, 9, 4},  {76, 9, 4},  {49, 2, 6},  {51, 9, 5},  {117, 9, 5}, {119, 9, 6}, {48, 0, 6},  {53, 0, 7},
    {56, 0, 0},  {60, 0, 0},  {59, 1, 0},  {62, 1, 0},  {57, 0, 4},  {58, 0, 5},  {61, 0, 5},  {123, 9, 1},
    {125, 9, 2}, {126, 9, 3}, {124, 9, 7}, {122, 0, 2}, {120, 1, 7}, {99, 2, 7},  {118, 3, 7}, {96, 4, 1},
    {97, 4, 7},  {98, 5, 7},  {100, 6, 1}, {101, 6, 7}, {109, 7, 7}};
// Pins the table's length: adding or dropping a key means changing this number too.
static_assert(sizeof(hostKeys) / sizeof(hostKeys[0]) == 77);

// Pad bits 0-9 -> BBC key: up, down, left, right, fire, space, escape, shift, 1, 2.
constexpr std::array<std::pair<int, int>, 10> padKeyTable{
    {{8, 4}, {8, 6}, {1, 6}, {2, 4}, {9, 4}, {2, 6}, {0, 7}, {0, 0}, {0, 3}, {1, 3}}};

std::string withoutExtension(const std::string& name) {
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
}  // namespace

BBCCore::BBCCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context) {
    // Taken from the file as launched, so later writes to the disc leave it alone. apply() refuses
    // a state that carries another value.
    crc_ = Checksums::crc32(file);
    title_ = withoutExtension(name);
    std::string ext = ROMLoader::extension(name);
    // The disc is judged before the firmware is asked for. .img files are single-sided
    // images like .ssd.
    const std::string refusal = name + " is not a BBC Micro disc image (.ssd, .dsd or .img).";
    if (ext != "ssd" && ext != "dsd" && ext != "img") throw EmulatorError::unsupportedROM(refusal);
    ROMLoader::refuseLargerThanItsKind(name, file.size(), BuiltInSystem::bbcmicro);
    // Only .dsd is read as two sides with alternating tracks; the other two extensions give one
    // side.
    auto disc = BBCDisc::make(file, ext == "dsd");
    if (!disc) throw EmulatorError::unsupportedROM(refusal);
    disc_ = std::move(*disc);
    std::vector<std::vector<uint8_t>> roms;
    // The order of this list fixes the indices: roms[0] is the MOS, then BASIC, DFS and teletext,
    // as the BBCMicro constructor takes them.
    for (const auto* list : {&BBCROMs::mos, &BBCROMs::basic, &BBCROMs::dfs, &BBCROMs::teletext}) {
        auto rom = BBCROMs::find(*list, context);
        if (!rom) throw EmulatorError::missingBIOS(missingROMsText);
        roms.push_back(std::move(*rom));
    }

    auto plan = BBCStart::plan(disc_, title_);
    std::optional<std::string> command = plan.command;
    boots_ = plan.boots;
    // BBC_START replaces the planned command and also turns off the held SHIFT, so the two ways of
    // starting don't mix.
    if (const char* start = std::getenv("BBC_START")) {
        command = std::string(start);
        boots_ = false;
    }
    // If the text can't be turned into strokes, typed_ stays empty and nothing is typed.
    if (command)
        if (auto strokes = BBCStart::keys(*command + "\r")) typed_ = std::move(*strokes);
    timeLog_ = std::getenv("BBC_TIMELOG") != nullptr;

    machine_ = std::make_unique<BBCMicro>(roms[0], roms[1], roms[2], roms[3]);
    // The controller keeps a pointer to the member, so disc_ must stay at this address. Restoring
    // or loading a disc swaps the sides inside it and leaves the object in place.
    machine_->fdc.drives[0] = &disc_;
    framesSincePower_ = 0;
    machine_->powerOn();
    audio_.clear();
}

void BBCCore::runFrame() {
    std::array<uint8_t, 16> columns;
    for (size_t c = 0; c < 16; ++c) columns[c] = hostKeys_[c] | padKeys_[c];
    // Column 0, row 0 is SHIFT, held for the first 60 frames, a little over a second.
    if (boots_ && framesSincePower_ < 60) columns[0] |= 1;
    // Each stroke gets five frames: three down, two up, so that a repeated letter is seen as two
    // presses. Stroke 2 has t from 10 to 14, so it is down in frames 130 to 132 and up in 133 and
    // 134.
    int64_t t = framesSincePower_ - 120;
    if (t >= 0 && t % 5 < 3 && t / 5 < static_cast<int64_t>(typed_.size())) {
        const auto& stroke = typed_[static_cast<size_t>(t / 5)];
        // A stroke with row 8 or more presses no key of its own, though it may still hold SHIFT.
        if (stroke.row < 8) columns[static_cast<size_t>(stroke.column)] |= static_cast<uint8_t>(1 << stroke.row);
        if (stroke.shift) columns[0] |= 1;
    }
    machine_->keyColumns = columns;
    machine_->runFrame();
    ++framesSincePower_;
    if (timeLog_ && framesSincePower_ % 50 == 0) {
        uint64_t clock = 0;
        // The five bytes are stored lowest first, so they are read from 0x0296 down to 0x0292.
        for (int i = 4; i >= 0; --i) clock = clock << 8 | machine_->ram[static_cast<size_t>(0x0292 + i)];
        std::printf("TIME frame %lld  clock %llu  IFR %02X IER %02X ACR %02X\n",
                    static_cast<long long>(framesSincePower_), static_cast<unsigned long long>(clock),
                    machine_->sysVIA.ifr(), machine_->sysVIA.ier(), machine_->sysVIA.acr());
    }
    auto& psg = machine_->psg;
    while (psg.samplesAvailable() > 0) {
        int64_t n = psg.read(scratch_.data(), static_cast<int64_t>(scratch_.size()));
        // Stops the loop if a read yields nothing while samples are still reported.
        if (n <= 0) break;
        for (int64_t i = 0; i < n; ++i) {
            // Clamped before the cast, as converting a float outside the int16_t range is
            // undefined. 1.0 gives 32767 and 1.5 gives 32767 too.
            float v = std::clamp(scratch_[static_cast<size_t>(i)] * 32767.0f, -32768.0f, 32767.0f);
            audio_.push(static_cast<int16_t>(v));
        }
    }
}

// The disc keeps what was written to it, and the held SHIFT or typed command runs again from frame
// 0.
void BBCCore::reset() {
    framesSincePower_ = 0;
    machine_->powerOn();
    audio_.clear();
}

// Pad keys have their own matrix, rebuilt from zero on each call, so letting go of the pad can't
// release a key held on the keyboard.
void BBCCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    pad_ = state;
    padKeys_.fill(0);
    // Bit 2 (left), for example, maps to column 1, row 6, and sets 0x40 in padKeys_[1].
    for (size_t bit = 0; bit < padKeyTable.size(); ++bit)
        if (state & (1u << bit)) padKeys_[static_cast<size_t>(padKeyTable[bit].first)] |=
                static_cast<uint8_t>(1 << padKeyTable[bit].second);
    bool up = state & 1, down = state & 2, left = state & 4, right = state & 8;
    // The analogue stick is driven along with the keys: left and up read high, right and down read
    // 0, and 0x8000 is the centre. Left wins over right, and up over down, when both are held.
    machine_->joystick[0] = left ? 0xFFF0 : right ? 0 : 0x8000;
    machine_->joystick[1] = up ? 0xFFF0 : down ? 0 : 0x8000;
    machine_->fire[0] = (state & 16) != 0;
}

void BBCCore::set(int column, int row, bool pressed) {
    if (row >= 8 || column < 0 || column >= 16) return;
    auto bit = static_cast<uint8_t>(1 << row);
    auto& byte = hostKeys_[static_cast<size_t>(column)];
    byte = pressed ? (byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void BBCCore::keyEvent(uint16_t keyCode, const std::optional<std::string>&, HostModifiers, bool isDown) {
    if (keyCode == breakKeyCode) {
        // BREAK resets the processor, the user VIA and the disc controller only.
        bool was = machine_->breakKey;
        machine_->breakKey = isDown;
        // Acts on the press edge only, so a repeated key-down does not reset again. RAM is left as
        // it is, unlike in reset().
        if (isDown && !was) {
            machine_->userVIA.reset();
            machine_->fdc.reset();
            machine_->cpu->reset();
        }
        return;
    }
    for (const HostKey& k : hostKeys)
        if (k.code == keyCode) {
            set(k.column, k.row, isDown);
            return;
        }
}

// These are the same matrix bits that key codes 56 and 59 reach through the table, so the latest
// call decides.
void BBCCore::modifiersChanged(HostModifiers m) {
    set(0, 0, m.contains(HostModifiers::shift));
    set(1, 0, m.contains(HostModifiers::control));
}

// Keys held by the pad are not touched; they follow setInput().
void BBCCore::releaseAllKeys() {
    hostKeys_.fill(0);
    machine_->breakKey = false;
}

// Gives nothing until the disc has been written, so an unchanged disc makes no save.
std::optional<std::vector<uint8_t>> BBCCore::batteryRAM() const {
    if (!disc_.written) return std::nullopt;
    return disc_.image();
}

// An image with other sides or tracks is refused by restore(), and the disc in the drive stays as
// it was.
void BBCCore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (data) disc_.restore(*data);
}

std::optional<std::vector<uint8_t>> BBCCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(700000);
    saveStateInto(out);
    return out;
}

bool BBCCore::saveStateInto(std::vector<uint8_t>& into) {
    // The caller's buffer is moved into the writer and taken back afterwards, so `into` holds no
    // usable state while the fields are written.
    StateWriter w(std::move(into));
    write(w);
    into = std::move(w.data);
    return true;
}

bool BBCCore::stateEquals(const std::vector<uint8_t>& state) {
    StateWriter w = StateWriter::comparingWith(state);
    write(w);
    return w.matches();
}

// apply() reads these fields in the same order with the same header and version, so a change here
// needs one there. Pad keys and typed strokes are not part of the state.
void BBCCore::write(StateWriter& w) {
    w.header("BBC", 2);
    w.u32(crc_);
    machine_->save(w);
    disc_.save(w);
    w.integer(framesSincePower_);
    w.array(std::span<const uint8_t>(hostKeys_));
}

bool BBCCore::apply(const std::vector<uint8_t>& state) {
    StateReader r(state);
    // The header and checksum are tested before anything is changed, so a state of another disc
    // file is turned away with the machine untouched. Failures further down come after the machine
    // has been overwritten.
    if (!r.header("BBC", 2) || r.u32() != crc_ || r.failed()) return false;
    machine_->load(r);
    if (r.failed()) return false;
    disc_.load(r);
    int64_t frames = r.integer();
    auto keys = r.array<uint8_t>();
    // The size must be checked before the copy below, which writes into a fixed array of 16
    // columns.
    if (r.failed() || keys.size() != 16 || frames < 0) return false;
    framesSincePower_ = frames;
    std::copy(keys.begin(), keys.end(), hostKeys_.begin());
    // Sound queued before the load belongs to the old timeline, so it is dropped.
    audio_.clear();
    return true;
}

bool BBCCore::loadState(const std::vector<uint8_t>& state) {
    // A refused state may have been half applied: the snapshot puts everything back.
    return readStateOrRestoreInto(state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
                                  [this](const std::vector<uint8_t>& s) { return apply(s); });
}

std::unique_ptr<EmulatorCore> makeBBCCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    return std::make_unique<BBCCore>(rom, name, context);
}

}  // namespace vantile::bbc
