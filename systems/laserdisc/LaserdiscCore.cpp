/*
 * Builds a playable game from a folder, then turns each field the board runs into a picture, a
 * scoreboard and sound. The constructor picks a ROM set, reads the disc's segments and creates the
 * board, whose player state then decides which picture and soundtrack are used. The output holds
 * the scoreboard band on top and the disc picture below. lastPicture_, bandDrawn_ and
 * loadedPictureAt_ record what it currently shows, so code that draws into it has to keep them
 * true. Save states carry the board, the output and the sound position, and a refused one is
 * rolled back unless the caller waives that.
 */
#include "systems/laserdisc/LaserdiscCore.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateSerializer.hpp"
#include "emukit/Unchecked.hpp"
#include "systems/laserdisc/Switches.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vantile::laserdisc {

namespace {

constexpr uint32_t black = 0xFF000000u, labelColour = 0xFFE6CC10u, litColour = 0xFFFF2A1Eu, unlitColour = 0xFF2A0C0Au;
constexpr int64_t largestArchive = int64_t(256) << 20;

// Scoreboard letters: five rows of three pixels, bit 2 the left column.
const std::array<uint8_t, 5>* glyph(char c) {
    static const std::array<uint8_t, 5> one{2, 6, 2, 2, 7}, two{6, 1, 2, 4, 7}, U{5, 5, 5, 5, 7}, P{6, 5, 6, 4, 4},
        L{4, 4, 4, 4, 7}, I{7, 2, 2, 2, 7}, V{5, 5, 5, 5, 2}, E{7, 4, 6, 4, 7}, S{7, 4, 7, 1, 7}, C{7, 4, 4, 4, 7},
        R{6, 5, 6, 5, 5}, D{6, 5, 5, 5, 6}, T{7, 2, 2, 2, 2};
    switch (c) {
    case '1': return &one;
    case '2': return &two;
    case 'U': return &U;
    case 'P': return &P;
    case 'L': return &L;
    case 'I': return &I;
    case 'V': return &V;
    case 'E': return &E;
    case 'S': return &S;
    case 'C': return &C;
    case 'R': return &R;
    case 'D': return &D;
    case 'T': return &T;
    default: return nullptr;
    }
}

// Segments a-g in bits 0-6 for the low four bits of an LED value.
constexpr uint8_t segmentsOf[16] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7C, 0x07,
                                    0x7F, 0x67, 0x40, 0x79, 0x76, 0x38, 0x73, 0x00};

