// The mouse, SmartPort, serial and EEPROM cards, the No-Slot-Clock and the accelerator,
// each driven by a small program through its firmware or registers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CardSupport.hpp"
#include "systems/apple2/core/a2e_shim.hpp"
#include "emukit/testing/WaitOnProgress.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

// Calls `target` with A = `a` from $0310 and waits there afterwards; `extra` bytes
// follow the JSR (a SmartPort call's command and list).
void call(a2e_t* m, uint16_t target, uint8_t a, const std::vector<uint8_t>& extra = {}) {
    // The code is a JSR to the target, the extra bytes, then a JMP to itself. Without extra bytes
    // the JMP is at $0313; with a SmartPort call's three it is at $0316.
    std::vector<uint8_t> code = {0x20, uint8_t(target), uint8_t(target >> 8)};
    code.insert(code.end(), extra.begin(), extra.end());
    const uint16_t self = uint16_t(0x310 + code.size());
    code.insert(code.end(), {0x4C, uint8_t(self), uint8_t(self >> 8)});
    std::memcpy(&m->main[0x310], code.data(), code.size());
    m->cpu.pc = 0x310;
    m->cpu.a = a;
    runCycles(m, 200);
    // The program counter must be within the three bytes of the waiting JMP. A routine that didn't
    // return, or that came back to the wrong place after the extra bytes, fails here.
    EXPECT_EQ(m->cpu.pc >= self && m->cpu.pc < self + 3, true) << std::hex << m->cpu.pc;
}


// Only entries whose bit is set in irq_map are looked at; a name that isn't among them counts as
// 0.
uint8_t irqCount(const a2e_t* m, const char* name) {
    for (int i = 0; i < 16; ++i)
        if ((m->irq_map >> i & 1) && std::strcmp(m->irq[i].name, name) == 0) return m->irq[i].count;
    return 0;
}

}  // namespace

// Goes through the firmware entries in the order a program would use them. Each step depends on
// the one before: the bits for movement and for the button compare with what the previous read
// saw.
TEST(Apple2Mouse, FirmwareEntriesScreenHolesAndInterrupts) {
    auto m = programMachine(diskProgram("idle"));
    ASSERT_EQ(a2e_slot_drv_register(m.get(), 4, "mouse"), 0);
    // card_rom starts at $C000, so slot 4's page, $C400, is at 4 * 256.
    const uint8_t* page = &m->card_rom[4 * 256];
    // One entry stub: STA $C0C2, CLC, RTS. The store reaches slot 4's registers at $C0C0, and the
    // cleared carry reports success.
    EXPECT_EQ(std::vector<uint8_t>(page + 0x30, page + 0x35), (std::vector<uint8_t>{0x8D, 0xC2, 0xC0, 0x18, 0x60}));
    EXPECT_EQ(page[0x12], 0x30);
    // The table at $12 holds the low byte of each entry. The stubs are 5 bytes apart, so number 13
    // is at $30 + 65 = $71.
    EXPECT_EQ(page[0x1F], 0x30 + 5 * 13);
    // These five bytes are how a program recognises a mouse card while it searches the slots.
    EXPECT_EQ(page[0x05], 0x38);
    EXPECT_EQ(page[0x07], 0x18);
    EXPECT_EQ(page[0x0B], 0x01);
    EXPECT_EQ(page[0x0C], 0x20);
    EXPECT_EQ(page[0xFB], 0xD6);
    auto entry = [&](int i) { return uint16_t(0xC400 + page[0x12 + i]); };
    // A reference into main memory, so each later check sees the byte as the firmware last left
    // it. Slot 4's screen holes are at the base address plus 4: $0778 + 4 here.
    uint8_t& status = m->main[0x077C];

    call(m.get(), entry(0), 0x0F);  // SetMouse: on, every interrupt
    EXPECT_EQ(m->main[0x07FC], 0x0F);
    EXPECT_EQ(m->mouse.enabled, 1);
    m->mouse.x = 300, m->mouse.y = 42;
    // Just under one frame of 17,030 cycles, enough for one tick of the card.
    runCycles(m.get(), 17000);
    // $0A is bit 3 for the tick and bit 1 for movement; bit 2, the button, must be clear.
    EXPECT_EQ(status & 0x0E, 0x0A);  // movement and tick
    EXPECT_EQ(irqCount(m.get(), "mouse"), 1);
    EXPECT_TRUE(m->irq_raised);
    call(m.get(), entry(1), 0);  // ServeMouse
    EXPECT_EQ(status & 0x0E, 0);
    // Serving the interrupt both clears the cause bits and lets go of the line, or the processor
    // would be interrupted again at once.
    EXPECT_FALSE(m->irq_raised);

    call(m.get(), entry(2), 0);  // ReadMouse
    // Low and high bytes are in separate holes: 300 is $2C in $047C and $01 in $057C.
    EXPECT_EQ(m->main[0x047C] | m->main[0x057C] << 8, 300);
    EXPECT_EQ(m->main[0x04FC] | m->main[0x05FC] << 8, 42);
    // Bit 5 says moved since the last read, bit 7 button down now, bit 6 button down at the last
    // read.
    EXPECT_EQ(status & 0xE0, 0x20);
    call(m.get(), entry(2), 0);  // unmoved: bit 5 clears
    EXPECT_EQ(status & 0xE0, 0x00);

    m->mouse.button = 1;
    runCycles(m.get(), 17000);
    EXPECT_EQ(status & 0x04, 0x04);  // button interrupt
    call(m.get(), entry(2), 0);
    // The first read after the press has bit 7 alone, as the read before it saw the button up.
    EXPECT_EQ(status & 0xC0, 0x80);
    m->mouse.button = 0;
    call(m.get(), entry(2), 0);
    EXPECT_EQ(status & 0xC0, 0x40);  // down at the previous read

    // ClampMouse X from the slot-0 holes, HomeMouse, InitMouse.
    m->main[0x0478] = 10, m->main[0x0578] = 0, m->main[0x04F8] = 200, m->main[0x05F8] = 0;
    // A = 0 selects X. The lower bound is in $0478 and $0578, the upper in $04F8 and $05F8, low
    // byte first: 10 and 200.
    call(m.get(), entry(5), 0);
    EXPECT_EQ(m->mouse.min_x, 10);
    EXPECT_EQ(m->mouse.max_x, 200);
    call(m.get(), entry(6), 0);
    // Home is the lower bound just set, not 0.
    EXPECT_EQ(m->mouse.x, 10);
    call(m.get(), entry(10), 0);
    // InitMouse puts back the default range and turns the card off, which also clears the mode
    // byte in the screen hole.
    EXPECT_EQ(m->mouse.max_x, 1023);
    EXPECT_EQ(m->mouse.enabled, 0);
    EXPECT_EQ(m->main[0x07FC], 0);
}

