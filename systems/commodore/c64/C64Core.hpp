#pragma once
// The Commodore 64 as an EmulatorCore: a program file or tapes (plain or zipped), PAL or
// NTSC from the name's tags, the user's three ROMs, a start by itself once BASIC shows
// READY., the two joysticks, the tape buttons and port swap, and states.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/commodore/CommodoreCores.hpp"
#include "systems/commodore/c64/C64.hpp"
#include "systems/commodore/common/CoreSupport.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"

namespace vantile::c64 {

class C64Core final : public cbm::CBMKeyboardCore<C64Core> {
public:
    static constexpr const char* missingROMsText =
        "The C64 needs its ROMs: c64_basic.bin, c64_kernal.bin and c64_chargen.bin. Choose the folder they are "
        "in in Settings ▸ BIOS.";
    static constexpr int width = 384;
    enum class Kind { tape, program };
    enum class Start : int64_t { waiting = 0, typed = 1 };

    // Throws EmulatorError (media errors before missing firmware) or the archive's error.
    C64Core(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::c64; }
    int videoWidth() const override { return width; }
    int videoHeight() const override { return machine_->vic.visibleHeight; }
    // The chip's own picture: it only changes inside runFrame.
    const uint32_t* framebuffer() const override { return machine_->vic.pixels.data(); }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    C64& machine() { return *machine_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }
    bool portsSwapped() const { return portsSwapped_; }

    // A decimal count with an optional sign; none for anything else.
    static std::optional<int64_t> parseFrames(const char* text);

    // BASIC shows READY. with an empty keyboard buffer and the cursor waiting.
    static bool basicWaiting(const C64& m, int64_t framesSincePower);

private:
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    void step();
    void startTick();
    void type(const std::string& text);
    // The core's own fields of a state, after the machine's.
    struct CoreFields {
        Start start = Start::waiting;
        int64_t frames = 0;
        uint32_t console = 0;
        bool swapped = false;
    };
    // Reads a whole state into `machine`, the core's fields into `fields`.
    bool read(C64& machine, const std::vector<uint8_t>& state, CoreFields& fields) const;
    bool apply(const std::vector<uint8_t>& state);

    std::unique_ptr<C64> machine_;
    // Built like machine_ on the first load; every state is read into it first.
    std::unique_ptr<C64> spare_;
    Kind kind_ = Kind::program;
    Start start_ = Start::waiting;
    bool portsSwapped_ = false;
};

}  // namespace vantile::c64
