#pragma once
// The Amiga as an EmulatorCore: model and Kickstart from the system and the file, a
// floppy set (ADF or ADZ) in DF0, a WHDLoad hard disk or a CD32 or CDTV disc, the frame loop with host joystick, keyboard and
// mouse, and the changed disks as battery data. No save states.

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/amiga/machine/AmigaMachine.hpp"
#include "systems/amiga/archives/LHA.hpp"
#include "systems/amiga/storage/AmigaHardDisk.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::amiga {

std::unique_ptr<EmulatorCore> makeAmigaCore(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context);

class AmigaCore final : public KeyboardCore, public MultiDiskCore, public MouseCore {
public:
    AmigaCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return system_; }
    std::string title() const override { return title_; }
    double frameRate() const override { return frameRate_; }
    int videoWidth() const override { return AmigaMachine::frameWidth; }
    int videoHeight() const override { return AmigaMachine::frameHeight; }
    double pixelAspectRatio() const override { return 1.063; }
    const uint32_t* framebuffer() const override { return machine_->frame.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override { machine_->powerOn(); }
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override;
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    void releaseAllKeys() override;
    // The host's Command keys stay the app's: no key of the Amiga is typed with them.
    bool wantsCommandKeys() const override { return false; }

    int diskCount() const override { return static_cast<int>(disks_.size()); }
    int currentDisk() const override { return currentDisk_; }
    void selectDisk(int index) override;

    void mouseMoved(double dx, double dy) override;
    void mouseButtons(bool left, bool right) override;

    AmigaMachine& machine() { return *machine_; }
    const std::vector<std::shared_ptr<AmigaDiskImage>>& disks() const { return disks_; }
    int64_t frameNumber() const { return frameNumber_; }

    // The six Kickstart candidate lists of the 68000 floppy models, in the order they are asked for.
    static const std::vector<std::vector<std::string>>& kickstartNames();
    static const std::vector<std::vector<std::string>>& a1200KickstartNames();
    // Kickstart 3.1 (or 2.05) of the A600, for WHDLoad games on the amiga system.
    static const std::vector<std::vector<std::string>>& hardDiskKickstartNames();
    static const std::vector<std::vector<std::string>>& cd32KickstartNames();
    // Extended ROM names: the CD32's one request, the CDTV's asked for one at a time.
    static const std::vector<std::string>& cd32ExtendedNames();
    static const std::vector<std::string>& cdtvExtendedNames();
    // The hard disk built for a WHDLoad game; none for floppies.
    const std::shared_ptr<AmigaHardDisk>& hardDisk() const { return hardDisk_; }

    // AMIGA_PC and AMIGA_HOSTFRAMES, read once per process; tests reload them.
    struct Switches {
        bool tracePC = false;
        bool dumpsByHostFrame = false;
    };
    static Switches& switches();
    static void reloadSwitches();

private:
    void startWHDLoad(const std::vector<LHAEntry>& archive, const std::string& name, const CoreContext& context,
                      const std::vector<uint8_t>& kick, int chipDefault, bool ntsc, AmigaModel model);
    static constexpr const char* cd32MissingText =
        "The Amiga CD32 needs its two ROMs: amiga-os-310-cd32.rom and amiga-ext-310-cd32.rom (Kickstart 3.1 and its "
        "extended ROM) in Settings ▸ BIOS.";
    static constexpr const char* cdtvMissingText =
        "The CDTV needs Kickstart 1.3 (amiga-os-130.rom) and its extended ROM (amiga-ext-130-cdtv.rom) in Settings ▸ "
        "BIOS.";
    // The disc the game's path names, opened before any firmware is asked for.
    static std::shared_ptr<cdimage::CDImage> openDisc(const std::string& name, BuiltInSystem system);
    void startDisc(std::shared_ptr<cdimage::CDImage> disc, const CoreContext& context, const std::vector<uint8_t>& kick,
                   bool ntsc, AmigaModel model);
    std::optional<std::vector<uint8_t>> discBatteryRAM() const;
    void setDiscBatteryRAM(const std::vector<uint8_t>& data);
    void rebuildJoystick();
    void diagnostics();
    void sendKey(int amigaCode, bool down);

    BuiltInSystem system_;
    std::string title_;
    double frameRate_ = 50;
    std::unique_ptr<AmigaMachine> machine_;
    std::vector<std::shared_ptr<AmigaDiskImage>> disks_;
    std::shared_ptr<AmigaHardDisk> hardDisk_;
    // The key of each disk as loaded from the game file, so saves find their disk even
    // after a program rewrites its first blocks.
    std::vector<uint32_t> diskKeys_;
    int currentDisk_ = 0;
    uint8_t joyKeys_ = 0;
    uint8_t padDir_[2] = {0, 0};
    bool padFire_[2] = {false, false};
    std::set<uint16_t> heldKeys_;
    double mouseRemainderX_ = 0, mouseRemainderY_ = 0;
    HostModifiers heldModifiers_;
    int64_t frameNumber_ = 0;
    int64_t hostFrames_ = 0;
};

}  // namespace vantile::amiga
