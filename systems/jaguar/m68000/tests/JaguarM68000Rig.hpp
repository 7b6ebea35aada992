/*
 * Lets a test place opcodes from 0x1000, step the processor and read results back as big-endian
 * words, with the stack starting at 0x8000.
 */
#pragma once
// A processor on a flat memory with every vector leading to its own handler address.

#include "systems/jaguar/m68000/M68000.hpp"
#include "systems/jaguar/m68000/tests/FlatBus.hpp"

#include <initializer_list>
#include <memory>

namespace vantile::jaguar::testing {

struct Rig {
    explicit Rig(CPUModel model = CPUModel::m68000) : busPtr(std::make_unique<FlatBus>()), bus(*busPtr), cpu(bus, model) {
        for (uint32_t v = 0; v < 256; ++v) bus.pokeLong(v * 4, handler(int(v)));
        cpu.a[7] = 0x8000;
        cpu.pc = 0x1000;
    }
    // Handlers lie 16 bytes apart, so a pc at a handler's start identifies the vector: vector 3
    // gives 0x100030.
    static uint32_t handler(int vector) { return 0x100000 + uint32_t(vector) * 16; }
    void code(std::initializer_list<uint16_t> words, uint32_t at = 0x1000) {
        for (uint16_t w : words) {
            bus.pokeWord(at, w);
            at += 2;
        }
    }
    uint16_t word(uint32_t at) const { return uint16_t(bus.peek(at) << 8 | bus.peek(at + 1)); }
    uint32_t longAt(uint32_t at) const { return uint32_t(word(at)) << 16 | word(at + 2); }

    // Members initialise in declaration order: bus binds to the object busPtr owns and cpu is
    // built on bus, so keep this order.
    std::unique_ptr<FlatBus> busPtr;
    FlatBus& bus;
    M68000<FlatBus> cpu;
};

}  // namespace vantile::jaguar::testing
