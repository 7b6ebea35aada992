#pragma once
// The device framework of the Model 2 processors: a processor base with a fixed set
// of virtual operations, six address spaces made of direct host-memory regions with
// one pair of fallback callbacks, state fields, an instruction trace and fatal errors
// carried as exceptions (the flat functions catch them; nothing else sees them).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vantile::model2 {

class Model2Device {
public:
    virtual ~Model2Device() = default;
};

struct Model2MachineConfig {};

// A fatal condition inside a device: one message of at most 255 characters.
class m2_fatal : public std::exception {
public:
    explicit m2_fatal(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& message() const { return text_; }

private:
    std::string text_;
};

// Formats like printf into a 256-byte buffer (so at most 255 characters are kept).
std::string m2_format(const char* format, va_list args);

class m2_emu_fatalerror : public m2_fatal {
public:
    m2_emu_fatalerror(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

[[noreturn]] void m2_fatalerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fallback callbacks: the address already carries the space's tag; size is 1, 2 or 4.
// A read returns the data in bits 0-31 and the i960's burst flag in bit 32.
using m2_read_fn = uint64_t (*)(void* context, uint32_t address, uint32_t size);
using m2_write_fn = uint64_t (*)(void* context, uint32_t address, uint32_t data, uint32_t size);

// One address space: direct regions searched in the order they were added, then the
// callbacks. Data is little endian.
class m2_bus {
public:
    struct region {
        uint32_t start = 0;
        uint32_t end = 0;  // inclusive
        uint8_t* host = nullptr;
        uint32_t mask = 0;
        bool writable = false;
        uint16_t burst = 0;
        uint32_t size = 0;  // bytes of host memory behind the region
    };

    // Maps host memory of `size` bytes; offsets are (address - start) & mask.
    void add_region(uint32_t start, uint32_t end, uint8_t* host, uint32_t size, uint32_t mask,
                    bool writable, uint16_t burst = 0);
    void set_callbacks(void* context, m2_read_fn read, m2_write_fn write, uint32_t tag = 0)
    {
        context_ = context;
        read_ = read;
        write_ = write;
        tag_ = tag;
    }
    const std::vector<region>& regions() const { return regions_; }
    // Whole words at addresses no region holds: straight to the callbacks, as read_dword
    // and write_dword would go.
    uint32_t callback_read32(uint32_t address) { return read_ ? uint32_t(read_(context_, tag_ | address, 4)) : 0; }
    void callback_write32(uint32_t address, uint32_t value)
    {
        if (write_) write_(context_, tag_ | address, value, 4);
    }
    uint32_t tag() const { return tag_; }

    uint8_t read_byte(uint32_t address) { return uint8_t(read(address, 1)); }
    uint16_t read_word(uint32_t address) { return uint16_t(read(address, 2)); }
    uint32_t read_dword(uint32_t address) { return uint32_t(read(address, 4)); }
    void write_byte(uint32_t address, uint8_t v) { write(address, v, 1); }
    void write_word(uint32_t address, uint16_t v) { write(address, v, 2); }
    void write_dword(uint32_t address, uint32_t v) { write(address, v, 4); }

    // The i960's flag-carrying word accesses: burst flags in bits 32-47 of the read;
    // the write returns the region's flags or the write callback's result.
    uint64_t read_dword_flags(uint32_t address);
    uint64_t write_dword_flags(uint32_t address, uint32_t v);
    // The same for any width (1, 2 or 4 bytes).
    uint64_t read_flags(uint32_t address, uint32_t size);
    uint64_t write_flags(uint32_t address, uint32_t value, uint32_t size) { return write(address, value, size); }
    // Straight to the callbacks, for a caller that knows no region holds the address.
    uint64_t unmapped_read_flags(uint32_t address, uint32_t size) { return callback_read(address, size); }
    uint64_t unmapped_write_flags(uint32_t address, uint32_t value, uint32_t size) { return callback_write(address, value, size); }

    // The region an address falls in (the first added of those holding it), or nullptr
    // for the callbacks. The last answer is kept with the stretch of addresses it holds
    // for, so a run of accesses to one region, or to the callbacks, scans the list once.
    const region* find(uint32_t address) const
    {
        if (uint64_t(address) - last_lo_ <= last_span_) return last_ < 0 ? nullptr : &regions_[size_t(last_)];
        return find_and_keep(address);
    }

private:
    const region* find_and_keep(uint32_t address) const;
    // Whole access inside the region and its host memory: the offset, else -1.
    static int64_t inside(const region& r, uint32_t address, uint32_t size)
    {
        uint32_t off = (address - r.start) & r.mask;
        if (uint64_t(off) + size > r.size) return -1;
        if (uint64_t(address) + size - 1 > r.end) return -1;
        if (((address + size - 1 - r.start) & r.mask) != off + size - 1) return -1;
        return off;
    }
    uint64_t read(uint32_t address, uint32_t size);
    uint64_t write(uint32_t address, uint32_t value, uint32_t size);
    uint64_t callback_read(uint32_t address, uint32_t size);
    uint64_t callback_write(uint32_t address, uint32_t value, uint32_t size);

    std::vector<region> regions_;
    // The last find: addresses last_lo_ to last_lo_ + last_span_ give region last_
    // (-1: the callbacks). A start beyond 32 bits matches no address: set until the
    // first find and whenever a region is added.
    static constexpr uint64_t kNoStretch = uint64_t(1) << 32;
    mutable uint64_t last_lo_ = kNoStretch, last_span_ = 0;
    mutable int32_t last_ = -1;
    void* context_ = nullptr;
    m2_read_fn read_ = nullptr;
    m2_write_fn write_ = nullptr;
    uint32_t tag_ = 0;
};

struct m2_device_state_entry {};
namespace m2_util {
class disasm_interface {
public:
    virtual ~disasm_interface() = default;
};
}  // namespace m2_util

// Base of every Model 2 processor.
class Model2CPU : public Model2Device {
public:
    struct state_field {
        int32_t index;
        void* value;
        uint32_t size;  // 1, 2 or 4
    };

    Model2CPU(const Model2MachineConfig&, const char* tag, Model2Device* owner, uint32_t clock) : m_clock(clock) {}
    ~Model2CPU() override = default;

    virtual void deviceStart() {}
    virtual void deviceReset() {}
    virtual void device_pre_save() {}
    virtual void device_post_load() {}
    virtual void execute_run() = 0;
    virtual void execute_set_input(int line, int state) {}
    virtual uint64_t execute_clocks_to_cycles(uint64_t clocks) const { return clocks; }
    virtual uint64_t execute_cycles_to_clocks(uint64_t cycles) const { return cycles; }
    virtual uint32_t execute_min_cycles() const { return 1; }
    virtual uint32_t execute_max_cycles() const { return 1; }
    virtual std::vector<std::pair<int, const void*>> memory_space_config() const { return {}; }
    virtual void state_string_export(const m2_device_state_entry&, std::string&) const {}
    virtual void state_import(const m2_device_state_entry&) {}
    virtual void state_export(const m2_device_state_entry&) {}
    virtual m2_util::disasm_interface* create_disassembler() { return nullptr; }

    m2_bus& space(int n) { return m_spaces[n]; }
    uint32_t clock() const { return m_clock; }

    void add_state_field(int32_t index, void* value, uint32_t size) { m_state_fields.push_back({index, value, size}); }
    // The first field with this index read as an unsigned value of its size; sizes
    // other than 1, 2 and 4 are passed over; no match gives 0.
    uint32_t state_value(int32_t index) const;

    void set_trace(int32_t count, const char* name)
    {
        m_trace_count = count;
        m_trace_name = name;
    }
    int32_t trace_count() const { return m_trace_count; }

    // Where trace lines go; standard output unless a test redirects them.
    void set_trace_output(std::FILE* out) { m_trace_out = out; }

protected:
    // Prints "%s %05X  %08X\n" for the word at pc of space 0 while the count lasts.
    void trace_step(uint32_t pc);

    m2_bus m_spaces[6];
    int32_t* m_icountptr = nullptr;
    std::vector<state_field> m_state_fields;
    int32_t m_trace_count = 0;
    const char* m_trace_name = "cpu";
    bool m_trace_word_address = false;
    uint32_t m_clock = 0;
    std::FILE* m_trace_out = nullptr;
};

// Accessor of one bus with a fixed data width (the i960 uses 4-byte words, the TGPx4
// 8-byte words at word addresses: AddrShift -3 turns a word address into bytes).
template <int AddrWidth, int DataWidthLog2, int AddrShift, bool LittleEndian = true>
struct m2_memory_access {
    struct specific {
        m2_bus* bus = nullptr;
        void set(m2_bus& b) { bus = &b; }
        static uint32_t byte_address(uint32_t a) { return AddrShift < 0 ? a << -AddrShift : a >> AddrShift; }
        uint8_t read_byte(uint32_t a) { return bus->read_byte(byte_address(a)); }
        uint32_t read_dword(uint32_t a) { return bus->read_dword(byte_address(a)); }
        uint64_t read_qword(uint32_t a)
        {
            uint32_t b = byte_address(a);
            return bus->read_dword(b) | uint64_t(bus->read_dword(b + 4)) << 32;
        }
        void write_byte(uint32_t a, uint8_t v) { bus->write_byte(byte_address(a), v); }
        void write_dword(uint32_t a, uint32_t v) { bus->write_dword(byte_address(a), v); }
    };
};

}  // namespace vantile::model2
