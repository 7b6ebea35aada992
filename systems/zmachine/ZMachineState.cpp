// the core's save state ("ZMachine", version 2; version 1 held one undo level). A state is outside data:
// every count and index is checked, and a refused state leaves the core as it was.
#include "systems/zmachine/ZMachineCore.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/UTF8.hpp"

namespace vantile::zmachine {

namespace {
constexpr uint32_t stateVersion = 2;
constexpr int64_t maxMemoryStreams = 16;
constexpr int64_t maxSavedHistory = 1000;
constexpr int64_t maxCells = 100000;
constexpr int64_t maxScreenLines = 200;

bool within(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }
}  // namespace

// A cell is 13 bytes: its scalar, style and colours, the words little-endian. Written
// and read as one block: a field at a time through the writer or reader was most of a
// save or load under the sanitizers. The block's loops take the same steps for any
// cells (out of the fuzz build's coverage hooks).
constexpr size_t cellBytes = 13;

namespace {
// No lambdas or helpers in these two: they would be functions of their own, with hooks.
VANTILE_NO_COVERAGE void encodeCells(const ZCell* cells, size_t count, uint8_t* p) {
    for (size_t i = 0; i < count; ++i, p += cellBytes) {
        const ZCell& c = cells[i];
        p[0] = static_cast<uint8_t>(c.scalar), p[1] = static_cast<uint8_t>(c.scalar >> 8);
        p[2] = static_cast<uint8_t>(c.scalar >> 16), p[3] = static_cast<uint8_t>(c.scalar >> 24);
        p[4] = c.style;
        p[5] = static_cast<uint8_t>(c.foreground), p[6] = static_cast<uint8_t>(c.foreground >> 8);
        p[7] = static_cast<uint8_t>(c.foreground >> 16), p[8] = static_cast<uint8_t>(c.foreground >> 24);
        p[9] = static_cast<uint8_t>(c.background), p[10] = static_cast<uint8_t>(c.background >> 8);
        p[11] = static_cast<uint8_t>(c.background >> 16), p[12] = static_cast<uint8_t>(c.background >> 24);
    }
}
}  // namespace

void ZMachineCore::saveCells(StateWriter& w, std::span<const ZCell> cells) {
    w.integer(static_cast<int64_t>(cells.size()));
    w.place(cells.size() * cellBytes, [&](uint8_t* p) { encodeCells(cells.data(), cells.size(), p); });
}

namespace {
// `count` cells from a block of 13-byte cells.
VANTILE_NO_COVERAGE void decodeCells(const uint8_t* p, ZCell* cells, size_t count) {
    for (size_t i = 0; i < count; ++i, p += cellBytes) {
        ZCell& c = cells[i];
        c.scalar = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        c.style = p[4];
        c.foreground = p[5] | p[6] << 8 | p[7] << 16 | static_cast<uint32_t>(p[8]) << 24;
        c.background = p[9] | p[10] << 8 | p[11] << 16 | static_cast<uint32_t>(p[12]) << 24;
    }
}

// The block of a count-prefixed run of cells, its count in `count`; null (the reader
// failed) when the count is out of range or the cells are not all there.
const uint8_t* cellBlock(StateReader& r, int64_t& count) {
    count = r.integer();
    if (!within(count, 0, maxCells) || count * 13 > r.remaining()) {
        r.fail();
        return nullptr;
    }
    return r.view(count * static_cast<int64_t>(cellBytes));
}
}  // namespace

std::vector<ZCell> ZMachineCore::loadCells(StateReader& r) {
    int64_t count = 0;
    const uint8_t* p = cellBlock(r, count);
    if (!p) return {};
    std::vector<ZCell> cells(static_cast<size_t>(count));
    decodeCells(p, cells.data(), cells.size());
    return cells;
}

void ZMachineCore::saveMachineExtras(StateWriter& w, const ZMachine& m) const {
    switch (m.state.kind) {
    case ZState::Kind::running: w.integer(0); break;
    case ZState::Kind::readingLine: w.integer(1); break;
    case ZState::Kind::readingChar: w.integer(2); break;
    case ZState::Kind::quit: w.integer(3); break;
    case ZState::Kind::halted:
        w.integer(4);
        w.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(m.state.message.data()), m.state.message.size()));
        break;
    }
    w.boolean(m.lineRequest.has_value());
    if (m.lineRequest) {
        const ZLineRequest& q = *m.lineRequest;
        w.integer(q.textAddress);
        w.integer(q.parseAddress);
        w.integer(q.maxLength);
        w.array(q.initial);
        w.integer(q.timeout);
        w.integer(q.routine);
        std::vector<int32_t> terminators(q.terminators.begin(), q.terminators.end());
        w.array(terminators);
    }
    w.boolean(m.charRequest.has_value());
    if (m.charRequest) {
        w.integer(m.charRequest->timeout);
        w.integer(m.charRequest->routine);
    }
    w.integer(static_cast<int64_t>(m.random.state));
    w.integer(m.random.countingTo);
    w.integer(m.random.counter);
    w.integer(static_cast<int64_t>(m.undoStates.size()));
    for (const auto& undo : m.undoStates) w.bytes(undo);
    w.boolean(m.screenStream);
    w.integer(static_cast<int64_t>(m.memoryStreams.size()));
    for (const auto& s : m.memoryStreams) {
        w.integer(s.table);
        w.integer(s.count);
    }
}

