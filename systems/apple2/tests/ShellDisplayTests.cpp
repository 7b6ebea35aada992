// The debug shell's display and sound commands: what each changes in the machine.
#include <gtest/gtest.h>

#include "CardSupport.hpp"
#include "systems/apple2/debug/a2e_shell.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

// Cuts at newlines; a final newline adds no empty line, and no output gives an empty vector.
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A machine idling in a loop, stopped so the display commands redraw at once.
struct DisplayShell {
    // m is declared before ctx and so exists when the constructor stores its plain pointer there;
    // it also outlives ctx.
    std::unique_ptr<a2e_t> m = programMachine({0x4C, 0x00, 0x03});
    a2sh_ctx_t ctx;
    DisplayShell() {
        ctx.a2e = m.get();
        m->state = 2;
    }
    std::vector<std::string> run(const std::string& line) {
        return outputLines(captured([&] { a2sh_run_line(&ctx, line); }));
    }
    // Pixels lie row by row, A2E_WIDTH to a row, and the position is not range-checked.
    uint32_t pixel(int x, int y) const { return m->pixels[y * A2E_WIDTH + x]; }
};

// 8 KiB: the first set draws nothing, the second lights every dot.
std::vector<uint8_t> twoSetRom() {
    // Character dots are stored inverted: a 1 bit stays dark and a 0 bit is lit.
    std::vector<uint8_t> rom(A2E_VIDEO_ROM_MAX, 0xFF);
    std::fill(rom.begin() + A2E_VIDEO_ROM_SIZE, rom.end(), 0x00);
    return rom;
}

}  // namespace

TEST(Apple2ShellDisplay, RgbChoosesTheLookAndLeavesTheAn3Mode) {
    DisplayShell sh;
    sh.m->sw_state |= SW_TEXT;
    sh.m->main[0x0400] = 0x20;  // an inverse space: lit in the look's white
    // A value other than the 0 a machine starts with, so a reset by rgb would show.
    sh.m->an3_mode = 2;
    // The argument 7 is accepted but gives look 0. The row for 2 comes last because the refusal
    // test after the loop expects to find that look still set.
    const struct {
        const char* arg;
        int look;
        uint32_t white;  // 0xAARRGGBB as drawn
    } cases[] = {{"3", 3, 0xFF13F43B}, {"4", 4, 0xFFFCCE13}, {"1", 1, 0xFFF1F1F1}, {"7", 0, 0xFFFFFFFF}, {"2", 2, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const auto out = sh.run(std::string("a2e rgb ") + c.arg);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], "RGB Video Mode: " + std::to_string(c.look) + " " + a2e_video_look_name(c.look));
        EXPECT_EQ(sh.m->color_mode, c.look);
        EXPECT_EQ(sh.m->monochrome, c.look >= 3);
        EXPECT_EQ(sh.pixel(4, 0), c.white);
        EXPECT_EQ(sh.m->an3_mode, 2);
        EXPECT_EQ(sh.run("a2e").back(), "RGB Video Mode: " + std::to_string(c.look));
    }
    EXPECT_EQ(sh.run("a2e rgb x")[0], "rgb: invalid mode x");
    EXPECT_EQ(sh.m->color_mode, 2);
    // The clut listing is the look's.
    sh.run("a2e rgb 3");
    // Look 3's white, drawn as 0xFF13F43B, prints with red and blue exchanged: 13 F4 3B becomes 3b
    // f4 13.
    EXPECT_EQ(sh.run("video clut")[15], "f: ff3bf413 ff3bf413 ff3bf413");
    EXPECT_EQ(sh.run("video")[4], " Monochrome yes");
}

