#include "app/session/GameSession.hpp"

#include "app/base/AppPaths.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/SpareBuffers.hpp"
#include "emukit/StateThumbnail.hpp"
#include "emulation/Emulation.hpp"
#include "platform/Clock.hpp"
#include "platform/Files.hpp"
#include "platform/Threads.hpp"

#include <chrono>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vantile::session {

GameSession::GameSession(std::unique_ptr<EmulatorCore> core, std::string title, std::optional<std::string> savePath)
    : core_(std::move(core)),
      system_(core_->system()),
      screenSystem_(Emulation::screenSystem(*core_)),
      title_(std::move(title)), savePath_(std::move(savePath)) {
    overscan_ = core_->overscan();
    frameRate_ = core_->frameRate();
    hasKeyboard_ = capability<KeyboardCore>(core_.get()) != nullptr;
    takesPointer_ = capability<PointerCore>(core_.get()) != nullptr;
    takesMouse_ = capability<MouseCore>(core_.get()) != nullptr;
    if (auto* gun = capability<LightGunCore>(core_.get())) usesLightGun_ = gun->hasLightGun();
    audio_ = std::make_unique<GameAudioOutput>(core_->audioSampleRate());
    audio_->volume = static_cast<float>(outputGain(system_));
    input_ = std::make_unique<InputReader>(system_);
    post = [](std::function<void()> task) { platform::mainExecutor().post(std::move(task)); };
    postAfter = [](double seconds, std::function<void()> task) {
        platform::mainExecutor().postAfter(seconds, std::move(task));
    };
    pacingClock = {platform::mediaTime, platform::sleepUntil};
}

