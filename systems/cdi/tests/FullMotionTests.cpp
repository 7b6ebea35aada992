// Full motion on the stand-in ROMs: the system ROM reads the full-motion disc's MPEG
// system stream into the cartridge RAM, the stand-in cartridge ROM passes it to both
// decoder chips by DMA, and the video shows through the video decoder's external video.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

#include "systems/cdi/MCD251.hpp"
#include "systems/cdi/mpeg/MPEGDemux.hpp"
#include "systems/cdi/tests/CDiTestSupport.hpp"
#include "systems/cdi/tests/CoreTestSupport.hpp"
#define MPEG_VIDEO_TEST_DATA VANTILE_SOURCE_DIR "/systems/cdi/mpeg/tests/data"
#include "systems/cdi/mpeg/tests/mpeg_video_test_support.hpp"

using namespace vantile;
using namespace vantile::cdi;
using namespace vantile::cdi::testing;

namespace {

constexpr int videoX = 16, videoY = 20, videoW = 352, videoH = 240;

// The clip's pictures in display order, straight from the decoder, in the video chip's
// colours.
std::vector<std::vector<uint32_t>> decodedClip() {
    const auto system = fileBytes(VANTILE_CDI_FMV_STREAM);
    MPEGDemux demux;
    std::vector<uint8_t> video;
    for (uint8_t b : system) {
        const bool body = demux.packetBody;
        demux.byte(b, 0xE0);
        if (body) video.push_back(b);
    }
    mpeg_test::Caller caller;
    caller.feed(video);
    caller.finish();
    std::vector<std::vector<uint32_t>> out;
    for (const auto& p : caller.displayOrder()) {
        const uint32_t S = (uint32_t(p.width) + 15) & ~15u, P = (uint32_t(p.height) + 15) & ~15u;
        const uint8_t* luma = p.data.data();
        const uint8_t* cb = luma + size_t(P) * S;
        const uint8_t* cr = cb + size_t(P / 2) * (S / 2);
        std::vector<uint32_t> rgb(size_t(p.width) * p.height);
        for (int r = 0; r < p.height; ++r)
            for (int x = 0; x < p.width; ++x) {
                const size_t c = size_t(r >> 1) * (S / 2) + size_t(x >> 1);
                rgb[size_t(r) * p.width + x] = MCD251::convertPixel(luma[size_t(r) * S + x], cb[c], cr[c]) | 0xFF000000u;
            }
        out.push_back(std::move(rgb));
    }
    return out;
}

// The video's window on the screen (two columns a picture pixel, two rows a display
// line), opaque.
std::vector<uint32_t> window(CDiCore& core) {
    std::vector<uint32_t> out(size_t(videoW) * videoH);
    const uint32_t* screen = core.framebuffer();
    for (int y = 0; y < videoH; ++y)
        for (int x = 0; x < videoW; ++x)
            out[size_t(y) * videoW + x] = screen[size_t(2 * (videoY + y)) * CDiCore::width + size_t(2 * (videoX + x))] | 0xFF000000u;
    return out;
}

// Which of the clip's pictures fills the video window, or −1.
int shownPicture(CDiCore& core, const std::vector<std::vector<uint32_t>>& clip, int from) {
    const auto shown = window(core);
    for (size_t k = size_t(std::max(from, 0)); k < clip.size(); ++k)
        if (clip[k] == shown) return int(k);
    return -1;
}

// The video decoder's saved state at the video chip's largest picture: the last field of
// the chip's own state.
size_t decoderStateBytes() {
    auto* handle = cmpeg_video_create(MCD251::maxWidth, MCD251::maxHeight);
    const size_t n = cmpeg_video_state_bytes(handle);
    cmpeg_video_destroy(handle);
    return n;
}

// Where the cartridge's part of a core's state lies: the machine's cartridge flag, its own
// fields (11 bytes) after it, the video chip's block (of `video` bytes), then the audio
// chip's.
struct CartridgePart {
    size_t flag, video, audio;
};
CartridgePart cartridgePart(CDiMachine& m) {
    StateWriter machine, cartridge, video;
    m.save(machine);
    m.dvc->save(cartridge);
    m.dvc->fmv.save(video);
    const size_t flag = 15 + machine.data.size() - cartridge.data.size() - 1;
    return {flag, video.data.size(), flag + 1 + 11 + video.data.size()};
}

uint64_t screenHash(CDiCore& core) { return hashPixels(core.framebuffer(), size_t(CDiCore::width) * CDiCore::height); }

std::vector<int16_t> drain(CDiCore& core) {
    std::vector<int16_t> out;
    int16_t buffer[2 * 4096];
    for (int n; (n = core.readAudio(buffer, 4096)) > 0;) out.insert(out.end(), buffer, buffer + 2 * n);
    return out;
}

}  // namespace

