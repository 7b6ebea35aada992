#pragma once
// Neo Geo Pocket Color cartridges as an EmulatorCore. The console's firmware is built in
// (NGPBIOS), so nothing is asked of the user. The battery save ("NGPFlash") carries the
// 4 KiB pages of the cartridge flash that differ from the cartridge as loaded.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/ngp/NGPMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::ngp {

class NGPCore final : public virtual EmulatorCore {
public:
    static constexpr double kFrameRate = 6144000.0 / (515.0 * 199.0);

    // Throws EmulatorError for a file under 64 bytes or without a start address in the
    // cartridge.
    NGPCore(const std::vector<uint8_t>& rom, const std::string& name);
    ~NGPCore() override;

    BuiltInSystem system() const override { return BuiltInSystem::ngpc; }
    std::string title() const override { return title_; }
    double frameRate() const override { return kFrameRate; }
    int videoWidth() const override { return K2GE::width; }
    int videoHeight() const override { return K2GE::height; }
    double pixelAspectRatio() const override { return 1.0; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;
    // Whether a save now would be exactly these bytes (compared as it is written, none
    // kept: a test's or fuzz program's check of a refused load).
    bool stateEquals(const std::vector<uint8_t>& state) const;
    // Fuzz-only: loadState with two shortcuts of the state fuzz program's round, the same
    // result when what they say holds. The RAM, sound RAM and both pictures already hold
    // `state`'s bytes but in [changedFrom, changedTo) (offsets into it): all of the state
    // is read and checked as loadState does, but of those memories only the changed bytes
    // are copied, once the state has passed. With `mustLoad` the caller stops if the state
    // is refused (a state known good loaded back), so no snapshot is taken to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad);

    // Fuzz-only: this core as NGPCore(rom, name) builds one, without building one (the
    // buffers of a new core are most of its cost under the sanitizers). The same refusal
    // (EmulatorError, the core unchanged); else the cartridge is taken and all the rest
    // put back to `from`, a save of a core (for any cartridge): a core as built where
    // that is a save of one just built, else the file put in a machine running another
    // game. False, and the core in no known state, for a `from` that does not load.
    bool rebuild(const std::vector<uint8_t>& rom, const std::string& name, const std::vector<uint8_t>& from);

    NGPMachine& machine() { return *machine_; }
    uint32_t crc() const { return crc_; }
    int64_t frames() const { return frames_; }

    // Clock start from a calendar date (2000-01-01 00:00:00 is 0); bounded to 2000-2199.
    static int64_t secondsFromDate(int year, int month, int day, int hour, int minute, int second);
    // NGP_FIXED_TIME: an optional sign then digits, clamped to the clock's span.
    static std::optional<int64_t> parseFixedTime(const char* text);

private:
    // Room reserved before a save: a whole state with a few flash pages changed (the demo's
    // is 229 KB), in one allocation rather than one fresh mapping after another.
    static constexpr size_t stateRoom = 320000;
    struct Dump {
        int64_t frame;
        std::string folder;
    };
    static std::optional<Dump> dumpSetting();
    // Throws EmulatorError for a file that is no cartridge (see the constructor).
    static void checkCartridge(const std::vector<uint8_t>& rom, const std::string& name);
    // The clock from NGP_FIXED_TIME, else the local time.
    void setClock();
    // A state, or (`memories` false) the snapshot a refused load goes back to, without the
    // memories and the pictures (NGPMachine::save), read from such a record in turn.
    // `changed`, when given: the bytes of the state at which the memories differ from it
    // (loadStateOver), the only ones of them copied.
    struct Changed {
        size_t from, to;
    };
    bool apply(const std::vector<uint8_t>& state, bool memories, const Changed* changed = nullptr);
    bool load(const std::vector<uint8_t>& state, const Changed* changed, bool mustLoad);
    void write(StateWriter& w, bool memories) const;
    bool readMachineAndPicture(StateReader& r, StateMemories* later);
    void collectAudio();
    void dumpMemory();

    std::string title_;
    std::unique_ptr<NGPMachine> machine_;
    AudioAccumulator audio_{32768};
    // Copies of buffers made once (a fill value by value is much of building a core under
    // the sanitizers).
    std::vector<uint32_t> output_ = K2GE::newBlackScreen();
    std::vector<float> left_ = silence(), right_ = silence();
    std::vector<float> dacL_ = silence(), dacR_ = silence();
    static const std::vector<float>& silence() {
        static const std::vector<float> zero(4096);
        return zero;
    }
    uint32_t crc_ = 0;
    int64_t frames_ = 0;
    std::vector<uint8_t> loadBackup_;
    StateMemories noted_;  // a load's memories (apply)
    std::optional<Dump> dump_;
};

std::unique_ptr<EmulatorCore> makeNGPCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                   const CoreContext& context);

}  // namespace vantile::ngp