// Trailing slashes go first, so "/games/lair/" gives "lair" and not an empty name.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare name has the current directory as its parent, and "/lair" has "/".
std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::vector<uint8_t>> readWhole(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The size is checked before the buffer is allocated, so a file over 256 MiB costs no memory.
    // A file that turns out shorter than its reported size also gives nothing.
    if (error || size > static_cast<uintmax_t>(largestArchive)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

// A picture into the frame: 64 bits at a time with the alpha bits forced on (they are
// already), a loop the compiler vectorises rather than a byte-counted string move. This
// and the fill below go the same way for every pixel: no coverage hooks in the fuzz build,
// and the sanitizers check their whole ranges once (callers), not each pixel.
VANTILE_NO_COVERAGE VANTILE_UNCHECKED void copyOpaque(const uint32_t* from, uint32_t* to, size_t count) {
    size_t i = 0;
    const uint64_t alpha = 0xFF000000FF000000ull;
#pragma GCC unroll 4
    for (; i + 2 <= count; i += 2) {
        uint64_t pair;
        // memcpy because `from` need not be aligned for 64-bit access. The mask has 0xFF at the
        // top of both halves, so it suits both pixels whatever the byte order.
        std::memcpy(&pair, from + i, 8);
        pair |= alpha;
        std::memcpy(to + i, &pair, 8);
    }
    // Takes the last pixel when the count is odd.
    for (; i < count; ++i) to[i] = from[i] | 0xFF000000u;
}

VANTILE_NO_COVERAGE VANTILE_UNCHECKED void fillPixels(uint32_t* to, size_t count, uint32_t colour) {
    for (size_t i = 0; i < count; ++i) to[i] = colour;
}

}  // namespace

const std::map<std::string, LaserdiscCore::RomSet>& LaserdiscCore::romSets() {
    auto revision = [](std::string label, const std::string& prefix, int count) {
        Revision r{std::move(label), {}};
        // Each file sits 0x2000 after the one before: dl_f2_u1.bin at 0, dl_f2_u4.bin at 0x6000.
        for (int i = 0; i < count; ++i) r.files.emplace_back(prefix + std::to_string(i + 1) + ".bin", i * 0x2000);
        return r;
    };
    // Revisions are tried in the order listed here and the first complete one is used, so the
    // order is a preference.
    static const std::map<std::string, RomSet> sets = {
        {"lair",
         {"Dragon's Lair",
          {revision("revision F2", "dl_f2_u", 4), revision("revision F", "dl_f_u", 4), revision("revision E", "dl_e_u", 4),
           revision("revision D", "dl_d_u", 5)},
          0x30,
          0x79}},
        {"ace", {"Space Ace", {revision("revision A3", "sa_a3_u", 5), revision("revision A2", "sa_a2_u", 5)}, 0xDD, 0xEE}},
    };
    return sets;
}

LaserdiscCore::LaserdiscCore(const std::string& folder, const std::optional<std::string>& dataDirectory) {
    const std::string folderName = lastComponent(folder);
    game_ = folderName;
    // A folder called "Lair.disc" becomes the game "lair". A dot in first place is not taken as
    // the start of an extension.
    if (const size_t dot = game_.find_last_of('.'); dot != std::string::npos && dot > 0) game_.resize(dot);
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(game_.begin(), game_.end(), game_.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string parent = parentOf(folder);

    const auto set = romSets().find(game_);
    if (set == romSets().end()) {
        if (game_ == "lair2")
            throw EmulatorError::unsupportedROM(
                "Dragon's Lair II: Time Warp runs on a later board that Vantile does not play yet.");
        throw EmulatorError::unsupportedROM(
            "Vantile plays Dragon's Lair (lair) and Space Ace (ace) among the laserdisc games, not " + folderName + ".");
    }
    const RomSet& romSet = set->second;

    std::optional<std::vector<uint8_t>> archive;
    for (const std::string& candidate :
         {parent + "/roms/" + game_ + ".zip", folder + "/" + game_ + ".zip", parent + "/" + game_ + ".zip"}) {
        std::error_code error;
        // The first archive that exists is the only one tried: if it cannot be read, the later
        // places are not searched and the game counts as having no ROMs.
        if (!std::filesystem::exists(candidate, error)) continue;
        archive = readWhole(candidate);
        break;
    }
    if (!archive)
        throw EmulatorError::missingBIOS(romSet.name + " needs its ROMs, " + game_ +
                                         ".zip, in the roms folder beside the game's folder.");
    const auto members = ROMLoader::zipContents(*archive);

    const Revision* chosen = nullptr;
    for (const Revision& r : romSet.revisions)
        if (std::all_of(r.files.begin(), r.files.end(), [&](const auto& f) { return find(f.first, members) != nullptr; })) {
            chosen = &r;
            break;
        }
    if (!chosen) {
        std::string labels;
        for (const Revision& r : romSet.revisions) labels += (labels.empty() ? "" : ", ") + r.label;
        throw EmulatorError::unsupportedROM(game_ + ".zip does not hold a " + romSet.name + " Vantile knows (" + labels +
                                            ").");
    }
    // Space no file fills stays zero; a revision of four files covers 0x8000 of the 0xA000 bytes.
    std::vector<uint8_t> image(DragonsLairBoard::romSize, 0);
    for (const auto& [name, offset] : chosen->files) {
        const std::vector<uint8_t>& bytes = *find(name, members);
        // A longer file is cut at 0x2000 so it cannot run into its neighbour or past the image,
        // and a shorter one leaves zeros after it.
        const size_t n = std::min<size_t>({bytes.size(), 0x2000, image.size() - static_cast<size_t>(offset)});
        std::copy_n(bytes.begin(), n, image.begin() + offset);
    }

    segments_ = readDisc(folder, game_, dataDirectory);
    if (segments_.empty()) throw EmulatorError::unsupportedROM(folderName + " holds no disc Vantile can play.");
    int64_t lastFrame = 0;
    for (size_t i = 0; i < segments_.size(); ++i)
        lastFrame = i == 0 ? lastFrameOf(segments_[i]) : std::max(lastFrame, lastFrameOf(segments_[i]));

    title_ = romSet.name;
    board_ = std::make_unique<DragonsLairBoard>(image, lastFrame, romSet.dsw1, romSet.dsw2);
    // The first segment sets the size for the whole disc; showPicture leaves out pictures with a
    // different number of pixels.
    width_ = segments_[0].video->width();
    pictureHeight_ = segments_[0].video->height();
    output_.assign(static_cast<size_t>(width_) * (pictureHeight_ + bandHeight), black);
    drawScoreboard();
}

// The board runs first because the other three steps read what the field left behind: the player's
// track and switches, the LEDs and the AY samples.
void LaserdiscCore::runFrame() {
    board_->runField();
    showPicture();
    drawScoreboard();
    mixSound();
}

void LaserdiscCore::reset() {
    board_->powerOn();
    audio_.clear();
    resampler_.clear();
    audioSegment_ = -1;
    // No segment or picture has the index -1, so the next picture is drawn even if it is the one
    // already showing.
    lastPicture_ = {-1, -1};
    bandDrawn_ = false;
}

void LaserdiscCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    board_->joystick = static_cast<uint8_t>(state & 0x1F);
    // Moves input bits 6, 7 and 5 to bits 0, 1 and 2: a state of 0x20 alone gives 4, and 0x80
    // gives 2.
    board_->system = static_cast<uint8_t>(((state >> 6) & 1) | ((state >> 6) & 2) | ((state >> 3) & 4));
}

void LaserdiscCore::blackPicture() {
    const size_t band = static_cast<size_t>(width_) * bandHeight;
    checkRange(output_.data() + band, (output_.size() - band) * 4);
    fillPixels(output_.data() + band, output_.size() - band, black);
    // Forgets the last picture, so that returning to the same frame copies it again instead of
    // leaving black. The output no longer matches a loaded state either, so the next load has to
    // copy it whole.
    lastPicture_ = {-1, -1};
    loadedPictureAt_ = std::string::npos;
}

void LaserdiscCore::showPicture() {
    const LDV1000& player = board_->player;
    // A switched-off picture and a track outside every segment end the same way, in black.
    const int s = player.videoEnabled ? segmentOf(segments_, player.track) : -1;
    if (s < 0) return blackPicture();
    const LaserdiscSegment& segment = segments_[static_cast<size_t>(s)];
    const int64_t index = pictureOf(segment, player.track);
    if (index < 0 || index >= segment.video->frameCount()) return blackPicture();
    // A still frame, or the second field of the same frame, needs no new copy.
    if (lastPicture_ == std::pair<int, int64_t>{s, index}) return;
    Picture picture = segment.video->frame(index);
    if (!picture && switches().waitForPictures) {
        segment.video->waitIdle();
        picture = segment.video->frame(index);
    }
    // When the picture is not there yet the old one stays up. lastPicture_ is not updated, so the
    // next field asks again.
    if (!picture || picture->size() != static_cast<size_t>(width_) * pictureHeight_) return;
    checkRange(picture->data(), picture->size() * 4);
    checkRange(output_.data() + static_cast<ptrdiff_t>(width_) * bandHeight, picture->size() * 4);
    copyOpaque(picture->data(), output_.data() + static_cast<ptrdiff_t>(width_) * bandHeight, picture->size());
    lastPicture_ = {s, index};
    loadedPictureAt_ = std::string::npos;
    ++pictureCopies_;
}

void LaserdiscCore::fill(int x0, int y0, int x1, int y1, uint32_t colour) {
    // Clips to the band, so a label or digit too wide for a narrow disc cannot spill into the
    // picture or onto the next row.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width_), y1 = std::min(y1, bandHeight);
    if (x0 >= x1 || y0 >= y1) return;
    uint32_t* const first = output_.data() + static_cast<size_t>(y0) * width_ + x0;
    const size_t span = static_cast<size_t>(x1 - x0);
    // The checked range ends with the last row's span, not with a full row: two rows of 10 pixels
    // in a width of 640 cover 650 pixels.
    checkRange(first, (static_cast<size_t>(y1 - 1 - y0) * width_ + span) * 4);
    for (int y = y0; y < y1; ++y) fillPixels(first + static_cast<size_t>(y - y0) * width_, span, colour);
}

void LaserdiscCore::label(const char* text, int x, int y) {
    for (int k = 0; text[k]; ++k) {
        const auto* rows = glyph(text[k]);
        // An unknown character draws nothing but still takes its 8 pixels. Known ones are drawn
        // with 2 by 2 blocks, 6 wide and 10 high.
        if (!rows) continue;
        for (int r = 0; r < 5; ++r)
            for (int j = 0; j < 3; ++j)
                if ((*rows)[static_cast<size_t>(r)] & (4 >> j))
                    fill(x + 8 * k + 2 * j, y + 2 * r, x + 8 * k + 2 * j + 2, y + 2 * r + 2, labelColour);
    }
}

void LaserdiscCore::digit(uint8_t value, int x, int y) {
    // Rows then columns, half-open, for segments a to g.
    static constexpr int rect[7][4] = {{0, 3, 2, 12},   {2, 12, 11, 14}, {14, 24, 11, 14}, {23, 26, 2, 12},
                                       {14, 24, 0, 3},  {2, 12, 0, 3},   {11, 14, 2, 12}};
    // Only the low four bits count. 8 lights all seven segments; 15 lights none, which leaves a
    // blank digit with its segments still drawn in the dark colour.
    const uint8_t lit = segmentsOf[value & 15];
    for (int seg = 0; seg < 7; ++seg)
        fill(x + rect[seg][2], y + rect[seg][0], x + rect[seg][3], y + rect[seg][1],
             (lit >> seg) & 1 ? litColour : unlitColour);
}

void LaserdiscCore::drawScoreboard() {
    // The band only changes with the LEDs; a state load or reset draws it again.
    if (bandDrawn_ && shownLeds_ == board_->leds) return;
    bandDrawn_ = true;
    shownLeds_ = board_->leds;
    // The band is part of the saved output, so redrawing it means the output may no longer equal
    // the loaded state's.
    loadedPictureAt_ = std::string::npos;
    checkRange(output_.data(), static_cast<size_t>(width_) * bandHeight * 4);
    fillPixels(output_.data(), static_cast<size_t>(width_) * bandHeight, black);
    const double s = width_ / 640.0;
    // Positions are laid out for a width of 640 and only the left edges scale: 504 becomes 252 at
    // 320 wide, while digits stay 20 pixels apart.
    auto at = [s](int x) { return static_cast<int>(x * s); };
    const auto& leds = board_->leds;
    label("1UP", at(16), 4);
    // LEDs 0 to 5 are the first score and 6 its lives, 8 to 13 the second score and 7 its lives,
    // 14 and 15 the credits.
    for (int i = 0; i < 6; ++i) digit(leds[static_cast<size_t>(i)], at(16) + 20 * i, 18);
    label("LIVES", at(150), 4);
    digit(leds[6], at(150) + 12, 18);
    label("CREDITS", at(284), 4);
    digit(leds[14], at(284) + 14, 18);
    digit(leds[15], at(284) + 34, 18);
    label("LIVES", at(436), 4);
    digit(leds[7], at(436) + 12, 18);
    label("2UP", at(504), 4);
    for (int i = 0; i < 6; ++i) digit(leds[static_cast<size_t>(8 + i)], at(504) + 20 * i, 18);
}

void LaserdiscCore::mixSound() {
    BlipBuffer& blip = board_->ayAudio;
    // The AY's output sets how many frames this field mixes, and the soundtrack is read for the
    // same count. The limit keeps the run within the scratch arrays.
    const int n = static_cast<int>(std::min<int64_t>(scratchSize, blip.samplesAvailable()));
    if (n < 1) return;
    const int r = static_cast<int>(blip.read(ayScratch_.data(), n));
    std::fill_n(left_.begin(), n, 0.0f);
    std::fill_n(right_.begin(), n, 0.0f);
    const LDV1000& player = board_->player;
    const int i = player.audioOn[0] || player.audioOn[1] ? segmentOf(segments_, player.track) : -1;
    LaserdiscAudio* soundtrack = i >= 0 ? segments_[static_cast<size_t>(i)].audio.get() : nullptr;
    if (!soundtrack) {
        // Makes the next audible field take its position from the disc instead of carrying on from
        // where the sound stopped.
        audioSegment_ = -1;
    } else {
        const int64_t p = soundPositionOf(soundtrack->sampleRate(), player.track,
                                          segments_[static_cast<size_t>(i)].firstFrame, player.field);
        // The position normally just runs on by the frames played, which lets mix read without
        // seeking. It jumps to the disc's position only for a new segment or when the two are
        // 1,501 or more frames apart; a difference of 1,500 is left alone.
        if (i != audioSegment_ || std::llabs(p - audioPosition_) >= 1501) audioPosition_ = p;
        audioSegment_ = i;
        // Scales 16-bit samples to the range -1 to 1. A muted channel gets a gain of 0 but is
        // still read, so both channels stay in step.
        soundtrack->mix(audioPosition_, n, left_.data(), right_.data(), player.audioOn[0] ? 1.0f / 32768 : 0.0f,
                        player.audioOn[1] ? 1.0f / 32768 : 0.0f);
        audioPosition_ += n;
    }
    for (int k = 0; k < n; ++k) {
        // Both disc channels and the AY are summed to mono, and the same value goes to both
        // outputs. If the AY gave fewer than n samples, it counts as silent for the rest.
        const float v = (left_[static_cast<size_t>(k)] + right_[static_cast<size_t>(k)]) * 0.75f +
                        (k < r ? ayScratch_[static_cast<size_t>(k)] * 0.33f : 0.0f);
        resampler_.push(v, v);
    }
    resampler_.drain(audio_);
}

std::optional<std::vector<uint8_t>> LaserdiscCore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(20000 + output_.size() * 4);
    saveStateInto(out);
    return out;
}

