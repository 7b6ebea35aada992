#pragma once
// Runs one game: owns the core and drives it on the "VT Emulation" thread, one frame per
// pass, with the picture hand-over, the sound output, pacing, input, requests from the
// screens and battery saves. After start() every call into the core is made on that
// thread; the screens only write request fields and read what the loop publishes.

#include "app/achievements/AchievementSession.hpp"
#include "app/session/FramePacer.hpp"
#include "app/session/GameAudioOutput.hpp"
#include "app/session/InputReader.hpp"
#include "app/session/PictureTouchTarget.hpp"
#include "app/session/PlaySettings.hpp"
#include "app/session/VideoFrameSource.hpp"
#include "emukit/CheckpointStore.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/RewindBuffer.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantile::session {

// The library record of the game in play, as far as the play screens read it.
struct LibraryGame {
    std::string systemID;
    std::string title;
    std::optional<std::string> canonical;
    std::string fileTitle;  // the title taken from the game's file name
};

class GameSession : public PictureTouchTarget, public std::enable_shared_from_this<GameSession> {
public:
    struct PointerEvent {
        double x, y;
        bool down;
    };
    struct KeyEvent {
        uint16_t code;
        std::optional<std::string> characters;
        HostModifiers modifiers;
        bool down;
    };
    // Where the session posts what it reports (the UI thread's executor by default).
    using Post = std::function<void(std::function<void()>)>;

    static constexpr uint16_t kReleaseAllKeys = 0xFFFF;

    // A state operation the menu asks for; the loop carries it out between frames. A
    // rewind names its snapshot by time: the ring may have been trimmed since the
    // chooser listed it, and the time still names the snapshot the player picked.
    struct StateOperation {
        enum class Kind { loadCheckpoint, rewind, saveCheckpoint };
        Kind kind;
        std::optional<Checkpoint> checkpoint;
        double rewindTime = 0;

        static StateOperation load(Checkpoint c) { return {Kind::loadCheckpoint, std::move(c), 0}; }
        static StateOperation rewindTo(double time) { return {Kind::rewind, std::nullopt, time}; }
        static StateOperation save() { return {Kind::saveCheckpoint, std::nullopt, 0}; }
    };
    using Completion = std::function<void(bool)>;

    GameSession(std::unique_ptr<EmulatorCore> core, std::string title, std::optional<std::string> savePath);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Opens the game's checkpoint folder and learns whether the core can save states.
    // Launch work (before start); does nothing the second time.
    void prepareStates();
    // Main thread: queue a state operation; the completion runs on the main thread.
    void perform(StateOperation op, Completion completion = nullptr);
    std::shared_ptr<CheckpointStore> checkpointStore() const { return checkpointStore_; }
    bool canSaveStates() const { return canSaveStates_; }
    RewindBuffer& rewind() { return rewind_; }

    // Achievement events (main thread) and what the overlay shows.
    void setAchievements(std::shared_ptr<RAGameSession> session);
    void achievementEvent(const RAEvent& event);
    const std::optional<RAAchievementPopup>& achievementPopup() const { return achievementPopup_; }
    const std::string& achievementLine() const { return achievementLine_; }
    // Why the last checkpoint save failed (the folder and the system's reason); main thread.
    const std::string& saveError() const { return saveError_; }
    // Why the last battery save could not be written ("Couldn't save the game's battery
    // save: FOLDER: REASON"), empty while saves land; any thread. The first failure of a
    // run is also shown as the one-line message.
    std::string batterySaveProblem() const;
    // The overlay's timer: clears the line only when it still reads `text`.
    void clearAchievementLine(const std::string& text) {
        if (achievementLine_ == text) achievementLine_.clear();
    }
    std::function<void(RASound)> playSound;

    // Main thread. The session must be owned by a shared_ptr: the loop holds it weakly.
    void start();
    void stop();
    bool isRunning() const;

    // Shape of the visible picture as last published (width x aspect / height), 4:3
    // when it collapses. Safe from any thread.
    double pictureShape() const { return pictureShape_.load(); }
    // The disk count the loop saw after its last frame (0 for single-disk cores).
    int diskCount() const { return diskCount_.load(); }

    // Screens' requests, taken by the loop at the next frame pass.
    void setPaused(bool paused);
    bool paused() const;
    void setAppActive(bool active);
    void changeDisk(int delta);
    int diskIndex() const { return diskIndex_.load(); }
    void requestReset();
    void addPointerEvent(PointerEvent e);
    void addMouseMotion(double dx, double dy);
    void setMouseButtons(bool left, bool right);
    void setGun(std::optional<std::pair<double, double>> aim, bool trigger, bool reload);
    void addKeyEvent(KeyEvent e);
    void setModifiers(HostModifiers modifiers);
    bool isLive() const;  // not paused and in the foreground: presses are accepted

    // What the core takes besides port words; fixed for the session's life.
    bool hasKeyboard() const { return hasKeyboard_; }
    // Touches on the picture (coordinates of the visible picture).
    bool takesPointer() const override { return takesPointer_; }
    bool takesMouse() const override { return takesMouse_; }
    bool usesLightGun() const override { return usesLightGun_.load(); }
    void pointerTouch(double x, double y, bool down) override;
    void mouseMotion(double dx, double dy) override;
    void mouseButton(bool right, bool down) override;
    void gunAimTouch(std::optional<double> x, std::optional<double> y) override;
    void gunButtonsTouch(bool trigger, bool reload) override;