namespace {

// 1,600 blocks are 800 KiB. In hex the count is $0640, the $40 and $06 that the checks below look
// for; block 1,600 is the first one past the end.
constexpr uint32_t kBlocks = 1600;

std::vector<uint8_t> blockImage() {
    std::vector<uint8_t> img(kBlocks * 512);
    // Each block starts with its own number, low byte first, and the rest depends on the number
    // too. Block 5 starts 05 00, then 157 (5 * 31 + 2), so a read of the wrong block can't match.
    for (uint32_t b = 0; b < kBlocks; ++b)
        for (int i = 0; i < 512; ++i) img[b * 512 + i] = uint8_t(i < 2 ? b >> (8 * i) : b * 31 + i);
    return img;
}

// An empty path leaves both drives without a disk. The load command itself means the first drive,
// and the command plus 1 the second.
std::unique_ptr<a2e_t> smartportMachine(const std::string& image) {
    auto m = programMachine(diskProgram("idle"));
    EXPECT_EQ(a2e_card_firmware_set(m.get(), "smartport", cardFixture("smartport.rom")), 0);
    EXPECT_EQ(a2e_slot_drv_register(m.get(), 4, "smartport"), 0);
    if (!image.empty()) EXPECT_EQ(a2e_slot_command(m.get(), 4, A2E_CARD_CMD_LOAD, const_cast<char*>(image.c_str())), 0);
    return m;
}

// The ProDOS block entry ($CnFF) with command, unit, buffer and block.
bool prodos(a2e_t* m, uint8_t cmd, uint8_t unit, uint16_t buffer, uint16_t block) {
    // The call block is in zero page: command, unit, then buffer and block, each low byte first.
    // Unit $40 is slot 4, drive 1; bit 7 makes it drive 2, so $C0.
    m->main[0x42] = cmd, m->main[0x43] = unit;
    m->main[0x44] = uint8_t(buffer), m->main[0x45] = uint8_t(buffer >> 8);
    m->main[0x46] = uint8_t(block), m->main[0x47] = uint8_t(block >> 8);
    call(m, uint16_t(0xC400 + m->card_rom[4 * 256 + 0xFF]), 0x5A);
    EXPECT_EQ(m->cpu.a, 0x5A);  // A as it was
    // Carry clear means success. The caller's checks of X, Y or memory come after this returns,
    // before another call changes them.
    return !(m->cpu.p & A2E_C);
}

// The SmartPort entry ($CnFF + 3) with a parameter list at $0330; A, or -1 on carry clear.
int smartport(a2e_t* m, uint8_t cmd, std::vector<uint8_t> list) {
    std::copy(list.begin(), list.end(), &m->main[0x330]);
    // The command and the list's address, $0330, follow the JSR. The firmware has to return past
    // these three bytes, which call() checks.
    call(m, uint16_t(0xC400 + m->card_rom[4 * 256 + 0xFF] + 3), 0x77, {cmd, 0x30, 0x03});
    return (m->cpu.p & A2E_C) ? m->cpu.a : -1;
}

}  // namespace

