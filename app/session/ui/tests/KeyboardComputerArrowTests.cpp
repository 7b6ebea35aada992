// The arrow keys on the bundled demos of keyboard computers, in a window: the README says
// they steer the pad's directions there. The real core plays the demo behind a thin
// forwarder that notes what reaches it: the key events and the port words.
#include "app/library/BIOSLibrary.hpp"
#include "app/session/ui/GameScreen.hpp"
#include "app/session/ui/tests/GLTestWindow.hpp"
#include "app/session/ui/tests/ScreenPass.hpp"
#include "emulation/Emulation.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/testing/WaitOnProgress.hpp"
#include "platform/GameControllers.hpp"
#include "platform/Threads.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace vantile;
using namespace vantile::session;
namespace fs = std::filesystem;

#ifdef VANTILE_GAMES_DIR
namespace {

// Passes calls through to the wrapped core and notes two things on the way. The session owns this
// object while the test reads the notes through a bare pointer, so both are atomic and can be read
// whichever thread the session calls from.
class NotingCore : public KeyboardCore {
public:
    // The parameter is already moved from when keys_ is set, so the keyboard side is looked up
    // through core_. That relies on core_ being declared before keys_, since members are
    // initialised in declaration order.
    explicit NotingCore(std::unique_ptr<EmulatorCore> core) : core_(std::move(core)), keys_(capability<KeyboardCore>(core_.get())) {}
    std::atomic<uint32_t> port0{0};
    std::atomic<int> arrowPresses{0};

    BuiltInSystem system() const override { return core_->system(); }
    std::string title() const override { return core_->title(); }
    double frameRate() const override { return core_->frameRate(); }
    int videoWidth() const override { return core_->videoWidth(); }
    int videoHeight() const override { return core_->videoHeight(); }
    double pixelAspectRatio() const override { return core_->pixelAspectRatio(); }
    const uint32_t* framebuffer() const override { return core_->framebuffer(); }
    int audioSampleRate() const override { return core_->audioSampleRate(); }
    void runFrame() override { core_->runFrame(); }
    void reset() override { core_->reset(); }
    void setInput(int port, uint32_t state) override {
        // Keeps the latest whole word rather than gathering bits, so a release shows as clearly as
        // a press.
        if (port == 0) port0 = state;
        core_->setInput(port, state);
    }
    int readAudio(int16_t* into, int maxFrames) override { return core_->readAudio(into, maxFrames); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return core_->batteryRAM(); }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override { core_->setBatteryRAM(std::move(data)); }
    void keyEvent(uint16_t code, const std::optional<std::string>& characters, HostModifiers m, bool down) override {
        // Both ends of the code range count, but only for key-down; releases are forwarded
        // uncounted. A repeated key-down would count again.
        if (code >= 123 && code <= 126 && down) ++arrowPresses;
        keys_->keyEvent(code, characters, m, down);
    }
    void modifiersChanged(HostModifiers m) override { keys_->modifiersChanged(m); }
    void releaseAllKeys() override { keys_->releaseAllKeys(); }

private:
    std::unique_ptr<EmulatorCore> core_;
    // A second view of the object core_ owns, never deleted here. It is null for a core without a
    // keyboard and is used unchecked, so open() rules that case out before wrapping.
    KeyboardCore* keys_;
};

class KeyboardComputerArrows : public ::testing::Test {
protected:
    // GoogleTest still runs TearDown after a skip here. The first skip comes before documents_ is
    // set, which tells TearDown that neither the folder nor the environment was touched.
    void SetUp() override {
        const fs::path games = VANTILE_GAMES_DIR;
        if (!fs::exists(games / "bios")) GTEST_SKIP() << "the demos and their stand-in firmware are not built";
        // The stand-ins as the documents' BIOS folder.
        // One folder per test process: ctest runs these tests side by side.
        documents_ = fs::path(VANTILE_TEST_OUTPUT) / ("arrow-documents_-" + std::to_string(getpid()));
        // Process ids get reused, and the recursive copy below fails on files that already exist,
        // so leftovers go first.
        fs::remove_all(documents_);
        fs::create_directories(documents_);
        fs::copy(games / "bios", documents_ / "bios", fs::copy_options::recursive);
        // Copied into a string because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* before = std::getenv("VANTILE_DOCUMENTS")) previousDocuments_ = before;
        setenv("VANTILE_DOCUMENTS", documents_.c_str(), 1);
        window_ = gltest::openTestWindow(1280, 800, why_);
        if (!window_) GTEST_SKIP() << why_;
    }
    // The session stops and the screen goes before their window, and the documents folder is
    // deleted only once nothing started here still runs on it.
    void TearDown() override {
        close();
        window_.reset();
        if (!documents_.empty()) {
            fs::remove_all(documents_);
            // The tests after these keep the process's own documents_.
            if (previousDocuments_.empty()) unsetenv("VANTILE_DOCUMENTS");
            else setenv("VANTILE_DOCUMENTS", previousDocuments_.c_str(), 1);
        }
    }
    fs::path documents_;
    std::string previousDocuments_;