GameSession::~GameSession() {
    stop();
    if (thread_.joinable()) {
        // The loop's own reference can be the last one: then this runs on that thread.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    // The machine's large memories go back to the system with it: the cores keep them
    // for a next machine of the same sizes (emukit/SpareBuffers.hpp), which a player
    // going from game to game seldom starts, and the freed heap is handed back.
    achievements.reset();
    core_.reset();
    spare::releaseAll();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void GameSession::postToMain(std::function<void(GameSession&)> task) {
    std::weak_ptr<GameSession> weak = weak_from_this();
    post([weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

void GameSession::start() {
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (running_) return;
        running_ = true;
    }
    prepareStates();
    if (achievements) {
        if (!achievements->onEvent) setAchievements(achievements);
        achievements->begin();
    }
    if (savePath_) {
        std::optional<std::vector<uint8_t>> bytes;
        try {
            bytes = ROMLoader::readFile(*savePath_, std::max<int64_t>(batterySaveLimit, 0), core_->system());
        } catch (const EmulatorError&) {
            // Larger than any save of the game: kept as the player's, never read.
            auto kept = std::filesystem::path(*savePath_);
            kept += ".unread";
            std::error_code ec;
            std::filesystem::rename(*savePath_, kept, ec);
        } catch (const std::system_error&) {
            // No save yet, or none that can be read.
        }
        if (bytes) {
            core_->setBatteryRAM(*bytes);
            // A file the core did not take as it is would be overwritten by the next
            // save: keep a copy of the player's bytes beside it first.
            if (core_->batteryRAM() != bytes) {
                auto kept = std::filesystem::path(*savePath_);
                kept += ".unread";
                platform::writeFileAtomically(kept, *bytes);
            }
            lastSavedRAM_ = std::move(*bytes);
        }
    }
    std::weak_ptr<GameSession> weak = weak_from_this();
    thread_ = std::thread([weak, this] {
        // Linux keeps 15 bytes of a thread's name: "Vantile Emulation" would lose its end.
        platform::setCurrentThreadName("VT Emulation");
        platform::raiseCurrentThreadPriority();
        if (auto self = weak.lock()) {
            self->emulationLoop();  // ends by signalling finished_
            return;
        }
        // Gone before the loop began: the destructor is in stop(), waiting for this
        // signal, so the members are still there.
        {
            std::lock_guard<std::mutex> lock(finishedLock_);
            finished_ = true;
        }
        finishedSignal_.notify_all();
    });
}

void GameSession::stop() {
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        running_ = false;
    }
    rewind_.clear();
    if (auto* hook = capability<ShutdownCore>(core_.get())) hook->shutdown();
    // Also wait when a finished core ended the loop by itself: its exit may still be
    // closing the audio device, which the next session will want. The wait is on the
    // loop's own signal, with no time limit: the loop looks at running_ every round (a
    // frame at most), its pacing and draining waits end once running_ is false, and its
    // last battery save must be on disc before the program may end. A time limit would
    // only make a slow exit (a battery file on a slow disc, an audio device slow to close)
    // wait out the limit here and then again in the destructor's join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        std::unique_lock<std::mutex> lock(finishedLock_);
        finishedSignal_.wait(lock, [this] { return finished_; });
    }
    // The loop holds the session only weakly; when it has ended, reap the thread.
    if (thread_.joinable()) {
        std::lock_guard<std::mutex> lock(finishedLock_);
        if (finished_ && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    // Also after a core that finished by itself cleared running_: the achievement
    // session lets go of the core and unloads the game either way, once.
    if (achievements && !achievementsEnded_) {
        achievementsEnded_ = true;
        achievements->end();
    }
    onMenuRequested = nullptr;
    onEnded = nullptr;
}

bool GameSession::isRunning() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return running_;
}

int64_t GameSession::emulatedFrames() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return emulatedFrames_;
}

void GameSession::emulationLoop() {
    const double frameRate = core_->frameRate();
    const double framePeriod = 1.0 / frameRate;
    std::vector<int16_t> sound(2 * 4096);
    audio_->start();
    // A game that plays without sound says why, once, on the message line; the console
    // has the same line.
    if (std::string why = audio_->startProblem(); !why.empty())
        postToMain([why](GameSession& s) { s.achievementLine_ = why; });

    FramePacer::Audio pacingAudio{[this] { return audio_->started(); }, [this] { return audio_->storedFrames(); },
                                  [this] { return static_cast<double>(audio_->sampleRate()); },
                                  [this] { audio_->flush(); }, [this](double r) { audio_->playbackRatio = r; }};
    pacer_ = std::make_unique<FramePacer>(
        frames_, pacingAudio,
        [this] {
            std::lock_guard<std::mutex> guard(stateLock_);
            return running_ && !paused_ && appActive_;
        },
        pacingClock);

    menuCombo_ = QuitCombos::current();
    menuSeconds_ = PlaySettings::shared().menuHoldSeconds();
    startOpensMenu_ = input_->mapping().leavesStartFree(system_);
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        nextSnapshotFrame_ = std::llround(frameRate * 15);
    }
    int batteryCounter = 0;

    auto keepRunning = [this] {
        std::lock_guard<std::mutex> guard(stateLock_);
        return running_;
    };

    while (keepRunning()) {
        pollMenuCombo();
        serviceOperations();
        serviceRequests();

        bool idle;
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            idle = paused_ || !appActive_;
        }
        if (idle) {
            audio_->flush();
            if (++heldRounds_ >= 66) {
                heldRounds_ = 0;
                if (achievements) achievements->idle();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            pacer_->restart();
            continue;
        }

        heldRounds_ = 0;
        double frameStarted = platform::mediaTime();
        applyRequestsAndInput();
        core_->runFrame();
        if (achievements) achievements->doFrame();

        if (auto* finishing = capability<FinishingCore>(core_.get()); finishing && finishing->hasFinished()) {
            {
                std::lock_guard<std::mutex> guard(stateLock_);
                running_ = false;
            }
            std::optional<std::string> message = finishing->failureMessage();
            postToMain([message](GameSession& s) {
                if (s.onEnded) s.onEnded(message);
            });
            break;
        }

        publishFrame();
        pacer_->noteFrameCost(platform::mediaTime() - frameStarted);
        bool snapshotDue;
        {
            std::lock_guard<std::mutex> guard(stateLock_);
            snapshotDue = ++emulatedFrames_ >= nextSnapshotFrame_;
        }
        if (snapshotDue) takeSnapshot();

        int got;
        while ((got = core_->readAudio(sound.data(), 4096)) > 0) audio_->push(sound.data(), got);
        pacer_->pace(framePeriod);
        if (++batteryCounter > 599) {
            saveBatteryRAM();
            batteryCounter = 0;
        }
    }

    saveBatteryRAM();
    audio_->stop();
    {
        std::lock_guard<std::mutex> lock(finishedLock_);
        finished_ = true;
    }
    finishedSignal_.notify_all();
}

void GameSession::prepareStates() {
    if (checkpointStore_) return;
    checkpointStore_ = std::make_shared<CheckpointStore>(system_, title_, romCRC, AppPaths::documents() / "Vantile");
    if (earlierCRC) checkpointStore_->alsoRead(*earlierCRC);
    // A save cut short (the program killed in the middle of it) left its temporary file.
    checkpointStore_->removeLeftovers();
    canSaveStates_ = core_->saveState().has_value();
}

void GameSession::perform(StateOperation op, Completion completion) {
    bool restoring = op.kind != StateOperation::Kind::saveCheckpoint;
    if (restoring && achievements && achievements->hardcoreRestricted()) {
        postToMain([completion](GameSession& s) {
            s.achievementLine_ = "Hardcore is on: loading and rewinding are off.";
            if (completion) completion(false);
        });
        return;
    }
    std::lock_guard<std::mutex> guard(stateLock_);
    operations_.emplace_back(std::move(op), std::move(completion));
}

void GameSession::serviceOperations() {
    std::vector<std::pair<StateOperation, Completion>> taken;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        taken.swap(operations_);
    }
    for (auto& [op, completion] : taken) {
        bool success = false;
        switch (op.kind) {
            case StateOperation::Kind::loadCheckpoint: {
                if (!checkpointStore_ || !op.checkpoint) break;
                std::string ignored;
                auto contents = checkpointStore_->contents(*op.checkpoint, ignored);
                if (contents && core_->loadState(contents->state)) {
                    // The hit counts go back with the memory they counted; a checkpoint
                    // without progress starts the game's achievements afresh.
                    if (achievements) achievements->restoreProgress(contents->progress);
                    publishFrame();
                    audio_->flush();
                    success = true;
                }
                break;
            }
            case StateOperation::Kind::rewind: {
                auto found = rewind_.stateAt(op.rewindTime);
                if (found && core_->loadState(found->state)) {
                    if (achievements) achievements->restoreProgress(found->progress);
                    rewind_.discard(found->index, std::move(found->state));
                    double rate = core_->frameRate();
                    {
                        std::lock_guard<std::mutex> guard(stateLock_);
                        emulatedFrames_ = std::llround(op.rewindTime * rate);
                        nextSnapshotFrame_ = emulatedFrames_ + std::llround(rate * 15);
                    }
                    publishFrame();
                    audio_->flush();
                    success = true;
                }
                break;
            }
            case StateOperation::Kind::saveCheckpoint: {
                if (!canSaveStates_ || !checkpointStore_) break;
                auto state = core_->saveState();
                if (!state) break;
                auto thumbnail = StateThumbnail::capture(*core_);
                // Taken between frames, so it counts the same frames as the state.
                auto progress = achievements ? achievements->progress() : std::nullopt;
                // The file is written off the emulation thread; it reports by itself.
                std::weak_ptr<GameSession> weak = weak_from_this();
                std::thread([weak, store = checkpointStore_, state = std::move(*state), thumbnail = std::move(thumbnail),
                             progress = std::move(progress), completion = completion, post = post] {
                    std::string error;
                    auto saved = store->save(state, thumbnail, std::chrono::system_clock::now(), &error, progress);
                    post([weak, completion, ok = saved.has_value(), error] {
                        if (auto session = weak.lock()) session->saveError_ = error;
                        if (completion) completion(ok);
                    });
                }).detach();
                continue;
            }
        }
        if (completion) post([completion = completion, success] { completion(success); });
    }
}

