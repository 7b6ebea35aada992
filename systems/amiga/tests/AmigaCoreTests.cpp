// The core: factory and firmware, host input, test disks booted by the test Kickstart
// with disk DMA, battery data; and the disk image loader and MFM tracks.

#include "emukit/EmulatorError.hpp"
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace vantile::amiga {
namespace {

using namespace testing;

std::vector<uint8_t> testDisk(const char* marker = nullptr) {
    std::vector<uint8_t> adf(AmigaDiskImage::imageSize, 0);
    const char dos[4] = {'D', 'O', 'S', 0};
    std::memcpy(adf.data(), dos, 4);
    adf[11] = 0x70;  // root block 880
    adf[10] = 0x03;
    auto prog = readFile(VANTILE_AMIGA_DISKPROG);
    std::copy(prog.begin(), prog.end(), adf.begin() + 12);
    std::memcpy(adf.data() + 2 * AmigaDiskImage::trackBytes, "TRK2", 4);
    if (marker) std::memcpy(adf.data() + 0x3F0, marker, 4);
    return adf;
}

std::vector<uint8_t> gzip(const std::vector<uint8_t>& data, uint32_t isizeOverride = 0, bool corrupt = false) {
    std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', '.', 'a', 'd', 'f', 0};
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> buf(compressBound(uLong(data.size())) + 64);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    deflate(&z, Z_FINISH);
    buf.resize(z.total_out);
    deflateEnd(&z);
    if (corrupt) buf[buf.size() / 2] ^= 0xFF, buf[0] ^= 0x06;
    out.insert(out.end(), buf.begin(), buf.end());
    uint32_t crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
    uint32_t isize = isizeOverride ? isizeOverride : uint32_t(data.size());
    for (uint32_t v : {crc, isize})
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

CoreContext context(BuiltInSystem system, std::vector<DiskFile> companions = {},
                    std::vector<std::string>* asked = nullptr,
                    std::map<std::string, std::vector<uint8_t>> files = {}) {
    CoreContext c;
    c.system = system;
    c.companionDisks = std::move(companions);
    if (files.empty()) {
        files["amiga-os-130.rom"] = testKickstart(AmigaModel::a500);
        files["amiga-os-310-a1200.rom"] = testKickstart(AmigaModel::a1200);
    }
    c.loadBIOS = [files, asked](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (asked) asked->push_back(names.front());
        for (const auto& n : names)
            if (auto it = files.find(n); it != files.end()) return it->second;
        return std::nullopt;
    };
    return c;
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EmulatorError& e) {
        return e.description();
    }
    return "";
}

// ---------------------------------------------------------------------------
// Disk images

TEST(AmigaDiskImage, LoadingAndRefusals) {
    auto adf = testDisk();
    EXPECT_EQ(AmigaDiskImage::load(adf, "a.adf").bytes, adf);
    auto small = AmigaDiskImage::load(std::vector<uint8_t>(512, 7), "s.adf");
    EXPECT_EQ(small.bytes.size(), AmigaDiskImage::imageSize);
    EXPECT_EQ(small.bytes[511], 7);
    EXPECT_EQ(small.bytes[512], 0);
    EXPECT_EQ(AmigaDiskImage::load(gzip(adf), "a.adz").bytes, adf);
    struct {
        std::vector<uint8_t> data;
        const char* message;
    } cases[] = {
        {std::vector<uint8_t>(513), "x is not an Amiga disk image (an .adf is 901120 bytes)."},
        {{}, "x is not an Amiga disk image (an .adf is 901120 bytes)."},
        {std::vector<uint8_t>(1802240), "x is a high-density Amiga disk; the Amiga 500's drive reads 880 KB disks."},
        {{'C', 'A', 'P', 'S', 0}, "x is an IPF image; Vantile plays .adf and .adz disks."},
        {{'D', 'M', 'S', '!', 0}, "x is a DMS (Disk Masher) archive; unpack it to an .adf first."},
        {gzip(adf, 4000001), "The .adz file is damaged."},
        {gzip(std::vector<uint8_t>(100)), "x is not an Amiga disk image (an .adf is 901120 bytes)."},
        {gzip(std::vector<uint8_t>(1802240)), "x is a high-density Amiga disk; the Amiga 500's drive reads 880 KB disks."},
        {gzip(adf, 0, true), "The .adz file could not be unpacked."},
        {{0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'n', 'a', 'm', 'e', 'n', 'a', 'm', 'e', 'x'}, "The .adz file is damaged."},
    };
    for (const auto& c : cases) {
        try {
            AmigaDiskImage::load(c.data, "x");
            ADD_FAILURE() << c.message;
        } catch (const AmigaDiskImage::LoadError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    auto zero = gzip(adf);
    std::fill(zero.end() - 4, zero.end(), 0);
    EXPECT_THROW(AmigaDiskImage::load(zero, "x"), AmigaDiskImage::LoadError);
}

// An image's storage is kept for the next image loaded: nothing a dropped image held
// shows through a smaller file's image, plain or packed.
TEST(AmigaDiskImage, KeptStorageStartsClean) {
    std::vector<uint8_t> file(1024, 7), expected(AmigaDiskImage::imageSize, 0);
    std::fill_n(expected.begin(), file.size(), uint8_t{7});
    for (bool packed : {false, true, false}) {
        { auto dropped = AmigaDiskImage::load(std::vector<uint8_t>(AmigaDiskImage::imageSize, 0xA5), "d.adf"); }
        EXPECT_EQ(AmigaDiskImage::load(packed ? gzip(file) : file, "s.adf").bytes, expected) << packed;
        { auto dropped = AmigaDiskImage::load(gzip(std::vector<uint8_t>(AmigaDiskImage::imageSize, 0x5A)), "d.adz"); }
    }
}

TEST(AmigaDiskImage, TracksEncodeDecodeAndSaveData) {
    auto img = AmigaDiskImage::load(std::vector<uint8_t>(AmigaDiskImage::imageSize), "z.adf");
    auto words = img.encodeTrack(4);
    ASSERT_EQ(words.size(), 6334u);
    EXPECT_EQ(words[2], 0x4489);
    EXPECT_EQ(words[3], 0x4489);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(words[32 + i], 0xAAAA) << i;
    EXPECT_EQ(words[6333], 0xAAAA);
    // a round trip leaves the bytes alone but marks the track
    auto disk = AmigaDiskImage::load(testDisk(), "t.adf");
    auto before = disk.bytes;
    disk.writeTrack(2, disk.encodeTrack(2));
    EXPECT_EQ(disk.bytes, before);
    EXPECT_EQ(disk.changed, std::set<int>{2});
    // a sector wrapping round the end of the buffer, and one naming another track
    auto t3 = disk.encodeTrack(3);
    std::vector<uint16_t> rotated(t3.begin() + 100, t3.end());
    rotated.insert(rotated.end(), t3.begin(), t3.begin() + 100);
    disk.bytes[3 * 5632] ^= 0xFF;
    disk.writeTrack(3, rotated);
    EXPECT_EQ(disk.bytes[3 * 5632], before[3 * 5632]);
    disk.writeTrack(5, t3);
    EXPECT_FALSE(disk.changed.count(5));
    // save data: tracks in order, record size 5,640
    auto save = disk.saveData();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->size(), 4 + 8 + 2 * 5640u);
    EXPECT_EQ((*save)[12], 2);
    auto fresh = AmigaDiskImage::load(std::vector<uint8_t>(AmigaDiskImage::imageSize), "f.adf");
    EXPECT_FALSE(fresh.saveData());
    fresh.apply(*save);
    EXPECT_EQ(std::vector<uint8_t>(fresh.bytes.begin() + 2 * 5632, fresh.bytes.begin() + 2 * 5632 + 4),
              std::vector<uint8_t>({'T', 'R', 'K', '2'}));
    // a record cut short stops there instead of wiping track 0
    auto cut = *save;
    cut.resize(4 + 8 + 5640 + 20);
    auto other = AmigaDiskImage::load(testDisk(), "o.adf");
    other.apply(cut);
    EXPECT_EQ(other.bytes[0], 'D');
    EXPECT_EQ(other.changed, std::set<int>{2});
    auto many = *save;
    many[4] = 161;
    auto third = AmigaDiskImage::load(std::vector<uint8_t>(AmigaDiskImage::imageSize), "t.adf");
    third.apply(many);
    EXPECT_TRUE(third.changed.empty());
}

TEST(AmigaDiskImage, RotationAndCylindersBeyond79) {
    AmigaDrive d;
    d.spinStart = 1000;
    EXPECT_EQ(d.position(999), 0);
    EXPECT_EQ(d.position(1000 + d.clocksPerRevolution - 1), 6333);
    EXPECT_EQ(d.position(1000 + d.clocksPerRevolution), 0);
    auto bytes = std::vector<uint8_t>(AmigaDiskImage::imageSize);
    bytes[158 * 5632] = 0x80;
    d.image = std::make_shared<AmigaDiskImage>(AmigaDiskImage::load(bytes, "c.adf"));
    d.cylinder = 81;
    EXPECT_EQ(d.word(33, 0), d.image->encodeTrack(158)[33]);
}

// ---------------------------------------------------------------------------
// Factory

TEST(AmigaFactory, ModelsFirmwareAndSentences) {
    std::vector<std::string> asked;
    auto core = AmigaCore(testDisk(), "Game (Disk 1).adf", context(BuiltInSystem::amiga, {}, &asked));
    EXPECT_EQ(core.machine().model, AmigaModel::a500);
    EXPECT_FALSE(core.machine().ecs);
    EXPECT_EQ(core.title(), "Game (Disk 1)");
    EXPECT_NEAR(core.frameRate(), 3546895.0 / (312 * 227), 1e-9);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(core.saveState());
    EXPECT_FALSE(core.loadState({1, 2, 3}));
    auto ntsc = AmigaCore(testDisk(), "Game NTSC.adf", context(BuiltInSystem::amiga));
    EXPECT_NEAR(ntsc.frameRate(), 3579545.0 / (262 * 227.5), 1e-9);
    EXPECT_TRUE(ntsc.machine().ntsc);
    EXPECT_FALSE(AmigaCore(testDisk(), "Game (USA).adf", context(BuiltInSystem::amiga)).machine().ntsc);
    auto a1200 = AmigaCore(testDisk(), "g.adf", context(BuiltInSystem::amiga1200));
    EXPECT_EQ(a1200.machine().model, AmigaModel::a1200);
    EXPECT_TRUE(a1200.machine().ecs);
    EXPECT_EQ(a1200.machine().chipSize, 2048u * 1024);
    EXPECT_EQ(a1200.machine().fastSize, 8192u * 1024);
    // sizes skipped, later lists asked; AMIGA_KICK picks one list
    std::vector<std::string> order;
    auto kick = testKickstart(AmigaModel::a500);
    auto odd = std::vector<uint8_t>(262143);
    auto ctx = context(BuiltInSystem::amiga, {}, &order,
                       {{"amiga-os-130.rom", odd}, {"amiga-os-204.rom", kick}});
    EXPECT_EQ(AmigaCore(testDisk(), "g.adf", ctx).machine().romSize, 262144u);
    EXPECT_EQ(order, (std::vector<std::string>{"amiga-os-130.rom", "amiga-os-120.rom", "amiga-os-204.rom"}));
    for (const char* value : {"7", "-1", "word"}) {
        setenv("AMIGA_KICK", value, 1);
        EXPECT_NO_THROW(AmigaCore(testDisk(), "g.adf", ctx)) << value;
    }
    setenv("AMIGA_KICK", "0", 1);
    EXPECT_EQ(errorOf([&] { AmigaCore(testDisk(), "g.adf", ctx); }),
              "The Amiga 500 needs Commodore's Kickstart ROM: put amiga-os-130.rom (Kickstart 1.3) in Settings ▸ BIOS.");
    unsetenv("AMIGA_KICK");
    auto none = context(BuiltInSystem::amiga1200, {}, nullptr, {{"nothing", {}}});
    EXPECT_EQ(errorOf([&] { AmigaCore(testDisk(), "g.adf", none); }),
              "The Amiga 1200 needs its Kickstart ROM: put amiga-os-310-a1200.rom (Kickstart 3.1) in Settings ▸ BIOS.");
    // A CD32 without its disc says so before it asks for its firmware.
    EXPECT_EQ(errorOf([&] { AmigaCore({}, "g.cue", context(BuiltInSystem::amigacd32)); }),
              "g.cue: the disc image's file wasn't given.");
    // An archive by its name or its first bytes is judged as one before the Kickstart is asked for.
    EXPECT_EQ(errorOf([&] { AmigaCore({1, 2}, "Game.LHA", context(BuiltInSystem::amiga)); }),
              "In Game.LHA, this is not an LHA archive, so the Commodore Amiga 500 can't play it.");
    std::vector<uint8_t> lha(20, 0);
    lha[2] = '-';
    lha[3] = 'l';
    EXPECT_EQ(errorOf([&] { AmigaCore(lha, "Game.adf", context(BuiltInSystem::amiga)); }),
              "In Game.adf, this is not an LHA archive, so the Commodore Amiga 500 can't play it.");
    // fewer than 9 bytes: an archive by its name only, so these bytes are a floppy's
    lha.resize(8);
    EXPECT_EQ(errorOf([&] { AmigaCore(lha, "Game.adf", context(BuiltInSystem::amiga)); }),
              "Game.adf is not an Amiga disk image (an .adf is 901120 bytes), so the Commodore Amiga 500 can't play it.");
    EXPECT_EQ(errorOf([&] { AmigaCore(std::vector<uint8_t>(513), "Bad.adf", context(BuiltInSystem::amiga)); }),
              "Bad.adf is not an Amiga disk image (an .adf is 901120 bytes), so the Commodore Amiga 500 can't play it.");
    // memory switches are clamped to what the map serves
    setenv("AMIGA_CHIP", "0", 1);
    setenv("AMIGA_FAST", "100000", 1);
    auto clamped = AmigaCore(testDisk(), "g.adf", context(BuiltInSystem::amiga));
    EXPECT_EQ(clamped.machine().chipSize, 256u * 1024);
    EXPECT_EQ(clamped.machine().fastSize, 8192u * 1024);
    unsetenv("AMIGA_CHIP");
    unsetenv("AMIGA_FAST");
}

TEST(AmigaFactory, CompanionDisksInBrowserOrder) {
    std::vector<DiskFile> companions = {{"Game (Disk 10).adf", testDisk()},
                                        {"Game (Disk 2).adf", testDisk()},
                                        {"Broken.adf", std::vector<uint8_t>(3)}};
    auto core = AmigaCore(testDisk(), "Game (Disk 1).adf", context(BuiltInSystem::amiga, companions));
    ASSERT_EQ(core.diskCount(), 3);
    EXPECT_EQ(core.disks()[1]->name, "Game (Disk 2).adf");
    EXPECT_EQ(core.disks()[2]->name, "Game (Disk 10).adf");
    EXPECT_EQ(core.currentDisk(), 0);
    std::vector<DiskFile> others = {{"Game (Disk 1).adf", testDisk()}, {"Game (Disk 10).adf", testDisk()}};
    auto second = AmigaCore(testDisk(), "Game (Disk 2).adf", context(BuiltInSystem::amiga, others));
    EXPECT_EQ(second.currentDisk(), 1);
    second.selectDisk(-1);
    second.selectDisk(3);
    EXPECT_EQ(second.currentDisk(), 1);
    EXPECT_FALSE(second.machine().drives[1].present);
}

// ---------------------------------------------------------------------------
// Host input

TEST(AmigaInput, JoystickKeysAndMouse) {
    auto core = AmigaCore(testDisk(), "g.adf", context(BuiltInSystem::amiga));
    auto& m = core.machine();
    EXPECT_TRUE(core.keepsEscapeKey());
    EXPECT_FALSE(core.wantsCommandKeys());  // only the Apple IIe takes the host's Command keys
    core.setInput(0, 0x30);
    EXPECT_TRUE(m.joy1Fire);
    core.setInput(0, 0x20);
    EXPECT_TRUE(m.joy1Fire);
    core.setInput(0, 0x40 | 0x05);
    EXPECT_TRUE(m.joy1Fire2);
    EXPECT_EQ(m.joy1Dir, 0x05);
    core.setInput(1, 0x12);
    EXPECT_EQ(m.joy0Dir, 0x02);
    EXPECT_TRUE(m.joy0Fire);
    core.setInput(0, 0);
    core.keyEvent(49, std::nullopt, HostModifiers(), true);  // Space as fire
    core.setInput(0, 0x10);
    core.setInput(0, 0);
    EXPECT_TRUE(m.joy1Fire);
    core.keyEvent(49, std::nullopt, HostModifiers(), false);
    EXPECT_FALSE(m.joy1Fire);
    // control: arrows are keys only
    m.keyQueue.clear();
    core.keyEvent(126, std::nullopt, HostModifiers::control, true);
    EXPECT_EQ(m.joy1Dir, 0);
    ASSERT_EQ(m.keyQueue.size(), 1u);
    EXPECT_EQ(m.keyQueue.back(), uint8_t(~(0x4C << 1)));
    // key repeat is dropped
    m.keyQueue.clear();
    core.keyEvent(0, std::nullopt, HostModifiers(), true);
    core.keyEvent(0, std::nullopt, HostModifiers(), true);
    EXPECT_EQ(m.keyQueue.size(), 1u);
    // modifiers
    m.keyQueue.clear();
    core.modifiersChanged(HostModifiers(1 | 4));
    EXPECT_EQ(std::vector<uint8_t>(m.keyQueue.begin(), m.keyQueue.end()), (std::vector<uint8_t>{0x3F, 0x37}));
    core.modifiersChanged(HostModifiers(1 | 4 | 16));
    EXPECT_EQ(m.keyQueue.size(), 2u);
    m.keyQueue.clear();
    core.releaseAllKeys();
    EXPECT_EQ(m.keyQueue.size(), 4u);  // A, up arrow, shift, option
    // mouse
    core.mouseMoved(3, -3);
    EXPECT_EQ(m.mouseX, 1);
    EXPECT_EQ(m.mouseY, 255);
    core.mouseMoved(1, -1);
    EXPECT_EQ(m.mouseX, 2);
    EXPECT_EQ(m.mouseY, 254);
    m.mouseX = 255;
    core.mouseMoved(2, 0);
    EXPECT_EQ(m.mouseX, 0);
    core.mouseButtons(true, true);
    EXPECT_EQ(m.joy0Buttons, 3);
    // audio drain
    m.audioSamples = {1, 2, 3};
    int16_t out[4] = {};
    EXPECT_EQ(core.readAudio(out, 0), 0);
    EXPECT_EQ(core.readAudio(out, 4), 1);
    EXPECT_EQ(m.audioSamples.size(), 1u);
}

// ---------------------------------------------------------------------------
// The test disks booted by the test Kickstart

class AmigaDiskBoot : public ::testing::TestWithParam<BuiltInSystem> {};

TEST_P(AmigaDiskBoot, EveryDiskProgramPasses) {
    std::vector<DiskFile> companions = {{"Test (Disk 2).adz", gzip(testDisk("DSK2"))}};
    auto core = AmigaCore(testDisk(), "Test (Disk 1).adf", context(GetParam(), companions));
    auto& m = core.machine();
    bool swapped = false;
    for (int f = 0; f < 400 && peek16(m, 0x4F0) != 2; ++f) {
        core.runFrame();
        if (!swapped && peek16(m, 0x4F0) == 1) {
            core.selectDisk(1);
            swapped = true;
        }
    }
    EXPECT_EQ(peek16(m, 0x70E), 3) << "boot state";
    const char* names[] = {"boot", "read", "write", "dskbytr", "nosync", "change"};
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(peek32(m, 0x480 + 8 * t), passWord) << names[t] << " failed at " << peek32(m, 0x484 + 8 * t);
    // the written track reached the image and the battery data, and comes back
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery);
    EXPECT_EQ(std::string(core.disks()[0]->bytes.begin() + 2 * 5632, core.disks()[0]->bytes.begin() + 2 * 5632 + 4),
              "WRIT");
    auto again = AmigaCore(testDisk(), "Test (Disk 1).adf", context(GetParam(), companions));
    again.setBatteryRAM(battery);
    EXPECT_EQ(std::string(again.disks()[0]->bytes.begin() + 2 * 5632, again.disks()[0]->bytes.begin() + 2 * 5632 + 4),
              "WRIT");
    EXPECT_EQ(again.disks()[1]->bytes[2 * 5632], 'T');
}

// An empty floppy image whose boot block is `boot`, its checksum set (the sum of its longs
// with end-around carry comes to 0xFFFFFFFF).
std::vector<uint8_t> diskWithBootBlock(const std::vector<uint8_t>& boot) {
    std::vector<uint8_t> adf(AmigaDiskImage::imageSize, 0);
    std::copy(boot.begin(), boot.end(), adf.begin());
    uint32_t sum = 0;
    for (size_t i = 0; i < 1024; i += 4) {
        uint32_t v = uint32_t(adf[i]) << 24 | uint32_t(adf[i + 1]) << 16 | uint32_t(adf[i + 2]) << 8 | adf[i + 3];
        sum += v;
        if (sum < v) ++sum;  // end-around carry
    }
    for (int i = 0; i < 4; ++i) adf[4 + size_t(i)] = uint8_t(~sum >> (24 - 8 * i));
    return adf;
}

// A standard boot block (exec's DoIO on the trackdisk request) loads three sectors across
// a track and a cylinder, and its return with D0 = 0 starts the loaded code at A0 with
// A6 still the exec base.
TEST_P(AmigaDiskBoot, StandardBootBlockLoadsThroughDoIOAndStartsItsEntry) {
    auto boot = readFile(VANTILE_AMIGA_DOSBOOT);
    ASSERT_LE(boot.size(), 1024u);
    std::vector<uint8_t> adf = diskWithBootBlock(boot);
    // Track 1, sector 10: move.l a6,0x4F8; move.l #'ENTR',0x4FC; bra.s *. Track 2: marks.
    const uint8_t entry[] = {0x23, 0xCE, 0, 0, 0x04, 0xF8, 0x23, 0xFC, 'E', 'N', 'T', 'R', 0, 0, 0x04, 0xFC, 0x60, 0xFE};
    std::copy(std::begin(entry), std::end(entry), adf.begin() + 21 * 512);
    std::memcpy(adf.data() + 22 * 512, "SEC2", 4);
    std::memcpy(adf.data() + 23 * 512, "SEC3", 4);
    std::memcpy(adf.data() + 24 * 512, "MORE", 4);
    auto core = AmigaCore(adf, "Boot.adf", context(GetParam()));
    auto& m = core.machine();
    for (int f = 0; f < 400 && peek32(m, 0x4FC) != 0x454E5452; ++f) core.runFrame();
    EXPECT_EQ(peek32(m, 0x4FC), 0x454E5452u) << "the loaded entry ran";
    EXPECT_EQ(peek32(m, 0x4F0), 0x42424F4Bu) << "the boot block ran to its end";
    EXPECT_EQ(m.peek8(0x4E0), 0) << "io_Error";
    EXPECT_EQ(peek32(m, 0x4E4), 0u) << "DoIO's D0";
    EXPECT_EQ(peek32(m, 0x4E8), 1536u) << "io_Actual";
    EXPECT_NE(m.peek8(0x4EC), 0) << "a read past the disk's end fails";
    EXPECT_EQ(peek32(m, 0x4F8), peek32(m, 4)) << "A6 is the exec base at address 4";
    EXPECT_EQ(peek32(m, 0x50200), 0x53454332u);
    EXPECT_EQ(peek32(m, 0x50400), 0x53454333u);
    EXPECT_NE(peek32(m, 0x50600), 0x4D4F5245u) << "no more than io_Length";
}

// The usual AmigaDOS boot block (FindResident "dos.library", return its init with D0 = 0)
// finds a resident whose init hands the machine back to the Kickstart's idle loop.
TEST_P(AmigaDiskBoot, DOSBootBlockComesBackToTheKickstart) {
    std::vector<uint8_t> adf(AmigaDiskImage::imageSize, 0);
    const uint8_t boot[] = {'D', 'O', 'S', 0, 0, 0, 0, 0, 0, 0, 0x03, 0x70,
                            0x43, 0xFA, 0x00, 0x10,  // lea dosname(pc),a1
                            0x4E, 0xAE, 0xFF, 0xA0,  // jsr FindResident(a6)
                            0x20, 0x40,              // move.l d0,a0
                            0x20, 0x68, 0x00, 0x16,  // move.l RT_INIT(a0),a0
                            0x70, 0x00, 0x4E, 0x75,  // moveq #0,d0; rts
                            'd', 'o', 's', '.', 'l', 'i', 'b', 'r', 'a', 'r', 'y', 0};
    std::copy(std::begin(boot), std::end(boot), adf.begin());
    auto core = AmigaCore(adf, "DOS.adf", context(GetParam()));
    auto& m = core.machine();
    for (int f = 0; f < 200; ++f) core.runFrame();
    uint32_t frames = peek32(m, 0x700);
    for (int f = 0; f < 20; ++f) core.runFrame();
    EXPECT_EQ(peek16(m, 0x70E), 3) << "boot state";
    EXPECT_GE(peek32(m, 0x700), frames + 15) << "the Kickstart's frame interrupt runs again";
    EXPECT_NE(peek32(m, 0x4F8), 0xDEADu) << "no unexpected exception";
}

// The boot block is entered as the real Kickstart enters it: from a copy low in chip
// memory, in the boot task's user mode with interrupts on at level 0 and a stack of its
// own, A1 the trackdisk request that read it, A6 the exec base, the boot screen's display
// (DDFSTRT 0x38, DDFSTOP 0xD0, DMA on). What it loads from 0x30000 to the end of chip
// memory, over the places some Kickstarts keep their buffers, arrives whole and runs.
TEST_P(AmigaDiskBoot, BootBlockEntryStateAndAProgramLoadedOverLowChipMemory) {
    auto boot = readFile(VANTILE_AMIGA_BOOTLOAD);
    ASSERT_LE(boot.size(), 1024u);
    std::vector<uint8_t> adf = diskWithBootBlock(boot);
    // The program at 0x30000 (disk offset 1024): marks at 0x7C000 and in the last long
    // of chip memory checked, then 'RUN!' (or 'BAD!') at 0x4F0.
    const uint8_t program[] = {
        0x0C, 0xB9, 'L',  'A',  'S',  'T',  0x00, 0x07, 0xFF, 0xFC,  // cmpi.l #'LAST',$7FFFC
        0x66, 0x18,                                                  // bne.s bad
        0x0C, 0xB9, '7',  'C',  '0',  '0',  0x00, 0x07, 0xC0, 0x00,  // cmpi.l #'7C00',$7C000
        0x66, 0x0C,                                                  // bne.s bad
        0x23, 0xFC, 'R',  'U',  'N',  '!',  0x00, 0x00, 0x04, 0xF0,  // move.l #'RUN!',$4F0
        0x60, 0xFE,                                                  // bra.s *
        0x23, 0xFC, 'B',  'A',  'D',  '!',  0x00, 0x00, 0x04, 0xF0,  // bad: move.l #'BAD!',$4F0
        0x60, 0xFE};
    std::copy(std::begin(program), std::end(program), adf.begin() + 1024);
    std::memcpy(adf.data() + 1024 + (0x7C000 - 0x30000), "7C00", 4);
    std::memcpy(adf.data() + 1024 + (0x7FFFC - 0x30000), "LAST", 4);
    auto core = AmigaCore(adf, "Load.adf", context(GetParam()));
    auto& m = core.machine();
    auto ended = [&] { return peek32(m, 0x4F0) == 0x52554E21u || peek32(m, 0x4F0) == 0x42414421u; };
    for (int f = 0; f < 1500 && !ended(); ++f) core.runFrame();
    EXPECT_EQ(peek32(m, 0x4F0), 0x52554E21u) << "the loaded program ran and found its data";
    EXPECT_EQ(peek32(m, 0x850), 0x42424F4Bu) << "the boot block ran to its end";
    EXPECT_EQ(peek32(m, 0x84C), 0u) << "DoIO's D0";
    const uint32_t a1 = peek32(m, 0x800 + 4 * 9), a6 = peek32(m, 0x800 + 4 * 14), a7 = peek32(m, 0x83C);
    const uint32_t at = peek32(m, 0x848);
    EXPECT_EQ(a6, peek32(m, 4)) << "A6 the exec base";
    EXPECT_EQ(peek16(m, a1 + 18), 48) << "A1 an IOStdReq (mn_Length)";
    EXPECT_EQ(peek32(m, a1 + 40), 0x30000u) << "the request DoIO read with (io_Data)";
    EXPECT_LT(at, 0x10000u) << "the boot block's copy lies low in chip memory";
    // The boot block and its program leave the mode and mask as they found them.
    const auto cpu = m.cpu->debugState();
    EXPECT_FALSE(cpu.supervisor) << "user mode";
    EXPECT_EQ(cpu.mask, 0) << "interrupts on at level 0";
    EXPECT_LT(a7, 0x10000u) << "a stack below where programs load";
    EXPECT_EQ(a7 & 1, 0u);
    EXPECT_FALSE(a7 > at && a7 - 0x800 < at + 1024) << "the stack clear of the boot block";
    EXPECT_EQ(peek16(m, 0x842) & 0x0380, 0x0380) << "DMACONR: DMA, bitplanes and copper on";
    EXPECT_EQ(peek16(m, 0x844) & 0x4028, 0x4028) << "INTENAR: interrupts, VERTB and PORTS on";
    EXPECT_EQ(m.ddfstrt, 0x38);
    EXPECT_EQ(m.ddfstop, 0xD0);
    EXPECT_NE(peek32(m, 0x4F8), 0xDEADu) << "no unexpected exception";
}

INSTANTIATE_TEST_SUITE_P(Models, AmigaDiskBoot, ::testing::Values(BuiltInSystem::amiga, BuiltInSystem::amiga1200),
                         [](const auto& info) { return info.param == BuiltInSystem::amiga ? "A500" : "A1200"; });

TEST(AmigaBattery, DisksSharingAKeyKeepTheirOwnChanges) {
    // two disks equal in their first 4 KiB; only the second is written
    auto d1 = testDisk(), d2 = testDisk();
    d2[100000] = 1;
    auto core = AmigaCore(d1, "A.adf", context(BuiltInSystem::amiga, {{"B.adf", d2}}));
    auto& second = *core.disks()[1];
    second.writeTrack(7, second.encodeTrack(7));
    second.bytes[0] = 'X';  // the program rewrites the boot block: the key stays the loaded one
    second.writeTrack(0, second.encodeTrack(0));
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery);
    EXPECT_EQ((*battery)[0], 2);  // an (empty) entry for the first disk too
    auto next = AmigaCore(d1, "A.adf", context(BuiltInSystem::amiga, {{"B.adf", d2}}));
    next.setBatteryRAM(battery);
    EXPECT_TRUE(next.disks()[0]->changed.empty());
    EXPECT_EQ(next.disks()[1]->bytes[0], 'X');
    EXPECT_EQ(next.disks()[1]->changed, (std::set<int>{0, 7}));
    // garbage and none change nothing
    next.setBatteryRAM(std::vector<uint8_t>{1, 2, 3});
    next.setBatteryRAM(std::nullopt);
    EXPECT_EQ(next.disks()[0]->bytes, d1);
}

// The writer puts out an entry for every changed disk, so the reader takes more than 15:
// a set of 17 changed disks comes back whole.
TEST(AmigaBattery, MoreThanFifteenChangedDisksComeBack) {
    constexpr int count = 17;
    auto own = testDisk();
    own[2000] = 0xEE;  // a key of its own
    std::vector<DiskFile> companions;
    for (int i = 0; i + 1 < count; ++i) {
        auto d = testDisk();
        d[1000] = uint8_t(i);
        char name[32];
        std::snprintf(name, sizeof name, "Game (Disk %d).adf", i + 2);
        companions.push_back({name, d});
    }
    auto core = AmigaCore(own, "Game (Disk 1).adf", context(BuiltInSystem::amiga, companions));
    ASSERT_EQ(core.diskCount(), count);
    for (int i = 0; i < count; ++i) {
        auto& disk = *core.disks()[size_t(i)];
        disk.bytes[5632 * 3 + 17] = uint8_t(0x40 + i);  // a change on track 3
        disk.writeTrack(3, disk.encodeTrack(3));
    }
    auto battery = core.batteryRAM();
    ASSERT_TRUE(battery);
    EXPECT_EQ((*battery)[0], count);
    auto next = AmigaCore(own, "Game (Disk 1).adf", context(BuiltInSystem::amiga, companions));
    next.setBatteryRAM(battery);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(next.disks()[size_t(i)]->bytes[5632 * 3 + 17], uint8_t(0x40 + i)) << "disk " << i;
        EXPECT_EQ(next.disks()[size_t(i)]->changed, std::set<int>{3}) << "disk " << i;
    }
}

}  // namespace
}  // namespace vantile::amiga
