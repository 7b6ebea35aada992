// The EEPROM's commands, ports, owner data and battery bytes.
#include "systems/wonderswan/WSEEPROM.hpp"
#include "systems/wonderswan/WSMachine.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

namespace vantile::ws {
namespace {

// The control byte goes last because that write runs the command; results can be checked as soon
// as this returns.
void command(WSEEPROM& e, uint16_t word, uint8_t control, uint16_t data = 0) {
    e.write(0, static_cast<uint8_t>(data));
    e.write(1, static_cast<uint8_t>(data >> 8));
    e.write(2, static_cast<uint8_t>(word));
    e.write(3, static_cast<uint8_t>(word >> 8));
    e.write(4, control);
}

TEST(WSEEPROM, WriteNeedsEnable) {
    WSEEPROM e(64);
    EXPECT_EQ(e.read(4), 3);
    EXPECT_EQ(e.read(5), 0);
    // Cleared so the refused write shows: status becomes 2 though word 0 stays 0xFFFF.
    e.status = 0;
    // With 64 words, bits 0-5 hold the address and bits 6-7 the opcode: 0x0140 is opcode 1
    // (write), address 0.
    command(e, 0x0140, 0x20, 0x1234);
    EXPECT_EQ(e.words[0], 0xFFFF);
    EXPECT_EQ(e.status, 2);
    command(e, 0x0130, 0x40);  // EWEN
    EXPECT_TRUE(e.writeEnabled);
    command(e, 0x0140, 0x20, 0x1234);
    EXPECT_EQ(e.words[0], 0x1234);
    command(e, 0x0180, 0x10);  // READ word 0
    EXPECT_EQ(e.read(0), 0x34);
    EXPECT_EQ(e.read(1), 0x12);
    command(e, 0x01C0, 0x40);  // ERASE word 0
    EXPECT_EQ(e.words[0], 0xFFFF);
    command(e, 0x0110, 0x20, 0x5555);  // WRAL
    EXPECT_EQ(e.words[63], 0x5555);
    command(e, 0x0120, 0x40);  // ERAL
    EXPECT_EQ(e.words[10], 0xFFFF);
    command(e, 0x0100, 0x40);  // EWDS
    EXPECT_FALSE(e.writeEnabled);
}

TEST(WSEEPROM, MalformedControlDoesNothing) {
    // One operation bit must be set: 0x30, 0x90 and 0x70 set several, 0x00 none.
    for (uint8_t control : {0x30, 0x90, 0x00, 0x70}) {
        WSEEPROM e(64);
        e.status = 0;
        command(e, 0x0130, control);
        EXPECT_EQ(e.status, 0) << int(control);
        EXPECT_FALSE(e.writeEnabled) << int(control);
    }
}

TEST(WSEEPROM, AddressWidthAndWrap) {
    WSEEPROM e(512);
    e.words[0x1FF] = 0xBEEF;
    // The opcode now sits in bits 10-11, and address 0x3FF wraps modulo 512 to 0x1FF.
    command(e, 0x0BFF, 0x10);  // READ 0x3FF (10-bit address)
    EXPECT_EQ(e.readBuffer, 0xBEEF);
    WSEEPROM none(0);
    command(none, 0x0000, 0x10);
    EXPECT_EQ(none.readBuffer, 0xFFFF);
}

TEST(WSEEPROM, BatteryBytesAndOwner) {
    WSEEPROM e(64);
    EXPECT_EQ(e.bytes().size(), 128u);
    // Bytes pair low first; the odd third byte makes no word, so word 1 stays erased.
    e.setBytes({0x01, 0x02, 0x03});
    EXPECT_EQ(e.words[0], 0x0201);
    EXPECT_EQ(e.words[1], 0xFFFF);

    WSMachine colour(testing::idle(), true);
    const auto owner = colour.internalEEPROM.bytes();
    ASSERT_EQ(owner.size(), 2048u);
    // Letters count up from A = 0x0B, so V, 21 further on, is 0x20.
    EXPECT_EQ(owner[0x60], 0x20) << "V";
    EXPECT_EQ(owner[0x61], 0x0B) << "A";
    EXPECT_EQ(owner[0x67], 0x00) << "space";
    EXPECT_EQ(owner[0x83], 0x03);
    WSMachine mono(testing::idle(), false);
    EXPECT_EQ(mono.internalEEPROM.words.size(), 64u);
    EXPECT_EQ(mono.internalEEPROM.bytes()[0x60], 0x20);
}

}  // namespace
}  // namespace vantile::ws
