// Hostile scenes: a busy test scene whose DSP RAM display list, point memory, sprite RAM,
// VICS memory and control, mixer, palette, text RAM and video registers are overwritten
// in places by the input, then drawn through the software and the captured screen
// update. Input: one byte choosing the board (bits 0-1: System 22, System 22 of game
// type 11, Super System 22 of game type 0 or 15), the scene's quads (bits 2-3: 4, 20, 60
// or 200) and the pictures made (bits 4-5: 0 and 2 the software picture, 1 the GPU
// capture, 3 the software picture then the capture), then a byte b choosing the rows
// the pictures are made for: 32 from row b x 15 / 8, with its high four bits 0xB 128
// from row 25 x (b & 15) (the bands of 128 reach the loops' counts of more than 127
// rows); a band's rows are made as the whole pictures make them, the capture's
// primitives all captured. Then edits [target, offset high, offset low, count, count
// words (4 bytes each, big-endian)]; target 10 makes a direct polygon of each word, up
// to two an input, its last three corners within 128 pixels of the first.
// What costs most under the sanitizers is chosen by the input's hash, not by bits the
// fuzzer keeps from an input to its offspring: one input in 128 makes the whole
// pictures (each costs what six bands do), an eighth of those choosing the busiest scene
// draw it (the others the one of 60 quads), a quarter of those choosing the capture make
// it (the others the software picture only). One input in 256 has its band checked against the whole pictures made
// from the same state.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/models/tests/Namco22SceneRig.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace vantile::namco22;
using vantile::namco22::testing::SceneRig;