void GameSession::takeSnapshot() {
    double rate = core_->frameRate();
    int64_t frames;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        frames = emulatedFrames_;
        nextSnapshotFrame_ = frames + std::llround(rate * 15);
    }
    if (!canSaveStates_) return;
    // The progress rides with the snapshot, so a rewind takes the hit counts back with the
    // memory they counted. It is cheap: a large set (300 achievements of ten conditions,
    // 50 leaderboards) writes its 100 KB in about 0.25 ms, once every 15 seconds beside a
    // state save and a thumbnail, and the ring's worker packs it (to some 20 KB).
    if (auto state = core_->saveState())
        rewind_.add(static_cast<double>(frames) / rate, std::move(*state), StateThumbnail::capture(*core_),
                    achievements ? achievements->progress() : std::nullopt);
}

void GameSession::setAchievements(std::shared_ptr<RAGameSession> session) {
    achievements = std::move(session);
    if (!achievements) return;
    std::weak_ptr<GameSession> weak = weak_from_this();
    achievements->onEvent = [weak](const RAEvent& event) {
        if (auto self = weak.lock()) self->achievementEvent(event);
    };
}

void GameSession::achievementEvent(const RAEvent& event) {
    using K = RAEvent::Kind;
    switch (event.kind) {
        case K::gameLoaded:
            achievementLine_ = event.placard.title + ": " + std::to_string(event.placard.unlocked) + " of " +
                               std::to_string(event.placard.achievements) + " achievements earned";
            break;
        case K::notTracking:
            if (event.flag) achievementLine_ = event.text;
            break;
        case K::achievementUnlocked:
            popupQueue_.push_back(event.popup);
            showNextPopup();
            break;
        case K::gameCompleted:
            achievementLine_ = "Every achievement of " + event.text + " is earned!";
            if (playSound) playSound(RASound::mastery);
            break;
        case K::subsetCompleted:
            achievementLine_ = event.text + " is complete!";
            break;
        case K::leaderboard:
        case K::serverError:
            achievementLine_ = event.text;
            break;
        case K::disconnected:
            achievementLine_ = "RetroAchievements is out of reach: what you earn is kept and sent when it is back.";
            break;
        case K::challengeIndicator:
        case K::progress:
        case K::reconnected:
        case K::resetRequested:
            break;
    }
}

