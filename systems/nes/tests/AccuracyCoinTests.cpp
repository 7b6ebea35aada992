// The 141-test accuracy cartridge, driven through its menu as a player would: A on a
// page's header runs the page, Right turns to the next page, Start runs every test and
// draws the table ending "TESTS PASSED: n / 141". Each test keeps its verdict in RAM
// (bit 0 set: passed; low bits 2: failed, the code in bits 2-7), at the address its entry
// in the cartridge's page table names, so the verdicts are read from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "emukit/testing/Sanitized.hpp"
#include "systems/nes/NESCore.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

const std::filesystem::path kCartridge =
    std::filesystem::path(VANTILE_SHARED_DIR) / "testroms" / "nes" / "accuracycoin" / "AccuracyCoin.nes";

// The cartridge's RAM.
constexpr uint16_t kMenuPage = 0x14;        // the page shown
constexpr uint16_t kController = 0x18;      // the buttons its last read saw (A = bit 7)
constexpr uint16_t kRunningAll = 0x35;      // set while Start's run goes on
constexpr uint16_t kAllPassed = 0x38;       // Start's table: tests passed
constexpr uint16_t kAllCounted = 0x37;      // and tests counted
constexpr uint16_t kStartHook = 0x700;      // JMP placed once the table is drawn
constexpr uint16_t kMenuReady = 0xEC;       // start-up progress, $0A when the menu runs
constexpr int kPages = 20;

// Buttons as NESCore::setInput takes them.
constexpr uint32_t kRight = 1u << 3, kLeft = 1u << 2, kA = 1u << 4, kStart = 1u << 7;

struct Row {
    std::string name;
    uint16_t result;
};

struct Page {
    std::string name;
    std::vector<Row> tests;
};

