// A machine without a sound device: the game plays silently and says so in the
// window, once.
#include "ShellHarness.hpp"

#include "emukit/testing/TestCore.hpp"

#include <SDL2/SDL.h>

#include <fstream>

using namespace vantile;
using namespace vantile::shell;
using namespace vantile::shell::testing;
namespace fs = std::filesystem;

namespace {

// SDL's sound starts again from nothing with a driver that does not exist, as on a
// machine without any; the tests' dummy driver comes back afterwards.
struct NoAudioDevice {
    NoAudioDevice() {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "none", 1);
    }
    ~NoAudioDevice() {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

// The pixels of the band where the game screen's message line lies, centred at the top.
std::vector<uint32_t> messageBand(Harness& h) {
    int w = 0, hh = 0;
    auto px = h.window->readPixels(w, hh);
    std::vector<uint32_t> band;
    for (int y = 14; y < 14 + 35 && y < hh; ++y)
        for (int x = w / 2 - 100; x < w / 2 + 100; ++x) band.push_back(px[size_t(y) * w + x] & 0xFFFFFF);
    return band;
}

}  // namespace

TEST(NoAudioWindow, AGameWithoutSoundSaysSoInTheWindowOnce) {
    Harness h("no-audio");
    SKIP_WITHOUT_WINDOW(h);
    NoAudioDevice noAudio;
    AppModel& app = h.openOneTestGame();
    ASSERT_EQ(app.library().gameCount(), 1);
    app.launch(app.library().allGames().front());
    ASSERT_TRUE(h.until([&] { return app.session() != nullptr && h.root->gameScreen() != nullptr; }));
    auto session = app.session();
    ASSERT_TRUE(h.until([&] { return !session->achievementLine().empty(); })) << "nothing said in the window";
    const std::string line = session->achievementLine();
    EXPECT_EQ(line.rfind("Couldn't start game audio: ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::string("Couldn't start game audio: ").size()) << "no reason given";
    h.frames(2);
    h.shot("no-audio-line");
    auto shown = messageBand(h);

    // Once: when its time is up the line goes and does not come back while the game plays.
    session->clearAchievementLine(line);
    h.frames(30);
    EXPECT_EQ(session->achievementLine(), "");
    EXPECT_NE(messageBand(h), shown) << "the line was never drawn";
    app.end();
    h.frames(2);
}
