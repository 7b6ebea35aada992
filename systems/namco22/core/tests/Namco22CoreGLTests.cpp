// The core's renderer choice and its developer lines: the synthetic ridgerac set drawn on
// the GPU at scale 2 against the software picture, the context made on the launch thread
// and taken by an emulation thread, the fall-back to 640 x 480 without a context, states
// of either renderer loading into the other, and the SN22_DEBUG / SN22_SHARED lines.
// The GPU cases need Mesa's surfaceless EGL (llvmpipe); without it they skip.
#include "systems/namco22/core/Namco22Core.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "emukit/SystemSettings.hpp"
#include "emukit/testing/Sanitized.hpp"
#include "platform/headlessgl/HeadlessGL.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

namespace vantile::namco22 {
namespace {

// llvmpipe's own allocations are not ours to account for: the sanitizer build leaves the
// GPU cases to the Release build.
using vantile::test::kSanitized;

// The scale setting and the switches as a test wants them, put back afterwards.
struct Renderer {
    explicit Renderer(int scale, std::optional<int> override = std::nullopt)
        : savedScale(Namco22Settings::enhancedScale), savedSwitches(Namco22Core::diagnostics()) {
        Namco22Settings::enhancedScale = scale;
        Namco22Core::diagnostics().scale = override;
    }
    ~Renderer() {
        Namco22Settings::enhancedScale = savedScale;
        Namco22Core::diagnostics() = savedSwitches;
    }
    int savedScale;
    Namco22Diagnostics savedSwitches;
};

std::unique_ptr<Namco22Core> coreOf(const std::string& set, const Namco22GL::ContextMaker& make = {}) {
    return makeNamco22Core(synthetic::archiveOf(set, true, true, synthetic::builtPrograms()), set + ".zip", CoreContext{}, nullptr, make);
}
std::unique_ptr<Namco22Core> ridgerac(const Namco22GL::ContextMaker& make = {}) { return coreOf("ridgerac", make); }

#define SKIP_WITHOUT_GPU(core)                                                                                  \
    do {                                                                                                        \
        if (!(core)->enhanced()) {                                                                              \
            const std::string& why = (core)->fallbackReason();                                                  \
            if (why.find("shader") != std::string::npos || why.find("program") != std::string::npos) FAIL() << why; \
            GTEST_SKIP() << "no headless OpenGL here: " << why;                                                 \
        }                                                                                                       \
    } while (0)

void maybePNG(const uint32_t* px, int w, int h, const char* name) {
    if (const char* dir = std::getenv("VANTILE_NS22_PNG_DIR")) {
        const auto png = PNG::encode(px, w, h);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
}

int channel(uint32_t c, int k) { return static_cast<int>((c >> (16 - 8 * k)) & 0xFF); }

// Each 2 x 2 box of the 1280 x 960 picture averaged to one pixel of 640 x 480.
std::vector<uint32_t> halve(const uint32_t* px) {
    std::vector<uint32_t> out(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            int sum[3] = {0, 0, 0};
            for (int d = 0; d < 4; ++d)
                for (int k = 0; k < 3; ++k) sum[k] += channel(px[static_cast<size_t>((2 * y + d / 2) * 1280 + 2 * x + d % 2)], k);
            out[static_cast<size_t>(y * 640 + x)] = 0xFF000000u | static_cast<uint32_t>((sum[0] + 2) / 4) << 16 |
                                                   static_cast<uint32_t>((sum[1] + 2) / 4) << 8 | static_cast<uint32_t>((sum[2] + 2) / 4);
        }
    return out;
}

// Of the pixels whose 3 x 3 neighbourhood is one colour in the software picture, how many
// the GPU's reduced picture gives within 1 per channel.
std::pair<int, int> compareFlat(const uint32_t* sw, const std::vector<uint32_t>& gpu) {
    int compared = 0, equal = 0;
    for (int y = 1; y < 479; ++y)
        for (int x = 1; x < 639; ++x) {
            const uint32_t c = sw[y * 640 + x] & 0xFFFFFF;
            bool flat = true;
            for (int d = 0; d < 9 && flat; ++d) flat = (sw[(y + d / 3 - 1) * 640 + x + d % 3 - 1] & 0xFFFFFF) == c;
            if (!flat) continue;
            ++compared;
            const uint32_t g = gpu[static_cast<size_t>(y * 640 + x)];
            bool same = true;
            for (int k = 0; k < 3; ++k) same = same && std::abs(channel(c, k) - channel(g, k)) <= 1;
            equal += same;
        }
    return {compared, equal};
}

uint32_t machineHash(Namco22Core& core) {
    uint32_t h = Checksums::crc32(core.board().ram);
    return Checksums::crc32Update(h, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.board().shared.data()),
                                                              core.board().shared.size() * 2));
}

uint32_t pictureHash(Namco22Core& core) {
    return Checksums::crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(core.framebuffer()),
                                                     static_cast<size_t>(core.videoWidth()) * core.videoHeight() * 4));
}