bool ZMachineCore::loadMachineExtras(StateReader& r, ZMachine& m, int64_t version) const {
    const int64_t code = r.integer();
    switch (code) {
    case 1: m.state = ZState::readingLine(); break;
    case 2: m.state = ZState::readingChar(); break;
    case 3: m.state = ZState::quit(); break;
    case 4: {
        const auto message = r.bytes();
        m.state = ZState::halted(UTF8::repaired(std::string_view(reinterpret_cast<const char*>(message.data()), message.size())));
        break;
    }
    default: m.state = ZState::running(); break;
    }
    m.lineRequest.reset();
    if (r.boolean()) {
        ZLineRequest q;
        q.textAddress = r.integer();
        q.parseAddress = r.integer();
        q.maxLength = r.integer();
        q.initial = r.array<uint8_t>();
        q.timeout = r.integer();
        q.routine = r.integer();
        for (int32_t t : r.array<int32_t>()) q.terminators.insert(t);
        // Values the story gives as 16-bit words; a buffer of up to 255 characters.
        if (!within(q.textAddress, 0, 0xFFFF) || !within(q.parseAddress, 0, 0xFFFF) || !within(q.maxLength, 0, 255) ||
            !within(q.timeout, 0, 0xFFFF) || !within(q.routine, 0, 0xFFFF) || q.initial.size() > 255)
            return false;
        m.lineRequest = std::move(q);
    }
    m.charRequest.reset();
    if (r.boolean()) {
        ZCharRequest q;
        q.timeout = r.integer();
        q.routine = r.integer();
        if (!within(q.timeout, 0, 0xFFFF) || !within(q.routine, 0, 0xFFFF)) return false;
        m.charRequest = q;
    }
    m.random.state = static_cast<uint64_t>(r.integer());
    m.random.countingTo = r.integer();
    m.random.counter = r.integer();
    if (m.random.state == 0 || m.random.countingTo > 999 || m.random.counter < 0) return false;
    m.undoStates.clear();
    if (version == 1) {
        auto undo = r.bytes();
        if (!undo.empty()) m.undoStates.push_back(std::move(undo));
    } else {
        const int64_t levels = r.integer();
        if (!within(levels, 0, static_cast<int64_t>(ZMachine::undoLevels))) return false;
        for (int64_t i = 0; i < levels; ++i) {
            auto undo = r.bytes();
            if (undo.empty()) return false;
            m.undoStates.push_back(std::move(undo));
        }
    }
    m.screenStream = r.boolean();
    const int64_t count = r.integer();
    // More streams than the interpreter ever opens would leave the rest of the stream
    // misread: refused.
    if (count > maxMemoryStreams) return false;
    m.memoryStreams.clear();
    for (int64_t i = 0; i < count; ++i) {
        ZMachine::MemoryStream s;
        s.table = r.integer();
        s.count = r.integer();
        if (!within(s.table, 0, 0xFFFF) || !within(s.count, 0, int64_t{1} << 40)) return false;
        m.memoryStreams.push_back(s);
    }
    return r.ok();
}

