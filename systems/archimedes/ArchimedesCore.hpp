#pragma once
// The Archimedes as an EmulatorCore: one 800 KiB ADFS disc in drive 0 on the user's
// RISC OS 3.11, started for the player (the start plan typed, the program's icon
// clicked, fast-forwarded meanwhile); host keys, mouse, left stick and pad reach the
// keyboard controller. The written disc is the battery save.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/archimedes/ArchimedesMachine.hpp"
#include "systems/archimedes/ArchimedesStart.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::arc {

namespace ArchimedesROMs {
inline constexpr const char* riscOS311[] = {"0296,041-02.rom", "0296,042-02.rom", "0296,043-02.rom",
                                            "0296,044-02.rom"};
struct Firmware {
    std::vector<uint8_t> rom;
    std::optional<std::vector<uint8_t>> cmos;
};
std::optional<Firmware> find(const CoreContext& context);
}  // namespace ArchimedesROMs

class ArchimedesCore final : public KeyboardCore, public MouseCore, public AnalogCore {
public:
    static constexpr const char* missingBIOSText =
        "The Archimedes needs RISC OS 3.11: the set aa310.zip (its chips 0296,041-02 to 0296,044-02). Choose the "
        "folder it is in in Settings ▸ BIOS.";

    ArchimedesCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::archimedes; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 50.080128205128204; }
    int videoWidth() const override { return VIDC::width; }
    int videoHeight() const override { return VIDC::height; }
    double pixelAspectRatio() const override { return 0.9230769230769231; }
    const uint32_t* framebuffer() const override { return machine_->vidc.frame.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // Whether a save now would be exactly these bytes (compared as it is written, none
    // kept: a test's or fuzz program's check of a refused load).
    // `blocks`: how the large memories are compared (StateWriter::BlockCheck), else byte
    // for byte.
    bool stateEquals(const std::vector<uint8_t>& state, StateWriter::BlockCheck* blocks = nullptr) const;
    bool loadState(const std::vector<uint8_t>& state) override;
    // Fuzz-only: loadState with two shortcuts of the state fuzz program's round, the same
    // result when what they say holds. The machine's RAM, picture and disc already hold
    // `state`'s bytes but in [changedFrom, changedTo) (offsets into it): all of the state
    // is read and checked as loadState does, but of those memories only the changed
    // bytes are copied, once the state has passed (megabytes a load otherwise copies
    // and its snapshot saves). With `mustLoad` the caller stops if the state is refused
    // (the real one loaded back), so no snapshot is taken to go back to.
    bool loadStateOver(const std::vector<uint8_t>& state, size_t changedFrom, size_t changedTo, bool mustLoad);

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;
    void mouseMoved(double dx, double dy) override;
    void mouseButtons(bool left, bool right) override;
    void setStick(int port, double x, double y) override;

    ArchimedesMachine& machine() { return *machine_; }
    ADFSDisc& disc() { return disc_; }
    ArchimedesAutoStart& autoStart() { return *autoStart_; }
    const std::vector<ArchimedesStart::KeyEvent>& typed() const { return typed_; }
    int64_t framesSincePower() const { return framesSincePower_; }
    static int startSpeed();
    static std::optional<uint8_t> hostKey(uint16_t code);

private:
    // With `memories` the RAM, picture and disc are noted there and, once all of the
    // state has passed, copied in [changedFrom, changedTo) (none when the snapshot
    // leaves them out); without, all of them copied as they are read.
    bool apply(const std::vector<uint8_t>& state, StateMemories* memories = nullptr, size_t changedFrom = 0,
               size_t changedTo = 0);
    void write(StateWriter& w, bool memories = true) const;
    bool passes(const std::vector<uint8_t>& state) const;  // the header and the machine's fields
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept from load to load
    std::vector<uint8_t> discRead_;    // a loaded state's disc, read into storage kept from load to load
    void collectSound(bool keep, bool silent);
    void stickToMouse();
    void runScript();

    std::string title_;
    std::unique_ptr<ArchimedesMachine> machine_;
    ADFSDisc disc_;
    uint32_t crc_ = 0;
    AudioAccumulator audio_{32768};
    std::vector<float> scratchL_ = std::vector<float>(8192), scratchR_ = std::vector<float>(8192);
    int64_t framesSincePower_ = 0;
    std::vector<ArchimedesStart::KeyEvent> typed_;
    std::unique_ptr<ArchimedesAutoStart> autoStart_;
    bool hostLeft_ = false, hostRight_ = false;
    double stickX_ = 0, stickY_ = 0, carryX_ = 0, carryY_ = 0;
    std::set<uint8_t> padKeys_;
};

std::unique_ptr<EmulatorCore> makeArchimedesCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                 const CoreContext& context);

}  // namespace vantile::arc