TEST(CDiFullMotion, ClipPlaysThroughTheCartridgeOntoTheScreen) {
    const auto clip = decodedClip();
    ASSERT_EQ(clip.size(), 200u);
    auto core = cartridgeCore();
    auto& m = core->machine();
    ASSERT_TRUE(core->hasCartridge());
    std::map<int, uint64_t> hashes;
    std::vector<int16_t> left;  // the clip's sound, frames 150-300
    int index = -1, firstShown = 0, at40 = -1;
    for (int frame = 1; frame <= 430; ++frame) {
        core->runFrame();
        const auto sound = drain(*core);
        if (frame > 150 && frame <= 300)
            for (size_t i = 0; i < sound.size(); i += 2) left.push_back(sound[i]);
        const int now = shownPicture(*core, clip, index);
        if (index < 0 && now >= 0) firstShown = frame;
        // The pictures come in display order, one every two frames at 25 a second; the box
        // leaves the picture at picture 168, after which they are all alike.
        if (index >= 0 && index < 160) {
            ASSERT_GE(now, index) << frame;
        }
        if (frame > 40 && frame <= 300) {
            ASSERT_TRUE(now == index || now == index + 1) << frame;
        }
        if (frame == 40) at40 = now;
        if (frame == 300) {  // 260 frames of 20 ms, pictures of 40 ms
            EXPECT_EQ(now - at40, 130);
        }
        if (now >= 0) index = now;
        if (frame == 100 || frame == 200 || frame == 300) {
            hashes[frame] = screenHash(*core);
            dumpPNG("fullmotion-" + std::to_string(frame), core->framebuffer(), CDiCore::width, CDiCore::height);
        }
    }
    EXPECT_GT(firstShown, 0);
    EXPECT_LE(firstShown, 30);  // a little over half a second: the disc starts, four pictures wait
    EXPECT_EQ(index, 167);  // the last picture, like every one from 167 on
    EXPECT_EQ(m.dvc->fmv.readRegister(0x52), 0);  // nothing left to show
    // Whole screens at fixed frames (looked at as PNGs before pinning).
    EXPECT_EQ(hashes[100], 0x950e8e1c27b0d263u);
    EXPECT_EQ(hashes[200], 0x0694890e4c39e1e3u);
    EXPECT_EQ(hashes[300], 0x3d95087e2bc426e3u);
    // Every picture shown raised the cartridge's line on IN4, which the disc interface
    // shares.
    EXPECT_EQ(ramLong(m, 0x108), 200u);
    EXPECT_GT(ramLong(m, 0x6C), 40u);
    // The clip's tone (440 Hz at an eighth of full scale, a 2,896 root mean square).
    double power = 0;
    for (int16_t v : left) power += double(v) * v;
    const double rms = std::sqrt(power / double(left.size()));
    EXPECT_EQ(left.size(), 144'000u);  // 150 frames at 48 kHz
    EXPECT_NEAR(rms, 2896, 60);       // measured 2,878
    EXPECT_GT(toneShare(left, 48000, 440), 0.99);
}

TEST(CDiFullMotion, StateMidClipReplaysTheSameFramesAndSound) {
    auto core = cartridgeCore();
    for (int i = 0; i < 120; ++i) core->runFrame();
    drain(*core);
    const auto a = *core->saveState();
    auto play = [&] {
        uint64_t h = 0;
        for (int i = 0; i < 300; ++i) {
            core->runFrame();
            h = h * 1'000'003u + screenHash(*core);
            for (int16_t v : drain(*core)) h = h * 31u + uint16_t(v);
        }
        return h;
    };
    const uint64_t first = play();
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(play(), first);
    // Saving leaves the mix rings as they were: a second save is the same.
    EXPECT_EQ(*core->saveState(), *core->saveState());
    // The check without a save sees the cartridge's part too, its video decoder's block
    // among it.
    const auto now = *core->saveState();
    EXPECT_TRUE(core->stateEquals(now));
    EXPECT_FALSE(core->stateEquals(a));
    auto spoiled = now;
    spoiled[now.size() - 768 * 560 * 4 - 1] ^= 1;  // the last byte before the picture
    EXPECT_FALSE(core->stateEquals(spoiled));
}

TEST(CDiFullMotion, RefusedCartridgeStatesLeaveTheCoreAsItWas) {
    auto core = cartridgeCore();
    for (int i = 0; i < 90; ++i) core->runFrame();
    auto& m = core->machine();
    const auto good = *core->saveState();
    // Where the cartridge's part lies: after the machine's flag, before the sound paths.
    const auto [flag, video, audio] = cartridgePart(m);
    const size_t decoder = audio - decoderStateBytes();
    ASSERT_EQ(good[flag], 1);
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Damage> damages = {
        {"DRAM window count past 64", flag + 2, {0x41, 0, 0, 0, 0, 0, 0, 0}},
        {"decoder buffer longer than it holds", decoder + 1360, {0x51, 0x05, 0, 0}},
        {"decoder parse state 12", decoder + 1368, {12}},
        {"no cartridge in a cartridge state", flag, {0}},
    };
    for (const auto& d : damages) {
        auto bad = good;
        std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + long(d.at));
        EXPECT_FALSE(core->loadState(bad)) << d.what;
        EXPECT_EQ(*core->saveState(), good) << d.what;
    }
    // The core runs on exactly as one that never saw them.
    auto twin = cartridgeCore();
    ASSERT_TRUE(twin->loadState(good));
    for (int i = 0; i < 30; ++i) {
        core->runFrame();
        twin->runFrame();
    }
    EXPECT_EQ(screenHash(*core), screenHash(*twin));
    EXPECT_EQ(*core->saveState(), *twin->saveState());
}