    // Launch fields, set before start().
    uint32_t romCRC = 0;
    // The largest battery save read at start, checked from the file's size; a larger file
    // is set aside unread (renamed with ".unread" added) so the next save can't overwrite it.
    int64_t batterySaveLimit = int64_t(64) << 20;
    // The game's identity in the checkpoint folders of earlier versions, when it was
    // another (a disc game's CRC of 0): those checkpoints are listed too.
    std::optional<uint32_t> earlierCRC;
    bool asksAtStart = false;
    std::optional<LibraryGame> libraryGame;
    std::shared_ptr<RAGameSession> achievements;  // assign through setAchievements
    std::function<void(std::optional<std::string>)> onEnded;
    std::function<void()> onMenuRequested;

    BuiltInSystem system() const { return system_; }
    // The system whose display look the screen takes (a Super Game Boy shows as a Super NES).
    BuiltInSystem screenSystem() const { return screenSystem_; }
    const std::string& title() const { return title_; }
    const std::optional<std::string>& savePath() const { return savePath_; }
    VideoFrameSource& frames() { return frames_; }
    InputReader& input() { return *input_; }
    GameAudioOutput& audio() { return *audio_; }
    int64_t emulatedFrames() const;
    // The core's frame rate as read when the session was made (the clock of the
    // rewind snapshots' times).
    double frameRate() const { return frameRate_; }

    // Test seams: where reports are posted (at once, or after a delay), and the pacing clock.
    Post post;
    std::function<void(double, std::function<void()>)> postAfter;
    FramePacer::Clock pacingClock;

    // Writes battery RAM to the save file when it changed since the last load or write.
    // Emulation thread (or before start / after the loop ended).
    void saveBatteryRAM();

private:
    void emulationLoop();
    void pollMenuCombo();
    void pollStartButton();
    void serviceRequests();
    void applyRequestsAndInput();
    void publishFrame();
    void postToMain(std::function<void(GameSession&)> task);
    void serviceOperations();
    void takeSnapshot();
    void showNextPopup();

    std::unique_ptr<EmulatorCore> core_;
    BuiltInSystem system_;
    BuiltInSystem screenSystem_;
    std::string title_;
    std::optional<std::string> savePath_;
    OverscanInsets overscan_;
    double frameRate_ = 60;
    VideoFrameSource frames_;
    std::unique_ptr<InputReader> input_;
    std::unique_ptr<GameAudioOutput> audio_;
    std::unique_ptr<FramePacer> pacer_;

    std::thread thread_;
    std::mutex finishedLock_;
    std::condition_variable finishedSignal_;
    bool finished_ = false;

    // Guarded by stateLock_.
    mutable std::mutex stateLock_;
    bool running_ = false;
    bool appActive_ = true;
    bool paused_ = false;
    bool resetRequested_ = false;
    bool batterySaveRequested_ = false;
    std::optional<int> diskRequest_;
    std::vector<PointerEvent> pointerEvents_;
    double mouseDX_ = 0, mouseDY_ = 0;
    bool mouseLeft_ = false, mouseRight_ = false;
    std::optional<std::pair<double, double>> gunAim_;
    bool gunTrigger_ = false, gunReload_ = false;
    std::vector<KeyEvent> keyEvents_;
    std::optional<HostModifiers> modifierState_;
    int64_t emulatedFrames_ = 0;

    std::atomic<int> diskIndex_{0};
    std::atomic<double> pictureShape_{4.0 / 3.0};
    std::atomic<int> diskCount_{0};
    bool hasKeyboard_ = false, takesPointer_ = false, takesMouse_ = false;
    std::atomic<bool> usesLightGun_{false};  // published by the loop after each input step
    bool achievementsEnded_ = false;         // stop() has ended the achievement session

    // Emulation thread only.
    QuitCombo menuCombo_ = QuitCombo::startSelect;
    double menuSeconds_ = 2.0;
    HoldDetector menuHold_;
    bool menuLatched_ = false;
    bool startOpensMenu_ = false;
    bool startWasDown_ = false;
    int heldRounds_ = 0;
    std::vector<uint32_t> gathered_;
    std::optional<std::vector<uint8_t>> lastSavedRAM_;
    mutable std::mutex batteryProblemLock_;
    std::string batteryProblem_;  // under batteryProblemLock_

    // States.
    RewindBuffer rewind_;
    std::shared_ptr<CheckpointStore> checkpointStore_;
    bool canSaveStates_ = false;
    std::vector<std::pair<StateOperation, Completion>> operations_;  // under stateLock_
    int64_t nextSnapshotFrame_ = 0;                                   // under stateLock_

    // Achievement display, main thread only.
    std::optional<RAAchievementPopup> achievementPopup_;
    std::vector<RAAchievementPopup> popupQueue_;
    std::string achievementLine_;
    std::string saveError_;
};

}  // namespace vantile::session
