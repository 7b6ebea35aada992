#pragma once
// The X68000 as an EmulatorCore: floppy images (sorted by name, the launched one in
// drive 0 and the next in drive 1) on the user's IPL and character ROMs, frames of
// 11,817,286,576 / 65,536 machine clocks, the pads as joysticks and six key buttons,
// and the host keyboard as X68000 key codes.

#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/PCMResampler.hpp"
#include "systems/x68000/X68kMachine.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantile::x68k {

// Options read while a core is built. The clock's start: seconds since 1970 in the
// host's zone, from X68K_FIXED_TIME unless a test sets it; absent = now.
struct X68kSettings {
    static std::optional<int64_t> fromEnvironment() {
        const char* v = std::getenv("X68K_FIXED_TIME");
        if (!v || !*v) return std::nullopt;
        char* end = nullptr;
        const long long s = std::strtoll(v, &end, 10);
        if (*end) return std::nullopt;
        return s;
    }
    static inline std::optional<int64_t> fixedTime = fromEnvironment();
};

class X68kCore final : public KeyboardCore, public MultiDiskCore {
public:
    static constexpr int64_t frameClocks16 = 11817286576;
    static constexpr const char* firmwareMessage =
        "The X68000 needs its IPL ROM and character ROM (iplrom.dat and cgrom.dat, also accepted in an x68000 folder) "
        "in the BIOS folder (Settings \u25B8 BIOS).";

    // Throws EmulatorError with the firmware or disk-image sentence.
    X68kCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::x68000; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 655360000000.0 / static_cast<double>(frameClocks16); }
    int videoWidth() const override { return static_cast<int>(machine_->video.outputWidth); }
    int videoHeight() const override { return static_cast<int>(machine_->video.outputHeight); }
    double pixelAspectRatio() const override {
        return (4.0 / 3.0) / (static_cast<double>(videoWidth()) / static_cast<double>(videoHeight()));
    }
    const uint32_t* framebuffer() const override { return machine_->video.output.data(); }
    int audioSampleRate() const override { return 48000; }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return static_cast<int>(audio_.read(into, maxFrames)); }
    // The SRAM and every written track per disk, matched back by name and image CRC.
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    // A refused state leaves the core as it was (a snapshot is put back).
    bool loadState(const std::vector<uint8_t>& data) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    bool keepsEscapeKey() const override { return true; }
    bool wantsCommandKeys() const override { return false; }
    void releaseAllKeys() override;

    int diskCount() const override { return static_cast<int>(disks_.size()); }
    int currentDisk() const override { return currentDisk_; }
    void selectDisk(int index) override;

    X68kMachine& machine() { return *machine_; }
    const std::vector<std::shared_ptr<X68kDisk>>& disks() const { return disks_; }
    int64_t frameEnd16() const { return frameEnd16_; }
    uint32_t crc() const { return crc_; }

private:
    std::string title_;
    std::unique_ptr<X68kMachine> machine_;
    std::vector<std::shared_ptr<X68kDisk>> disks_;
    int currentDisk_ = 0;
    int64_t frameEnd16_ = 0;
    AudioAccumulator audio_{32768};
    PCMResampler resampler_{62500.0, 48000.0, 8192};
    uint32_t crc_ = 0;
    int64_t frameCount_ = 0;
    uint32_t padKeysDown_ = 0;
    std::set<uint8_t> keysDown_;
    HostModifiers modifiersDown_;
    int64_t dumpFrame_ = -1;
    std::string dumpDirectory_;
    bool pcLog_ = false;

    void serveDiagnostics();
    bool apply(const std::vector<uint8_t>& data);
    // Whether the machine's part of a state loads, read into checker_ with its memories
    // passed over: false for a state apply would refuse.
    bool machinePasses(const std::vector<uint8_t>& data);
    std::unique_ptr<X68kMachine> checker_;  // a second machine, built at the first load
    std::vector<uint8_t> loadBackup_;  // the state before a load, kept from load to load
};

std::unique_ptr<EmulatorCore> makeX68kCore(const std::vector<uint8_t>& rom, const std::string& name,
                                             const CoreContext& context);

}  // namespace vantile::x68k
