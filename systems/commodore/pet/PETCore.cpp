/*
 * Turns a program, disk or tape file into a running PET. The constructor reads the file, picks a
 * model, gathers its ROMs and builds the machine, then reset starts it. Each step first checks
 * whether BASIC is at its prompt; once it is, the program is copied into RAM and a command is put
 * in the keyboard buffer, a single time per reset. Input is then merged into the key rows and the
 * board runs one frame, which draw renders from screen memory. States are tried on a spare machine
 * before they touch the live one.
 */
#include "systems/commodore/pet/PETCore.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emukit/Coverage.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/commodore/common/CoreSupport.hpp"
#include "systems/commodore/common/CoreText.hpp"
#include "systems/commodore/common/DiskImage.hpp"
#include "emukit/StateRollback.hpp"

namespace vantile::pet {

namespace {

constexpr double tapeClock = 985248.0;
constexpr int players = 1;

struct ModelRow {
    const char* tag;
    PET::Model model;
    int ram;
};
// A tag sets both the board and its RAM. 8096 gets the same board and 32 KiB as 8032, which is the
// most the PET constructor accepts.
constexpr ModelRow modelTable[] = {
    {"2001", PET::Model::pet2001, 8192},  {"3008", PET::Model::pet3032, 8192},
    {"3016", PET::Model::pet3032, 16384}, {"3032", PET::Model::pet3032, 32768},
    {"4016", PET::Model::pet4032, 16384}, {"4032", PET::Model::pet4032, 32768},
    {"8032", PET::Model::pet8032, 32768}, {"8096", PET::Model::pet8032, 32768},
};

std::vector<std::string> names(const std::string& primary, const std::vector<std::string>& alternatives) {
    // With two alternatives the list has eight names: the primary one plain and under pet/, then
    // both alternatives plain, under cbm/PET/ and under PET/.
    std::vector<std::string> list{primary, "pet/" + primary};
    for (const auto& a : alternatives) list.push_back(a);
    for (const auto& a : alternatives) list.push_back("cbm/PET/" + a);
    for (const auto& a : alternatives) list.push_back("PET/" + a);
    return list;
}

}  // namespace

const PETROMs& PETROMs::names() {
    static const PETROMs roms = [] {
        PETROMs r;
        // The pet:: qualifier is needed: inside this member, plain names would find PETROMs::names
        // itself, not the helper above.
        r.basic1 = pet::names("pet_basic1.bin", {"basic-1.901439-09-05-02-06.bin", "basic1"});
        r.editor1 = pet::names("pet_edit1.bin", {"edit-1-n.901439-03.bin", "edit1g"});
        r.kernal1 = pet::names("pet_kernal1.bin", {"kernal-1.901439-04-07.bin", "kernal1"});
        r.basic2 = pet::names("pet_basic2.bin", {"basic-2.901465-01-02.bin", "basic2"});
        r.editor2 = pet::names("pet_edit2.bin", {"edit-2-n.901447-24.bin", "edit2g"});
        r.kernal2 = pet::names("pet_kernal2.bin", {"kernal-2.901465-03.bin", "kernal2"});
        r.basic4 = pet::names("pet_basic4.bin", {"basic-4.901465-23-20-21.bin", "basic4"});
        r.editor4x40 = pet::names("pet_edit4_40.bin", {"edit-4-40-n-50Hz.901498-01.bin", "edit4g40"});
        r.editor4x80 = pet::names("pet_edit4_80.bin", {"edit-4-80-b-50Hz.901474-04_.bin", "edit4b80"});
        r.kernal4 = pet::names("pet_kernal4.bin", {"kernal-4.901465-22.bin", "kernal4"});
        r.characters1 = pet::names("pet_chargen1.bin", {"characters-1.901447-08.bin"});
        r.characters2 = pet::names("pet_chargen2.bin", {"characters-2.901447-10.bin", "chargen"});
        return r;
    }();
    return roms;
}

// Three sources in rising priority: a tag in the file name, the room the program needs, and the
// model switch. The switch comes last, so it also replaces RAM that was enlarged for the program.
ModelChoice PETCore::modelFor(const std::string& name, std::optional<std::pair<int64_t, int64_t>> program,
                              const char* modelSwitch) {
    ModelChoice choice;
    std::string tags = cbm::lower(name);
    for (const auto& row : modelTable) {
        std::string t = row.tag;
        if (tags.find("(pet " + t + ")") != std::string::npos || tags.find("(" + t + ")") != std::string::npos ||
            tags.find("[" + t + "]") != std::string::npos) {
            choice = {row.model, row.ram};
            break;
        }
    }
    // Keeps 256 bytes free above the program. With 8192 bytes of RAM the end may reach 7936, so
    // 7000 bytes loaded at 1025 end at 8025 and raise RAM to 32768. The model stays the same.
    if (program && choice.ram - 256 < program->first + program->second) choice.ram = 32768;
    if (modelSwitch)
        for (const auto& row : modelTable)
            if (std::strcmp(modelSwitch, row.tag) == 0) choice = {row.model, row.ram};
    return choice;
}

PETCore::PETCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context)
    : CommodoreCore(file, name) {
    noStart_ = std::getenv("CBM_NOSTART") != nullptr;
    logStart_ = std::getenv("CBM_LOGSTART") != nullptr;
    screenFrame_ = cbm::parseFrames(std::getenv("CBM_SCREEN"));
    fastForwardFrames = cbm::parseFrames(std::getenv("CBM_FF_FRAMES"));

    std::unique_ptr<cbm::Datassette> tape;
    std::string ext = ROMLoader::extension(name);
    ROMLoader::refuseLargerThanItsKind(name, file.size(), BuiltInSystem::pet);
    if (ext == "tap") {
        tape = cbm::Datassette::make(file, tapeClock);
        if (!tape) throw EmulatorError::unsupportedROM(ROMLoader::notATapeText(name, BuiltInSystem::pet));
        kind_ = Kind::tape;
    } else {
        // A fixed name is passed, so the parser's choice of format rests on the extension and not
        // on the rest of the user's file name.
        if (ext == "prg" || ext == "p00") program_ = cbm::programFile(file, ext == "p00" ? "game.p00" : "game.prg");
        else if (ext == "d64" || ext == "d80" || ext == "d82") program_ = cbm::firstProgramOnDisk(file);
        else if (ext == "t64") program_ = cbm::programFile(file, "game.t64", cbm::T64Offset::bits32);
        else throw EmulatorError::unsupportedROM(name + " is not a PET program, disk or tape.");
        if (!program_) throw EmulatorError::unsupportedROM(name + " holds no PET program Vantile can find.");
        kind_ = Kind::program;
    }

    // Stays empty for a tape, whose programs aren't known yet, so a tape never raises the RAM
    // size.
    std::optional<std::pair<int64_t, int64_t>> extent;
    if (program_) extent = std::pair<int64_t, int64_t>{program_->address, static_cast<int64_t>(program_->bytes.size())};
    ModelChoice choice = modelFor(name, extent, std::getenv("CBM_PET_MODEL"));

    const auto& roms = PETROMs::names();
    std::optional<std::vector<uint8_t>> basic, editor, kernal, chars;
    std::string list;
    size_t basicSize = 8192;
    switch (choice.model) {
        case PET::Model::pet2001:
            basic = context.bios(roms.basic1);
            editor = context.bios(roms.editor1);
            kernal = context.bios(roms.kernal1);
            chars = context.bios(roms.characters1);
            // The 2001 makes do with the later character set when its own is absent; its BASIC,
            // editor and kernal have no such fallback.
            if (!chars) chars = context.bios(roms.characters2);
            list = "1 (pet_basic1.bin, pet_edit1.bin, pet_kernal1.bin, pet_chargen1.bin)";
            break;
        case PET::Model::pet3032:
            basic = context.bios(roms.basic2);
            editor = context.bios(roms.editor2);
            kernal = context.bios(roms.kernal2);
            chars = context.bios(roms.characters2);
            list = "2 (pet_basic2.bin, pet_edit2.bin, pet_kernal2.bin, pet_chargen2.bin)";
            break;
        case PET::Model::pet4032:
        case PET::Model::pet8032: {
            bool wide = choice.model == PET::Model::pet8032;
            basic = context.bios(roms.basic4);
            editor = context.bios(wide ? roms.editor4x80 : roms.editor4x40);
            kernal = context.bios(roms.kernal4);
            chars = context.bios(roms.characters2);
            basicSize = 12288;
            list = std::string("4 (pet_basic4.bin, pet_edit4_") + (wide ? "80" : "40") +
                   ".bin, pet_kernal4.bin, pet_chargen2.bin)";
            break;
        }
    }
    // These minimums keep the fixed-length copies below inside each image. A longer image is
    // accepted and its tail ignored.
    if (!basic || basic->size() < basicSize || !editor || editor->size() < 2048 || !kernal || kernal->size() < 4096 ||
        !chars || chars->size() < 2048)
        throw EmulatorError::missingBIOS("This PET game needs the PET's ROMs for BASIC " + list +
                                         ", from the folder chosen in Settings ▸ BIOS.");

    machine_ = std::make_unique<PET>(choice.model, choice.ram, std::move(tape));
    frameRate_ = PET::hasCRTC(choice.model) ? 50.0 : 60.0;
    aspect_ = choice.model == PET::Model::pet8032 ? 0.5 : 1.0;
    auto& rom = machine_->rom;
    // BASIC is placed to end at 0xE000: 8192 bytes start at 0xC000 and 12288 bytes at 0xB000. The
    // rom array begins at 0x9000, hence the subtraction.
    std::copy_n(basic->begin(), basicSize, rom.begin() + (0xE000 - basicSize - 0x9000));
    std::copy_n(editor->begin(), 2048, rom.begin() + (0xE000 - 0x9000));
    std::copy_n(kernal->begin(), 4096, rom.begin() + (0xF000 - 0x9000));
    std::copy_n(chars->begin(), 2048, machine_->characters.begin());

    bool wide = choice.model == PET::Model::pet8032;
    keyboard_ = std::make_unique<PETKeyboard>(wide);
    // Room for 80 or 40 columns of 8 pixels plus a 32-pixel border on each side: 640 + 64 = 704
    // and 320 + 64 = 384.
    width_ = wide ? 704 : 384;
    foreground_ = choice.model == PET::Model::pet2001 ? 0xFFE8F0FF : 0xFF5AFF7A;
    output_.assign(static_cast<size_t>(width_) * 240, 0xFF000000);
    // Expands every possible glyph byte once, bit 7 leftmost, so draw can copy eight pixels at a
    // time. 0xC0 becomes two lit pixels and six black ones. foreground_ must be set before this.
    for (size_t b = 0; b < 256; ++b)
        for (size_t k = 0; k < 8; ++k) glyphPixels_[b][k] = (b & (0x80u >> k)) ? foreground_ : 0xFF000000;
    // Must come last, since it uses both machine_ and keyboard_.
    reset();
}

