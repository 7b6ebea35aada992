#pragma once
// The Mega-CD's core: a Mega Drive core around the sub board and a disc, and the steps
// of its start-up that the tests and fuzz programs reach directly.

#include "systems/megadrive/MegaDriveCore.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::cdimage {
class CDImage;
}

namespace vantile::md {

class SegaCD;

// The factory of the Mega-CD's row: opens the disc the game's path names.
std::unique_ptr<EmulatorCore> makeSegaCDCore(const std::string& name, const CoreContext& context);

// A Mega Drive core with the Mega-CD under it, around an opened disc.
std::unique_ptr<MegaDriveCore> makeDiscCore(std::shared_ptr<cdimage::CDImage> disc, const std::vector<uint8_t>& bios,
                                            const std::string& name, MegaDriveCore::Region region, bool sixButton);

// The sub board of a disc core; null for a cartridge core.
SegaCD* segaCDOf(MegaDriveCore& core);

// The Mega-CD's share of the core: the backup RAM as its battery, and the developer
// switches (Diagnostics.hpp) around each frame.
class SegaCDExtension final : public MegaDriveCoreExtension {
public:
    explicit SegaCDExtension(SegaCD& board) : segaCD_(board) {}
    void beforeFrame(MegaDriveMachine& machine) override;
    void afterFrame(MegaDriveMachine& machine) override;
    std::vector<uint8_t> battery() const override;
    void setBattery(const std::vector<uint8_t>& data) override;
    SegaCD& board() { return segaCD_; }

private:
    SegaCD& segaCD_;  // owned by the machine
    int64_t debugFrames_ = 0, traceFrames_ = 0, traced_ = 0;
    std::array<std::array<uint32_t, 3>, 64> catchRing_{};
    int64_t catchCount_ = 0;
    bool caught_ = false;
};

// What a disc's boot sector (2,352 raw bytes) says about it.
struct BootCheck {
    bool isMegaCD = false;
    std::optional<MegaDriveCore::Region> region;  // from the security code's region byte
    std::string header;                           // the region field of the header, trimmed
    bool sixButton = false;
};
BootCheck checkBootSector(const uint8_t* raw);


// The state identity of a disc core: the firmware and the disc's track layout.
uint32_t discIdentity(const std::vector<uint8_t>& bios, const cdimage::CDImage& disc);

}  // namespace vantile::md