// The two entries of one card work on the same drives, so what is written through one is read back
// through the other. The image file stays as it was, with changes kept in an overlay beside it.
TEST(Apple2SmartPort, BlockAndSmartPortEntriesReadWriteAndDescribeTheDrives) {
    TempFolder dir;
    const auto img = blockImage();
    const std::string path = dir.write("hd.po", img);
    auto m = smartportMachine(path);
    const uint8_t* page = &m->card_rom[4 * 256];
    // The bytes at $01, $03 and $05 mark a disk controller for ProDOS, and the 0 at $07 says that
    // it has SmartPort calls too.
    EXPECT_EQ(page[0x01], 0x20);
    EXPECT_EQ(page[0x03], 0x00);
    EXPECT_EQ(page[0x05], 0x03);
    EXPECT_EQ(page[0x07], 0x00);
    EXPECT_EQ(page[0xD0], 0xEB);
    EXPECT_EQ(page[0xD1], 0xFB);
    EXPECT_EQ(page[0xE0], 0xEB);
    EXPECT_EQ(page[0xE1], 0xFB);
    EXPECT_NE(page[0xD2], page[0xE2]);

    // ProDOS: status, read, out of range, empty drive 2.
    EXPECT_TRUE(prodos(m.get(), 0, 0x40, 0, 0));
    // The size comes back in X (low) and Y (high): $40 and $06 for 1,600 blocks.
    EXPECT_EQ(m->cpu.x | m->cpu.y << 8, int(kBlocks));
    EXPECT_FALSE(prodos(m.get(), 0, 0xC0, 0, 0));
    EXPECT_TRUE(prodos(m.get(), 1, 0x40, 0x2000, 5));
    EXPECT_TRUE(std::equal(img.begin() + 5 * 512, img.begin() + 6 * 512, &m->main[0x2000]));
    // The last valid block is 1,599, so a block number equal to the size must be refused.
    EXPECT_FALSE(prodos(m.get(), 1, 0x40, 0x2000, kBlocks));
    // A command the firmware doesn't know sets the carry.
    EXPECT_FALSE(prodos(m.get(), 9, 0x40, 0x2000, 0));

    // A write goes to the overlay beside the image, not into it, and survives a reload.
    std::fill(&m->main[0x3000], &m->main[0x3200], 0xEE);
    EXPECT_TRUE(prodos(m.get(), 2, 0x40, 0x3000, 7));
    EXPECT_EQ(readFile(path), img);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/hd.a2ov"));
    // The first machine is still alive with the disk loaded, so the new one can see the write only
    // if it is already in the overlay file.
    auto again = smartportMachine(path);
    EXPECT_TRUE(prodos(again.get(), 1, 0x40, 0x2000, 7));
    EXPECT_EQ(again->main[0x2000], 0xEE);
    EXPECT_EQ(again->main[0x21FF], 0xEE);

    // SmartPort: read, write, device information, errors.
    EXPECT_EQ(smartport(m.get(), 1, {3, 1, 0x00, 0x40, 9, 0, 0}), -1);
    EXPECT_TRUE(std::equal(img.begin() + 9 * 512, img.begin() + 10 * 512, &m->main[0x4000]));
    EXPECT_EQ(m->cpu.a, 0);
    std::fill(&m->main[0x4000], &m->main[0x4200], 0x11);
    EXPECT_EQ(smartport(m.get(), 2, {3, 1, 0x00, 0x40, 11, 0, 0}), -1);
    // Written by the SmartPort entry and read by the ProDOS one; $2100 is in the middle of the
    // block.
    EXPECT_TRUE(prodos(m.get(), 1, 0x40, 0x2000, 11));
    EXPECT_EQ(m->main[0x2100], 0x11);
    const struct {
        uint8_t cmd;
        std::vector<uint8_t> list;
        int result;
    } errors[] = {
        {1, {3, 3, 0x00, 0x40, 0, 0, 0}, 0x28},    // no unit 3
        {1, {3, 2, 0x00, 0x40, 0, 0, 0}, 0x2F},    // no disk in unit 2
        {1, {3, 1, 0x00, 0x40, 0x40, 0x06, 0}, 0x2D},  // block 1600
        {0, {3, 3, 0x00, 0x50, 3}, 0x21},          // no unit 3 to describe
        {0, {3, 1, 0x00, 0x50, 7}, 0x21},          // no status 7
    };
    for (const auto& e : errors) EXPECT_EQ(smartport(m.get(), e.cmd, e.list), e.result) << int(e.list[1]);
    EXPECT_EQ(smartport(m.get(), 0, {3, 1, 0x00, 0x50, 3}), -1);
    // A status byte, the size in three bytes ($40 $06 $00), the name's length 8, the name padded
    // with spaces to 16 bytes, then type, subtype and a two-byte version: 25 bytes in all.
    const std::vector<uint8_t> dib = {0xF0, 0x40, 0x06, 0x00, 8, 'A', '2', 'E', ' ', 'H', 'D', ' ', '0', ' ', ' ', ' ',
                                      ' ',  ' ',  ' ',  ' ',  ' ', 2, 0, 0x01, 0x13};
    EXPECT_EQ(std::vector<uint8_t>(&m->main[0x5000], &m->main[0x5000 + dib.size()]), dib);
    EXPECT_EQ(smartport(m.get(), 0, {3, 2, 0x00, 0x50, 3}), -1);
    // $E0 is $F0 without bit 4, the one that says a disk is in the drive.
    EXPECT_EQ(m->main[0x5000], 0xE0);
    // The name starts at offset 5 and its digit is the eighth character, so offset 12 tells the
    // two drives apart.
    EXPECT_EQ(m->main[0x5000 + 12], '1');
    EXPECT_EQ(smartport(m.get(), 0, {3, 0, 0x00, 0x50, 0}), -1);
    // Unit 0 means the controller and not a drive; the first byte is its number of units.
    EXPECT_EQ(std::vector<uint8_t>(&m->main[0x5000], &m->main[0x5004]), (std::vector<uint8_t>{2, 0, 1, 19}));
    // A bad parameter count sets the carry only.
    smartport(m.get(), 1, {2, 1, 0x00, 0x40, 0, 0, 0});
    EXPECT_TRUE(m->cpu.p & A2E_C);

    // Eject, and a missing file refused.
    EXPECT_EQ(a2e_slot_command(m.get(), 4, A2E_CARD_CMD_LOAD, const_cast<char*>("")), 0);
    EXPECT_FALSE(prodos(m.get(), 0, 0x40, 0, 0));
    EXPECT_EQ(a2e_slot_command(m.get(), 4, A2E_CARD_CMD_LOAD + 1, const_cast<char*>("/nonexistent/x.po")), -1);
    int drives = 0;
    EXPECT_EQ(a2e_slot_command(m.get(), 4, A2E_CARD_CMD_DRIVES, &drives), 0);
    EXPECT_EQ(drives, 2);
}