namespace {

constexpr int kQuads[4] = {4, 20, 60, 200};
// The quads a third of the rig's usual size: their pixels were most of an input's time,
// and every span, mode and clip at the screen's edges is still drawn.
constexpr int kSizeDiv = 120;
// The sprites a third of the rig's size, a ninth of the pixels, for the same reason: every
// row still takes the groups of eight pixels and the tail.
constexpr uint32_t kSpriteDiv = 3;
// Direct polygons made per input (the first ones; see the edit).
constexpr int kMaxDirectPolys = 2;
// The rows of most bands of the pictures.
constexpr int kBandRows = 32;
// The inputs, by their hash, that make the whole pictures, draw the busiest scene when
// they choose it (the one of 60 quads otherwise) and make the capture when they choose it
// (the software picture otherwise): one in so many.
constexpr uint32_t kWholeOneIn = 128;
constexpr uint32_t kBusyOneIn = 8;
constexpr uint32_t kCaptureOneIn = 4;
// The inputs, by their hash, whose band is checked against the whole pictures.
constexpr uint32_t kCheckOneIn = 256;

struct Board {
    // The memories the edits write, in the order of their targets (0-7); a scene holds a
    // copy of each.
    static constexpr std::vector<uint32_t> Namco22Driver::*kMemories[8] = {
        &Namco22Driver::dsp_ram,      &Namco22Driver::point_ram, &Namco22Driver::sprite_ram,  &Namco22Driver::vics_data,
        &Namco22Driver::vics_control, &Namco22Driver::mixer_ram, &Namco22Driver::palette_ram, &Namco22Driver::text_ram,
    };
    using Scene = std::array<std::vector<uint32_t>, 8>;
    std::unique_ptr<SceneRig> rig;
    Scene scenes[4];
    // The scene the memories hold but for the words edited since (target, index) and the
    // point memory words the drawing wrote (System 22 of game type 11 carries out packets
    // that write it): the next input puts back only those, and the words in which the
    // held scene and its own differ (the memories are a megabyte and more).
    using Words = std::vector<std::pair<uint8_t, uint32_t>>;
    int held = -1;
    Words edited;
    std::vector<uint32_t> pointWrites;
    Words differ[4][4];
    uint32_t inputs = 0;
    // Harness code, the same whatever the input: no coverage (here and below).
    VANTILE_NO_COVERAGE Board(bool super, int type) : rig(std::make_unique<SceneRig>(super, type)) {
        // The busy scene of each size over the last: quad k is the same in all of them.
        const uint32_t listStart = rig->list_at;
        for (size_t n = 0; n < 4; ++n) {
            rig->list_at = listStart;
            rig->busy_scene(kQuads[n], kSizeDiv, kSpriteDiv);
            for (size_t t = 0; t < 8; ++t) scenes[n][t] = (*rig->d).*kMemories[t];
        }
        for (size_t m = 0; m < 4; ++m)
            for (size_t n = 0; n < 4; ++n)
                for (size_t t = 0; t < 8; ++t) {
                    const std::vector<uint32_t>&a = scenes[m][t], &b = scenes[n][t];
                    if (a.size() != b.size()) __builtin_trap();  // the scenes' memories are the driver's
                    for (size_t i = 0; i < a.size(); ++i)
                        if (a[i] != b[i]) differ[m][n].emplace_back(static_cast<uint8_t>(t), static_cast<uint32_t>(i));
                }
        rig->d->point_writes = &pointWrites;
    }
    void edit(int target, uint32_t index, uint32_t w) {
        std::vector<uint32_t>& m = (*rig->d).*kMemories[target];
        index %= static_cast<uint32_t>(m.size());
        m[index] = w;
        edited.emplace_back(static_cast<uint8_t>(target), index);
    }
    VANTILE_NO_COVERAGE void restore(size_t n) {
        auto& d = *rig->d;
        const Scene& s = scenes[n];
        // memcpy, not assignment: the sanitizers' memmove copies word by word, and these
        // are a megabyte and more.
        auto put = [](std::vector<uint32_t>& to, const std::vector<uint32_t>& from) {
            if (to.size() != from.size()) to.resize(from.size());
            if (!from.empty()) std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        };
        if (held >= 0) {
            for (const auto& [target, index] : edited) (d.*kMemories[target])[index] = s[target][index];
            for (const uint32_t index : pointWrites) d.point_ram[index] = s[1][index];
            for (const auto& [target, index] : differ[held][n]) (d.*kMemories[target])[index] = s[target][index];
            held = static_cast<int>(n);
            // One input in 64 checks that nothing else changed them.
            if (++inputs % 64 == 0)
                for (size_t t = 0; t < 8; ++t)
                    if (d.*kMemories[t] != s[t]) __builtin_trap();
        } else {
            for (size_t t = 0; t < 8; ++t) put(d.*kMemories[t], s[t]);
            held = static_cast<int>(n);
        }
        edited.clear();
        pointWrites.clear();
        d.slave_enabled = d.scene_ready = 1;
    }
};

Board& board(int which) {
    static std::unique_ptr<Board> boards[4];
    static const bool super[4] = {false, false, true, true};
    static const int type[4] = {1, 11, 0, 15};
    if (!boards[which]) boards[which] = std::make_unique<Board>(super[which], type[which]);
    return *boards[which];
}

// The driver's saved state (as save_state writes it) into storage kept from input to
// input.
VANTILE_NO_COVERAGE void save(Namco22Driver& d, std::vector<uint8_t>& out) {
    out.clear();
    for (const auto& item : d.listed_items()) {
        const auto* p = static_cast<const uint8_t*>(item.data);
        out.insert(out.end(), p, p + item.size);
    }
}

// What the captured update made (none without it).
struct Pictures {
    uint32_t polys = 0, vertices = 0;
};

// Whole triangles, each naming a captured primitive.
VANTILE_NO_COVERAGE void checkVertices(const Namco22GPUFrame& frame) {
    if (frame.vertexCount % 3 != 0) __builtin_trap();
    for (uint32_t i = 0; i < frame.vertexCount; ++i)
        if (frame.vertices[i].poly >= frame.polyCount) __builtin_trap();
}

// The input's pictures for rows [first, end) (all of them the whole pictures).
Pictures draw(Namco22Driver& d, int pictures, int first, int end, Namco22GPUFrame& frame) {
    const bool whole = first == 0 && end == 480;
    d.set_beam(1, 480);
    if (pictures != 1) {
        if (whole) d.screen_update();
        else d.screen_update_rows(first, end);
    }
    if (!(pictures & 1)) return {};
    d.slave_enabled = d.scene_ready = 1;
    if (whole) d.screen_update_gpu(frame);
    else d.screen_update_gpu_rows(frame, first, end);
    checkVertices(frame);
    return {frame.polyCount, frame.vertexCount};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t b = 0; b < 4; ++b) {
            // A link word of 0x7FFF, 0xFFF8 packets, sprite list words, a mixer word, a
            // direct polygon and a few register writes. On System 22 the direct polygon's
            // edit has no words: that polygon covers the screen, whose pixels one by one
            // cost ten inputs under the sanitizers, and inputs mostly keep their seed's
            // counts (the Super boards draw it by whole rows).
            const bool super = b >= 2;
            // One picture each, the software one on two boards and the capture on the
            // other two, and few quads: inputs mostly keep their seed's choices.
            // Bands through the middle of the scene.
            std::vector<uint8_t> seed = {static_cast<uint8_t>(b | (b >> 1) << 2 | (b & 1) << 4), static_cast<uint8_t>(0x70 + 8 * b),
                                         0, 0x03, 0x00, 1, 0x00, 0x00, 0x7F, 0xFF};
            const uint8_t more[] = {0, 0x02, 0xFF, 2, 0x00, 0x00, 0xFF, 0xF8, 0x00, 0x00, 0x00, 0x15,
                                    2, 0x10, 0x00, 3, 0x00, 0x40, 0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x77, 0xFF, 0x00,
                                    5, 0x00, 0x07, 1, 0x00, 0x00, 0x00, 0x07};
            const uint8_t direct[] = {10, 0x00, 0x00, 1, 0x81, 0x23, 0x45, 0x67};
            const uint8_t registers[] = {8, 0x00, 0x00, 2, 0x00, 0x01, 0x23, 0x45, 0x80, 0x00, 0x01, 0x00,
                                         9, 0x00, 0x10, 1, 0x00, 0x40, 0x00, 0x80};
            seed.insert(seed.end(), std::begin(more), std::end(more));
            if (super) seed.insert(seed.end(), std::begin(direct), std::end(direct));
            else seed.insert(seed.end(), {10, 0x00, 0x00, 0});
            seed.insert(seed.end(), std::begin(registers), std::end(registers));
            seeds.push_back(seed);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The costly choices by the input's hash, each from bits of its own: an input kept for
    // what they reached passes them on to few of its offspring.
    const uint32_t hash = vantile::testing::inputHash(data, size);
    int quads = (data[0] >> 2) & 3;
    if (quads == 3 && (hash >> 5) % kBusyOneIn != 0) quads = 2;
    Board& b = board(data[0] & 3);
    b.restore(static_cast<size_t>(quads));
    Namco22Driver& d = *b.rig->d;
    if (size < 2) return 0;
    const int band = data[1];
    size_t at = 2;
    int directPolys = 0;
    while (at + 4 <= size) {
        const int target = data[at] % 11;
        const uint32_t offset = static_cast<uint32_t>(data[at + 1] << 8 | data[at + 2]);
        const size_t count = data[at + 3];
        at += 4;
        for (size_t k = 0; k < count && at + 4 <= size; ++k, at += 4) {
            const uint32_t w = static_cast<uint32_t>(data[at] << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]);
            const uint32_t o = offset + static_cast<uint32_t>(k);
            switch (target) {
                case 0: case 2: case 3: case 4: case 5: case 6: b.edit(target, o, w); break;
                case 1: case 7: b.edit(target, o * 2, w); break;
                case 8:
                    d.sys22_tilemapattr_w(static_cast<int>(o), static_cast<uint16_t>(w));
                    d.sys22s_czattr_w(static_cast<int>(o), static_cast<uint16_t>(w >> 16));
                    d.spotram_w(static_cast<int>(o), static_cast<uint16_t>(w));
                    break;
                case 9: d.sys22s_czram_w(o, w); break;
                default: {
                    // A direct polygon of 28 words from here on; a hostile one mostly
                    // covers the screen, milliseconds of drawing under the sanitizers, so
                    // only an input's first two are made, and the last three corners lie
                    // within 128 pixels of the first one (anywhere: at the screen's edges
                    // and far outside it the polygon is clipped): a sixth of the screen
                    // at most, every row and span kind still drawn.
                    if (++directPolys > kMaxDirectPolys) break;
                    std::array<uint16_t, 28> words{};
                    for (size_t j = 0; j < 28; ++j) words[j] = static_cast<uint16_t>(w * (j + 1) + (w >> (j % 16)));
                    for (size_t c = 1; c < 4; ++c)
                        for (size_t axis = 0; axis < 2; ++axis) {
                            // Held to the word's range: a wrap would take it to the far side.
                            uint16_t& near = words[6 + 6 * c + axis];
                            const int at = static_cast<int16_t>(words[6 + axis]) + static_cast<int8_t>(near & 0xFF);
                            near = static_cast<uint16_t>(std::clamp(at, -32768, 32767));
                        }
                    d.add_direct_poly(words);
                }
            }
        }
    }
    try {
        int pictures = (data[0] >> 4) & 3;
        if ((pictures & 1) && (hash >> 8) % kCaptureOneIn != 0) pictures = pictures == 1 ? 0 : 2;
        const bool whole = hash % kWholeOneIn == 0, tall = (band & 0xF0) == 0xB0;
        const int first = tall ? 25 * (band & 15) : band * 15 / 8, end = std::min(first + (tall ? 128 : kBandRows), 480);
        // Now and then a band is checked against the whole pictures made from the same
        // state: its rows must be theirs.
        const bool check = !whole && (hash >> 12) % kCheckOneIn == 0;
        static std::vector<uint8_t> before;
        if (check) save(d, before);
        static Namco22GPUFrame frame;
        const Pictures made = draw(d, pictures, whole ? 0 : first, whole ? 480 : end, frame);
        if (check) {
            const Pictures band = made;
            static std::vector<uint32_t> pixels, text;
            static std::vector<uint8_t> priorities;
            const size_t from = static_cast<size_t>(first) * 640, to = static_cast<size_t>(end) * 640;
            pixels.assign(d.picture.begin() + from, d.picture.begin() + to);
            priorities.assign(d.priority_map.begin() + from, d.priority_map.begin() + to);
            if (pictures & 1) {
                text.assign(frame.textAdd + from, frame.textAdd + to);
                text.insert(text.end(), frame.textMul + from, frame.textMul + to);
            }
            if (!d.load_state(before)) __builtin_trap();
            d.slave_enabled = d.scene_ready = 1;
            const Pictures all = draw(d, pictures, 0, 480, frame);
            if (all.polys != band.polys || all.vertices != band.vertices ||
                !std::equal(pixels.begin(), pixels.end(), d.picture.begin() + from) ||
                !std::equal(priorities.begin(), priorities.end(), d.priority_map.begin() + from))
                __builtin_trap();
            if ((pictures & 1) && (!std::equal(text.begin(), text.begin() + (to - from), frame.textAdd + from) ||
                                   !std::equal(text.begin() + (to - from), text.end(), frame.textMul + from)))
                __builtin_trap();
        }
    } catch (const ns22_fatal&) {
    }
    return 0;
}
