#pragma once
// The Super NES as an emulator core: cartridge, machine, the two joypads, 48 kHz sound,
// battery memory, save states and memory for achievements.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/snes/Cartridge.hpp"
#include "systems/snes/SNESMachine.hpp"

namespace vantile::snes {

class SNESCore final : public AchievementCore {
public:
    // Throws EmulatorError for files that are not a playable cartridge.
    SNESCore(const std::vector<uint8_t>& rom, const std::string& name);
    ~SNESCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::snes; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override;
    int videoHeight() const override;
    double pixelAspectRatio() const override;
    const uint32_t* framebuffer() const override;
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    // Up to `lines` lines of the frame (SNESMachine::runLines), the picture finished if
    // the frame ended; true then.
    bool runLines(int64_t lines);
    void reset() override { machine_->power(); }
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // Whether a save now would be `state` byte for byte, with no save written for it
    // (`blocks`: how its large memories are compared, StateWriter::BlockCheck).
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;
    bool loadState(const std::vector<uint8_t>& state) override;
    // Fuzz-only: loadState for a core whose memories (work, cartridge, video and sound
    // RAM, the picture) hold those of `state` but in its bytes [changedFrom, changedTo):
    // the state is read and checked whole, and of the memories only those bytes are
    // copied. Where they lie elsewhere in `state` than in the last state taken whole,
    // they are taken whole as loadState takes them. `mustLoad`: a state known good (the
    // load back after an edit), for which no snapshot to go back to is taken.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad);
    // Whether the last state loaded had its memories taken so (by loadStateOver), not whole.
    bool memoriesTakenOver() const { return memoriesTakenOver_; }

    int achievementConsoleID() const override { return 3; }
    std::optional<uint8_t> achievementByte(uint32_t address) override;

    const Cartridge& cartridge() const { return *cart_; }
    SNESMachine& console() { return *machine_; }
    int64_t framesRun() const { return debugFrame_; }

    // The frame numbers at which memory is dumped (SNES_DEBUG_DUMP_DIR / _FRAMES).
    static std::set<int64_t> parseDumpFrames(const char* list);

private:
    struct Changed {
        size_t from, to;
    };
    // `memories`: the state has the machine's memories (every save but the load's
    // snapshot). `changed`: loadStateOver's.
    bool apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed = nullptr);
    bool load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad);
    void write(StateWriter& w, bool memories) const;
    void dumpFrame();

    std::string title_;
    double frameRate_ = 60.098813897440515;
    std::unique_ptr<Cartridge> cart_;
    std::unique_ptr<SNESMachine> machine_;
    uint32_t romCRC_ = 0;
    int64_t debugFrame_ = 0;
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    // Where the memories lay in the last state taken whole, and in the one being loaded.
    std::vector<StateMemories::Place> heldPlaces_, places_;
    bool memoriesTakenOver_ = false;
};

std::unique_ptr<EmulatorCore> makeSNESCore(const std::vector<uint8_t>& rom, const std::string& name,
                                           const CoreContext& context);

}  // namespace vantile::snes
