/*
 * Routes memory accesses through an ordered list of regions, where the earliest one containing the
 * address wins, and hands addresses no region claims to the callbacks. Values travel in the low 32
 * bits of a 64-bit result, with a region's burst figure in bits 32-47 when the caller wants flags.
 * The rest formats fatal errors, looks up registered state and prints trace lines.
 */
#include "systems/model2/cpu/Model2CPU.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::model2 {

std::string m2_format(const char* format, va_list args)
{
    // Longer text is cut to 255 characters plus the terminator.
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

m2_emu_fatalerror::m2_emu_fatalerror(const char* format, ...) : m2_fatal(std::string())
{
    va_list args;
    va_start(args, format);
    // The arguments can only be formatted in the body, so the base starts empty and is replaced
    // here.
    static_cast<m2_fatal&>(*this) = m2_fatal(m2_format(format, args));
    va_end(args);
}

void m2_fatalerror(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = m2_format(format, args);
    va_end(args);
    throw m2_fatal(std::move(text));
}

void m2_bus::add_region(uint32_t start, uint32_t end, uint8_t* host, uint32_t size, uint32_t mask,
                        bool writable, uint16_t burst)
{
    regions_.push_back({start, end, host, mask, writable, burst, host ? size : 0});
    // The kept stretch may overlap the new region, even as a remembered miss, so it is dropped.
    last_lo_ = kNoStretch;
    last_span_ = 0;
}

// Besides the region, this keeps the widest stretch around the address that has the same answer.
// With 0x1000-0x1FFF added before 0x0000-0xFFFF, address 0x2345 finds the second region and keeps
// 0x2000-0xFFFF, since the first still owns what lies below.
const m2_bus::region* m2_bus::find_and_keep(uint32_t address) const
{
    size_t index = 0;
    while (index < regions_.size() && !(address >= regions_[index].start && address <= regions_[index].end)) ++index;
    const bool hit = index < regions_.size();
    uint64_t lo = hit ? regions_[index].start : 0, hi = hit ? regions_[index].end : 0xFFFFFFFFu;
    // The regions before it (all of them for the callbacks) keep their addresses.
    for (size_t k = 0; k < index; ++k) {
        const region& q = regions_[k];
        if (q.start > address) hi = std::min<uint64_t>(hi, q.start - 1u);
        else lo = std::max<uint64_t>(lo, uint64_t(q.end) + 1);
    }
    last_lo_ = lo;
    last_span_ = hi - lo;
    // A miss is kept too, as -1 with the gap between regions as its stretch.
    last_ = hit ? int32_t(index) : -1;
    return hit ? &regions_[index] : nullptr;
}

uint64_t m2_bus::callback_read(uint32_t address, uint32_t size)
{
    if (!read_) return 0;
    uint64_t v = read_(context_, tag_ | address, size);
    uint64_t keep = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFFu;
    // Trims the value to the access size but lets the callback's flags in bits 32-47 through.
    return (v & keep) | (v & 0xFFFF00000000ull);
}

uint64_t m2_bus::callback_write(uint32_t address, uint32_t value, uint32_t size)
{
    return write_ ? write_(context_, tag_ | address, value, size) : 0;
}

uint64_t m2_bus::read(uint32_t address, uint32_t size)
{
    const region* r = find(address);
    if (!r) return callback_read(address, size) & 0xFFFFFFFFu;
    int64_t off = inside(*r, address, size);
    if (off >= 0) {
        const uint8_t* p = r->host + off;
        uint32_t v = 0;
        for (uint32_t k = 0; k < size; ++k) v |= uint32_t(p[k]) << (8 * k);
        return v;
    }
    if (size == 1) return callback_read(address, 1) & 0xFF;  // beyond the host memory
    // Runs past the region or its host memory: each byte on its own, so nothing is
    // read outside the buffer.
    uint32_t v = 0;
    // Each byte is looked up afresh, so the tail may come from another region or the callback.
    // Size 1 returned above, which ends the recursion.
    for (uint32_t k = 0; k < size; ++k) v |= uint32_t(read(address + k, 1)) << (8 * k);
    return v;
}

uint64_t m2_bus::write(uint32_t address, uint32_t value, uint32_t size)
{
    const region* r = find(address);
    if (!r) return callback_write(address, value, size);
    // A write to a read-only region is dropped but still reports its burst.
    if (!r->writable) return r->burst;
    int64_t off = inside(*r, address, size);
    if (off >= 0) {
        uint8_t* p = r->host + off;
        for (uint32_t k = 0; k < size; ++k) p[k] = uint8_t(value >> (8 * k));
        return r->burst;
    }
    if (size == 1) return callback_write(address, value & 0xFF, 1);
    for (uint32_t k = 0; k < size; ++k) write(address + k, (value >> (8 * k)) & 0xFF, 1);
    // A split write reports the first byte's region only; the results of the single-byte writes
    // are discarded.
    return r->burst;
}

uint64_t m2_bus::read_dword_flags(uint32_t address)
{
    const region* r = find(address);
    if (!r) return callback_read(address, 4);
    return read(address, 4) | uint64_t(r->burst) << 32;
}

uint64_t m2_bus::read_flags(uint32_t address, uint32_t size)
{
    const region* r = find(address);
    if (!r) return callback_read(address, size);
    return read(address, size) | uint64_t(r->burst) << 32;
}

uint64_t m2_bus::write_dword_flags(uint32_t address, uint32_t v)
{
    return write(address, v, 4);
}

uint32_t Model2CPU::state_value(int32_t index) const
{
    for (const state_field& f : m_state_fields) {
        if (f.index != index) continue;
        if (f.size == 1) return *static_cast<const uint8_t*>(f.value);
        if (f.size == 2) return *static_cast<const uint16_t*>(f.value);
        if (f.size == 4) return *static_cast<const uint32_t*>(f.value);
    }
    // Reached for an unknown index or a field whose size is not 1, 2 or 4.
    return 0;
}

void Model2CPU::trace_step(uint32_t pc)
{
    if (m_trace_count <= 0) return;
    --m_trace_count;
    uint32_t address = m_trace_word_address ? pc << 2 : pc;
    uint32_t word = m_spaces[0].read_dword(address);
    std::fprintf(m_trace_out ? m_trace_out : stdout, "%s %05X  %08X\n", m_trace_name, pc, word);
}

}  // namespace vantile::model2