    void open(BuiltInSystem system, const std::string& file) {
        const std::string path = (fs::path(VANTILE_GAMES_DIR) / file).string();
        ASSERT_TRUE(fs::exists(path)) << path;
        auto real = Emulation::makeCore(system, path, [](const std::vector<std::string>& names) {
            return library::BIOSLibrary::shared().load(names);
        });
        // Asked of the real core, because NotingCore is itself a KeyboardCore and would pass this
        // check whatever it wrapped.
        ASSERT_NE(capability<KeyboardCore>(real.get()), nullptr);
        auto noting = std::make_unique<NotingCore>(std::move(real));
        // Taken before the move hands ownership to the session; valid only until close() lets the
        // session go.
        core_ = noting.get();
        session_ = std::make_shared<GameSession>(std::move(noting), file, std::nullopt);
        screen_ = std::make_unique<GameScreen>(session_, [] {}, standardScreenParts());
        screen_->appear();
        session_->start();
    }
    // Holds the right arrow until the core sees the pad's Right, then lets it go.
    void expectRightReachesThePad(BuiltInSystem system) {
        // The bit comes from the system's own input spec, so the same check serves machines whose
        // pads are laid out differently.
        uint32_t right = 0;
        for (const auto& b : inputSpec(system).buttons)
            if (b.id == "right") right = b.mask();
        // With a zero mask, every "not held" check below would pass without testing anything.
        ASSERT_NE(right, 0u);
        // Some idle passes first, to show that Right is not already held; a bit seen later then
        // comes from the key.
        for (int i = 0; i < 10; ++i) pass();
        EXPECT_EQ(core_->port0 & right, 0u);
        // Each wait: within 600 emulated frames, however slowly a busy machine runs them.
        const auto frames = [&] { return session_->emulatedFrames(); };
        // This only queues the event; the screen gets it when the next pass() pumps the window.
        arrow(SDL_SCANCODE_RIGHT, true);
        vantile::test::waitOnProgress(
            [&] {
                pass();
                return (core_->port0 & right) != 0;
            },
            frames, 600, std::chrono::milliseconds(5));
        EXPECT_EQ(core_->port0 & right, right) << "the right arrow did not hold the pad's Right";
        // Exactly one: zero means the pad took the key away from the keyboard, two means a single
        // press was delivered twice.
        EXPECT_EQ(core_->arrowPresses, 1) << "the right arrow did not reach the keyboard";
        arrow(SDL_SCANCODE_RIGHT, false);
        // The release needs passes of its own too: the key-up is still in the queue, and the port
        // word clears only after the session hands the core a new one.
        vantile::test::waitOnProgress(
            [&] {
                pass();
                return (core_->port0 & right) == 0;
            },
            frames, 600, std::chrono::milliseconds(5));
        EXPECT_EQ(core_->port0 & right, 0u) << "the pad's Right stayed held";
    }
    // The pointers are tested because a skipped SetUp or a failed open() leaves them null. The
    // screen was built on the session, so it is told to disappear and is dropped first.
    void close() {
        if (screen_) screen_->disappear();
        if (session_) session_->stop();
        screen_.reset();
        session_.reset();
    }
    void pass() { gltest::passScreen(*window_, *screen_); }
    // Goes through SDL's real queue, marked with the test window's id. Only the scancode names the
    // key; the keysym's other fields stay zero. SDL_PushEvent returns 1 when the event was queued,
    // 0 when a filter dropped it and a negative number on error, so comparing with 1 catches both
    // failures.
    void arrow(SDL_Scancode code, bool down) {
        SDL_Event key{};
        key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        key.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        key.key.keysym.scancode = code;
        key.key.windowID = SDL_GetWindowID(window_->sdlWindow());
        ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
    }
    std::string why_;
    std::unique_ptr<platform::Window> window_;
    std::shared_ptr<GameSession> session_;
    std::unique_ptr<GameScreen> screen_;
    NotingCore* core_ = nullptr;
};

}  // namespace

// The system is named twice: open() picks the core by it, and the helper finds the mask for Right
// by it. The two must agree.
TEST_F(KeyboardComputerArrows, HoldTheOdyssey2Joystick) {
    open(BuiltInSystem::odyssey2, "vantile-demo.bin");
    expectRightReachesThePad(BuiltInSystem::odyssey2);
}

TEST_F(KeyboardComputerArrows, HoldTheBBCMicroPad) {
    open(BuiltInSystem::bbcmicro, "vantile-demo.ssd");
    expectRightReachesThePad(BuiltInSystem::bbcmicro);
}

TEST_F(KeyboardComputerArrows, HoldTheX68000Joypad) {
    open(BuiltInSystem::x68000, "vantile-demo.xdf");
    expectRightReachesThePad(BuiltInSystem::x68000);
}
#endif