namespace {

// The card is in slot 2, which sscStatus and useTerminal below take for granted.
std::unique_ptr<a2e_t> sscMachine() {
    auto m = programMachine(diskProgram("idle"));
    EXPECT_EQ(a2e_card_firmware_set(m.get(), "ssc", cardFixture("ssc.rom")), 0);
    EXPECT_EQ(a2e_slot_drv_register(m.get(), 2, "ssc"), 0);
    return m;
}

a2e_ssc_status_t sscStatus(const a2e_t* m) {
    a2e_ssc_status_t s{};
    EXPECT_TRUE(a2e_ssc_status(m, 2, &s));
    return s;
}

// Waits for the card's thread; gives up only when it is stuck.
template <typename F>
bool waitFor(F done) {
    return vantile::test::waitUntil(done, std::chrono::milliseconds(1));
}

void useTerminal(a2e_t* m, uint32_t format) {
    a2e_ssc_conf_t conf;
    conf.format = A2E_SSC_PTY | format;
    ASSERT_EQ(a2e_slot_command(m, 2, A2E_SSC_CMD_SET_CONF, &conf), 0);
}

}  // namespace

// The test holds the far end of the terminal and the emulated program the near end. Bytes cross on
// the card's own host thread, so each step on the test's side has to wait for the other to catch
// up.
TEST(Apple2Ssc, BytesTravelThroughAPseudoTerminal) {
    auto m = sscMachine();
    EXPECT_EQ(a2e_ssc_thread_running(), 1);
    useTerminal(m.get(), 0);
    // Command: DTR on, receive interrupts off; control: 9600 baud, 8 data bits, 1 stop.
    putProgram(m.get(), diskProgram("ssc_setup"));
    runCycles(m.get(), 100);
    auto st = sscStatus(m.get());
    ASSERT_TRUE(st.running);
    ASSERT_GE(st.fd, 0);
    // A byte at 9600 baud takes 10 bits with its start and stop bit. At about 1,022,727 cycles a
    // second that is 1,022,727 * 10 / 9600 = 1,065 cycles.
    EXPECT_EQ(st.period, 1065u);
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
    const int far = ::open(st.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far, 0) << st.path;

    // Out: "HI".
    putProgram(m.get(), diskProgram("ssc_send"));
    // putProgram changes memory only, so the program counter has to be set back for each new
    // program.
    m->cpu.pc = 0x300;
    runCycles(m.get(), 100);
    std::string got;
    // The two bytes may arrive in separate reads, so they are gathered over up to 100 polls of 20
    // ms.
    for (int i = 0; i < 100 && got.size() < 2; ++i) {
        pollfd p{far, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char b[8];
            const ssize_t n = ::read(far, b, sizeof b);
            if (n > 0) got.append(b, size_t(n));
        }
    }
    EXPECT_EQ(got, "HI");
    EXPECT_EQ(sscStatus(m.get()).tx_total, 2u);

    // In: a typed byte waits in the ring; with receive interrupts on, the byte timer
    // raises the interrupt and the program reads it.
    ASSERT_EQ(::write(far, "Z", 1), 1);
    // The byte must be in the ring before the machine runs on; otherwise the 2,500 cycles could
    // pass before the host thread has delivered it.
    ASSERT_TRUE(waitFor([&] { return sscStatus(m.get()).rx_count == 1; }));
    putProgram(m.get(), diskProgram("ssc_rx_irq"));
    m->cpu.pc = 0x300;
    // More than two byte periods of 1,065 cycles, so the timer comes round at least once wherever
    // it stood.
    runCycles(m.get(), 2500);
    EXPECT_TRUE(m->irq_raised);
    // Bit 7 is the interrupt and bit 3 says that a received byte is waiting.
    EXPECT_EQ(sscStatus(m.get()).status & 0x88, 0x88);
    putProgram(m.get(), diskProgram("ssc_read"));
    m->cpu.pc = 0x300;
    runCycles(m.get(), 100);
    // The program left the status it read in $10 and the data byte in $11.
    EXPECT_EQ(m->main[0x10] & 0x88, 0x88);
    EXPECT_EQ(m->main[0x11], 'Z');
    EXPECT_FALSE(m->irq_raised);  // the status read cleared it
    ::close(far);
}

