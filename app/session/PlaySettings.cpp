/*
 * Reads the play options from the user defaults, describes the button combinations that quit a
 * game, and times how long a hold has lasted. Options are looked up on each call, so a changed
 * preference shows at the next read. Missing values and values of the wrong type give the default.
 * The combinations live in one table that serves their stored text, label and controls.
 */
#include "app/session/PlaySettings.hpp"

#include "platform/UserDefaults.hpp"

#include <algorithm>
#include <array>

namespace vantile::session {

namespace {
// Integer options: a value of another type reads as the default.
int integerOr(const platform::UserDefaults& d, const std::string& key, int fallback) {
    auto v = d.value(key);
    if (!v || !v->is_number_integer()) return fallback;
    return static_cast<int>(v->get<int64_t>());
}
bool boolOr(const platform::UserDefaults& d, const std::string& key, bool fallback) {
    auto v = d.value(key);
    if (!v || !v->is_boolean()) return fallback;
    return v->get<bool>();
}
}  // namespace

PlaySettings& PlaySettings::shared() {
    static PlaySettings settings(platform::UserDefaults::standard());
    return settings;
}

int PlaySettings::enhancedScale() const { return integerOr(defaults_, "Enhanced Scale", 1); }
bool PlaySettings::superGameBoy() const { return boolOr(defaults_, "Super Game Boy", true); }
bool PlaySettings::vectrexOverlays() const { return boolOr(defaults_, "Vectrex Overlays", true); }
int PlaySettings::smoothing() const { return integerOr(defaults_, "Video Smoothing", 1); }
int PlaySettings::menuHoldSeconds() const { return integerOr(defaults_, "Menu Hold Seconds", 2); }

void PlaySettings::setGameBoyLook(GameBoyLook look) {
    // The look is stored as two flags: colour is off/off, borders on/off and bordersForColour
    // on/on.
    defaults_.set("Super Game Boy", look != GameBoyLook::colour);
    defaults_.set("Super Game Boy For Colour", look == GameBoyLook::bordersForColour);
}

GameBoyLook PlaySettings::gameBoyLook() const {
    // The first flag decides alone when it is off. With neither flag stored the result is borders.
    if (!superGameBoy()) return GameBoyLook::colour;
    return boolOr(defaults_, "Super Game Boy For Colour", false) ? GameBoyLook::bordersForColour
                                                                  : GameBoyLook::borders;
}

namespace QuitCombos {
namespace {
struct Row {
    QuitCombo combo;
    std::string_view raw;
    std::string_view label;
    std::vector<PadControl> controls;
};
// Rows must stand in the order of the enumeration's values, counted from zero, because row() uses
// the value as an index. The raw text is what the preference stores, so changing it makes a saved
// choice unknown.
const std::vector<Row>& rows() {
    using P = PadControl;
    static const std::vector<Row> table = {
        {QuitCombo::startSelect, "startSelect", "Start + Select", {P::menu, P::options}},
        {QuitCombo::startSelectBumpers, "startSelectBumpers", "Start + Select + Both Bumpers",
         {P::menu, P::options, P::leftShoulder, P::rightShoulder}},
        {QuitCombo::bumpersStart, "bumpersStart", "Both Bumpers + Start", {P::leftShoulder, P::rightShoulder, P::menu}},
        {QuitCombo::stickClicks, "stickClicks", "Click Both Sticks", {P::leftStickButton, P::rightStickButton}},
        {QuitCombo::triggersStart, "triggersStart", "Both Triggers + Start", {P::leftTrigger, P::rightTrigger, P::menu}},
        {QuitCombo::off, "off", "Off", {}},
    };
    return table;
}
const Row& row(QuitCombo c) { return rows()[static_cast<size_t>(c)]; }
}  // namespace

const std::vector<QuitCombo>& allCases() {
    static const std::vector<QuitCombo> all = [] {
        std::vector<QuitCombo> v;
        for (const auto& r : rows()) v.push_back(r.combo);
        return v;
    }();
    return all;
}
std::string_view rawValue(QuitCombo combo) { return row(combo).raw; }
std::string_view label(QuitCombo combo) { return row(combo).label; }
const std::vector<PadControl>& controls(QuitCombo combo) { return row(combo).controls; }
std::optional<QuitCombo> fromRawValue(std::string_view raw) {
    for (const auto& r : rows())
        if (r.raw == raw) return r.combo;
    return std::nullopt;
}
QuitCombo current(const platform::UserDefaults& defaults) {
    auto s = defaults.string("Quit Combo");
    // Nothing stored and an unknown text both give startSelect; a stored "off" is a known row and
    // stays off.
    if (!s) return QuitCombo::startSelect;
    return fromRawValue(*s).value_or(QuitCombo::startSelect);
}
QuitCombo current() { return current(platform::UserDefaults::standard()); }
}  // namespace QuitCombos

// Call repeatedly with the present state and time. For a 2 s hold begun at 10, the call at 11 sets
// progress to 0.5 and the call at 12 returns true. Firing clears the start, so a hold that goes on
// is timed afresh from the next call.
bool HoldDetector::update(bool isHeld, double now, double requiredSeconds) {
    auto rest = [this] {
        started.reset();
        progress = 0;
    };
    if (!isHeld) {
        rest();
        return false;
    }
    // With no required time, each call made while held returns true.
    if (requiredSeconds <= 0) {
        rest();
        return true;
    }
    if (!started) started = now;
    // The divisor is at least 0.1, so a required 0.05 s still takes 0.1 s.
    double p = (now - *started) / std::max(requiredSeconds, 0.1);
    if (p >= 1) {
        rest();
        return true;
    }
    progress = p;
    return false;
}

}  // namespace vantile::session