void GameSession::showNextPopup() {
    if (achievementPopup_ || popupQueue_.empty()) return;
    achievementPopup_ = popupQueue_.front();
    popupQueue_.erase(popupQueue_.begin());
    if (playSound) playSound(achievementPopup_->isRare ? RASound::rare : RASound::achievement);
    std::weak_ptr<GameSession> weak = weak_from_this();
    postAfter(4.5, [weak] {
        if (auto self = weak.lock()) {
            self->achievementPopup_.reset();
            self->showNextPopup();
        }
    });
}

void GameSession::serviceRequests() {
    bool saveNow;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        saveNow = batterySaveRequested_;
        batterySaveRequested_ = false;
    }
    // The save after a move to the background runs here, on the loop, so it never
    // reads the core while a frame or a state load is under way.
    if (saveNow) saveBatteryRAM();
}

void GameSession::pollMenuCombo() {
    pollStartButton();
    if (menuCombo_ == QuitCombo::off) return;
    bool active;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        active = appActive_;
    }
    bool held = active && input_->quitComboHeld(menuCombo_);
    bool report = held && !menuLatched_;
    if (!held) menuLatched_ = false;
    if (menuHold_.update(report, platform::mediaTime(), menuSeconds_)) {
        menuLatched_ = true;
        postToMain([](GameSession& s) {
            if (s.onMenuRequested) s.onMenuRequested();
        });
    }
}

void GameSession::pollStartButton() {
    if (!startOpensMenu_) return;
    bool active;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        active = appActive_;
    }
    if (active && input_->anyControlHeld({PadControl::menu})) {
        if (!startWasDown_) {
            startWasDown_ = true;
            postToMain([](GameSession& s) {
                if (s.onMenuRequested) s.onMenuRequested();
            });
        }
    } else {
        startWasDown_ = false;
    }
}