constexpr int kFrames = 12;

// A text layer the sets' programs do not draw themselves: 256 pens, four striped
// characters (character 0 blank) and a map of blocks of them in every palette bank, so
// that the picture has edges, runs of colours and transparent text pixels.
void paintText(Namco22Core& core) {
    Namco22Board& b = core.board();
    for (uint32_t w = 0; w < 64; ++w) {
        uint32_t r = 0, g = 0, bl = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t pen = 4 * w + k, shift = 24 - 8 * k;
            // Levels below 64: the set's gamma tables hold values only there.
            r |= (pen * 7 & 0x3F) << shift;
            g |= (63 - pen / 4) << shift;
            bl |= ((pen * 3 + 10) & 0x3F) << shift;
        }
        b.palette[w] = r;
        b.palette[0x2000 + w] = g;
        b.palette[0x4000 + w] = bl;
    }
    auto mixer = [&](uint32_t n, uint32_t v) {
        const uint32_t shift = 24 - 8 * (n % 4);
        b.mixer[n / 4] = (b.mixer[n / 4] & ~(0xFFu << shift)) | v << shift;
    };
    if (!b.isSuper) {
        for (uint32_t n : {0x11u, 0x13u, 0x15u}) mixer(n, 1);  // gains of 1.0 (0x100) for red, green and blue
    } else {
        mixer(0x1F, 7);  // text, sprites and polygons on
        for (uint32_t k = 0; k < 3; ++k) mixer(8 + k, 0x20 + 0x10 * k);  // background colour
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t k = 0; k < 3; ++k) mixer(0x100 + 0x100 * k + v, v);  // output gamma: as it comes
    }
    uint32_t* text = b.cgram;
    for (uint32_t c = 0; c < 960; ++c)
        for (uint32_t w = 0; w < 32; ++w) {
            uint32_t v = 0xFFFFFFFFu;
            if (c >= 1 && c <= 4)  // rows of 4-bit pixels: bands of pixel values, 15 (see-through) in places
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint32_t row = w / 2, x = (w % 2) * 8 + k;
                    const uint32_t pixel = (x / 4 + row / 4 + c) % 5 == 4 ? 15 : (x / 2 + c * 3 + row / 8) % 15;
                    v = (v & ~(0xFu << (28 - 4 * k))) | pixel << (28 - 4 * k);
                }
            text[c * 32 + w] = v;
        }
    for (uint32_t n = 0; n < 64 * 64; ++n) {
        const uint32_t row = n / 64, column = n % 64;
        const uint32_t character = (row / 3 + column / 2) % 6 < 4 ? 1 + (row + column) % 4 : 0;
        const uint16_t entry = static_cast<uint16_t>((row + column / 4) % 16 << 12 | (column % 7 == 3 ? 0x400 : 0) | character);
        const uint32_t at = 0xF000 + n;
        const int shift = (at & 1) ? 0 : 16;
        text[at / 2] = (text[at / 2] & ~(0xFFFFu << shift)) | static_cast<uint32_t>(entry) << shift;
    }
}

// The same set under both renderers: the same emulation, and the scale-2 picture reduced
// to 640 x 480 equal to the software picture wherever that is flat.
void compareRenderers(const std::string& set) {
    std::unique_ptr<Namco22Core> sw, gpu;
    {
        Renderer software(1);
        sw = coreOf(set);
    }
    {
        Renderer enhanced(2);
        gpu = coreOf(set);
    }
    ASSERT_FALSE(sw->enhanced());
    SKIP_WITHOUT_GPU(gpu);
    ASSERT_EQ(gpu->videoWidth(), 1280);
    ASSERT_EQ(gpu->videoHeight(), 960);
    EXPECT_EQ(gpu->framebuffer()[1280 * 960 - 1], 0xFF000000u);  // black until the first vertical blank

    // The context was made and released on this (the launch) thread; the emulation
    // thread takes it at its first frame.
    paintText(*sw);
    paintText(*gpu);
    std::thread emulation([&] {
        for (int i = 0; i < kFrames; ++i) gpu->runFrame();
    });
    emulation.join();
    for (int i = 0; i < kFrames; ++i) sw->runFrame();
    EXPECT_EQ(machineHash(*gpu), machineHash(*sw));  // the renderer does not change the emulation

    const uint32_t* px = gpu->framebuffer();
    maybePNG(px, 1280, 960, ("ns22core_gl_" + set).c_str());
    maybePNG(sw->framebuffer(), 640, 480, ("ns22core_sw_" + set).c_str());
    const auto reduced = halve(px);
    const auto [compared, equal] = compareFlat(sw->framebuffer(), reduced);
    EXPECT_GT(compared, 640 * 480 / 4);
    EXPECT_GE(equal, compared * 99 / 100) << equal << " of " << compared;
    for (int y = 0; y < 960; y += 97)
        for (int x = 0; x < 1280; x += 89) EXPECT_EQ(px[y * 1280 + x] >> 24, 0xFFu);

    // The aim is a share of the picture at every scale.
    gpu->gunAim(640.0, 240.0);
    ASSERT_TRUE(gpu->board().io.gunAim.has_value());
    EXPECT_DOUBLE_EQ(gpu->board().io.gunAim->x, 0.5);
    EXPECT_DOUBLE_EQ(gpu->board().io.gunAim->y, 0.25);
    gpu.reset();  // the context is dropped on a thread that did not draw last
}

