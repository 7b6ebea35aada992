#pragma once
// What the Z-machine tests share: the built test stories and demo, a recording host for
// the bare interpreter, a builder of small stories in memory, and a driver that runs a
// core to its next prompt, pages through "[MORE]" and types lines.

#include "systems/zmachine/ZMachine.hpp"
#include "systems/zmachine/ZMachineCore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantile::zmachine::testing {

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::filesystem::path storyPath(const std::string& name, int version) {
    return std::filesystem::path(VANTILE_ZMACHINE_STORIES) / (name + ".z" + std::to_string(version));
}

inline std::vector<uint8_t> demoStory() { return readFile(VANTILE_ZMACHINE_DEMO); }

inline std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        const uint32_t u = static_cast<uint32_t>(c);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | u >> 6));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | u >> 12));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | u >> 18));
            out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

inline std::u32string u32(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// A host that records what the interpreter asks of it.
class RecordingHost : public ZMachineHost {
public:
    std::u32string printed;
    std::vector<int> splits, windows, erased, styles, sounds;
    std::pair<int, int> cursorAt{1, 1};
    bool cursorMoves = false;
    std::optional<std::vector<uint8_t>> saved;
    int restarts = 0, flushes = 0, font = 1;
    std::u32string statusLocation;
    int statusFirst = 0, statusSecond = 0;
    bool statusTime = false;

    void zPrint(const std::u32string& text) override { printed += text; }
    void zSplitWindow(int lines) override { splits.push_back(lines); }
    void zSetWindow(int window) override { windows.push_back(window); }
    void zEraseWindow(int window) override { erased.push_back(window); }
    void zEraseLine() override {}
    void zSetCursor(int line, int column) override {
        if (cursorMoves) cursorAt = {line, column};
    }
    std::pair<int, int> zGetCursor() override { return cursorAt; }
    void zSetTextStyle(int style) override { styles.push_back(style); }
    void zSetBufferMode(bool) override {}
    void zSoundEffect(int number) override { sounds.push_back(number); }
    void zSetColour(int, int) override {}
    void zSetTrueColour(int, int) override {}
    int zSetFont(int f) override {
        const int previous = font;
        font = f;
        return previous;
    }
    void zShowStatus(const std::u32string& location, int first, int second, bool isTime) override {
        statusLocation = location;
        statusFirst = first;
        statusSecond = second;
        statusTime = isTime;
    }
    void zRestarted() override { ++restarts; }
    void zSaveGame(const std::vector<uint8_t>& quetzal) override { saved = quetzal; }
    std::optional<std::vector<uint8_t>> zSavedGame() override { return saved; }
    void zFlush() override { ++flushes; }
};

// A story of `size` bytes with a header for `version`: code at 0x400 (the initial pc),
// globals at 0x100, static memory from 0x800, an empty dictionary at 0x300.
inline std::vector<uint8_t> makeStory(int version, const std::vector<uint8_t>& code = {}, size_t size = 0x1000) {
    std::vector<uint8_t> s(size, 0);
    s[0] = static_cast<uint8_t>(version);
    auto word = [&](size_t at, uint16_t v) {
        s[at] = static_cast<uint8_t>(v >> 8);
        s[at + 1] = static_cast<uint8_t>(v);
    };
    word(0x02, 1);       // release
    word(0x04, 0x800);   // high memory
    word(0x06, 0x400);   // initial pc
    word(0x08, 0x300);   // dictionary
    word(0x0A, 0x200);   // object table
    word(0x0C, 0x100);   // globals
    word(0x0E, 0x800);   // static memory
    for (int i = 0; i < 6; ++i) s[0x12 + static_cast<size_t>(i)] = static_cast<uint8_t>('0' + i);
    s[0x300] = 0;        // no separators
    s[0x301] = 7;        // entry length
    word(0x302, 0);      // no entries
    for (size_t i = 0; i < code.size(); ++i) s[0x400 + i] = code[i];
    return s;
}

// A machine on a story, started with a recording host.
struct Bench {
    RecordingHost host;
    std::unique_ptr<ZMachine> machine;
    explicit Bench(std::vector<uint8_t> story) {
        machine = std::make_unique<ZMachine>(std::move(story));
        machine->host = &host;
        machine->start();
    }
    ZMachine& operator*() { return *machine; }
    ZMachine* operator->() { return machine.get(); }
    void run(int steps = 1000) {
        for (int i = 0; i < steps && machine->state.is(ZState::Kind::running); ++i) machine->step();
    }
};

// The lower window's lines as UTF-8.
inline std::vector<std::string> screenLines(ZMachineCore& core) {
    std::vector<std::string> lines;
    for (const auto& line : core.screen().lines) lines.push_back(utf8(ZScreen::text(line)));
    return lines;
}

inline std::string screenText(ZMachineCore& core) {
    std::string all;
    for (const auto& line : screenLines(core)) all += line + "\n";
    return all;
}

// Runs frames until the core takes input or the story has ended, paging on at [MORE].
inline void runToPrompt(ZMachineCore& core, int maxFrames = 600) {
    for (int i = 0; i < maxFrames; ++i) {
        core.runFrame();
        if (core.screen().needsMore()) {
            core.keyEvent(ZMachineCore::keySpace, std::string(" "), HostModifiers{}, true);
            continue;
        }
        if (core.mode() != ZMachineCore::Mode::none || core.endShown()) return;
    }
}

inline void typeText(ZMachineCore& core, const std::string& text) {
    for (char c : text) core.keyEvent(0, std::string(1, c), HostModifiers{}, true);
}

inline void typeLine(ZMachineCore& core, const std::string& text) {
    typeText(core, text);
    core.keyEvent(ZMachineCore::keyReturn, std::string("\r"), HostModifiers{}, true);
}

}  // namespace vantile::zmachine::testing
