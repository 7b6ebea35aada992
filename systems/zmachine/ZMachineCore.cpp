// the Z-machine core, its frame, the end notice, the beep, and the host
// operations through which the interpreter reaches the screen and the save slot.
#include "systems/zmachine/ZMachineCore.hpp"

#include "emukit/EmulatorError.hpp"

#include <cstring>

namespace vantile::zmachine {

namespace {
// Gives the title for a file: the part after the last slash of either kind, cut at its last dot.
// "games/cave.beta.z5" becomes "cave.beta", while ".z5" stays whole, since cutting at a leading
// dot would leave an empty title.
std::string withoutExtension(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return base;
    return base.substr(0, dot);
}

std::u32string ascii(const std::string& s) {
    std::u32string out;
    // UTF-8 to scalars; the texts here are the interpreter's own, in ASCII.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The lead byte keeps the bits below its length mark: 0x3F >> 1 is 0x1F for a two-byte
        // sequence. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t u = extra == 0 ? c : c & (0x3F >> extra);
        size_t j = i + 1;
        for (int k = 0; k < extra && j < s.size(); ++k, ++j) u = u << 6 | (static_cast<unsigned char>(s[j]) & 0x3F);
        out.push_back(static_cast<char32_t>(u));
        i = j;
    }
    return out;
}
}  // namespace

// The position counts as well as the value: functionKeyNumber returns the index and the input code
// adds it to 133, so the entries yield 133 to 144 and must keep their order.
const uint16_t ZMachineCore::functionKeys[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

std::vector<uint8_t> ZMachineCore::story(const std::vector<uint8_t>& file) {
    const size_t size = file.size();
    if (size >= 12 && std::memcmp(file.data(), "FORM", 4) == 0 && std::memcmp(file.data() + 8, "IFRS", 4) == 0 &&
        size >= 20) {
        uint64_t header = 12;
        while (header + 8 <= size) {
            const uint8_t* h = file.data() + header;
            const uint64_t length = static_cast<uint64_t>(h[4]) << 24 | static_cast<uint64_t>(h[5]) << 16 |
                                    static_cast<uint64_t>(h[6]) << 8 | h[7];
            const uint64_t data = header + 8;
            // The loop condition keeps header + 8 within the file, so size - data cannot wrap
            // below zero. A chunk whose stated length runs past the end is passed over; the step
            // below then lands beyond the file and the search ends.
            if (std::memcmp(h, "ZCOD", 4) == 0 && length <= size - data)
                return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(data),
                                            file.begin() + static_cast<std::ptrdiff_t>(data + length));
            // A chunk of odd length is followed by one pad byte: length 5 moves header on by 8 + 5
            // + 1 = 14.
            header = data + length + (length & 1);
            if (header + 8 > size) break;
        }
    }
    return file;
}

ZMachineCore::ZMachineCore(const std::vector<uint8_t>& file, const std::string& name) {
    storyBytes_ = story(file);
    if (storyBytes_.size() < 64 || storyBytes_[0] < 1 || storyBytes_[0] > 8)
        throw EmulatorError::unsupportedROM(name + " is not a Z-machine story file.");
    if (storyBytes_[0] == 6)
        throw EmulatorError::unsupportedROM(name +
                                            " is a Version 6 story (pictures and a mouse), which Vantile doesn't play yet.");
    title_ = withoutExtension(name);
    try {
        machine_ = std::make_unique<ZMachine>(storyBytes_);
    } catch (const ZError&) {
        // The interpreter's refusal carries no text, and the play session shows only the
        // sentences of EmulatorError: it becomes the same sentence as the checks above.
        throw EmulatorError::unsupportedROM(name + " is not a Z-machine story file.");
    }
    // The host operations dereference screen_, so it must exist before connect hands this object
    // to the machine and start sets it going. The closing redraw fills the framebuffer before the
    // first frame.
    screen_ = std::make_unique<ZScreen>(machine_->version);
    renderer_ = std::make_unique<ZRenderer>(renderColumns, renderRows);
    connect(*machine_);
    machine_->start();
    redraw();
}

ZMachineCore::~ZMachineCore() {
    // Members are destroyed in reverse order of declaration, so screen_ goes before machine_.
    // Clearing the host keeps the machine from pointing at a core that is partly gone.
    if (machine_) machine_->host = nullptr;
}