void PETCore::reset() {
    machine_->powerOn();
    // Play is down from the start, so the cassette switch already reads as pressed when LOAD is
    // typed.
    if (machine_->tape) machine_->tape->playing = true;
    // Going back to waiting makes startTick place the program and type its command again after
    // each reset.
    start_ = Start::waiting;
    framesSincePower_ = 0;
    consoleWas_ = 0;
    keyboard_->held.clear();
    keyboard_->shiftHeld = false;
    keyboard_->recompute();
    audio_.clear();
}

bool PETCore::basicWaiting(const PET& m, int64_t framesSincePower) {
    bool is2001 = m.model == PET::Model::pet2001;
    // The byte is BASIC's count of buffered keys, the same one type sets, so a prompt with keys
    // still pending doesn't count as waiting.
    if (framesSincePower < 61 || m.ram[is2001 ? 0x20D : 0x9E] != 0) return false;
    // READY. in screen codes, where A is 1: R is 0x12 and the full stop 0x2E. It must stand at the
    // start of a row.
    static constexpr uint8_t ready[] = {0x12, 0x05, 0x01, 0x04, 0x19, 0x2E};
    size_t width = m.model == PET::Model::pet8032 ? 80 : 40;
    size_t start = static_cast<size_t>(m.layout().screenStart) & 0x7F8;
    for (size_t row = 0; row < 25; ++row) {
        size_t at = start + row * width;
        bool match = true;
        // The mask wraps the index inside the 2048-byte array when the screen start lies near its
        // end.
        for (size_t i = 0; i < sizeof ready && match; ++i) match = m.videoRAM[(at + i) & 0x7FF] == ready[i];
        if (match) return true;
    }
    return false;
}

