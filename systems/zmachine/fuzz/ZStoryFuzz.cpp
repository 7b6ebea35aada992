// Stories made of arbitrary bytes: the interpreter is built (or refuses the bytes), then
// runs a bounded number of instructions against a text screen, its reads answered with
// a fixed line and key. Seeded with the project's test stories and demo. The story's last
// byte chooses the bound: low four bits all set (one story in sixteen) the long run, else
// a tenth of it: a story printing all the way to the long run's bound costs a hundred
// ordinary inputs under the sanitizers.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/zmachine/ZMachine.hpp"
#include "systems/zmachine/ZScreen.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantile::zmachine;

namespace {
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The core's screen operations without the renderer, and a save slot.
class ScreenHost : public ZMachineHost {
public:
    explicit ScreenHost(int version) : screen(version) {}
    ZScreen screen;
    std::optional<std::vector<uint8_t>> slot;
    size_t printed = 0;
    void zPrint(const std::u32string& text) override {
        printed += text.size();
        screen.print(text);
    }
    void zSplitWindow(int lines) override { screen.splitWindow(lines); }
    void zSetWindow(int window) override {
        screen.flushWord();
        screen.window = window == 1 ? 1 : 0;
        if (window == 1) screen.upperCursor = {0, 0};
    }
    void zEraseWindow(int window) override { screen.eraseWindow(window); }
    void zEraseLine() override { screen.eraseLine(); }
    void zSetCursor(int line, int column) override {
        if (screen.window == 1) screen.upperCursor = {std::max(line - 1, 0), std::max(column - 1, 0)};
    }
    std::pair<int, int> zGetCursor() override { return screen.cursor(); }
    void zSetTextStyle(int style) override { screen.style = static_cast<uint8_t>(style == 0 ? 0 : screen.style | (style & 15)); }
    void zSetBufferMode(bool on) override { screen.buffering = on; }
    void zSoundEffect(int) override {}
    void zSetColour(int f, int b) override { screen.setColour(f, b); }
    void zSetTrueColour(int f, int b) override { screen.setTrueColour(f, b); }
    int zSetFont(int font) override { return font == 1 || font == 3 || font == 4 ? std::exchange(screen.font, font) : 0; }
    void zShowStatus(const std::u32string& l, int a, int b, bool t) override { screen.showStatus(l, a, b, t); }
    int restarts = 0;
    void zRestarted() override {
        ++restarts;
        screen = ZScreen(screen.version);
    }
    void zSaveGame(const std::vector<uint8_t>& q) override { slot = q; }
    std::optional<std::vector<uint8_t>> zSavedGame() override { return slot; }
    void zFlush() override { screen.flushWord(); }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (const auto& entry : std::filesystem::directory_iterator(VANTILE_ZMACHINE_STORIES))
            seeds.push_back(readFile(entry.path()));
        seeds.push_back(readFile(VANTILE_ZMACHINE_DEMO));
        // A story with a byte past its length (which the interpreter leaves alone) that
        // asks for the long run.
        seeds.push_back(readFile(std::filesystem::path(VANTILE_ZMACHINE_STORIES) / "text.z5"));
        seeds.back().push_back(0xFF);
        return seeds;
    });
    return 0;
}

constexpr int longSteps = 20000, shortSteps = 2000;
constexpr size_t longOutput = 1 << 21, shortOutput = 1 << 17;
// A restart copies the whole story back and builds a new screen, the cost of hundreds of
// instructions under the sanitizers, and takes the same steps each time: a story that
// restarts over and over is cut off after a few dozen.
constexpr int restartBudget = 32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<ZMachine> m;
    try {
        m = std::make_unique<ZMachine>(std::vector<uint8_t>(data, data + size));
    } catch (const ZError&) {
        return 0;
    }
    ScreenHost host(m->version);
    m->host = &host;
    m->start();
    // The core stops a frame's run once the screen waits for a key to show more, or after
    // a bound of characters printed, shown or not, and dictionary entries compared; a story
    // printing megabytes or searching a huge unsorted dictionary is cut off here the same way,
    // and one restarting without end after restartBudget restarts.
    const bool longRun = (data[size - 1] & 15) == 15;
    const int steps = longRun ? longSteps : shortSteps;
    const size_t outputBudget = longRun ? longOutput : shortOutput;
    for (int i = 0; i < steps && host.printed + static_cast<size_t>(m->workDone()) < outputBudget && host.restarts < restartBudget;
         ++i) {
        if (m->state.is(ZState::Kind::readingLine)) {
            m->finishRead({'l', 'o', 'o', 'k'}, 13);
        } else if (m->state.is(ZState::Kind::readingChar)) {
            m->finishReadChar('x');
        } else if (!m->state.is(ZState::Kind::running)) {
            break;
        }
        m->step();
    }
    (void)host.screen.composedCells();
    m->host = nullptr;
    return 0;
}