TEST(Apple2Ssc, BytePeriodFollowsTheControlRegister) {
    auto m = sscMachine();
    // $38 is 1200 baud with 7 data bits and 1 stop bit, 9 bits with the start: 1,022,727 * 9 /
    // 1200 = 7,670. $16 is 300 baud with 10 bits: 34,090. Fractions are dropped.
    const struct {
        uint8_t control;
        uint32_t period;
    } cases[] = {{0x1E, 1065}, {0x9F, 692}, {0x38, 7670}, {0x16, 34090}};
    // The slot array starts at slot 1, so index 1 is slot 2. Its registers are at $C0A0 to $C0AF,
    // with the control register at $C0AB.
    a2e_slot_t* s = &m->slot[1];
    for (const auto& c : cases) {
        s->driver->access(m.get(), s, 0xC0AB, c.control, true);
        EXPECT_EQ(sscStatus(m.get()).period, c.period) << std::hex << int(c.control);
        EXPECT_EQ(s->driver->access(m.get(), s, 0xC0AB, 0, false), c.control);
    }
}

TEST(Apple2Ssc, HostFormatIndicesOutOfRangeGiveEightBitsNoParityOneStop) {
    auto m = sscMachine();
    // The lowest hex digit is the index of the data bits (1 gives 7, 3 gives 5), the next the
    // parity (0 none, 1 odd, 2 even), the third the stop bits (0 gives 1, 1 gives 2). In $0979 all
    // three are out of range, so 8n1; in $10108 only the data digit is, and the bit above the
    // three digits changes nothing.
    const struct {
        uint32_t format;
        const char* description;
    } cases[] = {{0x0001, "Baud:9600 7n1"}, {0x0111, "Baud:9600 7o2"}, {0x0023, "Baud:9600 5e1"},
                 {0x10108, "Baud:9600 8n2"}, {0x0979, "Baud:9600 8n1"}};
    for (const auto& c : cases) {
        useTerminal(m.get(), c.format);
        EXPECT_EQ(sscStatus(m.get()).description, c.description) << std::hex << c.format;
    }
}

// One host thread serves the cards of all machines. It must outlive the first machine while a
// second still has a card, and a machine that is disposed and then freed must not be counted off
// twice.
TEST(Apple2Ssc, HostThreadStartsWithTheFirstCardAndEndsWithTheLast) {
    EXPECT_EQ(a2e_ssc_thread_running(), 0);
    auto a = sscMachine();
    auto b = sscMachine();
    EXPECT_EQ(a2e_ssc_thread_running(), 1);
    // Disposed here and freed on the next line; the second card keeps the thread running through
    // both.
    a2e_dispose(a.get());
    a.reset();
    EXPECT_EQ(a2e_ssc_thread_running(), 1);
    b.reset();  // freed without a dispose call too
    EXPECT_EQ(a2e_ssc_thread_running(), 0);
    auto c = sscMachine();  // and starts again
    EXPECT_EQ(a2e_ssc_thread_running(), 1);
    // Selecting the card's page brings its ROM to $C800.
    c->cpu.pc = 0x300;
    putProgram(c.get(), diskProgram("ssc_select"));
    captured([&] { runCycles(c.get(), 50); });
    // $C800 is offset $800 in card_rom, which starts at $C000.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c->card_rom[0x800]), 20), "VANTILE SSC STAND-IN");
}