void GameSession::applyRequestsAndInput() {
    bool reset;
    std::vector<KeyEvent> keys;
    std::optional<HostModifiers> modifiers;
    std::vector<PointerEvent> pointers;
    double dx, dy;
    bool left, right, trigger, reload;
    std::optional<std::pair<double, double>> aim;
    std::optional<int> disk;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        reset = resetRequested_;
        resetRequested_ = false;
        keys.swap(keyEvents_);
        modifiers = modifierState_;
        modifierState_.reset();
        pointers.swap(pointerEvents_);
        dx = mouseDX_;
        dy = mouseDY_;
        mouseDX_ = mouseDY_ = 0;
        left = mouseLeft_;
        right = mouseRight_;
        aim = gunAim_;
        trigger = gunTrigger_;
        reload = gunReload_;
        disk = diskRequest_;
        diskRequest_.reset();
    }
    EmulatorCore* core = core_.get();
    if (disk)
        if (auto* multi = capability<MultiDiskCore>(core)) multi->selectDisk(*disk);
    if (auto* pointer = capability<PointerCore>(core))
        for (const auto& e : pointers) pointer->pointerEvent(e.x, e.y, e.down);
    if (auto* mouse = capability<MouseCore>(core)) {
        if (dx != 0 || dy != 0) mouse->mouseMoved(dx, dy);
        mouse->mouseButtons(left, right);
    }
    if (auto* gun = capability<LightGunCore>(core)) usesLightGun_ = gun->hasLightGun();
    if (auto* gun = capability<LightGunCore>(core); gun && gun->hasLightGun()) {
        gun->gunAim(aim ? std::optional<double>(aim->first) : std::nullopt,
                    aim ? std::optional<double>(aim->second) : std::nullopt);
        gun->gunButtons(trigger, reload);
    }
    if (reset) {
        core->reset();
        audio_->flush();
        if (achievements) achievements->reset();
    }
    if (auto* keyboard = capability<KeyboardCore>(core)) {
        if (modifiers) keyboard->modifiersChanged(*modifiers);
        for (const auto& k : keys) {
            if (k.code == kReleaseAllKeys)
                keyboard->releaseAllKeys();
            else
                keyboard->keyEvent(k.code, k.characters, k.modifiers, k.down);
        }
    }

    const InputSpec& spec = inputSpec(system_);
    input_->advanceTurboFrame();
    for (int p = 0; p < spec.players; ++p) core->setInput(p, input_->state(p));

    std::vector<platform::Gamepad> pads;
    auto* analog = capability<AnalogCore>(core);
    auto* dual = capability<DualAnalogCore>(core);
    auto* triggers = capability<TriggerCore>(core);
    if (analog || dual || triggers) pads = input_->controllers();
    auto padAt = [&](int p) -> const platform::Gamepad* {
        if (p < static_cast<int>(pads.size()) && pads[static_cast<size_t>(p)].hasExtendedProfile)
            return &pads[static_cast<size_t>(p)];
        return nullptr;
    };
    if (analog) {
        for (int p = 0; p < spec.players; ++p) {
            double x = 0, y = 0;
            // Platform stick y already grows downward, as the cores expect.
            if (const auto* pad = padAt(p); pad && (std::fabs(pad->leftX) > 0.15 || std::fabs(pad->leftY) > 0.15)) {
                x = pad->leftX;
                y = pad->leftY;
            } else if (p == 0) {
                std::tie(x, y) = input_->touchStick();
            }
            analog->setStick(p, x, y);
        }
    }
    if (dual) {
        for (int p = 0; p < spec.players; ++p) {
            const auto* pad = padAt(p);
            dual->setRightStick(p, pad ? pad->rightX : 0.0, pad ? pad->rightY : 0.0);
        }
    }
    if (triggers) {
        for (int p = 0; p < spec.players; ++p) {
            const auto* pad = padAt(p);
            triggers->setTriggers(p, pad ? pad->leftTrigger : 0.0, pad ? pad->rightTrigger : 0.0);
        }
    }
    if (!spec.console.empty()) core->setInput(spec.players, input_->state(spec.players));
}

void GameSession::publishFrame() {
    const int w = core_->videoWidth();
    const int h = core_->videoHeight();
    const double aspect = core_->pixelAspectRatio();
    const uint32_t* fb = core_->framebuffer();
    const OverscanInsets& o = overscan_;
    const int cw = w - o.left - o.right;
    const int ch = h - o.top - o.bottom;
    if (!o.isNone() && cw > 0 && ch > 0) {
        const uint32_t* first = fb + static_cast<size_t>(o.top) * w + o.left;
        if (o.left != 0 || o.right != 0) {
            size_t count = static_cast<size_t>(cw) * ch;
            if (gathered_.size() != count) gathered_.assign(count, 0xFF000000u);
            for (int row = 0; row < ch; ++row)
                std::copy_n(first + static_cast<size_t>(row) * w, cw, gathered_.data() + static_cast<size_t>(row) * cw);
            frames_.publish(gathered_.data(), cw, ch, aspect);
        } else {
            frames_.publish(first, cw, ch, aspect);
        }
    } else {
        frames_.publish(fb, w, h, aspect);
    }
    pictureShape_ = (cw >= 1 && ch >= 1) ? aspect * cw / ch : 4.0 / 3.0;
    auto* multi = capability<MultiDiskCore>(core_.get());
    diskCount_ = multi ? multi->diskCount() : 0;
}

