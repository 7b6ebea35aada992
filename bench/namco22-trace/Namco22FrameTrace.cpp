// Frame-by-frame record of the System 22 renderer and board for comparing two builds:
// one line per frame. A faster renderer must print the same lines as the one it
// replaces.
// Usage: namco22_frame_trace FRAMES RUN
//   RUN is "busy:KIND:PATH" (the bench's busy scene of 3,000 quads, moved and lit
//   differently each frame), "stress:KIND:PATH:SEED" (a new scene each frame: quads of
//   random place, size, depth, texture window, mode, bank, colour and flags, random
//   fog, camera mirror and light, on Super System 22 random sprites), KIND being super
//   or system22 and PATH avx2 or plain (the SSE2 code), printing the CRCs of the picture
//   and the priority map after each screen update; or "board:ridgerac" (the synthetic
//   set the board bench runs: 68020, DSPs, sound), printing the CRCs of main RAM, shared
//   RAM, the picture and the sound and the 68020's cycle count.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/FrameTraceSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"
#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

using namespace vantile;
using namespace vantile::namco22;
using vantile::namco22::testing::SceneRig;

using vantile::frametrace::crc;
using vantile::frametrace::Random;

namespace {

void printFrame(int f, const SceneRig& rig)
{
    std::printf("%d picture %08X priority %08X\n", f, crc(rig.d->picture.data(), rig.d->picture.size() * 4),
                crc(rig.d->priority_map.data(), rig.d->priority_map.size()));
}

void restartList(SceneRig& rig) { rig.list_at = rig.d->is_super ? 0x304 : 0x2FF; }

int runBusy(int frames, bool super, bool avx2)
{
    SceneRig rig(super);
    rig.d->use_avx2 = avx2;
    rig.busy_scene(3000, 90);
    rig.d->set_beam(1, 480);
    for (int f = 1; f <= frames; ++f) {
        // Frame 1 is the bench's picture; then the scene drifts and the light changes.
        if (f > 1) {
            restartList(rig);
            rig.camera(0, 0, 0x40 + (f % 64), (f / 3) % 128);
            rig.object((f % 200 - 100) * 4, (f % 150 - 75) * 3, (f % 300) * 5 - 200);
            rig.end_list();
        }
        rig.d->scene_ready = 1;
        rig.d->screen_update();
        printFrame(f, rig);
    }
    return 0;
}

int runStress(int frames, bool super, bool avx2, uint32_t seed)
{
    SceneRig rig(super);
    rig.d->use_avx2 = avx2;
    rig.busy_scene(200, 40);  // fog, sprites and text as the busy scene sets them
    rig.d->set_beam(1, 480);
    Random rnd{seed * 2654435761ull + 1};
    const int modes[] = {0, 0, 0, 2, 5, 1, 3};
    for (int f = 1; f <= frames; ++f) {
        restartList(rig);
        rig.camera(rnd.range(0, 9) == 0 ? 1 : 0, rnd.range(0, 7), rnd.range(0, 0x7F), rnd.range(0, 0x7F));
        rig.object(rnd.range(-400, 400), rnd.range(-300, 300), rnd.range(-300, 600));
        rig.end_list();
        rig.quads.clear();
        const int count = rnd.range(1, 1200);
        for (int i = 0; i < count; ++i) {
            const int z = rnd.range(20, 6000);
            const int half = rnd.range(0, 6) == 0 ? rnd.range(100, 3000) : rnd.range(1, 120);
            SceneRig::Quad q = SceneRig::square(rnd.range(-3000, 3000), rnd.range(-2400, 2400), half, z, 16 << rnd.range(0, 3));
            for (int k = 0; k < 4; ++k) {
                q.x[k] += rnd.range(-half / 2 - 1, half / 2 + 1);
                q.y[k] += rnd.range(-half / 2 - 1, half / 2 + 1);
                q.z[k] += rnd.range(-z / 4, z / 4);
                if (rnd.range(0, 3) == 0) {
                    q.u[k] = rnd.range(0, 0xFFF);
                    q.v[k] = rnd.range(0, 0xFFF);
                }
            }
            q.mode = modes[rnd.range(0, 6)];
            q.bank = rnd.range(0, 3);
            q.colour = static_cast<uint32_t>(rnd.range(0, 0xFF)) << 16 | static_cast<uint32_t>(rnd.range(0, 15)) << 8 |
                       (rnd.range(0, 3) == 0 ? static_cast<uint32_t>(rnd.range(0, 0xFF)) : 0u);
            q.flags = static_cast<uint32_t>(rnd.range(0, 7)) << 8;
            rig.quads.push_back(q);
        }
        rig.write_objects();
        for (size_t t = 0; t < 4; ++t) {
            rig.mixer(0x84 + t, static_cast<uint8_t>(rnd.range(0, 7)));
            rig.mixer(0x100 + t, static_cast<uint8_t>(rnd.range(0, 0xFF)));
            rig.mixer(0x200 + t, static_cast<uint8_t>(rnd.range(0, 0xFF)));
        }
        if (super) {
            rig.mixer(5, static_cast<uint8_t>(rnd.range(0, 0xFF)));
            rig.mixer(6, static_cast<uint8_t>(rnd.range(0, 0xFF)));
            rig.mixer(7, static_cast<uint8_t>(rnd.range(0, 0xFF)));
            for (uint32_t k = 0; k < 48; ++k) {
                const uint32_t l = 0x1000 + 4 * k, a = 0x8000 + 2 * k;
                const uint32_t size = static_cast<uint32_t>(rnd.range(1, 96));
                rig.d->sprite_ram[l] = static_cast<uint32_t>(rnd.range(0, 760)) << 16 | static_cast<uint32_t>(rnd.range(0, 560));
                rig.d->sprite_ram[l + 1] = size << 16 | static_cast<uint32_t>(rnd.range(1, 96));
                rig.d->sprite_ram[l + 2] = 0xFFu << 16 | static_cast<uint32_t>(rnd.range(1, 3)) << 4 |
                                           static_cast<uint32_t>(rnd.range(1, 3)) | (rnd.range(0, 1) ? 0x80u : 0u);
                rig.d->sprite_ram[l + 3] = static_cast<uint32_t>(rnd.range(0, 7)) << 16 | static_cast<uint32_t>(rnd.range(0, 0xFF)) << 8;
                rig.d->sprite_ram[a] = 0x300000 + static_cast<uint32_t>(rnd.range(0, 63));
                rig.d->sprite_ram[a + 1] = static_cast<uint32_t>(0x80 | rnd.range(0, 7)) << 16 | (rnd.range(0, 5) == 0 ? 0xFEu : 0u);
            }
        }
        rig.d->scene_ready = 1;
        rig.d->screen_update();
        printFrame(f, rig);
    }
    return 0;
}

int runBoard(int frames)
{
    auto core = makeNamco22Core(synthetic::archiveOf("ridgerac", true, true, synthetic::builtPrograms()), "ridgerac.zip", CoreContext{}, nullptr);
    if (!core) {
        std::fprintf(stderr, "the synthetic ridgerac set did not load\n");
        return 1;
    }
    std::vector<int16_t> audio(8192);
    for (int f = 1; f <= frames; ++f) {
        core->runFrame();
        uint32_t sound = 0;
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;) sound = crc(audio.data(), size_t(n) * 4, sound);
        const auto& b = core->board();
        std::printf("%d ram %08X shared %08X picture %dx%d %08X sound %08X cycles %lld\n", f, crc(b.ram.data(), b.ram.size()),
                    crc(b.shared.data(), b.shared.size() * 2), core->videoWidth(), core->videoHeight(),
                    crc(core->framebuffer(), size_t(core->videoWidth()) * size_t(core->videoHeight()) * 4), sound,
                    static_cast<long long>(b.cpu().cycles));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: namco22_frame_trace FRAMES RUN\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const std::string run = argv[2];
    char kind[16] = {}, path[16] = {};
    unsigned seed = 0;
    if (run == "board:ridgerac") return runBoard(frames);
    const int got = std::sscanf(run.c_str(), "%*[a-z]:%15[a-z0-9]:%15[a-z0-9]:%u", kind, path, &seed);
    const std::string k = kind, p = path;
    if (got >= 2 && (k == "super" || k == "system22") && (p == "avx2" || p == "plain")) {
        if (run.rfind("busy:", 0) == 0) return runBusy(frames, k == "super", p == "avx2");
        if (run.rfind("stress:", 0) == 0 && got == 3) return runStress(frames, k == "super", p == "avx2", seed);
    }
    std::fprintf(stderr, "unknown run %s\n", run.c_str());
    return 2;
}
