// keys and pad buttons, the pager, line editing with history, character
// input and timed input.
#include "systems/zmachine/ZMachineCore.hpp"

namespace vantile::zmachine {

namespace {
// The Unicode scalars of UTF-8 text; a malformed byte gives U+FFFD.
std::vector<uint32_t> scalars(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        uint32_t u = c;
        // The length comes from the lead byte: F0 to F7 take three more bytes, E0 to EF two and C0
        // to DF one. A continuation byte in lead position, or F8 and above, is replaced on its
        // own.
        if (c >= 0xF0 && c < 0xF8) {
            extra = 3;
            u = c & 7;
        } else if (c >= 0xE0) {
            extra = c < 0xF0 ? 2 : 0;
            u = c & 15;
        } else if (c >= 0xC0) {
            extra = 1;
            u = c & 31;
        } else if (c >= 0x80) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (c >= 0xF8) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool good = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
                good = false;
                break;
            }
            u = u << 6 | (static_cast<unsigned char>(s[j]) & 0x3F);
        }
        out.push_back(good ? u : 0xFFFD);
        // After a bad sequence only its lead byte is skipped, so the byte that broke it is read
        // afresh: C3 41 gives U+FFFD and then "A".
        i = good ? j : i + 1;
    }
    return out;
}

// scalars checks the form of a sequence but not its value, so F7 BF BF BF comes out as 0x1FFFFF.
// This test keeps such values and surrogates out of printed text and ZSCII.
bool validScalar(uint32_t u) { return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF); }

int functionKeyNumber(uint16_t code) {
    for (int i = 0; i < 12; ++i)
        if (ZMachineCore::functionKeys[i] == code) return i;
    return -1;
}
}  // namespace

void ZMachineCore::keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                            bool isDown) {
    // Key releases are dropped. A press is only queued here; handleKeys acts on it during a frame,
    // when the state of the read is known.
    if (!isDown) return;
    keys_.push_back(Key{keyCode, characters, modifiers});
    // The queue is trimmed while the story runs (handleKeys); a host that sends keys
    // without running frames cannot grow it without bound either.
    while (keys_.size() > 4096) keys_.pop_front();
}

void ZMachineCore::setInput(int port, uint32_t state) {
    if (port != 0) return;
    // The index is the pad's bit number, so the order is fixed. Space needs its text because
    // neither lineKey nor charKey has a case for its key code; the others are recognised by code.
    static const struct {
        uint16_t code;
        const char* characters;
    } buttons[9] = {{keyUp, nullptr},      {keyDown, nullptr},   {keyLeft, nullptr},
                    {keyRight, nullptr},   {keyReturn, "\r"},    {keyDelete, nullptr},
                    {keySpace, " "},       {keyPageUp, nullptr}, {keyPageDown, nullptr}};
    // Only buttons that have just gone down count: with padState_ 01 and state 11, pressed is 10.
    // A held button therefore queues one key and does not repeat.
    const uint32_t pressed = state & ~padState_;
    for (int bit = 0; bit < 9; ++bit) {
        if (!((pressed >> bit) & 1)) continue;
        Key key{buttons[bit].code, std::nullopt, HostModifiers{}};
        if (buttons[bit].characters) key.characters = std::string(buttons[bit].characters);
        keys_.push_back(key);
    }
    padState_ = state;
}

void ZMachineCore::pageOn() {
    const int rows = (machine_->version < 4 ? 24 : 25) - screen_->upperHeight;
    // A page moves on by one line less than the lower window shows: 25 rows with an upper window
    // of 1 give 24, so readMark grows by 23. The floor of 2 keeps the step at least 1; with a step
    // of 0 no key could get past the pager.
    screen_->readMark += std::max(rows, 2) - 1;
    screen_->dirty = true;
}

