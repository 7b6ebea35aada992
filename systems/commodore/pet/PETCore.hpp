#pragma once
// The PET as an EmulatorCore: a program, disk image (its first program), T64 or tape; the
// model and RAM from the name's tags (or CBM_PET_MODEL); the user's four ROMs of that
// model; a start by typing once BASIC shows READY.; fast tape loading; the text screen
// drawn from screen memory through the character ROM; CB2 sound; states.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/commodore/CommodoreCores.hpp"
#include "systems/commodore/common/CoreSupport.hpp"
#include "systems/commodore/common/ProgramFiles.hpp"
#include "systems/commodore/pet/PET.hpp"
#include "systems/commodore/pet/PETKeyboard.hpp"

namespace vantile::pet {

// Candidate file names of each firmware part: the usual name, in a pet/ folder, then
// the other names it goes by.
struct PETROMs {
    std::vector<std::string> basic1, editor1, kernal1, basic2, editor2, kernal2, basic4, editor4x40, editor4x80,
        kernal4, characters1, characters2;
    static const PETROMs& names();
};

struct ModelChoice {
    PET::Model model = PET::Model::pet3032;
    int ram = 32768;
    bool operator==(const ModelChoice&) const = default;
};

class PETCore final : public cbm::CommodoreCore {
public:
    enum class Kind { program, tape };
    enum class Start : int64_t { waiting = 0, typed = 1, done = 2 };

    // Throws EmulatorError (media errors before missing firmware).
    PETCore(const std::vector<uint8_t>& file, const std::string& name, const CoreContext& context);

    BuiltInSystem system() const override { return BuiltInSystem::pet; }
    int videoWidth() const override { return width_; }
    int videoHeight() const override { return 240; }
    const uint32_t* framebuffer() const override { return output_.data(); }
    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    std::optional<std::vector<uint8_t>> saveState() override;
    bool saveStateInto(std::vector<uint8_t>& into) override;
    bool loadState(const std::vector<uint8_t>& state) override;

    void keyEvent(uint16_t keyCode, const std::optional<std::string>& characters, HostModifiers modifiers,
                  bool isDown) override;
    void modifiersChanged(HostModifiers modifiers) override;
    void releaseAllKeys() override;

    PET& machine() { return *machine_; }
    PETKeyboard& keyboard() { return *keyboard_; }
    Kind kind() const { return kind_; }
    Start start() const { return start_; }
    uint32_t foreground() const { return foreground_; }

    // Model and RAM from the name's tags, the program's extent and the switch's value.
    static ModelChoice modelFor(const std::string& name, std::optional<std::pair<int64_t, int64_t>> program,
                                const char* modelSwitch);
    static bool basicWaiting(const PET& m, int64_t framesSincePower);
    // The text screen as the CBM_SCREEN dump shows it.
    static std::vector<std::string> screenText(const PET& m);

private:
    std::vector<uint8_t> loadBackup_;  // the machine before a load, kept between loads
    void step();
    void startTick();
    void applyInput();
    void type(const std::string& text);
    void relinkBASIC(uint32_t from, uint32_t end);
    void draw();
    // The core's fields of a state, read after the machine's.
    struct CoreFields {
        bool shiftLock = false;
        int64_t start = 0, frames = 0;
        uint32_t console = 0;
    };
    // Reads a state into `machine`; false for a refused one (the machine half written then).
    bool read(PET& machine, const std::vector<uint8_t>& state, CoreFields& fields) const;
    bool apply(const std::vector<uint8_t>& state);
    // A machine built like the running one (model, RAM, ROMs, tape), just switched on.
    std::unique_ptr<PET> twin() const;

    std::unique_ptr<PET> machine_;
    // Every state offered is read into this one first (made at the first load).
    std::unique_ptr<PET> spare_;
    std::unique_ptr<PETKeyboard> keyboard_;
    int width_ = 384;
    std::vector<uint32_t> output_;
    // The eight pixels of every glyph byte in the foreground colour on black.
    std::vector<std::array<uint32_t, 8>> glyphPixels_ = std::vector<std::array<uint32_t, 8>>(256);
    uint32_t foreground_ = 0xFF5AFF7A;
    Kind kind_ = Kind::program;
    Start start_ = Start::waiting;
    uint32_t pad_ = 0;
    std::optional<int64_t> screenFrame_;
    bool noStart_ = false, logStart_ = false;
};

}  // namespace vantile::pet