TEST(Namco22CoreGL, TheScale2PictureMatchesTheSoftwarePicture) {
    if (kSanitized) GTEST_SKIP() << "GPU cases run in the Release build";
    compareRenderers("ridgerac");
}

TEST(Namco22CoreGL, TheScale2SuperPictureMatchesTheSoftwarePicture) {
    if (kSanitized) GTEST_SKIP() << "GPU cases run in the Release build";
    compareRenderers("timecrisa");
}

TEST(Namco22CoreGL, WithoutAContextTheSoftwarePictureStays) {
    Renderer enhanced(4);
    int asked = 0;
    auto noDisplay = [&](std::string* why) -> std::unique_ptr<platform::HeadlessGL> {
        ++asked;
        if (why) *why = "no EGL display";
        return nullptr;
    };
    auto core = ridgerac(noDisplay);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(core->enhanced());
    EXPECT_EQ(core->renderScale(), 4);
    EXPECT_EQ(core->fallbackReason(), "no EGL display");
    EXPECT_EQ(core->videoWidth(), 640);
    EXPECT_EQ(core->videoHeight(), 480);
    std::unique_ptr<Namco22Core> reference;
    {
        Renderer software(1);
        reference = ridgerac();
    }
    for (int i = 0; i < 5; ++i) core->runFrame(), reference->runFrame();
    EXPECT_EQ(pictureHash(*core), pictureHash(*reference));
    EXPECT_EQ(*core->saveState(), *reference->saveState());  // a software state, picture included
}