TEST(Apple2EEPROM, WindowReadsTheImageAndNothingBeyondALoadedFile) {
    std::vector<uint8_t> image(1 << 20);
    // All three bytes of the offset are mixed in, so a window taken from the wrong 256-byte or 64
    // KiB part gives different data.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16));
    // Window $1234 (written through $C0D0/$C0D1), its 16 bytes copied to $10-$1F.
    const std::vector<uint8_t> program = diskProgram("eeprom_window");
    auto m = programMachine(program);
    ASSERT_EQ(a2e_card_firmware_set(m.get(), "epromcard", image), 0);
    ASSERT_EQ(a2e_slot_drv_register(m.get(), 5, "eecard"), 0);
    // Slot 5's own page is filled from offset 768 of the image, $300 to $3FF.
    EXPECT_TRUE(std::equal(image.begin() + 768, image.begin() + 1024, &m->card_rom[5 * 256]));
    runCycles(m.get(), 400);
    // The window number counts in steps of 16 bytes: $1234 * 16 = $12340.
    EXPECT_TRUE(std::equal(image.begin() + 0x12340, image.begin() + 0x12350, &m->main[0x10]));

    // A loaded file of 1,000 bytes: window 3 reads inside it, $1234 beyond it reads $FF.
    TempFolder dir;
    std::vector<uint8_t> small(1000);
    for (size_t i = 0; i < small.size(); ++i) small[i] = uint8_t(i * 3);
    // The loaded file takes the place of the 1 MiB image. Its 1,000 bytes end far below $12340,
    // and the image must not show through there.
    ASSERT_EQ(a2e_slot_command(m.get(), 5, A2E_CARD_CMD_LOAD, const_cast<char*>(dir.write("small.bin", small).c_str())), 0);
    m->cpu.pc = 0x300;
    runCycles(m.get(), 400);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m->main[0x10 + k], 0xFF);
    // Changes the two immediate operands in the program, low byte at $0301 and high at $0306.
    // Window 3 then starts at 3 * 16 = 48.
    m->main[0x301] = 0x03, m->main[0x306] = 0x00;
    m->cpu.pc = 0x300;
    runCycles(m.get(), 400);
    EXPECT_TRUE(std::equal(small.begin() + 48, small.begin() + 64, &m->main[0x10]));
    // Unloaded: the image again.
    ASSERT_EQ(a2e_slot_command(m.get(), 5, A2E_CARD_CMD_LOAD, const_cast<char*>("")), 0);
    m->cpu.pc = 0x300;
    runCycles(m.get(), 400);
    // The program still asks for window 3, so the bytes come from $30 on, this time of the image.
    EXPECT_TRUE(std::equal(image.begin() + 0x30, image.begin() + 0x40, &m->main[0x10]));
    // Without any image every read is $FF.
    auto bare = programMachine(program);
    ASSERT_EQ(a2e_slot_drv_register(bare.get(), 5, "eecard"), 0);
    runCycles(bare.get(), 400);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(bare->main[0x10 + k], 0xFF);
    // Firmware of the wrong length is refused.
    EXPECT_EQ(a2e_card_firmware_set(bare.get(), "epromcard", small), -1);
}

namespace {

// A constant time, so the digits read from the clock can be compared exactly. std::tm counts years
// from 1900, months from 0 and weekdays from Sunday as 0.
void fixedClock(std::tm* t) {
    *t = std::tm{};
    t->tm_year = 126, t->tm_mon = 11, t->tm_mday = 18, t->tm_wday = 5;
    t->tm_hour = 21, t->tm_min = 47, t->tm_sec = 9;
}

}  // namespace