TEST(CDiFullMotion, RefusedLaterStatesNeverReachTheCartridgesVideoChip) {
    // The cartridge's video chip (megabytes: its memory, pictures and decoder) is read
    // only once the whole state has read well, the chip's block checked first: a later
    // state refused in the cartridge or after it must leave the chip as it was.
    auto core = cartridgeCore();
    for (int i = 0; i < 90; ++i) core->runFrame();
    auto& m = core->machine();
    const auto good = *core->saveState();
    StateWriter before;
    m.dvc->fmv.save(before);
    for (int i = 0; i < 60; ++i) core->runFrame();
    const auto later = *core->saveState();
    StateWriter machine, cartridge, video;
    m.save(machine);
    m.dvc->save(cartridge);
    m.dvc->fmv.save(video);
    ASSERT_NE(video.data, before.data) << "the chip moved on";
    // The cartridge's flag, its own fields (11 bytes), the video chip's block, then the
    // audio chip's, its attenuation index 12 bytes in.
    const size_t flag = 15 + machine.data.size() - cartridge.data.size() - 1;
    const size_t decoder = flag + 1 + 11 + video.data.size() - decoderStateBytes();
    const size_t audio = flag + 1 + 11 + video.data.size();
    ASSERT_EQ(later[flag], 1);
    struct Damage {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Damage> damages = {
        {"DRAM window count past 64", flag + 2, {0x41, 0, 0, 0, 0, 0, 0, 0}},
        {"decoder parse state 12", decoder + 1368, {12}},
        {"audio chip attenuation index 5", audio + 12, {5}},
        {"the picture's last byte missing", later.size() - 1, {}},
    };
    for (const auto& d : damages) {
        auto bad = later;
        if (d.bytes.empty())
            bad.resize(d.at);
        else
            std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + long(d.at));
        ASSERT_TRUE(core->loadState(good)) << d.what;
        EXPECT_FALSE(core->loadState(bad)) << d.what;
        EXPECT_EQ(*core->saveState(), good) << d.what;
    }
}

