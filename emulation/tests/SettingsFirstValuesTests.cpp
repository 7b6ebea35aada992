// The process-wide options the factory's systems read start from fixed values, and the
// two Super Game Boy options from their switches, before the launcher writes any of them.
// A value set at start-up can only be seen in a fresh process: each case runs one there.
#include "emukit/SystemSettings.hpp"
#include "emulation/tests/FreshProcess.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vantile;

namespace settings_first_values {

// Every option in one line, as the child reports it.
std::string describeSettings() {
    std::ostringstream out;
    out << "sgb=" << GameBoySettings::superGameBoy << " sgbColour=" << GameBoySettings::superGameBoyForColour
        << " model2=" << Model2Settings::enhancedScale << " namco22=" << Namco22Settings::enhancedScale
        << " virtualBoy=" << int(VirtualBoySettings::display) << " overlays=" << VectrexSettings::overlays
        << " periodLook=" << VectrexSettings::periodLook;
    return out.str();
}

const char* const kSwitches[] = {"GB_SGB", "GB_SGB_COLOR"};

}  // namespace settings_first_values

// Run in a process of its own by the test below: the options as the process started.
TEST(SettingsFirstValues, DISABLED_ReportInAFreshProcess) {
    const char* report = std::getenv("VANTILE_SETTINGS_REPORT");
    ASSERT_TRUE(report);
    std::ofstream(report) << settings_first_values::describeSettings() << "\n";
}

TEST(SettingsFirstValues, FixedStartsAndTheSuperGameBoySwitchesOnlyForExactlyOne) {
    using namespace settings_first_values;
    struct Case {
        const char* sgb;        // GB_SGB, or null for unset
        const char* sgbColour;  // GB_SGB_COLOR, or null for unset
        const char* expect;
    };
    // Scales start at 1, the Virtual Boy at its single view (0), overlays on, period look off.
    const std::vector<Case> cases = {
        {nullptr, nullptr, "sgb=0 sgbColour=0 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
        {"1", nullptr, "sgb=1 sgbColour=0 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
        {nullptr, "1", "sgb=0 sgbColour=1 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
        {"1", "1", "sgb=1 sgbColour=1 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
        // Only "1" switches a mode on: no other spelling of yes, and no empty value.
        {"true", "yes", "sgb=0 sgbColour=0 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
        {"0", "", "sgb=0 sgbColour=0 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
        {"11", " 1", "sgb=0 sgbColour=0 model2=1 namco22=1 virtualBoy=0 overlays=1 periodLook=0"},
    };
    const std::filesystem::path report =
        std::filesystem::path(::testing::TempDir()) / ("vantile_settings_" + std::to_string(::getpid()) + ".txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("GB_SGB=") + (c.sgb ? c.sgb : "(unset)") +
                     " GB_SGB_COLOR=" + (c.sgbColour ? c.sgbColour : "(unset)"));
        std::filesystem::remove(report);
        const int status = test::runInFreshProcess("SettingsFirstValues.DISABLED_ReportInAFreshProcess",
                                                   {{kSwitches[0], c.sgb}, {kSwitches[1], c.sgbColour},
                                                    {"VANTILE_SETTINGS_REPORT", report.c_str()}});
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::ifstream in(report);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, c.expect);
    }
    std::filesystem::remove(report);
}