// Hands queued keys to whatever wants them, in order of rank: a finished game, the end notice, the
// pager, then an open read. The state is tested anew for each key, so one batch can finish a line
// and leave the rest queued for the next read. Each turn that goes on has removed a key, so the
// loop ends.
void ZMachineCore::handleKeys() {
    while (!keys_.empty()) {
        if (hasFinished_) {
            keys_.clear();
            return;
        }
        if (endShown_) {
            keys_.clear();
            // Whatever else was queued goes with the key that closes the notice.
            hasFinished_ = true;
            return;
        }
        if (screen_->needsMore()) {
            const Key key = keys_.front();
            keys_.pop_front();
            if (key.keyCode == keyPageUp)
                screen_->scroll(1);
            else
                pageOn();
            continue;
        }
        // While an interrupt routine runs, keys wait for it to end: the read is not the
        // interpreter's current instruction then.
        if (mode_ == Mode::line && !interruptRunning_) {
            const Key key = keys_.front();
            keys_.pop_front();
            lineKey(key);
            continue;
        }
        if (mode_ == Mode::character && !interruptRunning_) {
            const Key key = keys_.front();
            keys_.pop_front();
            charKey(key);
            continue;
        }
        // Nothing wants a key now, so the queue is kept as type-ahead. With more than 64 waiting,
        // each call drops the oldest one.
        if (keys_.size() >= maxQueuedKeys + 1) keys_.pop_front();
        return;
    }
}

void ZMachineCore::beginInputIfWaiting() {
    // A read already open must not be opened again: after an interrupt that returns 0, mode_ is
    // still set, and starting over would wipe the typed text.
    if (mode_ != Mode::none || interruptRunning_ || screen_->needsMore()) return;
    const ZState& state = machine_->state;
    if (state.is(ZState::Kind::readingChar)) {
        mode_ = Mode::character;
        screen_->flushWord();
        // The player is taken to have read everything up to the last line, so the pager counts
        // from here. The flush comes first because the held word may still add a line.
        screen_->readMark = static_cast<int64_t>(screen_->lines.size()) - 1;
        ticks_ = 0;
        handleKeys();
    } else if (state.is(ZState::Kind::readingLine)) {
        mode_ = Mode::line;
        screen_->flushWord();
        screen_->readMark = static_cast<int64_t>(screen_->lines.size()) - 1;
        typed_.clear();
        caret_ = 0;
        historyIndex_.reset();
        ticks_ = 0;
        screen_->inputEcho = std::vector<uint32_t>{};
        screen_->inputCaret = 0;
        screen_->dirty = true;
        // Keys typed ahead go into the new read at once, which needs mode_ and the cleared line
        // set up first. If they complete it, the story runs on in the next frame.
        handleKeys();
    }
}

bool ZMachineCore::isTerminating(int code) const {
    const auto& request = machine_->lineRequest;
    if (!request) return false;
    if (request->terminators.count(code)) return true;
    // 255 in the story's set stands for every function code, here 129 to 154; Return does not pass
    // through this test.
    return request->terminators.count(255) && code >= 129 && code <= 154;
}

void ZMachineCore::refreshEcho(bool returnToNewest) {
    screen_->inputEcho = typed_;
    screen_->inputCaret = caret_;
    // Editing brings the view back to the newest text. The page keys pass false, since this would
    // undo their own scrolling.
    if (returnToNewest) screen_->scrollBack = 0;
    screen_->dirty = true;
}

void ZMachineCore::recallHistory(size_t index) {
    const auto& request = machine_->lineRequest;
    // Text the story has already put in the buffer uses up part of its length: a maxLength of 20
    // with 5 initial characters leaves room for 15, and an entry of 18 is cut to 15. The entry in
    // history_ stays whole.
    const int64_t room = request ? request->maxLength - static_cast<int64_t>(request->initial.size()) : 0;
    historyIndex_ = index;
    typed_.clear();
    if (room > 0) {
        const auto& entry = history_[index];
        typed_.assign(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(std::min<int64_t>(
                                                         static_cast<int64_t>(entry.size()), room)));
    }
    caret_ = static_cast<int64_t>(typed_.size());
}

