#pragma once
// Small values that travel between the app, the core factory and the cores.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"

namespace vantile {

// Firmware lookup: candidate file names in order of preference; the bytes of the
// first one found, or absent when none is.
using BIOSLoader = std::function<std::optional<std::vector<uint8_t>>(const std::vector<std::string>&)>;

// One further disk image of the game being launched.
struct DiskFile {
    std::string name;  // file name with its extension
    std::vector<uint8_t> data;
};

// What a system factory receives besides the game.
struct CoreContext {
    BuiltInSystem system = BuiltInSystem::apple2;
    BIOSLoader loadBIOS;
    std::vector<DiskFile> companionDisks;

    // Calls loadBIOS when there is one; absent otherwise.
    std::optional<std::vector<uint8_t>> bios(const std::vector<std::string>& names) const {
        if (!loadBIOS) return std::nullopt;
        return loadBIOS(names);
    }
};

// Process-wide locations the launcher leaves for the disc, laserdisc and arcade-set
// factories. Plain variables: written and read on the launch's work, one launch at a
// time. They are not cleared after a launch, so only those factories may read them.
struct GameLocation {
    static inline std::optional<std::string> path;           // the game being launched
    static inline std::optional<std::string> dataDirectory;  // a folder a core may keep files in

    // The bytes of a regular file in the game's folder; none without a game path, or
    // when the file is missing or unreadable.
    static std::optional<std::vector<uint8_t>> fileBeside(const std::string& name);
};

// Held modifier keys of a keyboard event, as a bit set over its raw value. Any raw
// value is accepted, also bits outside the five members.
struct HostModifiers {
    uint32_t rawValue = 0;

    constexpr HostModifiers() = default;
    constexpr explicit HostModifiers(uint32_t raw) : rawValue(raw) {}

    static const HostModifiers shift;     // 1
    static const HostModifiers control;   // 2
    static const HostModifiers option;    // 4
    static const HostModifiers command;   // 8
    static const HostModifiers capsLock;  // 16

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(HostModifiers m) const { return (rawValue & m.rawValue) == m.rawValue; }
    constexpr bool isSubset(HostModifiers of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isSuperset(HostModifiers of) const { return of.isSubset(*this); }
    constexpr bool isDisjoint(HostModifiers with) const { return (rawValue & with.rawValue) == 0; }

    constexpr HostModifiers unionWith(HostModifiers m) const { return HostModifiers(rawValue | m.rawValue); }
    constexpr HostModifiers intersection(HostModifiers m) const { return HostModifiers(rawValue & m.rawValue); }
    constexpr HostModifiers symmetricDifference(HostModifiers m) const { return HostModifiers(rawValue ^ m.rawValue); }
    constexpr HostModifiers subtracting(HostModifiers m) const { return HostModifiers(rawValue & ~m.rawValue); }

    // Adds m; true when some bit was added.
    constexpr bool insert(HostModifiers m) {
        bool added = !contains(m);
        rawValue |= m.rawValue;
        return added;
    }
    // Removes m; the bits that were present, or absent when none was.
    constexpr std::optional<HostModifiers> remove(HostModifiers m) {
        HostModifiers present = intersection(m);
        rawValue &= ~m.rawValue;
        if (present.isEmpty()) return std::nullopt;
        return present;
    }
    // Adds m; the bits that were already present, or absent when none was.
    constexpr std::optional<HostModifiers> update(HostModifiers m) {
        HostModifiers present = intersection(m);
        rawValue |= m.rawValue;
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    constexpr HostModifiers operator|(HostModifiers m) const { return unionWith(m); }
    constexpr HostModifiers operator&(HostModifiers m) const { return intersection(m); }
    constexpr HostModifiers operator^(HostModifiers m) const { return symmetricDifference(m); }
    constexpr HostModifiers& operator|=(HostModifiers m) { rawValue |= m.rawValue; return *this; }
    constexpr bool operator==(const HostModifiers&) const = default;
};
inline constexpr HostModifiers HostModifiers::shift{1};
inline constexpr HostModifiers HostModifiers::control{2};
inline constexpr HostModifiers HostModifiers::option{4};
inline constexpr HostModifiers HostModifiers::command{8};
inline constexpr HostModifiers HostModifiers::capsLock{16};

// Border rows and columns, in framebuffer pixels, that the display hides.
struct OverscanInsets {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;

    static const OverscanInsets none;
    constexpr bool isNone() const { return top == 0 && bottom == 0 && left == 0 && right == 0; }
    constexpr bool operator==(const OverscanInsets&) const = default;
};
inline constexpr OverscanInsets OverscanInsets::none{0, 0, 0, 0};

enum class VideoStandard { ntsc, pal };

// A spare process-wide weak owner slot; it never keeps its object alive.
struct OwnerSlot {
    static inline std::weak_ptr<void> owner;
};

}  // namespace vantile