std::vector<std::string> PETCore::screenText(const PET& m) {
    size_t width = m.model == PET::Model::pet8032 ? 80 : 40;
    std::vector<std::string> lines;
    for (size_t row = 0; row < 25; ++row) {
        std::string line;
        for (size_t c = 0; c < width; ++c) {
            // Bit 7 marks reverse video and is dropped, so 0x92 and 0x12 both give R. Codes 27 to
            // 63 equal their ASCII characters; graphics codes from 64 up become #. Rows are read
            // from the start of screen memory, not from the CRTC's start address.
            int code = m.videoRAM[(row * width + c) & 0x7FF] & 0x7F;
            line += code == 0 ? '@' : code <= 26 ? static_cast<char>('A' + code - 1) : code < 64 ? static_cast<char>(code) : '#';
        }
        lines.push_back(line);
    }
    return lines;
}

// Types by filling BASIC's keyboard buffer in RAM, without touching the key matrix. Text past ten
// characters is cut. The longest commands used here fit: LOAD and RUN with their returns take 9,
// and so does SYS with a five-digit address.
void PETCore::type(const std::string& text) {
    bool is2001 = machine_->model == PET::Model::pet2001;
    size_t n = std::min<size_t>(text.size(), 10);
    size_t buffer = is2001 ? 0x20F : 0x26F;
    for (size_t i = 0; i < n; ++i)
        if (buffer + i < static_cast<size_t>(machine_->ramSize))
            machine_->ram[buffer + i] = static_cast<uint8_t>(text[i] == '\n' ? '\r' : text[i]);
    // Written after the characters; a count above zero is what makes BASIC take them.
    machine_->ram[is2001 ? 0x20D : 0x9E] = static_cast<uint8_t>(n);
    if (logStart_) {
        std::string shown;
        for (char c : text.substr(0, n)) shown += c == '\r' || c == '\n' ? std::string("\\r") : std::string(1, c);
        std::printf("TYPED %lld %s\n", static_cast<long long>(framesSincePower_), shown.c_str());
        std::fflush(stdout);
    }
}