// The fuzz program's loads over the state the core holds: with the video chip's RAM and
// stores held (the rest of its block read) or the whole block, an edit after the chip
// loads as loadState does and a refused one leaves the core as it was; and from a state
// whose chip moved on, each takes from it exactly what it does not hold (the RAM, stores
// and decoder planes stay with held memories).
TEST(CDiFullMotion, LoadsHoldingTheVideoChipEndAsWholeLoads) {
    auto core = cartridgeCore();
    for (int i = 0; i < 90; ++i) core->runFrame();
    auto& m = core->machine();
    const auto good = *core->saveState();
    StateWriter video;
    m.dvc->fmv.save(video);
    // The audio chip's attenuation index (0 to 4), 12 bytes into its block.
    const size_t index = cartridgePart(m).audio + 12;
    auto edited = good, refused = good;
    edited[index] = uint8_t((good[index] + 1) % 5);
    refused[index] = 5;
    auto whole = cartridgeCore();
    ASSERT_TRUE(whole->loadState(edited));
    const auto expected = *whole->saveState();
    ASSERT_NE(expected, good);
    for (bool holdingVideo : {false, true}) {
        ASSERT_TRUE(core->loadState(good));
        ASSERT_TRUE(core->loadStateHoldingMemories(edited, false, holdingVideo));
        EXPECT_EQ(*core->saveState(), expected) << holdingVideo;
        ASSERT_TRUE(core->loadStateHoldingMemories(good, /*mustLoad*/ true, holdingVideo));
        EXPECT_EQ(*core->saveState(), good) << holdingVideo;
        EXPECT_FALSE(core->loadStateHoldingMemories(refused, false, holdingVideo));
        EXPECT_TRUE(core->stateEquals(good)) << holdingVideo;
    }
    const auto dram = m.dvc->fmv.dram;
    const std::vector<std::vector<uint8_t>> stores(std::begin(m.dvc->fmv.stores), std::end(m.dvc->fmv.stores));
    std::vector<std::vector<uint8_t>> planes;
    for (int i = 0; i < cmpeg_video_planes; ++i) {
        size_t bytes = 0;
        const uint8_t* plane = m.dvc->fmv.decoderPlane(i, bytes);
        planes.emplace_back(plane, plane + bytes);
    }
    for (int i = 0; i < 30; ++i) core->runFrame();
    const auto later = *core->saveState();
    ASSERT_TRUE(whole->loadState(later));
    ASSERT_NE(whole->machine().dvc->fmv.stores[0], stores[0]) << "the chip moved on";
    auto chip = [](CDiCore& c) {
        StateWriter w;
        c.machine().dvc->fmv.save(w);
        return w.data;
    };
    ASSERT_TRUE(core->loadState(good));
    ASSERT_TRUE(core->loadStateHoldingMemories(later, false, /*holdingVideo*/ true));
    EXPECT_EQ(chip(*core), video.data);
    ASSERT_TRUE(core->loadState(good));
    ASSERT_TRUE(core->loadStateHoldingMemories(later, false, false));
    auto& held = whole->machine().dvc->fmv;
    held.dram = dram;
    for (size_t i = 0; i < stores.size(); ++i) held.stores[i] = stores[i];
    for (int i = 0; i < cmpeg_video_planes; ++i) {
        size_t bytes = 0;
        // The twin's decoder given the good state's planes, as the core kept them.
        auto* plane = const_cast<uint8_t*>(held.decoderPlane(i, bytes));
        ASSERT_EQ(bytes, planes[size_t(i)].size());
        std::memcpy(plane, planes[size_t(i)].data(), bytes);
    }
    EXPECT_EQ(chip(*core), chip(*whole));
}

