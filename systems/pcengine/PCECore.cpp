/*
 * Wraps a PCEMachine as an emulator core for HuCards, SuperGrafx cards and CD discs. A card image
 * is stripped of its copier header, put into the right bit order and matched to a board before the
 * machine takes it. After each run the finished picture and the sound are copied out of the
 * machine into buffers held here, so the front end reads those and not the machine. Save states
 * hold the machine, the line count and the picture. A load checks the checksum first, then the
 * small fields, and copies the large memories last, so that a refused state can be undone cheaply.
 */
#include "systems/pcengine/PCECore.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/FillCopies.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vantile::pce {

namespace {

std::string extensionOf(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A dot before the last slash belongs to a folder name, so "v1.2/game" comes back whole, while
// "v1.2/game.pce" loses its ending.
std::string withoutExtension(const std::string& name) {
    auto dot = name.find_last_of('.');
    auto slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

// Swaps the halves, then the pairs, then neighbouring bits: 0x01 becomes 0x10, then 0x40, then
// 0x80.
uint8_t reverseBits(uint8_t v) {
    v = uint8_t((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = uint8_t((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return uint8_t((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

// Copies in 16-byte blocks held in vector registers (the picture is a whole number of
// them: 1,056 pixels a row).
using Block = uint32_t __attribute__((vector_size(16)));
// Out of the fuzz build's coverage hooks: the same steps for every picture.
VANTILE_NO_COVERAGE void copyPixels(uint32_t* to, const uint32_t* from, size_t count) {
    // One to three pixels left over at the end would not be copied, so `count` must be a multiple
    // of four. memcpy lets either pointer lie at any pixel, not only on a 16-byte boundary.
    for (size_t i = 0; i + 4 <= count; i += 4) {
        Block b;
        std::memcpy(&b, from + i, sizeof b);
        std::memcpy(to + i, &b, sizeof b);
    }
}

// Black on every card put in.
void fillBlack(std::vector<uint32_t>& picture) { fillByCopies(picture.data(), picture.size(), 0xFF000000u); }

// The limits come before the cast because converting a float outside the range of int16_t is
// undefined. 1.0 gives 32767 and -1.0 gives -32767; only louder samples reach -32768.
int16_t toSample(float x) {
    float v = x * 32767.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);
}

}  // namespace

// Card images come in whole 8 KB banks, so a remainder of exactly 512 marks a header: 262,656
// bytes become 262,144. Any other remainder is left alone.
void dropCopierHeader(std::vector<uint8_t>& image) {
    if (image.size() % 8192 == 512) image.erase(image.begin(), image.begin() + 512);
}

// Turns the image round in place and returns true only if it did. Byte 0x1FFF is the high byte of
// the reset vector, which must point into the bank at $E000-$FFFF. 0x07 is below 0xE0 but reversed
// gives 0xE0, so such an image is reversed; one that already reads 0xE0 or more is kept, which
// makes a second call harmless.
bool correctBitOrder(std::vector<uint8_t>& image) {
    if (image.size() < 0x2000) return false;
    const uint8_t b = image[0x1FFF];
    if (b > 0xDF || reverseBits(b) < 0xE0) return false;
    // Eight bytes at a time (the same swaps within each byte of a word): a byte loop over
    // megabytes is much of a card check under the sanitizers; the tail byte by byte.
    constexpr uint64_t halves = 0x0F0F0F0F0F0F0F0Full, pairs = 0x3333333333333333ull, bits = 0x5555555555555555ull;
    size_t at = 0;
    for (; at + 8 <= image.size(); at += 8) {
        uint64_t w;
        std::memcpy(&w, image.data() + at, 8);
        // The masks drop the bits a shift carries in from the neighbouring byte, so the result
        // doesn't depend on the byte order of the host.
        w = (w >> 4 & halves) | (w & halves) << 4;
        w = (w >> 2 & pairs) | (w & pairs) << 2;
        w = (w >> 1 & bits) | (w & bits) << 1;
        std::memcpy(image.data() + at, &w, 8);
    }
    for (; at < image.size(); ++at) image[at] = reverseBits(image[at]);
    return true;
}

// Expects the size without a copier header, as the sizes are compared exactly. Size is tried
// before the name, and the name is compared in lower case; whatever matches nothing is linear.
Board chooseBoard(const std::vector<uint8_t>& image, const std::string& name) {
    if (image.size() == 0x280000) return Board::banked;
    if (image.size() == 0x60000) return Board::split384;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.find("populous") != std::string::npos) return Board::withRAM;
    return Board::linear;
}

namespace {

// Checks and prepares a HuCard image in place; returns its board. The refusals name the
// console the card was chosen for.
Board prepareCard(std::vector<uint8_t>& rom, const std::string& name, bool superGrafx) {
    const std::string console = superGrafx ? "SuperGrafx" : "PC Engine";
    // Checked before the header goes, yet it still holds afterwards: the smallest image that
    // passes and has a header is 8,704 bytes, which leaves 8,192. correctBitOrder can then read
    // byte 0x1FFF.
    if (rom.size() < 8192) throw EmulatorError::unsupportedROM(name + " is too small to be a " + console + " game.");
    dropCopierHeader(rom);
    if (rom.size() > 0x400000)
        throw EmulatorError::unsupportedROM(name + " is too large to be a " + (superGrafx ? "SuperGrafx " : "") + "HuCard.");
    correctBitOrder(rom);
    return chooseBoard(rom, name);
}

}  // namespace

PCECore::PCECore(std::vector<uint8_t> rom, const std::string& name, bool superGrafx) {
    // Has to come before the move below, since it edits `rom` in place and may throw.
    const Board board = prepareCard(rom, name, superGrafx);
    machine_ = std::make_unique<PCEMachine>(std::move(rom), board, superGrafx);
    machine_->useDiagnostics(PCEDiagnostics::fromEnvironment());
    system_ = superGrafx ? BuiltInSystem::supergrafx : BuiltInSystem::pcengine;
    title_ = withoutExtension(name);
}

// Swaps the card in the existing machine. Preparation comes before any member is touched, so a
// refused card leaves the old one running.
void PCECore::loadCard(std::vector<uint8_t> rom, const std::string& name) {
    if (disc_) throw std::logic_error("a CD core keeps its System Card");
    Board board;
    try {
        board = prepareCard(rom, name, system_ == BuiltInSystem::supergrafx);
    } catch (const EmulatorError&) {
        // A refused card's storage is kept for the next card of its size, as a card
        // taken out is (a fresh one of megabytes is a new mapping under the sanitizers).
        SpareBuffers<uint8_t>::shared().give(std::move(rom));
        throw;
    }
    // crc() works the checksum out again from the new ROM. With the old value kept, states of the
    // former card would pass the test in load().
    crc_.reset();
    machine_->insertCard(std::move(rom), board);
    machine_->useDiagnostics(PCEDiagnostics::fromEnvironment());
    title_ = withoutExtension(name);
    audio_.clear();
    // Cleared only if it was shown or loaded since (a fuzz program's cards mostly run a
    // few lines, no picture).
    if (!outputBlack_) fillBlack(output_);
    outputBlack_ = true;
    shownLines_ = 240;
    debugFrame_ = 0;
}

PCECore::PCECore(std::shared_ptr<cdimage::CDImage> disc, std::vector<uint8_t> card,
                           const std::string& cardName, const std::string& name)
    : disc_(std::move(disc)) {
    dropCopierHeader(card);
    if (card.size() < 8192 || card.size() > 0x40000)
        throw EmulatorError::unsupportedROM(cardName + " is not a PC Engine System Card.");
    // This has to be noted now: once the card has been reversed, the same test returns false and
    // the two kinds can't be told apart.
    const bool japaneseCard = !correctBitOrder(card);
    // The disc's layout as text. A lead-out of 300000 with an audio track at 0 and a data track at
    // 4000 gives "300000 1:0:0 2:4000:1".
    std::string signature = std::to_string(disc_->leadOut());
    for (const auto& track : disc_->tracks()) {
        signature.append(" ").append(std::to_string(track.number)).append(":");
        signature.append(std::to_string(track.start)).append(track.isAudio() ? ":0" : ":1");
    }
    // Binds states to both the card and the disc layout. Set here, it keeps crc() from falling
    // back to the ROM alone, and it must be computed before the card is moved away.
    crc_ = Checksums::crc32(card) ^
           Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(signature.data()), signature.size()));
    // A test of the beginning only, so syscard3.pce and syscard3u.pce both count.
    const bool superSystemCard = cardName.rfind("syscard3", 0) == 0;
    machine_ = std::make_unique<PCEMachine>(std::move(card), Board::systemCard, false,
                                            std::make_unique<PCECD>(disc_), superSystemCard, japaneseCard);
    machine_->useDiagnostics(PCEDiagnostics::fromEnvironment());
    system_ = BuiltInSystem::pcenginecd;
    title_ = withoutExtension(name);
}

// Master clock over 1,365 clocks a line: about 59.83 frames a second with 263 lines and 60.05 with
// 262. The video's setting is read at each call, so the answer can change while a game runs.
double PCECore::frameRate() const {
    return machine_->video->extraLine ? 21477272.7 / (1365.0 * 263.0) : 21477272.7 / (1365.0 * 262.0);
}

void PCECore::runFrame() {
    machine_->runFrame();
    publishPicture();
    collectAudio();
    // Counted before the comparison, so after loadCard() the first frame is number 1.
    ++debugFrame_;
    if (machine_->diagnostics().dumpVideoFrame == debugFrame_) dumpVideo();
}

// Runs part of a frame. The picture and the frame count move on only when the machine reports it
// done, but the sound is drained every time so that it doesn't pile up between short runs.
bool PCECore::runFor(int64_t clocks, bool stopInsideMoves) {
    const bool done = machine_->runFor(clocks, stopInsideMoves);
    if (done) publishPicture();
    collectAudio();
    if (done) ++debugFrame_;
    return done;
}

void PCECore::dumpVideo() const {
    const PCEVideo& v = *machine_->video;
    std::string text = diagnosticFormat("SATB at frame %lld:\n", (long long)debugFrame_);
    for (int i = 0; i < 64; ++i) {
        const uint16_t* e = &v.satb[size_t(i) * 4];
        if (!(e[0] | e[1] | e[2] | e[3])) continue;
        static constexpr int heights[4] = {16, 32, 64, 64};
        // An attribute of 0x1180, for example, prints as palette 0, front, width 32, height 32:
        // bit 7 is the priority, bit 8 the width, bits 12-13 the height, where 2 and 3 both mean
        // 64.
        text += diagnosticFormat("  %2d: y %3d x %3d pattern %04x attr %04x (palette %d, %s, w %d h %d)\n", i,
                                 e[0] & 0x3FF, e[1] & 0x3FF, e[2], e[3], e[3] & 15, (e[3] & 0x80) ? "front" : "behind",
                                 (e[3] & 0x100) ? 32 : 16, heights[(e[3] >> 12) & 3]);
    }
    text += "CRAM:";
    for (int i = 0; i < 512; ++i) {
        if (i % 16 == 0) text += diagnosticFormat("\n  %03x:", i);
        text += diagnosticFormat(" %03x", v.cram[size_t(i)]);
    }
    text += "\n";
    diagnosticLine(text);

    const char* dir = std::getenv("PCE_DUMP_DIR");
    if (!dir || !*dir) return;
    const PCEMachine& m = *machine_;
    auto save = [&](const char* file, const uint8_t* data, size_t size) {
        const std::string path = std::string(dir) + "/" + file;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(data, 1, size, f) == size;
        // fclose runs whenever the file was opened, even after a short write, and its own result
        // counts because buffered bytes may only fail to reach the disk at that point.
        if (f && std::fclose(f) != 0) return diagnosticLine("could not write " + path + "\n");
        if (!ok) diagnosticLine("could not write " + path + "\n");
    };
    save("ram.bin", m.ram.data(), 0x2000);
    if (m.cd) save("cdram.bin", m.cd->wram.data(), m.cd->wram.size());
    if (!m.superRAM.empty()) save("superram.bin", m.superRAM.data(), m.superRAM.size());
    std::string pages;
    for (uint8_t page : m.cpu().mpr) pages += diagnosticFormat(pages.empty() ? "%02x" : " %02x", page);
    pages += "\n";
    save("mpr.txt", reinterpret_cast<const uint8_t*>(pages.data()), pages.size());
}

void PCECore::publishPicture() {
    const PCEVideo& v = *machine_->video;
    const int64_t first = v.shownFirstLine, count = v.shownLines;
    const bool valid = count >= 1 && first >= 0 && first + count < 264;
    // The cap of 256 matches the largest line count apply() accepts from a state.
    const int64_t lines = valid ? std::min<int64_t>(count, 256) : 240;
    const int64_t from = valid ? first : 0;
    // Keeps the read inside the rows of the source when the window starts low.
    const int64_t copy = std::min<int64_t>(lines, height - from);
    copyPixels(output_.data(), v.screen.data() + size_t(from) * width, size_t(copy) * width);
    outputBlack_ = false;
    shownLines_ = lines;
}

void PCECore::collectAudio() {
    PCEPSG& psg = machine_->psg;
    while (psg.left.samplesAvailable() > 0) {
        const int64_t n = psg.left.read(leftScratch_.data(), 4096);
        if (n == 0) break;
        // The right channel is asked for exactly as many samples as the left gave; if it has
        // fewer, silence fills the gap and the pairs stay aligned.
        const int64_t m = psg.right.read(rightScratch_.data(), n);
        for (int64_t i = 0; i < n; ++i)
            audio_.push(toSample(leftScratch_[size_t(i)]), toSample(i < m ? rightScratch_[size_t(i)] : 0.0f));
    }
}

void PCECore::reset() {
    machine_->powerOn();
    audio_.clear();
}

void PCECore::setInput(int port, uint32_t state) {
    // Other ports, negative ones included, are ignored before the number is used as an index.
    if (port == 0 || port == 1) machine_->pad[size_t(port)] = state;
}

int PCECore::readAudio(int16_t* into, int maxFrames) { return int(audio_.read(into, maxFrames)); }

// Returns nothing while the backup RAM holds just its 8-byte header followed by zeros, so an
// unused one isn't reported as a save. Cards with their own RAM always return it.
std::optional<std::vector<uint8_t>> PCECore::batteryRAM() const {
    if (machine_->board == Board::withRAM) return machine_->cartRAM;
    const auto& backup = machine_->backupRAM;
    bool formatted = std::equal(PCEMachine::backupHeader.begin(), PCEMachine::backupHeader.end(), backup.begin()) &&
                     std::all_of(backup.begin() + 8, backup.end(), [](uint8_t b) { return b == 0; });
    if (formatted) return std::nullopt;
    return backup;
}

void PCECore::setBatteryRAM(std::optional<std::vector<uint8_t>> data) {
    if (!data) return;
    if (machine_->board == Board::withRAM) {
        // Card RAM takes as much as fits, and a short save leaves the rest as it was; backup RAM
        // below is replaced only by data of exactly its size.
        const size_t n = std::min<size_t>(data->size(), machine_->cartRAM.size());
        std::copy_n(data->begin(), n, machine_->cartRAM.begin());
        machine_->cartRAMUsed = true;
    } else if (data->size() == machine_->backupRAM.size()) {
        machine_->backupRAM = *data;
    }
}

std::optional<uint8_t> PCECore::achievementByte(uint32_t address) {
    if (address >= 0x2000) return std::nullopt;
    return machine_->ram[address];
}

std::optional<std::vector<uint8_t>> PCECore::saveState() {
    std::vector<uint8_t> out;
    out.reserve(1500000);
    if (!saveStateInto(out)) return std::nullopt;
    return out;
}

bool PCECore::saveStateInto(std::vector<uint8_t>& into) {
    // Inside a stopped block move the processor is between its cycles, which no state holds.
    if (machine_->cpu().moveStopped()) return false;
    write(into, true);
    return true;
}

// The caller's storage is lent to the writer and taken back, so buffers written again and again,
// such as loadBackup_, can keep their capacity.
void PCECore::write(std::vector<uint8_t>& into, bool memories) {
    StateWriter w(std::move(into));
    write(w, memories);
    into = std::move(w.data);
}

uint32_t PCECore::crc() const {
    if (!crc_) crc_ = Checksums::crc32(machine_->rom);
    return *crc_;
}

// apply() reads these fields in this same order, so a change here needs one there. The picture is
// the bulk: 240 lines of 1,056 pixels take 1,013,760 bytes.
void PCECore::write(StateWriter& w, bool memories) const {
    w.header("PCEngine", 1);
    w.u32(crc());
    machine_->save(w, memories);
    w.integer(shownLines_);
    if (memories) w.raw(output_.data(), size_t(shownLines_) * width * 4);
}

// Runs the ordinary write against a comparing writer, so the fields compared can't drift from the
// fields saved.
bool PCECore::stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks) const {
    StateWriter w = StateWriter::comparingWith(state, blocks);
    write(w, true);
    return w.matches();
}

// On false the machine's small fields may already be overwritten, and the caller has to restore
// them; the large memories and the picture are still untouched. The checksum is skipped here
// because the callers have compared it.
bool PCECore::apply(const std::vector<uint8_t>& state, bool memories, const std::span<const size_t>* changed) {
    StateReader r(state);
    r.header("PCEngine", 1);
    r.u32();
    StateMemories later(memories);
    machine_->load(r, later);
    const int64_t n = r.integer();
    // The count is tested before it is used as a size, since a damaged state could otherwise ask
    // for more than the picture holds.
    if (r.failed() || n < 1 || n > 256) return false;
    later.read(r, output_.data(), size_t(n) * width * 4);
    if (memories) outputBlack_ = false;
    // Bytes left over mean the layout was misread, so they refuse the state as well.
    if (r.failed() || r.remaining() != 0) return false;
    // The machine's memories and the picture last, once all the rest has read well.
    if (memories) {
        later.placesIn(state.data(), placesRead_);
        // `changed` can be used only if this state's memories lie at the same places as those of
        // the last one loaded; otherwise everything is copied.
        memoriesTakenOver_ = changed && placesRead_ == memoryPlaces_;
        if (memoriesTakenOver_) later.takeChanged(state.data(), *changed);
        else later.take();
        memoryPlaces_.swap(placesRead_);
    }
    shownLines_ = n;
    return true;
}

bool PCECore::loadState(const std::vector<uint8_t>& state) { return load(state, nullptr, false); }

bool PCECore::loadStateOver(const std::vector<uint8_t>& state, std::span<const size_t> changed, bool mustLoad) {
    return load(state, &changed, mustLoad);
}

bool PCECore::load(const std::vector<uint8_t>& state, const std::span<const size_t>* changed, bool mustLoad) {
    {
        // A state of another game is turned away before anything is changed or a snapshot taken.
        StateReader r(state);
        if (!r.header("PCEngine", 1) || r.u32() != crc() || !r.ok()) return false;
    }
    // Skips the snapshot for speed, so after a false the machine may be left half loaded.
    if (mustLoad) {
        if (!apply(state, true, changed)) return false;
        audio_.clear();
        return true;
    }
    // A refused state never reaches the memories or the picture, so the snapshot to go
    // back to leaves out their megabytes.
    write(loadBackup_, false);
    if (!apply(state, true, changed)) {
        apply(loadBackup_, false);
        return false;
    }
    audio_.clear();
    return true;
}

// Tests that a state made now would load, by writing the small fields and reading them back into
// the same machine. Like a real load, it empties the sound buffer.
bool PCECore::ownSaveLoads() {
    if (machine_->cpu().moveStopped()) return false;
    // The save without its memories and picture is the snapshot a refused load goes
    // back to: the whole save's every other field, which a load of it reads the same.
    write(ownSave_, false);
    StateReader r(ownSave_);
    if (!r.header("PCEngine", 1) || r.u32() != crc() || !r.ok() || !apply(ownSave_, false)) return false;
    audio_.clear();
    return true;
}

std::unique_ptr<EmulatorCore> makePCECore(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context) {
    const std::string ext = extensionOf(name);
    // In the CD system anything but .pce and .sgx is taken as a disc, a .bin for instance; .cue,
    // .ccd and .chd are discs under every system. For a disc `rom` is not used, as the image is
    // opened from its path.
    const bool disc = (context.system == BuiltInSystem::pcenginecd && ext != "pce" && ext != "sgx") || ext == "cue" ||
                      ext == "ccd" || ext == "chd";
    if (disc) return makePCECDCore(name, context);
    const bool superGrafx = context.system == BuiltInSystem::supergrafx || ext == "sgx";
    return std::make_unique<PCECore>(rom, name, superGrafx);
}

}  // namespace vantile::pce