// Rebuilds the links between BASIC lines for the place where they now lie. A line is a two-byte
// link, a two-byte number, its text and a zero. For a line at 0x0401 whose zero is at 0x040A, the
// next line is at 0x040B, so the link bytes become 0x0B and 0x04.
void PETCore::relinkBASIC(uint32_t from, uint32_t end) {
    auto& ram = machine_->ram;
    auto size = static_cast<uint32_t>(machine_->ramSize);
    uint32_t limit = std::min<uint32_t>(end, 32768);
    uint32_t p = from;
    for (int i = 0; i < 10000; ++i) {
        // A zero high byte in the link marks the end of the program. The bounds and the count of
        // 10000 stop the walk when the data holds no such mark.
        if (p + 4 >= limit || p + 1 > 32767 || ram[p + 1] == 0) return;
        uint32_t zero = p + 4;
        while (zero < limit && zero < 32767 && ram[zero] != 0) ++zero;
        uint32_t next = zero + 1;
        if (p < size) ram[p] = next & 0xFF;
        if (p + 1 < size) ram[p + 1] = (next >> 8) & 0xFF;
        p = next;
    }
}

void PETCore::startTick() {
    if (start_ != Start::waiting || noStart_ || !basicWaiting(*machine_, framesSincePower_)) return;
    auto& m = *machine_;
    auto& ram = m.ram;
    auto size = static_cast<uint32_t>(m.ramSize);
    if (kind_ == Kind::tape) {
        type("LOAD\rRUN\r");
    } else if (program_) {
        uint32_t address = program_->address;
        // Bytes that would fall past the end of RAM are dropped, and end below is cut to match.
        for (size_t i = 0; i < program_->bytes.size(); ++i)
            if (address + i < size) ram[address + i] = program_->bytes[i];
        uint32_t pointer = m.model == PET::Model::pet2001 ? 0x7A : 0x28;
        // Read from BASIC's own zero-page pointer, low byte first. This is why the prompt must be
        // up: before that BASIC hasn't set it.
        uint32_t basicStart = ram[pointer] | ram[pointer + 1] << 8;
        uint32_t end = std::min<uint32_t>(size, address + static_cast<uint32_t>(program_->bytes.size()));
        bool isBasic = address == basicStart;
        // A program may load a little below BASIC's start. One loaded at 0x0400 with BASIC at
        // 0x0401 still gets RUN if the link at 0x0401 points forward and no further than the
        // program's end.
        if (!isBasic && address < basicStart && basicStart + 4 < end) {
            uint32_t link = basicStart >= 0x8000 ? 0 : (ram[basicStart] | ram[basicStart + 1] << 8);
            isBasic = link > basicStart && link <= end;
        }
        if (isBasic) {
            // The three pointers after the start pointer mark where variables, arrays and free
            // memory begin. Set to the program's end, they keep BASIC from storing variables over
            // it.
            for (uint32_t p : {pointer + 2, pointer + 4, pointer + 6}) {
                if (p < size) ram[p] = end & 0xFF;
                if (p + 1 < size) ram[p + 1] = (end >> 8) & 0xFF;
            }
            relinkBASIC(basicStart, end);
            type("RUN\r");
        } else {
            // Machine code is entered at its load address: a file loading at 0x033A gives SYS826.
            type("SYS" + std::to_string(address) + "\r");
        }
    }
    start_ = Start::typed;
}

