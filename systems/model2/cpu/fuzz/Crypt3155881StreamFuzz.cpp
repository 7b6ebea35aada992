// The 315-5881 over random protected data with synthetic tables taken from the
// input: address writes and reads in the order the input gives, each read bounded.
// Up to 16 commands, each followed by 32 reads: the stream goes on from command to
// command (only a reset command starts it again), so two lines of 256 words are
// reached; every word read costs a cipher's sixteen rounds of boxes, and longer runs
// made an input cost as much as several.
#include "systems/model2/cpu/Crypt3155881.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vantile::model2;

namespace {

constexpr int commands = 16, readsPerCommand = 32;

struct Data {
    const uint8_t* bytes;
    size_t size;
    static uint16_t read(void* c, uint32_t a)
    {
        auto* d = static_cast<Data*>(c);
        size_t at = size_t(a) * 2;
        if (d->size == 0) return 0;
        at %= d->size;
        return uint16_t(d->bytes[at] << 8 | d->bytes[(at + 1) % d->size]);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    Crypt3155881Tables t = crypt3155881_builtin_tables();
    uint32_t seed = uint32_t(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (auto* set : {&t.fn1_sboxes, &t.fn2_sboxes})
        for (auto& round : *set)
            for (auto& box : round) {
                for (uint8_t& e : box.table) e = uint8_t(next() & 3);
                for (int& p : box.inputs) p = int(next() % 10) - 2;
                box.outputs[0] = int(next() % 9) - 1;
                box.outputs[1] = int(next() % 9) - 1;
            }
    for (auto& p : t.fn1_game_key_scheduling) p[0] = int(next() % 40) - 4, p[1] = int(next() % 100) - 2;
    for (auto& p : t.fn2_game_key_scheduling) p[0] = int(next() % 40) - 4, p[1] = int(next() % 100) - 2;
    for (auto& p : t.fn1_sequence_key_scheduling) p[0] = int(next() % 20) - 2, p[1] = int(next() % 100) - 2;
    for (int& n : t.fn2_sequence_key_scheduling) n = int(next() % 100) - 2;
    for (int& n : t.fn2_middle_result_scheduling) n = int(next() % 100) - 2;
    for (int* perm : {t.counter_permutation, t.data_permutation, t.result_permutation})
        for (int k = 0; k < 16; ++k) perm[k] = int(next() % 18) - 1;
    // Code trees from the input itself, so leaves, runs and copies all turn up.
    for (size_t k = 0; k < sizeof t.trees; ++k) reinterpret_cast<uint8_t*>(t.trees)[k] = data[(k + 4) % size];
    Data source{data + 4, size - 4};
    Crypt3155881 chip(sega_m2_read_delegate{Data::read, &source}, seed, &t);
    chip.deviceReset();
    for (size_t k = 4; k + 1 < size && k < 4 + 2 * commands; k += 2) {
        uint16_t v = uint16_t(data[k] | data[k + 1] << 8);
        switch (v & 3) {
        case 0: chip.addrlo_w(v >> 2); break;
        case 1: chip.addrhi_w(0, uint16_t(v >> 15), 0xFFFF); break;
        case 2: chip.subkey_le_w(0, v, 0xFFFF); break;
        default: chip.deviceReset(); break;
        }
        for (int r = 0; r < readsPerCommand; ++r) chip.decrypt_le_r();
    }
    return 0;
}
