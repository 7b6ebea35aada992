/*
 * Small helpers turn sizes, ratings, times and the kernel's battery files into plain values for
 * drawing. A rating passes through ratingHalves, whose result starFill splits among the stars, and
 * a battery reading's level and charging flag are what batteryPercent and batteryChargeColour
 * take. Nothing is shared between calls except the clock's formatter and the variant table, each
 * built on first use.
 */
#include "app/shell/Shapes.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

namespace vantile::shell {

std::array<Point, 10> starPoints(float x0, float y0, float width, float height) {
    float m = height < width ? height : width;
    float R = m * 0.5f, r = R * 0.45f, d = m * 0.04f;
    std::array<Point, 10> points;
    for (int i = 0; i < 10; ++i) {
        // Steps of 36 degrees from -90 start at the top and run clockwise because y grows
        // downward. In a 100 by 80 rectangle at the origin, R is 40 and d is 3.2, so the first
        // point is (40, 3.2).
        double a = (i * 36 - 90) * M_PI / 180.0;
        float radius = i % 2 == 0 ? R : r;
        points[i] = {x0 + R + radius * static_cast<float>(std::cos(a)), y0 + R + radius * static_cast<float>(std::sin(a)) + d};
    }
    return points;
}

int ratingHalves(double rating) {
    if (!std::isfinite(rating)) return 0;
    double h = std::round(rating * 10);  // halves away from zero
    // Clamping before the cast keeps a huge rating within int's range.
    return static_cast<int>(std::clamp(h, 0.0, 10.0));
}

// With 7 halves, stars 0 to 2 get 2, star 3 gets 7 - 6 = 1, and star 4 gets -1 limited to 0.
int starFill(int halves, int k) { return std::clamp(halves - 2 * k, 0, 2); }

Size logoChipPicture(float w, float h) {
    // A height of 1 or less skips the division, so zero cannot give an infinite width. A 300 by
    // 100 picture becomes 66 by 22.
    float width = h <= 1 ? w * 22 : w * 22 / h;
    return {std::min(width, 150.0f), 22};
}

Size logoChipSize(float w, float h) {
    Size p = logoChipPicture(w, h);
    return {p.width + 20, p.height + 8};
}

std::optional<BatteryReading> readBattery(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<std::filesystem::path> supplies;
    std::filesystem::directory_iterator it(root, ec), end;
    // An error ends the loop, so a missing folder simply gives an empty list.
    for (; !ec && it != end; it.increment(ec)) supplies.push_back(it->path());
    // Directory order is unspecified; sorting makes the first usable battery the same one at each
    // call.
    std::sort(supplies.begin(), supplies.end());
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        return text;
    };
    for (const auto& supply : supplies) {
        if (read(supply / "type") != "Battery") continue;
        std::string capacity = read(supply / "capacity");
        // At most three digits reach std::stoi, so it cannot throw; an unreadable file reads as
        // empty and the supply is passed over.
        if (capacity.empty() || capacity.size() > 3 ||
            !std::all_of(capacity.begin(), capacity.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        int percent = std::min(std::stoi(capacity), 100);
        std::string status = read(supply / "status");
        return BatteryReading{percent / 100.0f, status == "Charging" || status == "Full"};
    }
    return std::nullopt;
}

std::string batteryPercent(float level) { return std::to_string(static_cast<int>(std::round(level * 100.0))) + "%"; }

uint32_t batteryChargeColour(float level, bool charging) {
    if (charging) return Palette::accent();
    if (level <= 0.15f) return kLowBattery;
    return Palette::text();
}

std::string clockText(std::time_t when) {
    static std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    if (!format) {
        char text[16];
        std::tm local{};
        localtime_r(&when, &local);
        std::strftime(text, sizeof text, "%H:%M", &local);
        return text;
    }
    icu::UnicodeString out;
    // UDate counts milliseconds, time_t seconds.
    format->format(static_cast<UDate>(when) * 1000.0, out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

int firstFitting(const std::vector<float>& widths, float available) {
    for (size_t i = 0; i < widths.size(); ++i)
        if (widths[i] <= available) return static_cast<int>(i);
    // An empty list also gives 0, so callers must not index with it unchecked.
    return widths.empty() ? 0 : static_cast<int>(widths.size()) - 1;
}

const std::array<BottomVariant, 4>& bottomVariants() {
    static const std::array<BottomVariant, 4> variants{{{true, 1}, {false, 1}, {false, 0.86f}, {false, 0.74f}}};
    return variants;
}

}  // namespace vantile::shell