void ZMachineCore::connect(ZMachine& m) {
    m.screenRows = renderRows;
    m.screenColumns = renderColumns;
    m.host = this;
}

void ZMachineCore::redraw() {
    const auto composed = screen_->composedCells();
    renderer_->draw(composed.cells, composed.caret, screen_->lowerFill);
    screen_->dirty = false;
}

// Keys come first, so a read they complete lets the story run on in the same frame. Only after
// that run can a new read be waiting, and only an open read can be timed. The end check follows
// both places that run the machine, and drawing comes after everything that can mark the screen
// dirty.
void ZMachineCore::runFrame() {
    frames_ += 1;
    handleKeys();
    runMachine();
    beginInputIfWaiting();
    tickTimedInput();
    checkEnd();
    // The caret shows for 32 frames and hides for 32: frames_ 32 to 63 give 1, which is odd, so it
    // is hidden. The screen is marked dirty on a change alone, so a still screen is not redrawn
    // each frame.
    const bool visible = mode_ != Mode::none && !screen_->needsMore() && (frames_ / caretBlinkFrames) % 2 == 0;
    if (visible != screen_->caretVisible) {
        screen_->caretVisible = visible;
        screen_->dirty = true;
    }
    if (screen_->dirty) redraw();
    produceAudio();
}

void ZMachineCore::runMachine() {
    ZMachine& m = *machine_;
    if (m.state.is(ZState::Kind::running)) {
        // A story printing megabytes (into memory streams, or codes no stream shows) goes
        // on in the next frame.
        const int64_t streamStart = m.workDone();
        // One call runs at most about 400 * 250 = 100,000 steps. The pager and the work limit are
        // tested between batches, so either can be overrun by up to one batch.
        for (int batch = 0; batch < maxBatches && !screen_->needsMore() &&
                            m.workDone() - streamStart < maxFramePrintedCharacters;
             ++batch) {
            for (int left = batchSteps; left > 0;) {
                left -= m.run(left);
                if (m.interruptedState && m.interruptResult) {
                    const ZState interrupted = std::move(*m.interruptedState);
                    m.interruptedState.reset();
                    // The interrupt routine has returned, so the read it broke into becomes
                    // current again. If the routine quit or halted the story, that state stands
                    // and checkEnd reports it.
                    if (m.state.is(ZState::Kind::running)) m.state = interrupted;
                }
                if (!m.state.is(ZState::Kind::running)) break;
            }
            if (!m.state.is(ZState::Kind::running)) break;
        }
    }
    // A routine that outlasts this call leaves no result yet; interruptRunning_ stays set and a
    // later frame carries on. The flag and result are cleared first, so each result is handled
    // once.
    if (interruptRunning_ && m.interruptResult && !m.interruptedState) {
        const uint16_t result = *m.interruptResult;
        interruptRunning_ = false;
        m.interruptResult.reset();
        interruptFinished(result);
    }
}

void ZMachineCore::checkEnd() {
    if (endShown_ || hasFinished_) return;
    const ZState& state = machine_->state;
    std::u32string notice;
    if (state.is(ZState::Kind::quit)) {
        notice = U"\n[The game has ended. Press a key to close it.]";
    } else if (state.is(ZState::Kind::halted)) {
        notice = U"\n[" + ascii(state.message) + U" Press a key to close the game.]";
        failureMessage_ = state.message;
    } else {
        return;
    }
    // A held word belongs to the window it was printed in, so it is placed before the notice
    // switches to window 0.
    screen_->flushWord();
    screen_->window = 0;
    screen_->dirty = true;
    screen_->print(notice);
    // The notice's last word would otherwise wait for a space that never comes.
    screen_->flushWord();
    // This stops the notice from being printed again each frame, and makes handleKeys treat the
    // next key as the one that closes the game.
    endShown_ = true;
}

