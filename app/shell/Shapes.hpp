#pragma once
// The geometry and texts of the small shared parts: the star outline and rating row,
// the logo chip's frame, the battery (read from the kernel's power supplies) and the
// clock, and which width variant of a bar fits.

#include "app/shell/Palette.hpp"

#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantile::shell {

struct Point {
    float x = 0, y = 0;
};

// The star's ten points, outer first, clockwise from the top, fitted to the square of
// the rectangle's smaller side at its top-left corner.
std::array<Point, 10> starPoints(float x0, float y0, float width, float height);

// Half stars to fill for a rating from 0 to 1: rating × 10 rounded (halves away from
// zero), limited to 0 … 10. A rating that is not a finite number fills none.
int ratingHalves(double rating);
// Filled halves (0, 1 or 2) of star k (0 … 4).
int starFill(int halves, int k);

// The logo chip's picture frame: 22 points tall, width in proportion (× 22 when the
// picture is at most 1 point tall), at most 150.
struct Size {
    float width = 0, height = 0;
};
Size logoChipPicture(float pictureWidth, float pictureHeight);
Size logoChipSize(float pictureWidth, float pictureHeight);  // with its insets

// The battery as the power supplies report it; none without a battery.
struct BatteryReading {
    float level = -1;  // 0 … 1
    bool charging = false;
};
std::optional<BatteryReading> readBattery(const std::filesystem::path& powerSupplies = "/sys/class/power_supply");
std::string batteryPercent(float level);
uint32_t batteryChargeColour(float level, bool charging);

// The time of day in the user's locale's short time style ("21:41", "9:41 PM").
std::string clockText(std::time_t when);

// The first of the variants whose width fits, else the last.
int firstFitting(const std::vector<float>& widths, float available);

// The bottom bar's variants: note shown at size 1, hidden at 1, 0.86 and 0.74.
struct BottomVariant {
    bool note;
    float size;
};
const std::array<BottomVariant, 4>& bottomVariants();

}  // namespace vantile::shell
