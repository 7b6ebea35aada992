#pragma once
// How a disc is started for the player: the start plan reads the disc's root directory
// and writes the text to type (an F12 command line opening the root and running !Boot
// or the application matching the title), and the automatic start types it once the
// desktop has settled, watches the icon bar for the new icon, steers the pointer onto
// it and clicks.

#include "systems/archimedes/WD1772.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantile::arc {

class ArchimedesMachine;

namespace ArchimedesStart {
struct Entry {
    std::string name;  // UTF-8
    bool isDirectory;
};
struct KeyEvent {
    uint8_t code;
    bool down;
    bool operator==(const KeyEvent&) const = default;
};
inline constexpr char32_t marker = 0x0F12;  // typed as F12
std::vector<Entry> rootEntries(const ADFSDisc& disc);
std::u32string commands(const ADFSDisc& disc, const std::string& title);
std::vector<KeyEvent> keys(const std::u32string& text);
std::u32string fromUTF8(const std::string& text);
}  // namespace ArchimedesStart

class ArchimedesAutoStart {
public:
    enum class Stage { booting, typing, waitingForIcon, steering, clicking, done };
    using Box = std::array<int, 4>;

    ArchimedesAutoStart(ArchimedesMachine& machine, std::vector<ArchimedesStart::KeyEvent> typed);
    void step();
    void playerActed();

    Stage stage = Stage::booting;
    int64_t frame = 0, lastTaskStart = -1, stageStart = 0;
    std::vector<uint32_t> reference;
    Box region{};
    std::vector<int64_t> mode;
    std::optional<Box> lastBox;
    int64_t stableFrames = 0;
    std::pair<int, int> target{};
    int64_t moves = 0;

private:
    void enter(Stage s);
    bool desktopStill();
    std::vector<uint32_t> pixels() const;
    std::optional<Box> newIcon() const;
    ArchimedesMachine* machine_;
    std::vector<ArchimedesStart::KeyEvent> typed_;
};

}  // namespace vantile::arc