TEST(CDiCartridge, StatesLoadOnlyIntoAPlayerLikeTheirs) {
    auto with = cartridgeCore(VANTILE_CDI_DEMO);
    auto without = demoCore();
    for (int i = 0; i < 10; ++i) {
        with->runFrame();
        without->runFrame();
    }
    const auto a = *with->saveState(), b = *without->saveState();
    EXPECT_FALSE(without->loadState(a));
    EXPECT_EQ(*without->saveState(), b);
    EXPECT_FALSE(with->loadState(b));
    EXPECT_EQ(*with->saveState(), a);
    // A state without the cartridge still loads into a player without one.
    auto other = demoCore();
    EXPECT_TRUE(other->loadState(b));
}

TEST(CDiCartridge, AddressWindowWithAndWithoutTheCartridge) {
    auto with = cartridgeCore(VANTILE_CDI_DEMO);
    auto without = demoCore();
    auto& m = with->machine();
    auto& n = without->machine();
    auto read = [](CDiMachine& machine, uint32_t a) {
        machine.cpu().busErrorPending = false;
        const uint16_t v = machine.readWordRaw(a, 0xFFFF, true, false);
        return std::pair{v, machine.cpu().busErrorPending};
    };
    n.dvcRAM2[0] = 0x12;
    n.dvcRAM2[1] = 0x34;
    EXPECT_EQ(read(n, 0xE00000), (std::pair{uint16_t(0), false}));
    EXPECT_EQ(read(n, 0xE40000), (std::pair{uint16_t(0), false}));
    EXPECT_EQ(read(n, 0xE80000), (std::pair{uint16_t(0x1234), false}));
    // With it: the cartridge's ROM twice over, the DRAM window closed after power-on.
    m.dvc->ramEnabled = false;
    m.dvc->ramEnableCount = 0;
    EXPECT_EQ(read(m, 0xE40000), (std::pair{uint16_t(0x5644), false}));  // "VD"
    EXPECT_EQ(read(m, 0xE60000), (std::pair{uint16_t(0x5644), false}));
    EXPECT_EQ(read(m, 0xE80000), (std::pair{uint16_t(0x00FF), true}));
    m.cpu().busErrorPending = false;
    m.writeWord(0xE80000, 0xABCD, 0xFFFF, true);
    EXPECT_TRUE(m.cpu().busErrorPending);
    // The 64th write to the register window opens it; a low-lane write changes one byte.
    for (int i = 0; i < 64; ++i) m.writeWord(0xE01000, 0, 0xFFFF, true);
    m.writeWord(0xE80002, 0xABCD, 0xFFFF, true);
    m.writeWord(0xE80002, 0x0011, 0x00FF, true);
    EXPECT_EQ(read(m, 0xE80002), (std::pair{uint16_t(0xAB11), false}));
    EXPECT_EQ(m.dvc->fmv.dram[2], 0xAB);
    // The video chip's vector register answers the processor's acknowledge at IN4.
    m.writeWord(0xE04000 + 2 * 0x6E, 0x60 * 8, 0xFFFF, true);
    m.irq.setCDIC(false);
    m.dvc->fmv.writeRegister(0x30, 0x0800);
    m.dvc->fmv.vblank(true);  // the vertical-sync status bit
    EXPECT_EQ(m.irq.in4Owner, CDiInterrupts::IN4Owner::dvc);
    EXPECT_EQ(m.irq.acknowledge(4), 0x60);
}

TEST(CDiCartridge, ResetStartsItsClocksAtTheNewTimeZero) {
    auto core = cartridgeCore();
    for (int i = 0; i < 200; ++i) core->runFrame();
    auto& m = core->machine();
    core->reset();
    const AttoTime tick = m.scheduler.due[size_t(Timer::dvcTim)];
    EXPECT_LE(tick, AttoTime::fromCycles(CDiMachine::clock / 100));  // its period, under 10 ms
    EXPECT_FALSE(m.dvc->fmv.showVideo);
    EXPECT_TRUE(m.dvc->fmv.pictureFIFO.empty());
    EXPECT_EQ(m.dvc->fmv.readRegister(0x4C), 0);  // the display clock
    EXPECT_EQ(core->cartridgeSound()->lastTime, 0);
    // And the clip plays again from its start.
    for (int i = 0; i < 100; ++i) core->runFrame();
    EXPECT_TRUE(m.dvc->fmv.showVideo);
    EXPECT_EQ(ramLong(m, 0x108), 45u);  // pictures shown since the reset, as in the first run
}

