/*
 * Supplies fake memory and owning wrappers for parsed definitions, so a test can go from text to
 * evaluated frames in two lines. Each wrapper asks for the size, stores a negative result in
 * error, and otherwise parses into its own Buffer. A test sets bytes in a Memory, then calls
 * frame(), which passes that Memory through the callback's user pointer. Frame calls need a
 * successful parse, so check error first where a text may be invalid.
 */
#pragma once
// Fake memory as the peek callback, and helpers that own parsed definitions.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach::testing {

struct Memory {
    std::vector<uint8_t> bytes;
    explicit Memory(size_t n = 0x10000) : bytes(n, 0) {}
    // Reads little-endian. One byte out of range makes the whole read 0, not just that byte.
    static uint32_t peek(uint32_t address, uint32_t num_bytes, void* ud)
    {
        auto* m = static_cast<Memory*>(ud);
        uint32_t v = 0;
        for (uint32_t i = 0; i < num_bytes; ++i) {
            // The 64-bit sum keeps an address near 0xFFFFFFFF from wrapping round to the start of
            // memory.
            if (uint64_t(address) + i >= m->bytes.size())
                return 0;
            v |= uint32_t(m->bytes[address + i]) << (8 * i);
        }
        return v;
    }
    // Stores the low byte first, matching peek. There is no range check, so a + 3 must lie inside
    // bytes.
    void put32(uint32_t a, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[a + i] = uint8_t(v >> (8 * i));
    }
};

struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    void* alloc(int size)
    {
        data.reset(new uint8_t[size_t(size) + 8]);
        // The non-zero fill exposes fields that a parser forgets to set, which fresh zero memory
        // could hide.
        std::memset(data.get(), 0xCD, size_t(size) + 8);
        return data.get();
    }
};

struct Trigger {
    Buffer buffer;
    ach_trigger_t* t = nullptr;
    int error = 0;
    explicit Trigger(const char* text)
    {
        int size = ach_trigger_size(text);
        if (size < 0) {
            error = size;
            return;
        }
        t = ach_parse_trigger(buffer.alloc(size), text);
    }
    // The destructor body runs before the members are released, so the buffer still exists while
    // the trigger inside it is destroyed.
    ~Trigger() { ach_destroy_trigger(t); }
    int frame(Memory& m) { return ach_evaluate_trigger(t, Memory::peek, &m); }
};

struct Value {
    Buffer buffer;
    ach_value_t* v = nullptr;
    int error = 0;
    explicit Value(const char* text)
    {
        int size = ach_value_size(text);
        if (size < 0) {
            error = size;
            return;
        }
        v = ach_parse_value(buffer.alloc(size), text);
    }
    ~Value() { ach_destroy_value(v); }
    int32_t frame(Memory& m) { return ach_evaluate_value(v, Memory::peek, &m); }
};

struct Lboard {
    Buffer buffer;
    ach_lboard_t* l = nullptr;
    int error = 0;
    explicit Lboard(const char* text)
    {
        int size = ach_lboard_size(text);
        if (size < 0) {
            error = size;
            return;
        }
        l = ach_parse_lboard(buffer.alloc(size), text);
    }
    ~Lboard() { ach_destroy_lboard(l); }
    int frame(Memory& m, int32_t* value) { return ach_evaluate_lboard(l, value, Memory::peek, &m); }
};

struct RichPresence {
    Buffer buffer;
    ach_richpresence_t* rp = nullptr;
    int error = 0;
    explicit RichPresence(const char* script)
    {
        int size = ach_richpresence_size(script);
        if (size < 0) {
            error = size;
            return;
        }
        rp = ach_parse_richpresence(buffer.alloc(size), script);
    }
    ~RichPresence() { ach_destroy_richpresence(rp); }
    std::string frame(Memory& m)
    {
        // Updates the values first, then formats, so the string reflects the memory of this frame.
        ach_update_richpresence_internal(rp, Memory::peek, &m);
        char text[256];
        ach_get_richpresence_display_string(rp, text, sizeof(text), Memory::peek, &m);
        return text;
    }
};

}  // namespace vantile::ach::testing
