/*
 * Tests the parts beneath the core one at a time: cartridge boards, disk images, the serial bus,
 * key translation and the machine's memory map and timing. Test images are filled so that a byte's
 * value tells where in the file it came from, which lets a single read prove which bank or record
 * is mapped. The serial tests work through Bus, which stands in for the machine: it owns the
 * clock, sends command and data frames to AtariSIO and records each reply byte with its time. No
 * test here builds a core, so the machine tests set registers and advance the clock by their own
 * reads and writes.
 */
#include <gtest/gtest.h>

#include "systems/atari/a800/Atari800Keys.hpp"
#include "systems/atari/a800/Atari800Machine.hpp"
#include "systems/atari/a800/AtariCartridge.hpp"
#include "systems/atari/a800/AtariDisk.hpp"
#include "systems/atari/a800/AtariSIO.hpp"
#include "systems/atari/a800/tests/programs/Programs800.hpp"

using namespace vantile;
using namespace vantile::atari800;
using Board = AtariCartridge::Board;

namespace {

// An image whose every 8 KB bank is filled with its bank number.
std::vector<uint8_t> banked(size_t size) {
    std::vector<uint8_t> rom(size);
    // Offsets 0 to 8191 give 0, 8192 to 16383 give 1, and so on; the number would wrap after 256
    // banks.
    for (size_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(i / 8192);
    return rom;
}

std::vector<uint8_t> xfd(size_t bytes) {
    std::vector<uint8_t> f(bytes);
    // Each run of 128 bytes holds its own index modulo 256, so offset 512 holds 4.
    for (size_t i = 0; i < bytes; ++i) f[i] = static_cast<uint8_t>(i / 128);
    return f;
}

}  // namespace

TEST(AtariCartridge, EveryAcceptedTypeBuildsItsBoardAndOthersAreRefused) {
    // rd4 and rd5 are the cartridge port lines that claim 0x8000-0x9FFF and 0xA000-0xBFFF for the
    // cartridge.
    struct Case { uint32_t type; Board board; bool rd4, rd5; };
    for (const Case& c : {Case{1, Board::std8, false, true}, Case{2, Board::std16, true, true},
                          Case{3, Board::oss034m, false, true}, Case{8, Board::williams, false, true},
                          Case{9, Board::express, false, true}, Case{10, Board::diamond, false, true},
                          Case{12, Board::xegs, true, true}, Case{13, Board::xegs, true, true},
                          Case{14, Board::xegs, true, true}, Case{23, Board::xegs, true, true},
                          Case{24, Board::xegs, true, true}, Case{25, Board::xegs, true, true},
                          Case{15, Board::oss091m, false, true}, Case{21, Board::right8, true, false}}) {
        // All types get the same 8 KB, even boards made for more, so the type number alone must
        // choose the board and its lines.
        auto cart = AtariCartridge::make(programs::cartFile(c.type, banked(8192)));
        ASSERT_TRUE(cart) << c.type;
        EXPECT_EQ(cart->board, c.board) << c.type;
        EXPECT_EQ(cart->rd4, c.rd4) << c.type;
        EXPECT_EQ(cart->rd5, c.rd5) << c.type;
    }
    // These numbers lie between and beyond the accepted ones; the largest also checks that the
    // 32-bit field is not cut down or read as signed.
    for (uint32_t type : {4u, 11u, 22u, 26u, 0xFFFFFFFFu}) EXPECT_FALSE(AtariCartridge::make(programs::cartFile(type, banked(8192))));
    // A valid type with no ROM bytes behind the header leaves nothing to map.
    EXPECT_FALSE(AtariCartridge::make(programs::cartFile(1, {})));
    EXPECT_FALSE(AtariCartridge::make(banked(12288)));
    auto raw16 = AtariCartridge::make(banked(16384));
    ASSERT_TRUE(raw16);
    EXPECT_EQ(raw16->board, Board::std16);
    // A 16 KB image fills both windows in file order: bank 0 at 0x8000, bank 1 at 0xA000.
    EXPECT_EQ(raw16->read(0x8000), 0);
    EXPECT_EQ(raw16->read(0xA000), 1);
    // An 8 KB image sits at 0xA000 only. An empty result means that the cartridge does not answer
    // there, which differs from reading a zero.
    EXPECT_EQ(AtariCartridge::make(banked(8192))->read(0x8000), std::nullopt);
}

TEST(AtariCartridge, BoardsSwitchBanksAndWindows) {
    auto xegs = *AtariCartridge::make(programs::cartFile(13, banked(65536)));
    // 65536 / 8192 is 8 banks, hence the mask 7.
    EXPECT_EQ(xegs.bankMask, 7);
    xegs.control(0, 3);
    EXPECT_EQ(xegs.read(0x8000), 3);
    // On this board 0xA000 stays on the last bank whatever is selected.
    EXPECT_EQ(xegs.read(0xA000), 7);
    xegs.control(0, 12);
    // 12 & 7 is 4: bits above the mask are ignored.
    EXPECT_EQ(xegs.read(0x8000), 4);
    xegs.control(0, std::nullopt);  // reads switch nothing
    EXPECT_EQ(xegs.read(0x8000), 4);

    auto odd = *AtariCartridge::make(programs::cartFile(12, banked(24576)));
    EXPECT_EQ(odd.rom.size(), 24576u);
    // Three banks need two select bits, so the mask is 3, as for four banks. Bank 3 then passes
    // the mask without existing in the ROM and has to be wrapped.
    EXPECT_EQ(odd.bankMask, 3);
    odd.control(0, 3);
    EXPECT_EQ(odd.read(0x8000), 0);  // bank 3 wraps to bank 0

    auto express = *AtariCartridge::make(programs::cartFile(9, banked(65536)));
    // This board is switched by the address, so a read access is enough. The low three bits count
    // backwards: 7 selects bank 0, and 0 selects bank 7.
    express.control(0x77, std::nullopt);
    EXPECT_EQ(express.read(0xA000), 0);
    express.control(0x70, std::nullopt);
    EXPECT_EQ(express.read(0xA000), 7);
    // Address bit 3 switches the cartridge off, and its window then answers nothing.
    express.control(0x78, std::nullopt);
    EXPECT_EQ(express.read(0xA000), std::nullopt);

    auto williams = *AtariCartridge::make(programs::cartFile(8, banked(32768)));
    // Here the address bits count forwards, and 7 is cut to the four banks of a 32 KB image: 7 & 3
    // is 3.
    williams.control(0x07, std::nullopt);
    EXPECT_EQ(williams.read(0xA000), 3);
    williams.control(0x08, std::nullopt);
    EXPECT_EQ(williams.read(0xA000), std::nullopt);

    auto oss = *AtariCartridge::make(programs::cartFile(3, banked(16384)));
    oss.control(0x02, std::nullopt);
    // The image holds only 0 and 1, so 0xFF cannot have come from the ROM.
    EXPECT_EQ(oss.read(0xA123), 0xFF);
    // The upper 4 KB of the window show the last 4 KB of the image: 0xB123 reads offset 0x3123.
    EXPECT_EQ(oss.read(0xB123), oss.rom[0x3123]);
    oss.control(0x08, std::nullopt);
    EXPECT_EQ(oss.read(0xA000), std::nullopt);

    StateWriter w(64);
    xegs.save(w);
    auto copy = *AtariCartridge::make(programs::cartFile(13, banked(65536)));
    StateReader r(w.data);
    // The copy has seen no control access, so the bank 4 read below comes from the saved state.
    copy.load(r);
    EXPECT_EQ(copy.read(0x8000), 4);
}

TEST(AtariDisk, ImagesLoadWithTheirGeometry) {
    struct Case { std::vector<uint8_t> file; int size, count; };
    auto atr256 = programs::bootATR(720, 256);
    auto shortATR = programs::bootATR(720, 128);
    // The last sector keeps 28 of its 128 bytes. It still counts, filled up with zeros, which is
    // why its byte 127 reads 0 below.
    shortATR.resize(shortATR.size() - 100);  // the header claims more than the file holds
    auto halfATR = programs::bootATR(720, 128);  // 720 sectors in the header, 360 in the file
    halfATR.resize(16 + 360 * 128);
    auto zeroSize = programs::bootATR(10, 128);
    // These header bytes hold the image size. With them at zero the count has to come from the
    // file length: 1280 / 128 is 10.
    zeroSize[2] = zeroSize[3] = zeroSize[6] = 0;
    // A bare dump is judged by its length: 133120 / 128 is 1040 sectors, while 184320 bytes are
    // taken as 720 sectors of 256, not 1440 of 128.
    const Case cases[] = {{programs::bootATR(720, 128), 128, 720}, {atr256, 256, 720}, {shortATR, 128, 720},
                          {halfATR, 128, 360}, {zeroSize, 128, 10},  {xfd(133120), 128, 1040}, {xfd(184320), 256, 720},
                          {xfd(92160), 128, 720}};
    for (const Case& c : cases) {
        const AtariDisk d = AtariDisk::load(c.file, "d.atr");
        EXPECT_EQ(d.sectorSize, c.size) << c.file.size();
        EXPECT_EQ(d.sectorCount, c.count) << c.file.size();
        // The first sectors are 128 bytes long on every disk, even where the rest have 256, so
        // sizes must be asked per sector.
        EXPECT_EQ(d.sectors[0].size(), 128u);
        EXPECT_EQ(d.sectors.back().size(), static_cast<size_t>(c.size));
    }
    EXPECT_EQ(AtariDisk::load(shortATR, "s.atr").sectors.back()[127], 0);
    // A 256-byte XFD presents the first half of the records of sectors 1-3.
    const AtariDisk big = AtariDisk::load(xfd(184320), "big.xfd");
    // Sector 3 begins at record 2, offset 512, and 512 / 128 is 4. Its second half, filled with 5,
    // is dropped; sector 4 starts at offset 768 and so holds 6.
    EXPECT_EQ(big.sectors[2], std::vector<uint8_t>(128, 4));
    EXPECT_EQ(big.sectors[3][0], 6);
    EXPECT_EQ(big.percom()[5], 4);
    const AtariDisk dd = AtariDisk::load(xfd(133120), "dd.xfd");
    // 1040 sectors on 40 tracks make 26 a track. Byte 5 is the recording flag, 4 for MFM.
    EXPECT_EQ(dd.percom()[3], 26);
    EXPECT_EQ(dd.percom()[5], 4);
}

TEST(AtariDisk, BadImagesAreRefusedWithTheirSentences) {
    auto withSize = [](int size) {
        auto f = programs::bootATR(10, 128);
        // The header stores the sector size low byte first: 512 becomes 0, 2.
        f[4] = static_cast<uint8_t>(size);
        f[5] = static_cast<uint8_t>(size >> 8);
        return f;
    };
    // A header with a valid sector size and nothing after it passes the format checks and fails
    // only for want of sectors.
    std::vector<uint8_t> empty = {0x96, 0x02, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case { std::vector<uint8_t> file; std::string message; };
    const Case cases[] = {
        {std::vector<uint8_t>(10, 0), "x.atr is not an Atari 400/800 disk image Vantile can read (.atr, .xfd)."},
        {std::vector<uint8_t>(100, 0), "x.atr is not an Atari 400/800 disk image Vantile can read (.atr, .xfd)."},
        {std::vector<uint8_t>(1048576 + 128, 0), "x.atr is not an Atari 400/800 disk image Vantile can read (.atr, .xfd)."},
        {withSize(1024), "x.atr has sectors of 1024 bytes: the Atari 400/800's drives took 128 or 256."},
        {withSize(512), "x.atr has sectors of 512 bytes: the Atari 400/800's drives took 128 or 256."},
        {empty, "x.atr holds no sectors, so it is no Atari 400/800 disk."},
    };
    for (const Case& c : cases) {
        try {
            AtariDisk::load(c.file, "x.atr");
            ADD_FAILURE() << c.message;
        } catch (const AtariDisk::ImageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(AtariDisk, WritesFormatsAndSavedChangesKeepTheirSizes) {
    AtariDisk d = AtariDisk::load(xfd(184320), "d.xfd");
    // Sector 2 holds 128 bytes even on this disk, so the 256 offered are cut to fit instead of
    // being refused.
    EXPECT_TRUE(d.write(2, std::vector<uint8_t>(256, 7)));
    EXPECT_EQ(d.sectors[1], std::vector<uint8_t>(128, 7));
    // Sector numbers run from 1 to sectorCount; both neighbours of that range are refused.
    EXPECT_FALSE(d.write(721, {1}));
    EXPECT_FALSE(d.write(0, {1}));
    d.apply({{10, std::vector<uint8_t>(128, 1)}, {11, std::vector<uint8_t>(256, 2)}, {3, std::vector<uint8_t>(128, 3)}});
    // Sectors 11 and 3 are the two. The earlier write to sector 2 is gone as well, so apply
    // replaces the set of changes and does not add to it.
    EXPECT_EQ(d.changed.size(), 2u);  // sector 10 has the wrong length
    EXPECT_EQ(d.sectors[10][0], 2);
    d.format();
    // Formatting counts every sector as changed, whatever it held before.
    EXPECT_EQ(d.changed.size(), 720u);
    // The flag is tested on each write, so it can be set on a disk already in use.
    d.writeProtected = true;
    EXPECT_FALSE(d.write(5, {1}));
}

namespace {

// A serial bus with one disk and a clock the test moves.
struct Bus {
    AtariSIO sio;
    int64_t time = 0;
    std::vector<std::pair<int64_t, uint8_t>> received;
    Bus(AtariDisk disk) {
        sio.drives[0] = std::make_shared<AtariDisk>(std::move(disk));
        // Both callbacks hold this, so a Bus must stay where it was built; a copy or move would
        // leave them pointing at the old object.
        sio.now = [this] { return time; };
        sio.deliver = [this](uint8_t b) { received.push_back({time, b}); };
    }
    void command(std::vector<uint8_t> frame, bool goodSum = true) {
        // A frame of four bytes gets its checksum here, made wrong by one when goodSum is false.
        // Frames of other lengths go out as given.
        if (frame.size() == 4) frame.push_back(static_cast<uint8_t>(AtariSIO::checksum(frame.data(), 4) + (goodSum ? 0 : 1)));
        sio.commandLine(true);
        for (uint8_t b : frame) sio.byteSent(b);
        // Releasing the COMMAND line ends the frame, so all bytes must be sent before this.
        sio.commandLine(false);
    }
    void data(std::vector<uint8_t> bytes) {
        // The parameter is a copy, so appending the checksum leaves the caller's data alone.
        bytes.push_back(AtariSIO::checksum(bytes.data(), bytes.size()));
        for (uint8_t b : bytes) sio.byteSent(b);
    }
    void run() {
        // A due time at the maximum means that nothing is pending.
        while (sio.dueTime() != std::numeric_limits<int64_t>::max()) {
            // The clock moves before fire() because deliver stamps each byte with it. Jumping from
            // event to event gives exact times without stepping through the cycles between.
            time = sio.dueTime();
            sio.fire(time);
        }
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (auto [t, b] : received) out.push_back(b);
        return out;
    }
};

}  // namespace

TEST(AtariSIO, ReadsAnswerAtTheDriveTimes) {
    Bus bus(AtariDisk::load(programs::bootATR(), "d.atr"));
    bus.command({0x31, 'R', 1, 0});
    bus.run();
    // Two status bytes, then 128 data bytes and their checksum.
    ASSERT_EQ(bus.received.size(), 2u + 129u);
    EXPECT_EQ(bus.received[0], (std::pair<int64_t, uint8_t>{1000, 'A'}));
    EXPECT_EQ(bus.received[1], (std::pair<int64_t, uint8_t>{1000 + 5080, 'C'}));
    EXPECT_EQ(bus.received[2].first, 1000 + 5080 + 800);
    EXPECT_EQ(bus.received[3].first, 1000 + 5080 + 800 + 940);
    bus.received.clear();
    // The clock runs on from the first read, so the second one is measured from here. The head is
    // also still on track 0.
    const int64_t start = bus.time;
    bus.command({0x31, 'R', 720 & 0xFF, 720 >> 8});
    bus.run();
    // Sector 720 is on track 39, as 719 / 18 is 39 with 18 sectors a track, so the head's 39 steps
    // of 2000 cycles are added.
    EXPECT_EQ(bus.received[1].first - start, 1000 + 5080 + 39 * 2000);

    struct Case { std::vector<uint8_t> frame; bool goodSum; std::vector<uint8_t> reply; };
    const Case cases[] = {
        {{0x31, 'R', 1, 0}, false, {'N'}},          // checksum
        {{0x31, '?', 1, 0}, true, {'N'}},           // unknown command
        {{0x32, 'R', 1, 0}, true, {}},              // an empty drive
        {{0x31, 'W', 0x20, 0x03}, true, {'A', 'E'}},  // sector 800 of 720
    };
    for (const Case& c : cases) {
        bus.received.clear();
        bus.command(c.frame, c.goodSum);
        bus.run();
        EXPECT_EQ(bus.bytes(), c.reply) << char(c.frame[1]);
    }
    bus.received.clear();
    bus.sio.commandLine(true);
    // These four bytes lack the checksum. An incomplete frame gets no answer, whereas a full frame
    // with a wrong sum gets an N.
    for (uint8_t b : {0x31, 0x52, 1, 0}) bus.sio.byteSent(b);  // COMMAND released early
    bus.sio.commandLine(false);
    bus.run();
    EXPECT_TRUE(bus.received.empty());
}

TEST(AtariSIO, WritesStatusAndFormatChangeTheDisk) {
    Bus bus(AtariDisk::load(programs::bootATR(), "d.atr"));
    bus.command({0x31, 'W', 2, 0});
    bus.data(std::vector<uint8_t>(128, 9));
    bus.run();
    // The first A accepts the command, the second the data frame, and C reports the finished
    // write.
    EXPECT_EQ(bus.bytes(), (std::vector<uint8_t>{'A', 'A', 'C'}));
    EXPECT_EQ(bus.sio.drives[0]->sectors[1][0], 9);

    bus.received.clear();
    bus.command({0x31, 'P', 5, 0});
    auto bad = std::vector<uint8_t>(128, 1);
    // The true sum of 128 ones is 128, so 0 cannot match; the drive must answer N and leave sector
    // 5 as it was.
    bad.push_back(0);  // wrong checksum
    for (uint8_t b : bad) bus.sio.byteSent(b);
    bus.run();
    EXPECT_EQ(bus.bytes(), (std::vector<uint8_t>{'A', 'N'}));
    EXPECT_EQ(bus.sio.drives[0]->changed.count(5), 0u);

    bus.received.clear();
    bus.command({0x31, 'S', 0, 0});
    bus.run();
    // The checksum adds each carry back in: 0x00 + 0xFF + 0xE0 + 0x00 is 0x1DF, and 0xDF + 1 is
    // 0xE0.
    EXPECT_EQ(bus.bytes(), (std::vector<uint8_t>{'A', 'C', 0x00, 0xFF, 0xE0, 0x00, 0xE0}));

    bus.received.clear();
    bus.command({0x31, '!', 0, 0});
    bus.run();
    EXPECT_EQ(bus.received.size(), 2u + 129u);
    EXPECT_EQ(bus.sio.drives[0]->changed.size(), 720u);

    bus.sio.drives[0]->writeProtected = true;
    bus.received.clear();
    bus.command({0x31, '!', 0, 0});
    bus.run();
    EXPECT_EQ(bus.bytes(), (std::vector<uint8_t>{'A', 'E'}));

    // A second command drops what is left of the first reply.
    bus.received.clear();
    bus.command({0x31, 'R', 1, 0});
    // 1500 cycles lie between the A at 1000 and the C at 6080, so exactly one byte of the first
    // reply has been delivered.
    bus.time += 1500;
    bus.sio.fire(bus.time);
    bus.command({0x31, 'S', 0, 0});
    bus.run();
    // One A from the read, then A, C, four status bytes and a checksum.
    EXPECT_EQ(bus.bytes().size(), 1u + 7u);
}

TEST(Atari800Keys, TranslateFollowsTheLayoutRules) {
    // In the expected press the second field sets Shift on or off, or leaves it open when empty;
    // the third is Control.
    struct Case { uint16_t key; std::optional<std::string> chars; std::optional<AtariKeyPress> press; };
    const Case cases[] = {
        {0, std::string("a"), AtariKeyPress{0x3F, std::nullopt, false}},
        {0, std::nullopt, AtariKeyPress{0x3F, std::nullopt, false}},
        {18, std::string("!"), AtariKeyPress{0x1F, true, false}},
        {18, std::string("1"), AtariKeyPress{0x1F, false, false}},
        {47, std::string(">"), AtariKeyPress{0x37, false, false}},
        {115, std::nullopt, AtariKeyPress{0x36, true, false}},
        {119, std::nullopt, AtariKeyPress{0x37, true, false}},  // End: INSERT
        {117, std::nullopt, AtariKeyPress{0x34, false, true}},  // Forward Delete
        {8, std::string("\x03"), AtariKeyPress{0x12, std::nullopt, false}},
        {46, std::string(","), AtariKeyPress{0x20, false, false}},  // a layout with "," on the M key
        {123, std::nullopt, AtariKeyPress{0x06, false, true}},
        {36, std::string("\r"), AtariKeyPress{0x0C, std::nullopt, false}},
        {122, std::nullopt, std::nullopt},  // F1
        {56, std::nullopt, std::nullopt},   // a lone Shift
    };
    for (const Case& c : cases) EXPECT_EQ(Atari800Keys::translate(c.key, c.chars), c.press) << c.key;
}

TEST(Atari800Machine, MemoryMapsFollowModelAndPORTB) {
    auto os = programs::osXL();
    std::vector<uint8_t> basic(8192, 0xBA);
    Atari800Machine xl(Atari800Model::xl, os, basic, std::nullopt, false);
    xl.powerOn();
    // Marker values go straight into the RAM beneath the ROM areas, so a read shows whether RAM or
    // ROM is mapped.
    xl.ram[0x5000] = 0x11;
    xl.ram[0xA000] = 0x22;
    xl.ram[0xC000] = 0x33;
    auto portB = [](Atari800Machine& m, uint8_t v) {
        // Bit 2 of the control register chooses what 0xD301 reaches: 0x38 opens the direction
        // register, where 0xFF makes all pins outputs, and 0x3C opens the data register. In
        // another order v would land in the wrong one.
        m.write(0xD303, 0x38);
        m.write(0xD301, 0xFF);
        m.write(0xD303, 0x3C);
        m.write(0xD301, v);
    };
    struct Case { uint8_t portB; uint8_t at5000, atA000, atC000; };
    // Clearing bit 1 (0xFD) maps BASIC at 0xA000, clearing bit 7 as well (0x7D) maps the self-test
    // at 0x5000 from OS offset 0x1000, and clearing bit 0 (0xFE) uncovers the RAM under the OS.
    for (const Case& c : {Case{0xFF, 0x11, 0x22, os[0]}, Case{0xFD, 0x11, 0xBA, os[0]}, Case{0x7D, os[0x1000], 0xBA, os[0]},
                          Case{0xFE, 0x11, 0x22, 0x33}}) {
        portB(xl, c.portB);
        EXPECT_EQ(xl.read(0x5000), c.at5000) << std::hex << int(c.portB);
        EXPECT_EQ(xl.read(0xA000), c.atA000) << std::hex << int(c.portB);
        EXPECT_EQ(xl.read(0xC000), c.atC000) << std::hex << int(c.portB);
    }
    EXPECT_EQ(xl.read(0xD013), 0);  // TRIG3: no cartridge

    Atari800Machine xe(Atari800Model::xe, os, basic, std::nullopt, false);
    xe.powerOn();
    // The value is 0xEB: bit 4 clear gives the processor the extra memory, bit 5 set keeps ANTIC
    // out of it, and bits 2-3 pick the bank.
    portB(xe, 0xE3 | (2 << 2));  // processor bank 2, ANTIC main memory
    xe.write(0x4000, 0x5A);
    // Extra memory follows the first 64 KB in 16 KB banks: 0x10000 + 2 * 0x4000 is 0x18000.
    EXPECT_EQ(xe.ram[0x18000], 0x5A);
    // peek() sees memory as ANTIC does, so it finds the untouched main RAM until the next value,
    // 0xCB, clears bit 5.
    EXPECT_EQ(xe.peek(0x4000), 0);
    portB(xe, 0xC3 | (2 << 2));
    EXPECT_EQ(xe.peek(0x4000), 0x5A);

    Atari800Machine a800(Atari800Model::a800, programs::os800(), basic, std::nullopt, false);
    a800.powerOn();
    a800.write(0xE000, 0x12);
    // The write must not reach the ROM. The 10 KB image starts at 0xD800, so 0xE000 is its offset
    // 0x800.
    EXPECT_EQ(a800.peek(0xE000), programs::os800()[0xE000 - 0xD800]);
    const uint8_t last = a800.read(0x0080);
    // Nothing answers at 0xC000 on the 800, so the read returns the value left on the bus by the
    // read before it.
    EXPECT_EQ(a800.read(0xC000), last);
    a800.consolKeys = 1;
    EXPECT_EQ(a800.read(0xD01F) & 1, 0);
    a800.write(0xD01F, 0x08);
    EXPECT_EQ(a800.read(0xD01F) & 8, 0);
    EXPECT_FLOAT_EQ(a800.speakerLevel, 0.181640625f);
}

TEST(Atari800Machine, WSYNCAndTheVerticalBlankInterruptKeepTheirCycles) {
    Atari800Machine m(Atari800Model::a800, programs::os800(), {}, std::nullopt, false);
    struct Case { int cycle, line; };
    for (const Case& c : {Case{101, 50}, Case{102, 51}}) {
        m.powerOn();
        while (m.line != 50 || m.lineCycle != c.cycle) m.read(0x0000);
        m.write(0xD40A, 0);
        // The halt takes effect on the access after the write, so this read is the one that is
        // held up.
        m.read(0x0000);
        EXPECT_EQ(m.line, c.line);
        EXPECT_EQ(m.lineCycle, 104);
    }
    for (bool pal : {false, true}) {
        Atari800Machine p(Atari800Model::a800, programs::os800(), {}, std::nullopt, pal);
        p.powerOn();
        // Without this enable bit the status would still be set, but no NMI would reach the
        // processor.
        p.video.nmien = 0x40;
        while (p.line != 248 || p.lineCycle != 8) p.read(0x0000);
        // The mask covers the three interrupt sources, so this also proves that neither the
        // display list (0x80) nor RESET (0x20) is reported.
        EXPECT_EQ(p.video.nmist & 0xE0, 0x40);
        EXPECT_TRUE(p.cpu->nmiEdge());
    }
}