// Edits typed_ at caret_, which stays between 0 and the length of typed_, and copies both to the
// screen through refreshEcho. Keys the story may claim as terminators are tested before their
// editing use, so a story that asks for the arrows gets them and loses history or caret movement
// on them.
void ZMachineCore::lineKey(const Key& key) {
    const auto& request = machine_->lineRequest;
    if (!request) return;
    const int64_t room = request->maxLength - static_cast<int64_t>(request->initial.size());
    const int64_t count = static_cast<int64_t>(typed_.size());
    switch (key.keyCode) {
    case keyReturn:
    case keyEnter: finishLine(13); return;
    case keyDelete:
        if (caret_ >= 1) {
            typed_.erase(typed_.begin() + static_cast<std::ptrdiff_t>(caret_ - 1));
            caret_ -= 1;
        }
        refreshEcho(true);
        return;
    case keyForwardDelete:
        if (caret_ < count) typed_.erase(typed_.begin() + static_cast<std::ptrdiff_t>(caret_));
        refreshEcho(true);
        return;
    case keyLeft:
        if (isTerminating(131)) return finishLine(131);
        caret_ = std::max<int64_t>(caret_ - 1, 0);
        refreshEcho(true);
        return;
    case keyRight:
        if (isTerminating(132)) return finishLine(132);
        caret_ = std::min(caret_ + 1, count);
        refreshEcho(true);
        return;
    case keyUp:
        if (isTerminating(129)) return finishLine(129);
        if (!history_.empty()) {
            // Without a recalled entry the walk starts just past the newest: with three entries Up
            // gives 2, 1, 0 and then stays at 0.
            const size_t from = historyIndex_ ? *historyIndex_ : history_.size();
            recallHistory(from == 0 ? 0 : from - 1);
        }
        refreshEcho(true);
        return;
    case keyDown:
        if (isTerminating(130)) return finishLine(130);
        if (historyIndex_) {
            const size_t index = *historyIndex_ + 1;
            // Going down past the newest entry leaves the history with an empty line; text typed
            // before the first Up is not brought back.
            if (index >= history_.size()) {
                historyIndex_.reset();
                typed_.clear();
                caret_ = 0;
            } else {
                recallHistory(index);
            }
        }
        refreshEcho(true);
        return;
    case keyHome:
        caret_ = 0;
        refreshEcho(true);
        return;
    case keyEnd:
        caret_ = count;
        refreshEcho(true);
        return;
    case keyPageUp:
        screen_->scroll(1);
        refreshEcho(false);
        return;
    case keyPageDown:
        screen_->scroll(-1);
        refreshEcho(false);
        return;
    default: break;
    }
    if (const int f = functionKeyNumber(key.keyCode); f >= 0) {
        if (isTerminating(133 + f)) finishLine(133 + f);
        // A function key the story did not ask for ends here, so any characters the host sent with
        // it are not typed.
        return;
    }
    if (key.modifiers.contains(HostModifiers::command) || key.modifiers.contains(HostModifiers::control) ||
        !key.characters)
        return;
    for (uint32_t u : scalars(*key.characters)) {
        if (u < 32 || u == 127) continue;
        // One event may carry several characters; those that fit are taken and the rest dropped.
        if (static_cast<int64_t>(typed_.size()) >= room) break;
        if (u > 127 && !machine_->zscii(u)) continue;
        if (u > 127) {
            bool inTable = false;
            // The conversion in finishLine looks up such characters in this table alone. One
            // missing from it would show on screen but reach the story as 63, a question mark.
            for (uint32_t t : machine_->unicodeTable) inTable |= t == u;
            if (!inTable) continue;
        }
        typed_.insert(typed_.begin() + static_cast<std::ptrdiff_t>(caret_), u);
        caret_ += 1;
    }
    refreshEcho(true);
}

void ZMachineCore::charKey(const Key& key) {
    int code = -1;
    switch (key.keyCode) {
    case keyReturn:
    case keyEnter: code = 13; break;
    case keyDelete:
    case keyForwardDelete: code = 8; break;
    case keyUp: code = 129; break;
    case keyDown: code = 130; break;
    case keyLeft: code = 131; break;
    case keyRight: code = 132; break;
    // The page keys move the view and leave the read open; other keys that yield a code end it.
    case keyPageUp: screen_->scroll(1); return;
    case keyPageDown: screen_->scroll(-1); return;
    default: {
        if (const int f = functionKeyNumber(key.keyCode); f >= 0) {
            code = 133 + f;
            break;
        }
        if (key.modifiers.contains(HostModifiers::command) || !key.characters) return;
        const auto all = scalars(*key.characters);
        if (all.empty()) return;
        // A character read takes one code, so further characters of the same event are ignored.
        // One without a ZSCII code leaves the read waiting.
        const uint32_t u = all.front();
        if (u == 9) {
            code = 32;
        } else if (auto z = machine_->zscii(u)) {
            code = *z;
        } else {
            return;
        }
    }
    }
    // Closing the read here lets beginInputIfWaiting open the next one once the story asks again.
    mode_ = Mode::none;
    screen_->scrollBack = 0;
    screen_->dirty = true;
    machine_->finishReadChar(code);
}