bool LaserdiscCore::saveStateInto(std::vector<uint8_t>& into) {
    // The vector is moved into the writer and back out rather than copied.
    StateWriter w(std::move(into));
    writeState(w);
    into = std::move(w.data);
    return true;
}

bool LaserdiscCore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    // Uses the same writeState as saving, so the comparison covers exactly what a save would
    // write.
    StateWriter w = StateWriter::comparingWith(state, blocks);
    writeState(w);
    return w.matches();
}

// apply reads these parts in this order, so a change here needs the same change there.
void LaserdiscCore::writeState(StateWriter& w) const {
    w.header("Laserdisc", 1);
    w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(game_.data()), game_.size()));
    board_->save(w);
    // Both branches produce pixels with the low byte first, which is how apply puts them together
    // on a big-endian machine.
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(output_.data(), output_.size() * 4);
    } else {
        for (uint32_t p : output_) w.u32(p);
    }
    writeSound(w);
}

// Kept apart from writeState so that load can back up the sound without the picture.
void LaserdiscCore::writeSound(StateWriter& w) const {
    w.integer(audioSegment_);
    w.i64(audioPosition_);
    resampler_.save(w);
}

bool LaserdiscCore::apply(const std::vector<uint8_t>& state, const Changed* changed) {
    StateReader r(state);
    if (!r.header("Laserdisc", 1)) return false;
    // The game's name read in place: a copy of it would be an allocation per load.
    const uint32_t nameSize = r.u32();
    // A state belongs to one game: one saved in "lair" is refused by "ace" before anything has
    // been changed.
    if (nameSize != game_.size()) return false;
    const uint8_t* name = r.view(nameSize);
    if (!name || std::memcmp(name, game_.data(), nameSize) != 0) return false;
    // From here on the board and then the resampler are overwritten, although the state may still
    // be refused; load puts them back.
    board_->load(r);
    // The picture is taken once all the rest has passed, so a refused state leaves it.
    const uint8_t* picture = r.view(static_cast<int64_t>(output_.size()) * 4);
    const int64_t segment = r.integer();
    const int64_t position = r.i64();
    resampler_.load(r);
    // Everything is checked before the picture pointer is used, since it only means something if
    // the read succeeded. Left-over bytes are refused too, and -1 is a valid segment meaning no
    // soundtrack.
    if (!r.ok() || r.remaining() != 0 || segment < -1 || segment >= static_cast<int64_t>(segments_.size())) return false;
    const size_t pictureAt = static_cast<size_t>(picture - state.data()), pictureSize = output_.size() * 4;
    if constexpr (std::endian::native == std::endian::little) {
        if (changed && pictureAt == loadedPictureAt_) {
            // The picture shown is the held state's: only the bytes changed in it.
            const size_t lo = std::clamp(changed->from, pictureAt, pictureAt + pictureSize);
            // Limits the changed range to the picture. With the picture at 1000 to 5000, a change
            // of 900 to 1200 copies 1000 to 1200, and one of 5500 to 6000 ends with lo and hi both
            // at 5000 and copies nothing.
            const size_t hi = std::clamp(changed->to, lo, pictureAt + pictureSize);
            auto* shown = reinterpret_cast<uint8_t*>(output_.data());
            if (hi > lo) std::memcpy(shown + (lo - pictureAt), state.data() + lo, hi - lo);
        } else {
            std::memcpy(output_.data(), picture, pictureSize);
        }
    } else {
        for (size_t i = 0; i < output_.size(); ++i)
            output_[i] = uint32_t(picture[4 * i]) | uint32_t(picture[4 * i + 1]) << 8 |
                         uint32_t(picture[4 * i + 2]) << 16 | uint32_t(picture[4 * i + 3]) << 24;
    }
    // Holds until something draws into the output; showPicture, blackPicture and drawScoreboard
    // reset it then.
    loadedPictureAt_ = pictureAt;
    audioSegment_ = static_cast<int>(segment);
    audioPosition_ = position;
    // Sound still waiting belongs to the time before the load, so it is dropped.
    audio_.clear();
    lastPicture_ = {-1, -1};
    bandDrawn_ = false;
    return true;
}