void ZMachineCore::saveScreen(StateWriter& w, const ZScreen& s) const {
    w.integer(s.window);
    w.u8(s.style);
    w.integer(s.font);
    w.u32(s.foreground);
    w.u32(s.background);
    w.boolean(s.buffering);
    w.integer(s.upperHeight);
    for (const auto& row : s.upper) saveCells(w, row);
    w.integer(s.upperCursor.first);
    w.integer(s.upperCursor.second);
    const int64_t total = static_cast<int64_t>(s.lines.size());
    const int64_t n = std::min(total, maxScreenLines);
    const int64_t dropped = total - n;
    w.integer(n);
    for (int64_t i = dropped; i < total; ++i) {
        saveCells(w, s.lines[static_cast<size_t>(i)].cells);
        w.u32(s.lines[static_cast<size_t>(i)].fill);
    }
    w.integer(std::max<int64_t>(s.readMark - dropped, 0));
    w.u32(s.lowerFill);
    w.boolean(s.topAligned);
    saveCells(w, s.pendingWord);
    w.boolean(s.softWrapped);
}

bool ZMachineCore::loadScreen(StateReader& r, ZScreen& s) const {
    s.window = static_cast<int>(r.integer());
    s.style = r.u8();
    const int64_t font = r.integer();
    s.foreground = r.u32();
    s.background = r.u32();
    s.buffering = r.boolean();
    const int64_t upperHeight = r.integer();
    // The window, the upper height and the upper cursor index the screen's arrays:
    // values the screen never takes are refused.
    if (!r.ok() || (s.window != 0 && s.window != 1) || !within(upperHeight, 0, 25) || !within(font, 0, 0xFFFF))
        return false;
    s.font = static_cast<int>(font);
    s.upperHeight = static_cast<int>(upperHeight);
    for (auto& row : s.upper) {
        // Straight into the row (the screen is a fresh one, dropped when the load fails).
        int64_t count = 0;
        const uint8_t* p = cellBlock(r, count);
        if (!p || count != static_cast<int64_t>(row.size())) return false;
        decodeCells(p, row.data(), row.size());
    }
    const int64_t row = r.integer(), column = r.integer();
    // A cursor may stand just past the last row or column (where printing leaves it).
    if (!within(row, 0, ZScreen::rows) || !within(column, 0, ZScreen::columns)) return false;
    s.upperCursor = {static_cast<int>(row), static_cast<int>(column)};
    const int64_t n = r.integer();
    if (!within(n, 1, maxScreenLines)) return false;
    s.lines.clear();
    for (int64_t i = 0; i < n && r.ok(); ++i) {
        ZLine line;
        line.cells = loadCells(r);
        line.fill = r.u32();
        s.lines.push_back(std::move(line));
    }
    const int64_t readMark = r.integer();
    if (!within(readMark, 0, n)) return false;
    s.readMark = readMark;
    s.lowerFill = r.u32();
    s.topAligned = r.boolean();
    s.pendingWord = loadCells(r);
    s.softWrapped = r.boolean();
    s.scrollBack = 0;
    return r.ok();
}

std::optional<std::vector<uint8_t>> ZMachineCore::saveState() {
    std::vector<uint8_t> state;
    if (!saveStateInto(state)) return std::nullopt;
    return state;
}