void PETCore::applyInput() {
    // Works on a copy, so releasing a pad button uncovers the keyboard's own state at the next
    // step. A pressed key is a cleared bit, so pad and keyboard can hold the same key.
    auto rows = keyboard_->rows;
    const auto& pad = keyboard_->padKeys;
    for (size_t i = 0; i < pad.size(); ++i)
        if (pad_ & (1u << i)) rows[static_cast<size_t>(pad[i].row)] &= static_cast<uint8_t>(~pad[i].mask);
    machine_->keyRows = rows;
    machine_->shiftLock = keyboard_->shiftLock;
}

void PETCore::step() {
    // Runs before the frame, so the typed command is already in the buffer when the processor next
    // runs.
    startTick();
    applyInput();
    machine_->runFrame();
    keyboard_->tick();
    ++framesSincePower_;
    if (screenFrame_ && *screenFrame_ == framesSincePower_) {
        for (const auto& line : screenText(*machine_)) std::printf("SCREEN %s\n", line.c_str());
        std::fflush(stdout);
    }
}

namespace {
// Black over the whole picture without the fuzz build's coverage hooks (not inlined, or
// they come back with the caller's): through std::fill's loop they are most of a picture
// under the sanitizers.
VANTILE_NO_COVERAGE void clearPicture(uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = 0xFF000000;
}
}  // namespace

void PETCore::draw() {
    clearPicture(output_.data(), output_.size());
    const auto& m = *machine_;
    auto l = m.layout();
    int rows = std::min(l.textRows, 25);
    if (rows <= 0) return;
    // The VIA's CA2 output picks the upper or lower 1024 bytes of the character ROM, 128 glyphs of
    // 8 bytes each.
    int offset = m.via.ca2Out() ? 1024 : 0;
    uint8_t invertAll = m.crtc && !l.normalVideo ? 0xFF : 0x00;
    bool wide = m.model == PET::Model::pet8032;
    int columns = std::min(l.textColumns, wide ? 80 : 40);
    // Glyphs have eight lines and rows stay eight pixels apart, so a smaller line height leaves
    // black gaps and a larger one adds nothing.
    int lines = std::min(l.lineHeight, 8);
    for (int r = 0; r < rows; ++r) {
        for (int line = 0; line < lines; ++line) {
            int y = 20 + 8 * r + line;
            if (y >= 240 - 20) break;
            uint32_t* out = output_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + 32;
            for (int c = 0; c < columns; ++c) {
                int code;
                // One CRTC address covers two neighbouring columns here. In row 1, column 3 of an
                // 80-column screen starting at 0, the address is 40 + 1 = 41 and the byte is 41 *
                // 2 + 1 = 83, the same as 80 + 3.
                if (wide)
                    code = m.videoRAM[static_cast<size_t>(((l.screenStart + r * (l.textColumns / 2) + c / 2) & 0x3FF) * 2 +
                                                          (c & 1))];
                else
                    code = m.videoRAM[static_cast<size_t>((l.screenStart + r * l.textColumns + c) & 0x3FF)];
                uint8_t glyph = m.characters[static_cast<size_t>(offset + (code & 0x7F) * 8 + line)];
                // Reverse video and the whole-screen inversion cancel out when both apply.
                if (code & 0x80) glyph = static_cast<uint8_t>(~glyph);
                glyph ^= invertAll;
                std::memcpy(out + 8 * c, glyphPixels_[glyph].data(), sizeof(uint32_t) * 8);
            }
        }
    }
}

void PETCore::runFrame() {
    auto began = clock();
    // Extra frames run for as long as runAhead asks. They take the same input and their sound is
    // drained too, but only the last frame is drawn.
    for (int64_t extra = 0; runAhead(machine_->tape.get(), extra, began); ++extra) {
        step();
        drainSound(machine_->audio, false);
    }
    step();
    draw();
    drainSound(machine_->audio, true);
}