std::vector<uint8_t> readCartridge() {
    std::ifstream in(kCartridge, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page table at $8100: a word per page pointing at its title, $FF, then per test its
// name, $FF, the result's address and the test's address; $FF closes the page.
std::vector<Page> readPages(const std::vector<uint8_t>& rom) {
    auto at = [&rom](uint32_t address) -> uint8_t {
        const size_t offset = 16 + (address - 0x8000);
        return offset < rom.size() ? rom[offset] : 0xFF;
    };
    auto text = [&at](uint32_t& address) {
        std::string s;
        while (at(address) != 0xFF && s.size() < 64) s += static_cast<char>(at(address++));
        ++address;
        return s;
    };
    std::vector<Page> pages;
    for (int p = 0; p < kPages; ++p) {
        uint32_t a = at(0x8100 + 2 * p) | (at(0x8101 + 2 * p) << 8);
        if (a < 0x8000) return {};
        Page page;
        page.name = text(a);
        while (at(a) != 0xFF && page.tests.size() < 16) {
            Row t;
            t.name = text(a);
            t.result = static_cast<uint16_t>(at(a) | (at(a + 1) << 8));
            a += 4;
            page.tests.push_back(t);
        }
        pages.push_back(page);
    }
    return pages;
}

std::string verdict(uint8_t v) {
    if (v & 1) return "PASS";
    if ((v & 3) == 2) return "FAIL " + std::to_string(v >> 2);
    return "no verdict (" + std::to_string(v) + ")";
}

// Page 15 shows the power-on state: its rows keep their result below page 4.
bool hasVerdict(const Row& t) { return t.result >= 0x400 && t.result < 0x500; }

// The tests the core does not pass yet, with the code each shows: any change to them,
// better or worse, makes the run fail until this list is brought up to date.
const std::map<std::string, std::string>& notYetPassing() {
    static const std::map<std::string, std::string> list = {
    };
    return list;
}

// "" when the row reads as expected, else what is wrong.
std::string check(const Row& t, uint8_t v) {
    const auto known = notYetPassing().find(t.name);
    const std::string got = verdict(v);
    if (known == notYetPassing().end()) return v & 1 ? "" : got;
    return got == known->second ? "" : got + " (listed as " + known->second + ")";
}

class Cartridge {
public:
    explicit Cartridge(const std::vector<uint8_t>& rom) : core_(rom, "AccuracyCoin.nes", BuiltInSystem::nes) {
        for (int f = 0; f < 600 && byte(kMenuReady) != 0x0A; ++f) core_.runFrame();
        frames(10);
    }
    uint8_t byte(uint16_t a) { return core_.achievementByte(a).value_or(0); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) core_.runFrame();
    }
    // Holds the buttons until the menu's controller read has seen them, then lets go at
    // once: the test a press starts may read the controller itself.
    bool press(uint32_t buttons, uint8_t seen) {
        core_.setInput(0, buttons);
        bool got = false;
        for (int slice = 0; slice < 400 && !got; ++slice) {
            core_.machine().runCPUCycles(500);
            got = (byte(kController) & seen) == seen;
        }
        core_.setInput(0, 0);
        return got;
    }
    bool turnTo(int page) {
        for (int tries = 0; tries < 2 * kPages && byte(kMenuPage) != page; ++tries) {
            const bool right = byte(kMenuPage) < page;
            if (!press(right ? kRight : kLeft, right ? 0x01 : 0x02)) return false;
            frames(3);
        }
        return byte(kMenuPage) == page;
    }

private:
    NESCore core_;
};


const std::vector<uint8_t>& cartridgeROM() {
    static const std::vector<uint8_t> rom = readCartridge();
    return rom;
}

void skipUnlessAvailable() {
    if (vantile::test::kSanitized) GTEST_SKIP() << "test programs run in the Release build";
    if (!std::filesystem::exists(kCartridge)) GTEST_SKIP() << "test cartridge not available: " << kCartridge;
}

class AccuracyCoinPage : public ::testing::TestWithParam<int> {};

TEST_P(AccuracyCoinPage, EveryTestPasses) {
    skipUnlessAvailable();
    if (IsSkipped()) return;
    const auto pages = readPages(cartridgeROM());
    ASSERT_EQ(pages.size(), static_cast<size_t>(kPages)) << "the page table did not read";
    const int index = GetParam();
    const Page& page = pages[static_cast<size_t>(index)];
    Cartridge cart(cartridgeROM());
    ASSERT_TRUE(cart.turnTo(index)) << "the menu did not turn to page " << index + 1;
    ASSERT_TRUE(cart.press(kA, 0x80)) << "the menu did not see A";
    auto finished = [&] {
        for (const Row& t : page.tests) {
            const uint8_t v = cart.byte(t.result);
            if (hasVerdict(t) && ((v & 3) == 0 || (v & 3) == 3)) return false;
        }
        return true;
    };
    int frames = 0;
    for (; frames < 12000 && !finished(); ++frames) cart.frames(1);
    cart.frames(10);
    std::ostringstream failures;
    for (const Row& t : page.tests) {
        if (!hasVerdict(t)) continue;
        if (const std::string wrong = check(t, cart.byte(t.result)); !wrong.empty())
            failures << "\n  " << t.name << ": " << wrong;
    }
    // The bytes the cartridge's debug screen shows, which most tests leave their findings in.
    if (!failures.str().empty()) {
        for (uint16_t from : {0x50, 0x500, 0x510, 0x520, 0x530, 0x540}) {
            failures << "\n  $" << std::hex << from << ":";
            for (uint16_t a = from; a < from + 16; ++a) failures << " " << int(cart.byte(a));
            failures << std::dec;
        }
    }
    EXPECT_TRUE(failures.str().empty()) << "page " << index + 1 << " (" << page.name << ") after " << frames
                                        << " frames:" << failures.str();
}

INSTANTIATE_TEST_SUITE_P(Pages, AccuracyCoinPage, ::testing::Range(0, kPages),
                         [](const ::testing::TestParamInfo<int>& info) { return "Page" + std::to_string(info.param + 1); });

// Start runs every page in one go, so each test meets the DMA and picture-unit phase the
// tests before it left: the table must count all 141.
TEST(AccuracyCoin, StartRunsAllAndCountsEveryPass) {
    skipUnlessAvailable();
    if (IsSkipped()) return;
    const auto pages = readPages(cartridgeROM());
    ASSERT_EQ(pages.size(), static_cast<size_t>(kPages)) << "the page table did not read";
    Cartridge cart(cartridgeROM());
    ASSERT_TRUE(cart.press(kStart, 0x10)) << "the menu did not see Start";
    bool began = false;
    int frames = 0;
    for (; frames < 60000; ++frames) {
        cart.frames(1);
        if (cart.byte(kRunningAll)) began = true;
        else if (began && cart.byte(kStartHook) == 0x4C) break;
    }
    ASSERT_TRUE(began && cart.byte(kStartHook) == 0x4C) << "the run of all tests did not finish in " << frames << " frames";
    cart.frames(10);
    std::ostringstream failures;
    for (size_t p = 0; p < pages.size(); ++p)
        for (const Row& t : pages[p].tests) {
            if (!hasVerdict(t)) continue;
            if (const std::string wrong = check(t, cart.byte(t.result)); !wrong.empty())
                failures << "\n  page " << p + 1 << ", " << t.name << ": " << wrong;
        }
    EXPECT_EQ(cart.byte(kAllCounted), 141);
    EXPECT_EQ(cart.byte(kAllPassed), 141 - notYetPassing().size())
        << "tests passed: " << int(cart.byte(kAllPassed)) << " / " << int(cart.byte(kAllCounted));
    EXPECT_TRUE(failures.str().empty()) << failures.str();
}

}  // namespace
