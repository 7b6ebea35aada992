#pragma once
// The Intellivision console: the CP1610 and its bus, the executive ROM, 8-bit and 16-bit
// system RAM, the cartridge and its optional RAM, the STIC and the AY-3-8914 sound chip
// that also reads the two hand controllers. A frame is a fixed budget of processor
// cycles from the start of the vertical blank; during the picture the STIC closes its
// registers and graphics RAM to the processor and stalls it while it fetches the cards.

#include "chips/ay38910/AY38910.hpp"
#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/intellivision/CP1610.hpp"
#include "systems/intellivision/IntellivisionCartridge.hpp"
#include "systems/intellivision/STIC.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::intv {

class IntellivisionMachine final {
public:
    static constexpr double clock = 894886.25;
    static constexpr int64_t frameCycles = 14934;
    static constexpr int64_t blankEnd = 3790;       // the display decision
    static constexpr int64_t longestStall = 220;
    static constexpr uint16_t interruptVector = 0x1004;

    IntellivisionMachine(const std::vector<uint8_t>& exec, const std::vector<uint8_t>& grom,
                         IntellivisionCartridge cartridge);
    IntellivisionMachine(const IntellivisionMachine&) = delete;
    IntellivisionMachine& operator=(const IntellivisionMachine&) = delete;

    void powerOn();
    void runFrame();

    // The processor's bus, with side effects and the picture-time gates.
    uint16_t read(uint16_t address);
    void write(uint16_t address, uint16_t value);
    // The same map without side effects or gates; none where nothing answers.
    std::optional<uint16_t> peek(uint16_t address) const;

    void copyPicture(uint32_t* into) const;
    void setControllers(std::array<uint8_t, 2> bytes);
    const std::array<uint8_t, 2>& controllers() const { return controllers_; }

    void save(StateWriter& w) const;
    // A bad block marks the reader failed; the caller restores its snapshot.
    void load(StateReader& r);

    // Sound register behind each of the 16 addresses at 0x01F0.
    static constexpr std::array<uint8_t, 16> soundRegisters = {0, 2, 4, 11, 1, 3, 5, 12, 7, 6, 13, 8, 9, 10, 14, 15};

    std::array<uint16_t, 4096> exec{};
    IntellivisionCartridge cartridge;
    CP1610<IntellivisionMachine> cpu{*this};
    STIC stic;
    BlipBuffer audio{clock, 48000, 19030, 4.0, 0.94};
    chips::AY38910 psg{4, audio};
    std::array<uint8_t, 240> ram8{};
    std::array<uint16_t, 352> ram16{};
    std::array<uint8_t, 2048> cartridgeRAM{};
    int64_t time = 0;
    bool displaying = false;
    struct Event {
        int64_t time, stall, row;
    };
    std::vector<Event> events;
    size_t nextEvent = 0;
    bool interruptTaken = false;

private:
    bool gated() const { return time >= blankEnd && displaying; }
    void passControllers();

    std::array<uint8_t, 2> controllers_{0xFF, 0xFF};
};

}  // namespace vantile::intv