TEST(Apple2NoSlotClock, RecognitionThenTheTimeInBcd) {
    // Internal ROM at $C800; a read clears the shift register; the 64 recognition bits
    // as write accesses ($C800/$C801); then 64 read accesses ($C804) into $10-$17.
    const std::vector<uint8_t> program = diskProgram("nsc");
    auto m = programMachine(program);
    // Set before the machine runs, so the transfer takes its time from here and not from the host.
    m->clock = fixedClock;
    captured([&] { a2e_prepare(m.get(), A2E_PROBE_NSC); });
    EXPECT_EQ(m->nsc.installed, 1);
    runCycles(m.get(), 6000);
    // Hundredths, seconds, minutes, hours, weekday, day, month and year, two decimal digits to a
    // byte: weekday 5 becomes 06, month 11 becomes 12 and year 126 becomes 26.
    EXPECT_EQ(std::vector<uint8_t>(&m->main[0x10], &m->main[0x18]),
              (std::vector<uint8_t>{0x00, 0x09, 0x47, 0x21, 0x06, 0x18, 0x12, 0x26}));
    EXPECT_EQ(m->nsc.state, 2);
    // The program stops after the last of the 64 bits; it takes one more access to bring the clock
    // back to idle.
    EXPECT_EQ(m->nsc.index, 63);

    // A write access in the middle of a read ends the transfer; the ROM answers again.
    a2e_page_hook_t h = m->rom_hook[8];
    uint8_t byte = 0;
    // The hook returns true when the clock supplies the byte and false when the ROM is to answer.
    EXPECT_FALSE(h.fn(m.get(), h.parameter, 0xC804, &byte, false));  // past bit 63: idle again
    for (int i = 0; i < 64; ++i) h.fn(m.get(), h.parameter, uint16_t(0xC800 | (0x5CA33AC55CA33AC5ull >> i & 1)), &byte, false);
    ASSERT_EQ(m->nsc.state, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(h.fn(m.get(), h.parameter, 0xC804, &byte, false));
    // Address bit 2 is clear in $C800, which makes this a write access although the processor
    // reads.
    EXPECT_FALSE(h.fn(m.get(), h.parameter, 0xC800, &byte, false));
    EXPECT_EQ(m->nsc.state, 0);
    EXPECT_FALSE(h.fn(m.get(), h.parameter, 0xC804, &byte, false));
}

// The cases run in order on one machine, because an unknown speed is expected to leave the one
// before it in force.
TEST(Apple2Titan, SpeedSwitchSetsTheFrameLength) {
    // Writes $C086 from $0340 on, then waits.
    auto m = programMachine(diskProgram("titan"));
    captured([&] { a2e_prepare(m.get(), A2E_PROBE_TITAN); });
    EXPECT_EQ(m->titan, 5);
    // 7 isn't a known speed: the status stays at the 5 of the case before, and so does the frame
    // of 59,703 cycles, about 3.5 times the normal 17,030.
    const struct {
        uint8_t value;
        uint8_t status;
        uint32_t frame;
    } cases[] = {{1, 1, 17030}, {5, 5, 59703}, {7, 5, 59703}, {10, 10, 17030}};
    for (const auto& c : cases) {
        m->main[0x340] = c.value;
        m->cpu.pc = 0x300;
        const std::string out = captured([&] {
            // Two frames go by first, so that the one measured below runs at the new speed from
            // its start.
            a2e_shim_run_frame(m.get());
            a2e_shim_run_frame(m.get());
        });
        EXPECT_EQ(m->titan, c.status);
        const uint32_t frame = a2e_shim_run_frame(m.get());
        EXPECT_NEAR(frame, c.frame, 8) << int(c.value);
        if (c.value == 7) EXPECT_NE(out.find("titan: unknown speed 07"), std::string::npos);
    }
}

// A snapshot belongs to one set of cards. A machine with the same cards takes it and saves the
// same bytes again, while one with a different card or none refuses it.
TEST(Apple2Cards, EveryCardInstalledRunsSavesAndDisposes) {
    TempFolder dir;
    const std::string image = dir.write("hd.po", blockImage());
    auto build = [&](bool withMouse) {
        auto m = programMachine(diskProgram("idle"));
        EXPECT_EQ(a2e_card_firmware_set(m.get(), "smartport", cardFixture("smartport.rom")), 0);
        EXPECT_EQ(a2e_card_firmware_set(m.get(), "ssc", cardFixture("ssc.rom")), 0);
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 1, "ssc"), 0);
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 2, "eecard"), 0);
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 3, withMouse ? "mouse" : "mockingboard"), 0);
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 4, "mockingboard"), 0);
        EXPECT_EQ(a2e_slot_drv_register(m.get(), 5, "smartport"), 0);
        EXPECT_EQ(a2e_slot_command(m.get(), 5, A2E_CARD_CMD_LOAD, const_cast<char*>(image.c_str())), 0);
        a2e_prepare(m.get(), A2E_PROBE_NSC | A2E_PROBE_TITAN);
        return m;
    };
    std::string why;
    captured([&] {
        auto a = build(true);
        runCycles(a.get(), 3 * 59703);
        const auto state = a2e_state_save(a.get());
        auto b = build(true);
        EXPECT_TRUE(a2e_state_load(b.get(), state.data(), state.size(), &why)) << why;
        EXPECT_EQ(a2e_state_save(b.get()), state);
        // Differs from the saved machine in slot 3 alone, which is enough for a refusal.
        auto c = build(false);
        EXPECT_FALSE(a2e_state_load(c.get(), state.data(), state.size(), &why));
        auto plain = programMachine(diskProgram("idle"));
        EXPECT_FALSE(a2e_state_load(plain.get(), state.data(), state.size(), &why));
        a2e_dispose(a.get());
        a2e_dispose(b.get());
    });
    // The last refusal's text is what remains, that of the machine without cards; the first slot
    // that differs there is slot 1.
    EXPECT_EQ(why, "the snapshot has a \"ssc\" card in slot 1, this machine none");
    // Two machines were disposed and then freed, a third only freed when the lambda ended; in both
    // cases the serial card's thread must be gone.
    EXPECT_EQ(a2e_ssc_thread_running(), 0);
}