namespace {

// The two cartridge ROM halves as the lookup knows them: by checksum and size only.
std::vector<uint8_t> half(uint8_t seed, uint32_t crc, size_t size = 65'536) {
    std::vector<uint8_t> bytes(size - 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + i * 7);
    return withCRC(std::move(bytes), crc);
}
const auto evenHalf = half(1, 0x30BA9273), oddHalf = half(2, 0x623EDB1F);
constexpr const char* evenName = "fmv ffd9 p7308 r4.1 vmpeg.bin";
constexpr const char* oddName = "fmv 4ba9 p7307 r4.1 vmpeg.bin";

}  // namespace

TEST(CDiCartridge, ROMHalvesFoundByChecksumAndSize) {
    const auto expected = DigitalVideoCartridge::interleave(evenHalf, oddHalf);
    ASSERT_EQ(expected.size(), 131'072u);
    EXPECT_EQ(expected[0], evenHalf[0]);
    EXPECT_EQ(expected[1], oddHalf[0]);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        bool found;
    };
    const std::vector<Case> cases = {
        {"loose files", {{evenName, evenHalf}, {oddName, oddHalf}}, true},
        {"the set, any member names", {{"cdi490a.zip", storedZip({{"x/one.bin", oddHalf}, {"two", evenHalf}})}}, true},
        {"the set and a loose file", {{"cdi490a.zip", storedZip({{"e", evenHalf}})}, {oddName, oddHalf}}, true},
        {"one half only", {{evenName, evenHalf}}, false},
        {"a half of 65,537 bytes", {{evenName, evenHalf}, {oddName, half(2, 0x623EDB1F, 65'537)}}, false},
        {"right names, other contents", {{evenName, half(3, 0x1234)}, {oddName, oddHalf}}, false},
        {"a set that is not a zip", {{"cdi490a.zip", evenHalf}}, false},
    };
    for (const auto& c : cases) {
        const auto image = findCartridgeROM(biosOf(c.files));
        EXPECT_EQ(image.has_value(), c.found) << c.what;
        if (image) {
            EXPECT_EQ(*image, expected) << c.what;
        }
    }
}

TEST(CDiCartridge, CoreFitsItWhenFoundUnlessSwitchedOff) {
    GameLocation::path = VANTILE_CDI_DEMO;
    CoreContext context;
    context.system = BuiltInSystem::cdi;
    context.loadBIOS = biosOf({{"cdi200.rom", standInROM()}, {evenName, evenHalf}, {oddName, oddHalf}});
    {
        CDiCore core("demo", context);
        ASSERT_TRUE(core.hasCartridge());
        EXPECT_NE(core.cartridgeSound(), nullptr);
        EXPECT_EQ(core.machine().dvc->rom, DigitalVideoCartridge::interleave(evenHalf, oddHalf));
    }
    cartridgeSwitchedOff() = true;
    {
        CDiCore core("demo", context);
        EXPECT_FALSE(core.hasCartridge());
        EXPECT_EQ(core.cartridgeSound(), nullptr);
    }
    cartridgeSwitchedOff() = false;
    EXPECT_FALSE(demoCore()->hasCartridge());
}

TEST(CDiCartridge, DiscSoundPassesThroughTheMixWhileTheCartridgeIsSilent) {
    auto with = cartridgeCore(VANTILE_CDI_DEMO);
    auto without = demoCore();
    std::vector<int16_t> a, b;
    for (int i = 0; i < 100; ++i) {
        with->runFrame();
        without->runFrame();
        for (int16_t v : drain(*with)) a.push_back(v);
        for (int16_t v : drain(*without)) b.push_back(v);
    }
    // The same disc sound, at most a frame's worth behind.
    EXPECT_NEAR(double(a.size()), double(b.size()), 2 * 960);
    ASSERT_GT(a.size(), 90'000u);
    const std::vector<int16_t> first(b.begin() + 86'400, b.begin() + 86'400 + 48'000);
    auto at = std::search(a.begin(), a.end(), first.begin(), first.end());
    EXPECT_NE(at, a.end());
}