void PETCore::setInput(int port, uint32_t state) {
    if (port == 0) {
        // Only stored here; applyInput puts it on the key rows at the next step.
        pad_ = state;
        return;
    }
    if (port != players) return;
    // Port 1 carries the console buttons, compared with consoleWas_ so that the deck is handed new
    // presses. This runs without a deck too.
    uint32_t pressed = cbm::newPresses(state, consoleWas_);
    if (auto* tape = machine_->tape.get()) tape->pressButtons(pressed);
}

std::optional<std::vector<uint8_t>> PETCore::saveState() {
    return stateInNewBuffer(80000, [this](std::vector<uint8_t>& into) { return saveStateInto(into); });
}

bool PETCore::saveStateInto(std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    w.header("PET", 1);
    // Ties the state to the loaded file: read refuses one whose checksum differs before it touches
    // the machine.
    w.u32(crc_);
    machine_->save(w);
    w.boolean(keyboard_->shiftLock);
    w.integer(static_cast<int64_t>(start_));
    w.integer(framesSincePower_);
    w.u32(consoleWas_);
    into = std::move(w.data);
    return true;
}

// Can leave the machine half loaded when it returns false, so callers must discard or restore it.
// The start value is limited to 0 to 2 because apply casts it to Start.
bool PETCore::read(PET& machine, const std::vector<uint8_t>& state, CoreFields& fields) const {
    StateReader r(state);
    if (!r.header("PET", 1) || r.u32() != crc_ || r.failed()) return false;
    machine.load(r);
    if (r.failed()) return false;
    fields.shiftLock = r.boolean();
    fields.start = r.integer();
    fields.frames = r.integer();
    fields.console = r.u32();
    return !r.failed() && fields.start >= 0 && fields.start <= 2 && fields.frames >= 0;
}

bool PETCore::apply(const std::vector<uint8_t>& state) {
    CoreFields f;
    if (!read(*machine_, state, f)) return false;
    keyboard_->shiftLock = f.shiftLock;
    // Held keys aren't part of a state; clearing them keeps a key pressed before the load from
    // staying down after it.
    keyboard_->held.clear();
    keyboard_->recompute();
    start_ = static_cast<Start>(f.start);
    framesSincePower_ = f.frames;
    consoleWas_ = f.console;
    return true;
}

std::unique_ptr<PET> PETCore::twin() const {
    const PET& m = *machine_;
    auto copy = std::make_unique<PET>(m.model, m.ramSize,
                                      m.tape ? std::make_unique<cbm::Datassette>(*m.tape) : nullptr);
    copy->rom = m.rom;
    copy->characters = m.characters;
    // Comes after the ROM copy because powerOn resets the processor, whose start address lies in
    // ROM.
    copy->powerOn();
    return copy;
}

bool PETCore::loadState(const std::vector<uint8_t>& state) {
    // A state is read into the spare machine first, so one refused part way through never
    // reaches this machine. Reading back this machine's own state is no safe undo: a
    // hostile state accepted earlier can run on to one that no longer reads back.
    if (!spare_) spare_ = twin();
    CoreFields unused;
    const bool accepted = read(*spare_, state, unused) &&
                          readStateOrRestoreInto(
                              state, loadBackup_, [this](std::vector<uint8_t>& into) { return saveStateInto(into); },
                              [this](const std::vector<uint8_t>& s) { return apply(s); });
    // Done for a refused state as well, so picture and sound follow whatever the machine holds
    // now, and sound from before the load is dropped.
    draw();
    audio_.clear();
    drainSound(machine_->audio, false);
    return accepted;
}

void PETCore::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                       bool isDown) {
    // Shift is brought up to date before the key is handled, so the key is looked up under the
    // modifiers that came with it.
    keyboard_->shiftHeld = (modifiers.rawValue & HostModifiers::shift.rawValue) != 0;
    keyboard_->recompute();
    keyboard_->keyEvent(keyCode, characters, isDown);
}

void PETCore::modifiersChanged(HostModifiers modifiers) {
    keyboard_->shiftHeld = (modifiers.rawValue & HostModifiers::shift.rawValue) != 0;
    keyboard_->recompute();
}

void PETCore::releaseAllKeys() {
    keyboard_->held.clear();
    keyboard_->shiftHeld = false;
    keyboard_->recompute();
}

std::unique_ptr<EmulatorCore> makePETCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context) {
    return std::make_unique<PETCore>(rom, name, context);
}

}  // namespace vantile::pet