void GameSession::saveBatteryRAM() {
    if (!savePath_) return;
    auto ram = core_->batteryRAM();
    if (!ram) return;
    if (lastSavedRAM_ && *lastSavedRAM_ == *ram) return;
    // The file is replaced only once its new bytes are on disk: a failed write leaves
    // the last save as it was, and the next save point tries again.
    std::string why;
    bool ok = platform::writeFileAtomically(*savePath_, *ram, why);
    // A failed write is said once on the message line rather than kept quiet: a player
    // who quits believing the game saved would lose the progress since the last save.
    std::string problem = ok ? std::string() : "Couldn't save the game's battery save: " + why;
    bool news;
    {
        std::lock_guard<std::mutex> guard(batteryProblemLock_);
        news = problem != batteryProblem_;
        batteryProblem_ = problem;
    }
    if (ok) lastSavedRAM_ = std::move(*ram);
    if (news && !problem.empty()) postToMain([problem](GameSession& s) { s.achievementLine_ = problem; });
}

std::string GameSession::batterySaveProblem() const {
    std::lock_guard<std::mutex> guard(batteryProblemLock_);
    return batteryProblem_;
}

void GameSession::setPaused(bool paused) {
    std::lock_guard<std::mutex> guard(stateLock_);
    paused_ = paused;
}

bool GameSession::paused() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return paused_;
}

bool GameSession::isLive() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return !paused_ && appActive_;
}

void GameSession::setAppActive(bool active) {
    std::lock_guard<std::mutex> guard(stateLock_);
    appActive_ = active;
    if (active) return;
    if (capability<KeyboardCore>(core_.get())) {
        keyEvents_.push_back({kReleaseAllKeys, std::nullopt, HostModifiers{}, false});
        modifierState_ = HostModifiers{};
    }
    batterySaveRequested_ = true;
}

void GameSession::changeDisk(int delta) {
    // The count the loop last published: the core is not asked from this thread.
    int count = diskCount_.load();
    if (count < 2) return;
    int next = ((diskIndex_.load() + delta) % count + count) % count;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        diskRequest_ = next;
    }
    postToMain([next](GameSession& s) { s.diskIndex_ = next; });
}

void GameSession::requestReset() {
    std::lock_guard<std::mutex> guard(stateLock_);
    resetRequested_ = true;
}

void GameSession::addPointerEvent(PointerEvent e) {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (e.down && (paused_ || !appActive_)) return;  // presses only while live
    pointerEvents_.push_back(e);
}

void GameSession::addMouseMotion(double dx, double dy) {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (paused_ || !appActive_) return;
    mouseDX_ += dx;
    mouseDY_ += dy;
}

void GameSession::setMouseButtons(bool left, bool right) {
    std::lock_guard<std::mutex> guard(stateLock_);
    bool live = !paused_ && appActive_;
    mouseLeft_ = left && (live || mouseLeft_);
    mouseRight_ = right && (live || mouseRight_);
}

void GameSession::setGun(std::optional<std::pair<double, double>> aim, bool trigger, bool reload) {
    std::lock_guard<std::mutex> guard(stateLock_);
    bool live = !paused_ && appActive_;
    gunAim_ = aim;
    gunTrigger_ = trigger && (live || gunTrigger_);
    gunReload_ = reload && (live || gunReload_);
}

void GameSession::addKeyEvent(KeyEvent e) {
    std::lock_guard<std::mutex> guard(stateLock_);
    keyEvents_.push_back(std::move(e));
}

void GameSession::setModifiers(HostModifiers modifiers) {
    std::lock_guard<std::mutex> guard(stateLock_);
    modifierState_ = modifiers;
}

// The picture's touches are in visible-picture coordinates; the core counts from the
// framebuffer's corner, overscan included.
void GameSession::pointerTouch(double x, double y, bool down) {
    addPointerEvent({x + overscan_.left, y + overscan_.top, down});
}

void GameSession::mouseMotion(double dx, double dy) { addMouseMotion(dx, dy); }

void GameSession::mouseButton(bool right, bool down) {
    std::lock_guard<std::mutex> guard(stateLock_);
    bool& button = right ? mouseRight_ : mouseLeft_;
    if (!down || (!paused_ && appActive_)) button = down;
}

void GameSession::gunAimTouch(std::optional<double> x, std::optional<double> y) {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (x && y)
        gunAim_ = std::make_pair(*x + overscan_.left, *y + overscan_.top);
    else
        gunAim_.reset();
}

void GameSession::gunButtonsTouch(bool trigger, bool reload) {
    std::lock_guard<std::mutex> guard(stateLock_);
    bool live = !paused_ && appActive_;
    if (!trigger || live) gunTrigger_ = trigger;
    if (!reload || live) gunReload_ = reload;
}

}  // namespace vantile::session
