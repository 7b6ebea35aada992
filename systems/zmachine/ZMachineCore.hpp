#pragma once
// The zcode system's core: a Z-machine story, bare or in a
// Blorb file, played on the interpreter ZMachine with the text screen ZScreen and the
// renderer ZRenderer; line, character and timed input from the keyboard and pad; the
// story's own save as battery memory and whole-session save states.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/zmachine/ZMachine.hpp"
#include "systems/zmachine/ZRenderer.hpp"
#include "systems/zmachine/ZScreen.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::zmachine {

class ZMachineCore final : public KeyboardCore, public FinishingCore, public ZMachineHost {
public:
    enum class Mode { none, line, character };
    struct Key {
        uint16_t keyCode = 0;
        std::optional<std::string> characters;
        HostModifiers modifiers;
    };

    // Virtual-key numbers with a meaning here.
    enum KeyCode : uint16_t {
        keyReturn = 36, keySpace = 49, keyDelete = 51, keyEnter = 76, keyHome = 115, keyPageUp = 116,
        keyForwardDelete = 117, keyEnd = 119, keyPageDown = 121, keyLeft = 123, keyRight = 124, keyDown = 125,
        keyUp = 126
    };
    static const uint16_t functionKeys[12];

    static constexpr int renderColumns = 80;
    static constexpr int renderRows = 25;
    static constexpr size_t maxQueuedKeys = 64;
    static constexpr size_t maxHistory = 100;
    static constexpr int batchSteps = 250;
    static constexpr int maxBatches = 400;
    // Output a frame (shown or not) plus dictionary entries compared.
    static constexpr int64_t maxFramePrintedCharacters = 1 << 22;
    static constexpr int beepSamples = 4800;
    static constexpr int samplesPerFrame = 800;
    // The screen's clock (NOTES.md has the reasons).
    static constexpr int framesPerSecond = 60;
    static constexpr int sampleRate = 48000;
    static constexpr int framesPerTenth = 6;     // timed input counts in tenths of a second
    static constexpr int caretBlinkFrames = 32;  // the caret shows and hides for this long
    static constexpr double beepLowHz = 440, beepHighHz = 880;

    // Throws EmulatorError for a file that is no story, or a version 6 story.
    ZMachineCore(const std::vector<uint8_t>& file, const std::string& name);
    ~ZMachineCore() override;

    // The story in a Blorb file's first whole "ZCOD" chunk, or the whole file.
    static std::vector<uint8_t> story(const std::vector<uint8_t>& file);

    // EmulatorCore
    BuiltInSystem system() const override { return BuiltInSystem::zcode; }
    std::string title() const override { return title_; }
    double frameRate() const override { return framesPerSecond; }
    int videoWidth() const override { return renderer_->width(); }
    int videoHeight() const override { return renderer_->height(); }
    double pixelAspectRatio() const override { return 1; }
    const uint32_t* framebuffer() const override { return renderer_->pixels(); }
    int audioSampleRate() const override { return sampleRate; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override { return savedGame_; }
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override { savedGame_ = std::move(data); }
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;
    // Whether a save now would be exactly `state`, compared as it is written with no
    // save made (the state fuzz program's check that a refused load changed nothing).
    bool stateEquals(const std::vector<uint8_t>& state) const;

    // KeyboardCore
    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers) override {}
    bool keepsEscapeKey() const override { return false; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override {}

    // FinishingCore
    bool hasFinished() const override { return hasFinished_; }
    std::optional<std::string> failureMessage() const override { return failureMessage_; }

    // ZMachineHost
    void zPrint(const std::u32string& text) override;
    void zSplitWindow(int lines) override;
    void zSetWindow(int window) override;
    void zEraseWindow(int window) override;
    void zEraseLine() override;
    void zSetCursor(int line, int column) override;
    std::pair<int, int> zGetCursor() override;
    void zSetTextStyle(int style) override;
    void zSetBufferMode(bool on) override;
    void zSoundEffect(int number) override;
    void zSetColour(int foreground, int background) override;
    void zSetTrueColour(int foreground, int background) override;
    int zSetFont(int font) override;
    void zShowStatus(const std::u32string& location, int first, int second, bool isTime) override;
    void zRestarted() override;
    void zSaveGame(const std::vector<uint8_t>& quetzal) override;
    std::optional<std::vector<uint8_t>> zSavedGame() override;
    void zFlush() override;

    // For tests and diagnostics.
    ZMachine& machine() { return *machine_; }
    ZScreen& screen() { return *screen_; }
    ZRenderer& renderer() { return *renderer_; }
    Mode mode() const { return mode_; }
    const std::vector<uint32_t>& typed() const { return typed_; }
    int64_t caret() const { return caret_; }
    const std::vector<std::vector<uint32_t>>& history() const { return history_; }
    size_t queuedKeys() const { return keys_.size(); }
    int64_t frames() const { return frames_; }
    int64_t interruptCalls() const { return interruptCalls_; }
    uint16_t lastInterruptResult() const { return lastInterruptResult_; }
    bool interruptRunning() const { return interruptRunning_; }
    bool endShown() const { return endShown_; }
    // Typed text as ZSCII, one code per scalar.
    std::vector<uint8_t> zscii(const std::vector<uint32_t>& text) const;

private:
    // frame, end notice, sound
    void runMachine();
    void checkEnd();
    void produceAudio();
    void redraw();
    void connect(ZMachine& machine);
    // keys and input
    void handleKeys();
    void beginInputIfWaiting();
    void tickTimedInput();
    void interruptFinished(uint16_t result);
    void lineKey(const Key& key);
    void charKey(const Key& key);
    void finishLine(int terminator);
    void refreshEcho(bool returnToNewest);
    void recallHistory(size_t index);
    bool isTerminating(int code) const;
    void pageOn();
    // save states
    void writeState(StateWriter& w) const;
    void saveMachineExtras(StateWriter& w, const ZMachine& m) const;
    void saveScreen(StateWriter& w, const ZScreen& s) const;
    static void saveCells(StateWriter& w, std::span<const ZCell> cells);
    bool loadMachineExtras(StateReader& r, ZMachine& m, int64_t version) const;
    bool loadScreen(StateReader& r, ZScreen& s) const;
    static std::vector<ZCell> loadCells(StateReader& r);

    std::string title_;
    std::unique_ptr<ZMachine> machine_;
    std::unique_ptr<ZScreen> screen_;
    std::unique_ptr<ZRenderer> renderer_;
    AudioAccumulator audio_{32768};
    std::vector<uint8_t> storyBytes_;
    std::optional<std::vector<uint8_t>> savedGame_;
    std::deque<Key> keys_;
    Mode mode_ = Mode::none;
    std::vector<uint32_t> typed_;
    int64_t caret_ = 0;
    std::vector<std::vector<uint32_t>> history_;
    std::optional<size_t> historyIndex_;
    int64_t ticks_ = 0;
    bool interruptRunning_ = false;
    int64_t interruptCalls_ = 0;
    uint16_t lastInterruptResult_ = 0;
    int64_t frames_ = 0;
    uint32_t padState_ = 0;
    bool hasFinished_ = false;
    std::optional<std::string> failureMessage_;
    bool endShown_ = false;
    int beepFrames_ = 0;
    bool beepHigh_ = true;
    double beepPhase_ = 0;
};

std::unique_ptr<EmulatorCore> makeZMachineCore(const std::vector<uint8_t>& rom, const std::string& name,
                                               const CoreContext& context);

}  // namespace vantile::zmachine
