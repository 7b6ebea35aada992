/*
 * Checks the small value types shared by the cores and the contract of the core interface. The
 * first tests build errors, modifier sets, overscan insets and a context on the spot and compare
 * their results. The later ones hold a core through an EmulatorCore reference and ask capability
 * for optional interfaces, expecting null when the object lacks one. ComputerCore supplies the
 * positive case by mixing several capabilities into a plain core.
 */
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "emukit/EmulatorError.hpp"

#include "emukit/testing/TestCore.hpp"

#include <gtest/gtest.h>

using namespace vantile;

TEST(CoreTypes, ErrorDescriptionIsThePayloadUnchanged) {
    EXPECT_EQ(EmulatorError::unsupportedROM("Game.bin is not a Saturn disc.").description(),
              "Game.bin is not a Saturn disc.");
    EXPECT_EQ(EmulatorError::missingBIOS("The Atari 5200 needs its BIOS.").description(), "The Atari 5200 needs its BIOS.");
    EXPECT_EQ(EmulatorError::corrupt("The zip file's directory is damaged.").kind(), EmulatorError::Kind::corrupt);
}

// One set is carried through the whole test, so each step depends on those before it. It goes 9,
// 25 after capsLock goes in, 24 once shift is removed, 26 after control joins, and 27 at the end.
TEST(CoreTypes, HostModifiersBehaveAsABitSet) {
    HostModifiers m = HostModifiers::shift | HostModifiers::command;
    EXPECT_EQ(m.rawValue, 9u);
    // Removing an absent member returns nullopt and leaves the bits alone.
    EXPECT_EQ(m.remove(HostModifiers::option), std::nullopt);
    EXPECT_EQ(m.rawValue, 9u);
    EXPECT_FALSE(m.insert(HostModifiers::shift));
    EXPECT_TRUE(m.insert(HostModifiers::capsLock));
    // The result holds just the part that was present: option was not in the set, so shift alone
    // comes back.
    EXPECT_EQ(m.remove(HostModifiers::shift | HostModifiers::option), HostModifiers::shift);
    EXPECT_EQ(m.rawValue, 24u);
    // Update returns the members that were already there, here command, and adds the rest: 24
    // becomes 26.
    EXPECT_EQ(m.update(HostModifiers::command | HostModifiers::control), HostModifiers::command);
    EXPECT_EQ(m.rawValue, 26u);
    EXPECT_EQ(m.update(HostModifiers::shift), std::nullopt);
    EXPECT_TRUE(HostModifiers::shift.isSubset(m));
    EXPECT_TRUE(m.isSuperset(HostModifiers::control));
    EXPECT_TRUE(HostModifiers::option.isDisjoint(m));
    EXPECT_EQ(m.subtracting(HostModifiers(0xFFu)).rawValue, 0u);
    EXPECT_EQ(HostModifiers(0x100).rawValue, 0x100u);  // outside bits are kept
    EXPECT_TRUE(HostModifiers().isEmpty());
}

TEST(CoreTypes, OverscanNoneAndLocations) {
    EXPECT_TRUE(OverscanInsets::none.isNone());
    EXPECT_FALSE((OverscanInsets{0, 0, 0, 1}).isNone());
    EXPECT_EQ((OverscanInsets{1, 2, 3, 4}), (OverscanInsets{1, 2, 3, 4}));

    auto owned = std::make_shared<int>(5);
    // The slot observes the owner without keeping it alive, so dropping the last shared pointer
    // makes it expire.
    OwnerSlot::owner = owned;
    EXPECT_FALSE(OwnerSlot::owner.expired());
    owned.reset();
    EXPECT_TRUE(OwnerSlot::owner.expired());

    CoreContext context;
    EXPECT_EQ(context.bios({"a.rom"}), std::nullopt);  // no lookup given
    // The lookup answers just for a two-name list with b.rom second, which shows that bios hands
    // over the whole list in order.
    context.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.size() == 2 && names[1] == "b.rom") return std::vector<uint8_t>{1, 2};
        return std::nullopt;
    };
    EXPECT_EQ(context.bios({"a.rom", "b.rom"}), (std::vector<uint8_t>{1, 2}));
}

namespace {

// The least a core must implement; capabilities are added beside it.
using PlainCore = vantile::testing::TestCore;

// Several capabilities on one object share one EmulatorCore.
class ComputerCore : public PlainCore, public KeyboardCore, public MultiDiskCore, public DualAnalogCore {
public:
    void keyEvent(uint16_t, const std::optional<std::string>&, HostModifiers, bool) override {}
    void modifiersChanged(HostModifiers) override {}
    int diskCount() const override { return 2; }
    int currentDisk() const override { return disk; }
    void selectDisk(int index) override { disk = index; }
    void setStick(int, double, double) override {}
    void setRightStick(int, double, double) override {}
    // Public so that a test can see a disk change made through the MultiDiskCore view.
    int disk = 0;
};

}  // namespace

TEST(EmulatorCoreContract, DefaultsOfAPlainCore) {
    PlainCore core;
    EmulatorCore& base = core;
    EXPECT_TRUE(base.overscan().isNone());
    EXPECT_EQ(base.saveState(), std::nullopt);
    EXPECT_FALSE(base.loadState({1, 2, 3}));
    // A missing capability gives a null pointer, whether the core is passed by reference, by
    // pointer or as const.
    EXPECT_EQ(capability<KeyboardCore>(base), nullptr);
    EXPECT_EQ(capability<ShutdownCore>(&base), nullptr);
    EXPECT_EQ(capability<MultiDiskCore>(static_cast<const EmulatorCore&>(base)), nullptr);
}

TEST(EmulatorCoreContract, CapabilitiesAreFoundOnTheSameObject) {
    ComputerCore core;
    EmulatorCore& base = static_cast<PlainCore&>(core);
    auto* keyboard = capability<KeyboardCore>(base);
    ASSERT_NE(keyboard, nullptr);
    // ComputerCore overrides none of the three keyboard calls made here, so these are the
    // inherited defaults.
    EXPECT_TRUE(keyboard->keepsEscapeKey());
    EXPECT_TRUE(keyboard->wantsCommandKeys());
    keyboard->releaseAllKeys();
    auto* disks = capability<MultiDiskCore>(base);
    ASSERT_NE(disks, nullptr);
    disks->selectDisk(1);
    EXPECT_EQ(core.disk, 1);
    // A dual-analogue core is also an analogue core; the capability's own view of the
    // core is the same object.
    EXPECT_NE(capability<AnalogCore>(base), nullptr);
    // Converting the capability back to EmulatorCore must give the same address, which needs one
    // shared base instead of a copy per capability.
    EXPECT_EQ(static_cast<EmulatorCore*>(capability<DualAnalogCore>(base)), &base);
    EXPECT_EQ(capability<MouseCore>(base), nullptr);
    EXPECT_EQ(capability<FinishingCore>(base), nullptr);
}