bool LaserdiscCore::load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad) {
    bandDrawn_ = false;
    // What a refused state may have changed, the board and the sound, is kept to be put
    // back; the picture, most of a state, is only written once the state has passed.
    if (!mustLoad) {
        // Reuses the last backup's vector instead of starting from a new one.
        StateWriter w(std::move(loadBackup_));
        board_->save(w);
        writeSound(w);
        loadBackup_ = std::move(w.data);
    }
    if (apply(state, changed)) return true;
    // Without a backup a refused state leaves the board and resampler partly overwritten, so
    // mustLoad suits only callers that do not go on from a failed load.
    if (mustLoad) return false;
    StateReader back(loadBackup_);
    board_->load(back);
    // The segment and position are read only to reach the resampler's data: apply sets those two
    // members after its last check, so they still hold their old values.
    back.integer();
    back.i64();
    resampler_.load(back);
    return false;
}

bool LaserdiscCore::loadState(const std::vector<uint8_t>& state) { return load(state, nullptr, false); }

// The range must cover every byte in which this state differs from the one loaded before, because
// picture bytes outside it may not be copied.
bool LaserdiscCore::loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo,
                                  bool mustLoad) {
    const Changed changed{changedFrom, changedTo};
    return load(state, &changed, mustLoad);
}

std::unique_ptr<EmulatorCore> makeLaserdiscCore(const std::vector<uint8_t>&, const std::string& name, const CoreContext&) {
    // The disc and ROMs are found through the folder, not the bytes passed in, so without a path
    // there is nothing to open.
    if (!GameLocation::path)
        throw EmulatorError::unsupportedROM(name + ": Vantile did not say where the game's folder is.");
    return std::make_unique<LaserdiscCore>(*GameLocation::path, GameLocation::dataDirectory);
}

}  // namespace vantile::laserdisc