std::vector<uint8_t> ZMachineCore::zscii(const std::vector<uint32_t>& text) const {
    std::vector<uint8_t> out;
    out.reserve(text.size());
    for (uint32_t u : text) {
        if (!validScalar(u)) {
            out.push_back(63);
        } else if (u == 10 || u == 13) {
            out.push_back(13);
        } else if (u >= 32 && u <= 126) {
            out.push_back(static_cast<uint8_t>(u));
        } else {
            uint8_t code = 63;
            const auto& table = machine_->unicodeTable;
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i] == u) {
                    // The code follows from the place in the table: the third entry has i = 2 and
                    // gives 157. What is not found stays 63.
                    code = static_cast<uint8_t>(155 + i);
                    break;
                }
            out.push_back(code);
        }
    }
    return out;
}

// Turns the echoed line into printed text and gives it to the story. The echo is removed first, or
// the line would appear twice. typed_ is copied because it is cleared before finishRead.
void ZMachineCore::finishLine(int terminator) {
    const std::vector<uint32_t> line = typed_;
    screen_->inputEcho.reset();
    screen_->dirty = true;
    std::u32string shown;
    for (uint32_t u : line)
        if (validScalar(u)) shown.push_back(static_cast<char32_t>(u));
    // Only Return moves to a new line; after another terminator the output goes on behind the
    // typed text.
    if (terminator == 13) shown.push_back(U'\n');
    screen_->print(shown);
    // Empty lines and a repeat of the newest entry are not recorded. The 101st entry pushes out
    // the oldest.
    if (!line.empty() && (history_.empty() || history_.back() != line)) {
        history_.push_back(line);
        if (history_.size() >= maxHistory + 1) history_.erase(history_.begin());
    }
    mode_ = Mode::none;
    typed_.clear();
    caret_ = 0;
    machine_->finishRead(zscii(line), terminator);
}

// Counts frames while a read is open and calls the story's routine when the time is up. The count
// stands still during the pager and while a routine runs. A timeout or routine of 0 means an
// untimed read.
void ZMachineCore::tickTimedInput() {
    if (mode_ == Mode::none || interruptRunning_ || screen_->needsMore()) return;
    ZMachine& m = *machine_;
    int64_t timeout = 0, routine = 0;
    if (mode_ == Mode::line) {
        if (!m.lineRequest) return;
        timeout = m.lineRequest->timeout;
        routine = m.lineRequest->routine;
    } else {
        if (!m.charRequest) return;
        timeout = m.charRequest->timeout;
        routine = m.charRequest->routine;
    }
    if (timeout < 1 || routine == 0) return;
    ticks_ += 1;
    // The timeout is in tenths of a second, six frames each: 10 means 60 frames, or one second.
    // The count restarts, so the routine is called again after each further interval.
    if (ticks_ < timeout * framesPerTenth) return;
    ticks_ = 0;
    interruptRunning_ = true;
    interruptCalls_ += 1;
    // The echo is taken away while the routine may print; typed_ and caret_ keep the line for
    // interruptFinished.
    screen_->inputEcho.reset();
    screen_->dirty = true;
    m.interruptResult.reset();
    // The read is put aside and the state set to running, because runMachine does nothing in a
    // reading state. It restores this copy when the routine returns.
    m.interruptedState = m.state;
    m.state = ZState::running();
    m.call(m.routineAddress(static_cast<uint16_t>(routine)), nullptr, 0, -2);
    // A short routine finishes within this call, and interruptFinished has then already run on
    // return. A longer one goes on in later frames.
    runMachine();
}

void ZMachineCore::interruptFinished(uint16_t result) {
    lastInterruptResult_ = result;
    // Zero means keep reading: the mode is unchanged, and the line comes back with its caret where
    // it was.
    if (result == 0) {
        if (mode_ == Mode::line) {
            screen_->inputEcho = typed_;
            screen_->inputCaret = caret_;
            screen_->dirty = true;
        }
        return;
    }
    if (mode_ == Mode::line) {
        std::u32string shown;
        for (uint32_t u : typed_)
            if (validScalar(u)) shown.push_back(static_cast<char32_t>(u));
        screen_->print(shown);
        const auto line = typed_;
        typed_.clear();
        caret_ = 0;
        // Any other result ends the read with terminator 0. The story still gets what was typed,
        // but no newline is printed and the line does not enter the history.
        machine_->finishRead(zscii(line), 0);
    } else if (mode_ == Mode::character) {
        machine_->finishReadChar(0);
    }
    mode_ = Mode::none;
    screen_->inputEcho.reset();
    screen_->dirty = true;
}

}  // namespace vantile::zmachine
