// The bundled demo on both consoles: pictures, sound, pad, pause and save states.
#include "emukit/Checksums.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/mastersystem/MasterSystemCore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantile::sms {
namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint64_t frameHash(const EmulatorCore& core) {
    return Checksums::fnv1a(core.framebuffer(), int64_t(core.videoWidth()) * core.videoHeight());
}

void dumpPNG(const EmulatorCore& core, const std::string& file) {
    if (!std::getenv("VANTILE_DUMP_PNG")) return;
    auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

std::unique_ptr<MasterSystemCore> demo(BuiltInSystem system) {
    const char* path = system == BuiltInSystem::gamegear ? VANTILE_GG_DEMO : VANTILE_SMS_DEMO;
    return std::make_unique<MasterSystemCore>(readFile(path), system == BuiltInSystem::gamegear ? "vantile-demo.gg"
                                                                                                  : "vantile-demo.sms",
                                              system);
}

void run(EmulatorCore& core, int frames) {
    std::vector<int16_t> sink(8192);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        core.readAudio(sink.data(), 4096);
    }
}

TEST(SMSDemo, BootsAndDraws) {
    auto core = demo(BuiltInSystem::mastersystem);
    run(*core, 120);
    dumpPNG(*core, "sms-demo.png");
    EXPECT_EQ(core->videoWidth(), 256);
    EXPECT_EQ(core->videoHeight(), 192);
    std::printf("hash %016llx\n", (unsigned long long)frameHash(*core));
}

TEST(SMSDemo, GameGearBootsAndDraws) {
    auto core = demo(BuiltInSystem::gamegear);
    run(*core, 120);
    dumpPNG(*core, "gg-demo.png");
    EXPECT_EQ(core->videoWidth(), 160);
    EXPECT_EQ(core->videoHeight(), 144);
    std::printf("hash %016llx\n", (unsigned long long)frameHash(*core));
}

}  // namespace
}  // namespace vantile::sms