TEST(Apple2Cards, CardsFollowTheCoresMachineAcrossALoadedState) {
    // A loaded state replaces the core's machine record whole (the snapshot is read into
    // a new record that then takes the old one's place): the cards go with it.
    auto core = makeCore(demoDisk(), "Demo.dsk");
    captured([&] {
        a2e_t* m = &core->machine();
        ASSERT_EQ(a2e_card_firmware_set(m, "ssc", cardFixture("ssc.rom")), 0);
        ASSERT_EQ(a2e_slot_drv_register(m, 2, "ssc"), 0);
        ASSERT_EQ(a2e_slot_drv_register(m, 3, "mouse"), 0);
        ASSERT_EQ(a2e_slot_drv_register(m, 4, "mockingboard"), 0);
        const a2e_page_hook_t h = m->card_hook[4];
        // Sets the port directions, then writes the sound chip's registers: 7 on $C400 latches the
        // number on $C401, 6 writes the value, 4 ends the step. Register 8 gets volume 15, and
        // register 7 gets $3E, whose clear bit 0 lets only the first channel's tone through.
        for (auto [addr, v] : std::vector<std::pair<uint16_t, uint8_t>>{
                 {0xC403, 0xFF}, {0xC402, 0x07}, {0xC401, 8}, {0xC400, 7}, {0xC400, 4}, {0xC401, 15}, {0xC400, 6},
                 {0xC400, 4}, {0xC401, 7}, {0xC400, 7}, {0xC400, 4}, {0xC401, 0x3E}, {0xC400, 6}, {0xC400, 4}}) {
            uint8_t b = v;
            h.fn(m, h.parameter, addr, &b, true);
        }
        runFrames(*core, 20);
        const auto state = *core->saveState();
        // Moves the machine past the saved point, so the load has something to replace.
        runFrames(*core, 5);
        ASSERT_TRUE(core->loadState(state));
        EXPECT_EQ(&core->machine(), m);  // the same handle of the flat interface
        runFrames(*core, 30);
    });
    std::vector<int16_t> sound(48000);
    const int n = core->readAudio(sound.data(), 24000);
    int loud = 0;
    for (int i = 0; i < n; ++i) loud += std::abs(sound[size_t(i)]) > 1000;
    // Over a quarter of the samples checked must be above 1000 in size, so a few clicks aren't
    // enough to pass.
    EXPECT_GT(loud, n / 4);  // the generator's tone is mixed in
    a2e_mb_view_t v;
    EXPECT_TRUE(a2e_mb_view(&core->machine(), 4, &v));
}

// Damages one field at a time in a good snapshot. The expected reason shows which check refused
// it, and a save before and after shows that nothing was taken over in part.
TEST(Apple2Cards, BadCardBlocksAreRefusedAndTheMachineKept) {
    // Slot 3 a mouse, slot 4 a serial card; the last blocks of the snapshot are theirs.
    auto build = [] {
        auto m = programMachine(diskProgram("idle"));
        captured([&] {
            EXPECT_EQ(a2e_card_firmware_set(m.get(), "ssc", cardFixture("ssc.rom")), 0);
            EXPECT_EQ(a2e_slot_drv_register(m.get(), 3, "mouse"), 0);
            EXPECT_EQ(a2e_slot_drv_register(m.get(), 4, "ssc"), 0);
        });
        return m;
    };
    auto a = build();
    // Gives the snapshot a value that the second machine doesn't have, so a load that took effect
    // can be told from one that didn't.
    a->mouse.x = 12;
    captured([&] { runCycles(a.get(), 40000); });
    const auto state = a2e_state_save(a.get());
    // Blocks of slots 5-7 are empty (4 bytes each); before them the serial card's 10
    // bytes, before that the mouse's 7.
    const size_t ssc = state.size() - 12 - 10, mouse = ssc - 4 - 7;
    // Checks the two length fields first, so a change of layout fails here and not as a puzzling
    // message below.
    ASSERT_EQ(state[ssc - 4], 10);
    ASSERT_EQ(state[mouse - 4], 7);
    const struct {
        size_t at;
        uint8_t value;
        const char* why;
    } bad[] = {
        {mouse + 0, 0x10, "the Mouse card in slot 3: its mode or button is out of range"},
        {mouse + 6, 2, "the Mouse card in slot 3: its mode or button is out of range"},
        {ssc + 9, 2, "the Super Serial card in slot 4: its byte period or run state is out of range"},
    };
    auto b = build();
    for (const auto& c : bad) {
        // A fresh copy for each case, so that only one byte is wrong at a time.
        auto broken = state;
        broken[c.at] = c.value;
        const auto before = a2e_state_save(b.get());
        std::string why;
        EXPECT_FALSE(a2e_state_load(b.get(), broken.data(), broken.size(), &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(a2e_state_save(b.get()), before);
    }
    auto zeroPeriod = state;
    // Bytes 5 to 8 of the serial card's block are its byte period; zero is refused as out of
    // range.
    std::fill(zeroPeriod.begin() + ptrdiff_t(ssc + 5), zeroPeriod.begin() + ptrdiff_t(ssc + 9), 0);
    EXPECT_FALSE(a2e_state_load(b.get(), zeroPeriod.data(), zeroPeriod.size()));
    std::string why;
    // The intact snapshot still loads after all the refusals, into the same machine.
    EXPECT_TRUE(a2e_state_load(b.get(), state.data(), state.size(), &why)) << why;
    EXPECT_EQ(a2e_state_save(b.get()), state);
}