// SN22_SCALE over the setting; scales without a renderer never ask for a context.
TEST(Namco22CoreGL, ScaleSwitchAndSetting) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    for (const Case& c : {Case{"3", 3}, Case{"+2", 2}, Case{"-1", -1}, Case{"8", 8}, Case{"", std::nullopt},
                          Case{"x", std::nullopt}, Case{"2x", std::nullopt}, Case{"+", std::nullopt}, Case{"+-3", std::nullopt}, Case{" 2", std::nullopt},
                          Case{"99999999999", std::nullopt}})
        EXPECT_EQ(Namco22Diagnostics::parseInteger(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(Namco22Diagnostics::parseInteger(nullptr), std::nullopt);

    struct Choice {
        int setting;
        std::optional<int> override;
        int scale;
        bool asks;
    };
    for (const Choice& c : {Choice{1, std::nullopt, 1, false}, Choice{5, std::nullopt, 5, false}, Choice{3, std::nullopt, 3, true},
                            Choice{4, 1, 1, false}, Choice{1, 5, 5, false}, Choice{1, 8, 8, true}, Choice{1, 0, 0, false}}) {
        Renderer r(c.setting, c.override);
        int asked = 0;
        auto core = ridgerac([&](std::string*) -> std::unique_ptr<platform::HeadlessGL> {
            ++asked;
            return nullptr;
        });
        EXPECT_EQ(core->renderScale(), c.scale) << c.setting;
        EXPECT_EQ(asked, c.asks ? 1 : 0) << c.scale;
        EXPECT_EQ(core->videoWidth(), 640);
        EXPECT_EQ(core->videoHeight(), 480);
        EXPECT_EQ(core->fallbackReason().empty(), c.scale == 1) << c.scale;
    }
}

TEST(Namco22CoreGL, SoftwareAndGPUStatesLoadIntoEachOther) {
    if (kSanitized) GTEST_SKIP() << "GPU cases run in the Release build";
    std::unique_ptr<Namco22Core> sw, gpu;
    {
        Renderer software(1);
        sw = ridgerac();
    }
    {
        Renderer enhanced(2);
        gpu = ridgerac();
    }
    SKIP_WITHOUT_GPU(gpu);
    for (int i = 0; i < 4; ++i) sw->runFrame();
    gpu->runFrame();

    // A software state in the GPU core: the stored picture is skipped, the shown picture
    // keeps its size until the next frame.
    const std::vector<uint8_t> fromSoftware = *sw->saveState();
    const uint32_t shown = pictureHash(*gpu);
    ASSERT_TRUE(gpu->loadState(fromSoftware)) << gpu->stateError();
    EXPECT_EQ(pictureHash(*gpu), shown);
    EXPECT_EQ(gpu->board().frameNumber, 4u);
    for (int i = 0; i < 6; ++i) sw->runFrame(), gpu->runFrame();
    EXPECT_EQ(machineHash(*gpu), machineHash(*sw));

    // A GPU state carries no picture; the software core loads it and keeps showing its own
    // until the next frame.
    const std::vector<uint8_t> fromGPU = *gpu->saveState();
    EXPECT_EQ(fromGPU.size() + Namco22Board::kPictureBytes, sw->saveState()->size());
    auto other = [] {
        Renderer software(1);
        return ridgerac();
    }();
    for (int i = 0; i < 3; ++i) other->runFrame();
    const uint32_t before = pictureHash(*other);
    ASSERT_TRUE(other->loadState(fromGPU)) << other->stateError();
    EXPECT_EQ(pictureHash(*other), before);
    EXPECT_EQ(machineHash(*other), machineHash(*sw));
    for (int i = 0; i < 5; ++i) other->runFrame(), sw->runFrame();
    EXPECT_EQ(machineHash(*other), machineHash(*sw));
    EXPECT_EQ(pictureHash(*other), pictureHash(*sw));
    EXPECT_EQ(*other->saveState(), *sw->saveState());
}

std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

std::string hex(unsigned v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

// SN22_DEBUG = 2 with SN22_SHARED: the banner once at construction, then after frames 2
// and 4 the status line, the sound processor's line and 64 words of shared RAM, each
// showing the board as it is after the frame.
TEST(Namco22CoreDebug, BannerAndStatusLinesEveryNFrames) {
    Renderer software(1);
    Namco22Core::diagnostics().debugEvery = 2;
    Namco22Core::diagnostics().shared = true;
    ::testing::internal::CaptureStdout();
    auto core = ridgerac();
    const auto banner = linesOf(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(banner[0], "Namco 22: Ridge Racer (World, RR2 Ver.B) (ridgerac, Namco22Driver, " + core->board().roms->set.config + ")");
    const std::regex status(
        "frame [0-9]+ 68020 pc [0-9A-F]{8} \\| master (run|off) pc [0-9A-F]{4} \\| slave (run|off) pc [0-9A-F]{4} \\| "
        "dsp ctl [0-9A-F]{2} mcu ctl [0-9A-F]{2} pc [0-9A-F]{6}");
    const std::regex sound("A3 [0-9A-F]{4} mode [0-9A-F]{4} start [0-9A-F]{4}");
    for (int frame = 1; frame <= 5; ++frame) {
        ::testing::internal::CaptureStdout();
        core->runFrame();
        const auto lines = linesOf(::testing::internal::GetCapturedStdout());
        if (frame % 2) {
            EXPECT_TRUE(lines.empty()) << frame;
            continue;
        }
        ASSERT_EQ(lines.size(), 3u) << frame;
        const Namco22Board& b = core->board();
        EXPECT_TRUE(std::regex_match(lines[0], status)) << lines[0];
        EXPECT_EQ(lines[0].rfind("frame " + std::to_string(frame) + " 68020 pc " + hex(b.cpu().instrPC, 8) + " | master ", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find("dsp ctl " + hex(b.syscontrol[0x1A], 2) + " mcu ctl " + hex(b.syscontrol[0x18], 2) + " pc " +
                                hex(ns22_mcu_pc(b.m) & 0xFFFFFF, 6)),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(std::regex_match(lines[1], sound)) << lines[1];
        EXPECT_EQ(lines[1], "A3 " + hex(ns22_mcu_read16(b.m, 0x4C), 4) + " mode " + hex(ns22_mcu_read16(b.m, 0x58), 4) + " start " +
                                hex(ns22_mcu_read16(b.m, 0x40), 4));
        std::string words;
        for (int i = 0; i < 64; ++i) words += (i ? " " : "") + hex(b.shared[size_t(i)], 4);
        EXPECT_EQ(lines[2], words);
    }

    Namco22Core::diagnostics().shared = false;
    Namco22Core::diagnostics().debugEvery = 0;
    ::testing::internal::CaptureStdout();
    auto quiet = ridgerac();
    for (int i = 0; i < 3; ++i) quiet->runFrame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace vantile::namco22