void ZMachineCore::produceAudio() {
    // 800 samples at 60 frames a second make the 48,000 of sampleRate. Silence is pushed too, so
    // the stream keeps its pace.
    for (int i = 0; i < samplesPerFrame; ++i) {
        int16_t sample = 0;
        if (beepFrames_ >= 1) {
            beepFrames_ -= 1;
            // The phase is a fraction of one wave: 880 / 48000 adds about 0.018 a sample, so a
            // wave takes about 55 samples, the first half high and the second low.
            beepPhase_ += (beepHigh_ ? beepHighHz : beepLowHz) / sampleRate;
            if (beepPhase_ >= 1) beepPhase_ -= 1;
            sample = beepPhase_ < 0.5 ? 2500 : -2500;
        }
        audio_.push(sample, sample);
    }
}

int ZMachineCore::readAudio(int16_t* into, int maxFrames) { return static_cast<int>(audio_.read(into, maxFrames)); }

// Returns the input side to its idle state, then restarts the story. The saved game, the line
// history and padState_ are kept, so a button held through the reset does not count as a new
// press.
void ZMachineCore::reset() {
    keys_.clear();
    mode_ = Mode::none;
    typed_.clear();
    caret_ = 0;
    interruptRunning_ = false;
    endShown_ = false;
    hasFinished_ = false;
    failureMessage_.reset();
    machine_->interruptedState.reset();
    machine_->interruptResult.reset();
    machine_->restart();
    redraw();
}

// --- ZMachineHost ---

void ZMachineCore::zPrint(const std::u32string& text) { screen_->print(text); }
void ZMachineCore::zSplitWindow(int lines) { screen_->splitWindow(lines); }

void ZMachineCore::zSetWindow(int window) {
    screen_->flushWord();
    screen_->window = window == 1 ? 1 : 0;
    if (window == 1) screen_->upperCursor = {0, 0};
    screen_->dirty = true;
}

void ZMachineCore::zEraseWindow(int window) { screen_->eraseWindow(window); }
void ZMachineCore::zEraseLine() { screen_->eraseLine(); }

void ZMachineCore::zSetCursor(int line, int column) {
    if (screen_->window != 1) return;
    screen_->flushWord();
    screen_->upperCursor = {std::max(line - 1, 0), std::max(column - 1, 0)};
}

std::pair<int, int> ZMachineCore::zGetCursor() { return screen_->cursor(); }

void ZMachineCore::zSetTextStyle(int style) {
    if (style == 0)
        screen_->style = 0;
    else
        screen_->style = static_cast<uint8_t>(screen_->style | (style & 0x0F));
}

void ZMachineCore::zSetBufferMode(bool on) {
    if (!on) screen_->flushWord();
    screen_->buffering = on;
}

void ZMachineCore::zSoundEffect(int number) {
    if (number != 1 && number != 2) return;
    beepHigh_ = number == 1;
    // beepFrames_ counts samples, not video frames: 4800 last a tenth of a second. A new beep
    // replaces one still sounding.
    beepFrames_ = beepSamples;
}

void ZMachineCore::zSetColour(int foreground, int background) { screen_->setColour(foreground, background); }
void ZMachineCore::zSetTrueColour(int foreground, int background) { screen_->setTrueColour(foreground, background); }

int ZMachineCore::zSetFont(int font) {
    // Font 0 asks for the current font without changing it; a font not offered returns 0 and
    // changes nothing.
    if (font == 0) return screen_->font;
    if (font != 1 && font != 3 && font != 4) return 0;
    screen_->flushWord();
    const int previous = screen_->font;
    screen_->font = font;
    return previous;
}

void ZMachineCore::zShowStatus(const std::u32string& location, int first, int second, bool isTime) {
    screen_->showStatus(location, first, second, isTime);
}

void ZMachineCore::zRestarted() { screen_ = std::make_unique<ZScreen>(machine_->version); }
// savedGame_ is also what batteryRAM hands out and setBatteryRAM replaces, so the story's save and
// the battery memory are one slot.
void ZMachineCore::zSaveGame(const std::vector<uint8_t>& quetzal) { savedGame_ = quetzal; }
std::optional<std::vector<uint8_t>> ZMachineCore::zSavedGame() { return savedGame_; }
void ZMachineCore::zFlush() { screen_->flushWord(); }

std::unique_ptr<EmulatorCore> makeZMachineCore(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext&) {
    return std::make_unique<ZMachineCore>(rom, name);
}

}  // namespace vantile::zmachine