bool ZMachineCore::saveStateInto(std::vector<uint8_t>& into) {
    if (interruptRunning_) return false;
    // The buffer's storage is kept: a fresh one this large per save is a new mapping
    // under the sanitizers.
    StateWriter w(std::move(into));
    writeState(w);
    into = std::move(w.data);
    return true;
}

bool ZMachineCore::stateEquals(const std::vector<uint8_t>& state) const {
    if (interruptRunning_) return false;
    StateWriter w = StateWriter::comparingWith(state);
    writeState(w);
    return w.matches();
}

void ZMachineCore::writeState(StateWriter& w) const {
    w.header("ZMachine", stateVersion);
    w.bytes(std::span<const uint8_t>(storyBytes_.data() + 2, 28));
    w.bytes(machine_->snapshot(machine_->pc));
    saveMachineExtras(w, *machine_);
    saveScreen(w, *screen_);
    w.integer(mode_ == Mode::line ? 1 : mode_ == Mode::character ? 2 : 0);
    w.array(typed_);
    w.integer(caret_);
    w.integer(static_cast<int64_t>(history_.size()));
    for (const auto& entry : history_) w.array(entry);
    w.integer(ticks_);
    w.boolean(endShown_);
    w.bytes(savedGame_ ? *savedGame_ : std::vector<uint8_t>{});
}

bool ZMachineCore::loadState(const std::vector<uint8_t>& state) {
    StateReader r(state);
    const auto tag = r.bytes();
    const uint32_t version = r.u32();
    if (!r.ok() || std::string(tag.begin(), tag.end()) != "ZMachine" || version < 1 || version > stateVersion) return false;
    const auto identity = r.bytes();
    if (identity.size() != 28 || !std::equal(identity.begin(), identity.end(), storyBytes_.begin() + 2)) return false;
    const auto snapshot = r.bytes();
    if (!r.ok()) return false;
    std::unique_ptr<ZMachine> m;
    try {
        m = std::make_unique<ZMachine>(storyBytes_);
    } catch (const ZError&) {
        return false;
    }
    m->screenRows = renderRows;
    m->screenColumns = renderColumns;
    m->start();
    if (!m->restore(snapshot)) return false;
    if (!loadMachineExtras(r, *m, version)) return false;
    auto s = std::make_unique<ZScreen>(m->version);
    if (!loadScreen(r, *s)) return false;

    const int64_t modeCode = r.integer();
    const Mode mode = modeCode == 1 ? Mode::line : modeCode == 2 ? Mode::character : Mode::none;
    auto typed = r.array<uint32_t>();
    const int64_t caret = r.integer();
    const int64_t historyCount = r.integer();
    // More entries than the core keeps would leave the rest misread: refused.
    if (!r.ok() || caret < 0 || historyCount > maxSavedHistory || typed.size() > 100000) return false;
    std::vector<std::vector<uint32_t>> history;
    for (int64_t i = 0; i < historyCount && r.ok(); ++i) history.push_back(r.array<uint32_t>());
    const int64_t ticks = r.integer();
    const bool endShown = r.boolean();
    auto slot = r.bytes();
    if (!r.ok() || !within(ticks, 0, int64_t{1} << 32)) return false;

    m->host = this;
    if (machine_) machine_->host = nullptr;
    machine_ = std::move(m);
    screen_ = std::move(s);
    mode_ = mode;
    typed_ = std::move(typed);
    caret_ = std::min(caret, static_cast<int64_t>(typed_.size()));
    history_ = std::move(history);
    ticks_ = ticks;
    endShown_ = endShown;
    historyIndex_.reset();
    hasFinished_ = false;
    if (slot.empty())
        savedGame_.reset();
    else
        savedGame_ = std::move(slot);
    keys_.clear();
    interruptRunning_ = false;
    if (mode_ == Mode::line) {
        screen_->inputEcho = typed_;
        screen_->inputCaret = caret_;
    }
    redraw();
    audio_.clear();
    return true;
}

}  // namespace vantile::zmachine