TEST(Apple2ShellDisplay, VideoColorAndMonoSetTheAn3ModeAndRedraw) {
    DisplayShell sh;
    sh.m->sw_state |= SW_HIRES | SW_80COL | SW_DHIRES;
    sh.m->aux[0x2000] = 0x05;  // dots 0 and 2: a colour, or two white dots
    EXPECT_EQ(sh.run("video color")[0], "AN3 REG 0 -> 1");
    EXPECT_EQ(sh.m->an3_mode, 1);
    EXPECT_EQ(sh.m->sw[0x5F], 1);
    // Dot 1 is unlit between two lit ones. In colour mode it still takes on a colour, neither
    // black nor white; in mono mode below it is black again.
    const uint32_t colour = sh.pixel(1, 0);
    EXPECT_NE(colour, 0xFF000000u);
    EXPECT_NE(colour, 0xFFFFFFFFu);
    EXPECT_EQ(sh.run("video mono")[0], "AN3 REG 1 -> 0");
    EXPECT_EQ(sh.m->an3_mode, 0);
    EXPECT_EQ(sh.pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(sh.pixel(2, 0), 0xFFFFFFFFu);
    // "dirty" draws memory changed behind the video's back.
    sh.m->aux[0x2000] = 0;
    sh.run("video dirty");
    EXPECT_EQ(sh.pixel(2, 0), 0xFF000000u);
}

TEST(Apple2ShellDisplay, VideoRomAndBankSwitchTheCharacterSet) {
    DisplayShell sh;
    sh.m->sw_state |= SW_TEXT | SW_ALTCHARSET;
    sh.m->main[0x0400] = 0xA0;  // a normal space
    // Read afresh at each call, since a ROM or bank command may have redrawn the pixel.
    auto shown = [&] { return sh.pixel(3, 2); };
    // The character was written straight to memory, so it has to be drawn before the reference
    // pixel is read.
    sh.run("video dirty");
    const uint32_t plain = shown();
    EXPECT_EQ(sh.run("video"), (std::vector<std::string>{"VIDEO mode 0", " ROM iiee_video (Apple IIe Video ROM)",
                                                         " ROM bank main", " AN3 mode 0", " Monochrome no"}));
    // The list marks the ROM in use and those the machine has.
    EXPECT_EQ(sh.run("video rom"), (std::vector<std::string>{" iic_video (Apple IIc Video ROM)",
                                                             "*iiee_video (Apple IIe Video ROM)",
                                                             " iiee_video_fr (Apple IIe Video ROM FR)",
                                                             " iiee_video_uk (Apple IIe Video ROM UK)"}));
    // The 4,096 bytes of iiee_video hold one set, so there is no second bank; the 8,192 bytes of
    // iiee_video_uk hold two.
    EXPECT_EQ(sh.run("video bank")[0], "Video rom iiee_video doesn't have alternative charsets");
    EXPECT_EQ(sh.m->rom_bank, 0);
    // A registered ROM record is not enough: without bytes in this machine the choice is refused,
    // and like the unknown name it leaves the current ROM in place.
    EXPECT_EQ(sh.run("video rom iiee_video_uk")[0], "ROM iiee_video_uk (Apple IIe Video ROM UK) has no image in this machine");
    EXPECT_EQ(sh.run("video rom nothing")[0], "ROM nothing not found");
    EXPECT_STREQ(sh.m->video_rom_name, "iiee_video");

    ASSERT_EQ(a2e_video_rom_add(sh.m.get(), "iiee_video_uk", twoSetRom()), 0);
    EXPECT_EQ(sh.run("video rom")[3], "+iiee_video_uk (Apple IIe Video ROM UK)");
    EXPECT_EQ(sh.run("video rom iiee_video_uk")[0], "ROM set to iiee_video_uk (Apple IIe Video ROM UK)");
    EXPECT_STREQ(sh.m->video_rom_name, "iiee_video_uk");
    // The added ROM starts in its main bank, whose blank set draws black; the same character turns
    // white when the bank command switches to the second set.
    EXPECT_EQ(shown(), 0xFF000000u);
    EXPECT_EQ(sh.run("video bank")[0], "ROM iiee_video_uk alternative bank on");
    EXPECT_EQ(sh.m->rom_bank, 1);
    EXPECT_EQ(shown(), 0xFFFFFFFFu);
    EXPECT_EQ(sh.run("video")[2], " ROM bank alternative");
    EXPECT_EQ(sh.run("video bank")[0], "ROM iiee_video_uk alternative bank off");
    EXPECT_EQ(shown(), 0xFF000000u);
    EXPECT_EQ(sh.run("video rom iiee_video")[0], "ROM set to iiee_video (Apple IIe Video ROM)");
    EXPECT_EQ(shown(), plain);
}

TEST(Apple2ShellDisplay, AudioMuteAndVolumeSetTheMachines) {
    DisplayShell sh;
    // The steps share one machine, so their order counts: the invalid volume leaves the 0 that -3
    // was clamped to, and a wrong mute word keeps the mute from the step before.
    const struct {
        const char* line;
        const char* printed;
        float volume;
        uint8_t muted;
    } steps[] = {
        {"audio volume 0", "audio: volume 0.000 (amp: 0.0071)", 0.0f, 0},
        {"audio volume 7.5", "audio: volume 7.500 (amp: 0.4792)", 7.5f, 0},
        {"audio volume -3", "audio: volume 0.000 (amp: 0.0071)", 0.0f, 0},
        {"audio volume loud", "audio: invalid volume loud", 0.0f, 0},
        {"audio mute", "audio: muted", 0.0f, 1},
        {"audio mute toggle", "audio: unmuted", 0.0f, 0},
        {"audio mute on", "audio: muted", 0.0f, 1},
        {"audio mute on", "audio: muted", 0.0f, 1},
        {"audio mute maybe", "audio: mute [on|off|toggle]", 0.0f, 1},
        {"audio mute off", "audio: unmuted", 0.0f, 0},
        {"audio volume 5", "audio: volume 5.000 (amp: 0.2292)", 5.0f, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(sh.run(s.line)[0], s.printed);
        EXPECT_EQ(sh.m->audio_volume, s.volume);
        EXPECT_EQ(sh.m->audio_muted, s.muted);
    }
    EXPECT_EQ(a2e_audio_scale(sh.m.get()), 1.0f);  // as made: the core's sound unchanged
    sh.run("audio volume 10");
    EXPECT_EQ(sh.run("audio")[0], "audio volume: 10.000 multiplier:3.970 muted:0");
    // The scale is the amplitude relative to that of volume 5, which is why it is 1 there and 0.91
    // / 0.2292, about 3.97, at volume 10.
    EXPECT_NEAR(a2e_audio_scale(sh.m.get()), 0.91 / 0.2292, 0.001);
    sh.run("audio mute on");
    // Mute acts on the scale only; volume and multiplier are listed unchanged.
    EXPECT_EQ(a2e_audio_scale(sh.m.get()), 0.0f);
    EXPECT_EQ(sh.run("audio")[0], "audio volume: 10.000 multiplier:3.970 muted:1");
}
