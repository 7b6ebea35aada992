// Memory references: lists, the per-frame update, reads, size transforms and typed values.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// ---- lists ----

void ach_memrefs_init(ach_memrefs_t* memrefs)
{
    std::memset(memrefs, 0, sizeof(*memrefs));
    memrefs->memrefs.items = static_cast<ach_memref_t*>(std::calloc(32, sizeof(ach_memref_t)));
    // A failed allocation leaves a capacity of 0, so the first append skips this block and tries
    // to add another.
    memrefs->memrefs.capacity = memrefs->memrefs.items ? 32 : 0;
    memrefs->memrefs.allocated = 1;
    memrefs->modified_memrefs.items = static_cast<ach_modified_memref_t*>(std::calloc(16, sizeof(ach_modified_memref_t)));
    memrefs->modified_memrefs.capacity = memrefs->modified_memrefs.items ? 16 : 0;
    memrefs->modified_memrefs.allocated = 1;
}

// Walks both chains and clears the struct at the end, so a second call finds null pointers and
// frees nothing.
void ach_memrefs_destroy(ach_memrefs_t* memrefs)
{
    // Blocks beyond the first are heap blocks unless they came from a scratch arena, which
    // marks them with allocated = 2 (block and items live in the arena).
    ach_memref_list_t* list = &memrefs->memrefs;
    // The first block of each chain is embedded in ach_memrefs_t, so its items can be freed but
    // the block itself must not be.
    bool first = true;
    while (list) {
        // Read the link before the block that holds it is freed.
        ach_memref_list_t* next = list->next;
        if (list->allocated == 1)
            std::free(list->items);
        if (!first && list->allocated != 2)
            std::free(list);
        first = false;
        list = next;
    }
    ach_modified_memref_list_t* mlist = &memrefs->modified_memrefs;
    first = true;
    while (mlist) {
        ach_modified_memref_list_t* next = mlist->next;
        if (mlist->allocated == 1)
            std::free(mlist->items);
        if (!first && mlist->allocated != 2)
            std::free(mlist);
        first = false;
        mlist = next;
    }
    std::memset(memrefs, 0, sizeof(*memrefs));
}

uint32_t ach_memrefs_count_memrefs(const ach_memrefs_t* memrefs)
{
    uint32_t n = 0;
    for (const ach_memref_list_t* l = &memrefs->memrefs; l; l = l->next)
        n += l->count;
    return n;
}

uint32_t ach_memrefs_count_modified_memrefs(const ach_memrefs_t* memrefs)
{
    uint32_t n = 0;
    for (const ach_modified_memref_list_t* l = &memrefs->modified_memrefs; l; l = l->next)
        n += l->count;
    return n;
}

namespace {

// Claims a slot in the first block with room, or links a new block at the tail. Existing blocks
// are not moved or resized, so pointers to memrefs held by operands stay valid as the list grows.
// The slot is not cleared here; callers must do that.
template <typename List, typename Item>
Item* appendSlot(ach_parse_state_t* parse, List* list)
{
    List* last = list;
    for (List* l = list; l; l = l->next) {
        if (l->count < l->capacity)
            return &l->items[l->count++];
        last = l;
    }
    // No reserved room left: a sizing pass takes a block from scratch; otherwise the heap.
    constexpr uint16_t kBlock = 32;
    List* block;
    if (parse->memrefs_in_scratch) {
        block = static_cast<List*>(ach_buffer_alloc(&parse->scratch.buffer, sizeof(List)));
        Item* items = block ? static_cast<Item*>(ach_buffer_alloc(&parse->scratch.buffer, sizeof(Item) * kBlock)) : nullptr;
        if (!items) {
            // A negative offset is the parser's error state, and the allocators below refuse to
            // work once it is set. Arena memory is not released piecemeal here.
            parse->offset = ACH_OUT_OF_MEMORY;
            return nullptr;
        }
        block->items = items;
        block->allocated = 2;
    } else {
        block = static_cast<List*>(std::calloc(1, sizeof(List)));
        Item* items = block ? static_cast<Item*>(std::calloc(kBlock, sizeof(Item))) : nullptr;
        if (!items) {
            // The block may exist even though its items failed; freeing a null block is harmless.
            std::free(block);
            parse->offset = ACH_OUT_OF_MEMORY;
            return nullptr;
        }
        block->items = items;
        block->allocated = 1;
    }
    block->next = nullptr;
    // The count starts at 1 because the first slot is handed to the caller right away.
    block->count = 1;
    block->capacity = kBlock;
    last->next = block;
    return &block->items[0];
}

// Makes sure the chain has at least the needed number of free slots, adding heap blocks at the
// tail. Free room in existing blocks counts first, so nothing is allocated when that suffices.
template <typename List>
void reserveBlock(List* list, uint32_t needed, uint32_t minimum)
{
    using Item = std::remove_pointer_t<decltype(list->items)>;
    uint32_t room = 0;
    List* last = list;
    for (List* l = list; l; l = l->next) {
        room += uint32_t(l->capacity - l->count);
        last = l;
    }
    while (room < needed) {
        uint32_t shortfall = needed - room;
        uint32_t capacity = minimum;
        // Doubling runs until the shortfall is covered: with a minimum of 16, 100 needed and 32
        // free, the shortfall of 68 gives a block of 128. The cap at 32768 keeps the capacity
        // within uint16_t; a larger need goes round the outer loop again.
        while (capacity < shortfall && capacity < 32768)
            capacity *= 2;
        auto* block = static_cast<List*>(std::calloc(1, sizeof(List)));
        Item* items = block ? static_cast<Item*>(std::calloc(capacity, sizeof(Item))) : nullptr;
        if (!items) {
            std::free(block);
            return;  // the fill pass falls back to adding blocks one by one
        }
        block->items = items;
        block->capacity = uint16_t(capacity);
        block->allocated = 1;
        last->next = block;
        last = block;
        room += capacity;
    }
}

}  // namespace

// The counts of the sizing pass are an upper bound for what the fill pass adds, since that pass
// reuses matching memrefs already in the target.
void ach_preparse_reserve_memrefs(ach_preparse_state_t* preparse, ach_memrefs_t* memrefs)
{
    reserveBlock(&memrefs->memrefs, ach_memrefs_count_memrefs(&preparse->memrefs), 16);
    reserveBlock(&memrefs->modified_memrefs, ach_memrefs_count_modified_memrefs(&preparse->memrefs), 8);
}

// Returns the memref for this address and size, creating it only if neither list has one. Sharing
// keeps one value and one change history per pair. Returns null on failure, with the reason in
// parse->offset.
ach_memref_t* ach_alloc_memref(ach_parse_state_t* parse, uint32_t address, uint8_t size)
{
    // An earlier error stays in place: nothing more is allocated and its code is not overwritten.
    if (parse->offset < 0)
        return nullptr;
    // Existing memrefs are searched first, so a match there wins over adding an entry to the list
    // being built.
    for (ach_memrefs_t* source : {parse->existing_memrefs, parse->memrefs}) {
        if (!source)
            continue;
        for (ach_memref_list_t* l = &source->memrefs; l; l = l->next) {
            for (uint16_t i = 0; i < l->count; ++i) {
                ach_memref_t* m = &l->items[i];
                if (m->address == address && m->size == size)
                    return m;
            }
        }
    }
    if (!parse->memrefs) {
        parse->offset = ACH_OUT_OF_MEMORY;
        return nullptr;
    }
    ach_memref_t* m = appendSlot<ach_memref_list_t, ach_memref_t>(parse, &parse->memrefs->memrefs);
    if (!m)
        return nullptr;
    // Slots from scratch or a reused block may hold old data; clearing also starts value, prior
    // and changed at zero.
    std::memset(m, 0, sizeof(*m));
    m->address = address;
    m->size = size;
    m->type = ACH_VALUE_TYPE_UNSIGNED;
    m->memref_type = ACH_MEMREF_TYPE_MEMREF;
    return m;
}

// Like ach_alloc_memref, but the identity is the whole expression: size, modifier type and both
// operands must match. The operands are copied by value, while the memrefs they point to are
// shared and must outlive this one.
ach_modified_memref_t* ach_alloc_modified_memref(ach_parse_state_t* parse, uint8_t size, const ach_operand_t* parent,
                                                 uint8_t modifier_type, const ach_operand_t* modifier)
{
    if (parse->offset < 0)
        return nullptr;
    for (ach_memrefs_t* source : {parse->existing_memrefs, parse->memrefs}) {
        if (!source)
            continue;
        for (ach_modified_memref_list_t* l = &source->modified_memrefs; l; l = l->next) {
            for (uint16_t i = 0; i < l->count; ++i) {
                ach_modified_memref_t* m = &l->items[i];
                if (m->memref.size == size && m->modifier_type == modifier_type &&
                    ach_operands_are_equal(&m->parent, parent) && ach_operands_are_equal(&m->modifier, modifier))
                    return m;
            }
        }
    }
    if (!parse->memrefs) {
        parse->offset = ACH_OUT_OF_MEMORY;
        return nullptr;
    }
    ach_modified_memref_t* m =
        appendSlot<ach_modified_memref_list_t, ach_modified_memref_t>(parse, &parse->memrefs->modified_memrefs);
    if (!m)
        return nullptr;
    std::memset(m, 0, sizeof(*m));
    m->memref.size = size;
    // Calculated results are converted to this type before they are stored, so a float size keeps
    // its fraction.
    m->memref.type = ach_memsize_is_float(size) ? ACH_VALUE_TYPE_FLOAT : ACH_VALUE_TYPE_UNSIGNED;
    m->memref.memref_type = ACH_MEMREF_TYPE_MODIFIED_MEMREF;
    // For a constant modifier, such as the offset of an indirect read, the address field holds the
    // number itself.
    m->memref.address = ach_operand_is_memref(modifier) ? modifier->value.memref->address : modifier->value.num;
    m->parent = *parent;
    m->modifier = *modifier;
    m->modifier_type = modifier_type;
    m->depth = 0;
    // Depth counts the modified parents above this one: 0 over a plain memref, 1 over a modified
    // memref of depth 0. The cast relies on memref being at the start of the modified struct, so
    // memref_type is tested first.
    if (ach_operand_is_memref(parent) && parent->value.memref->memref_type == ACH_MEMREF_TYPE_MODIFIED_MEMREF)
        m->depth = uint8_t(reinterpret_cast<ach_modified_memref_t*>(parent->value.memref)->depth + 1);
    return m;
}

namespace {

// Finds the memref in `target` matching one of a sizing pass (by position in the lists).
ach_operand_t copyOperand(ach_parse_state_t* parse, const ach_operand_t* op);

// Rebuilds a memref through the normal allocators, so a duplicate resolves to the entry already
// there. Chains are followed recursively.
ach_memref_t* copyMemref(ach_parse_state_t* parse, ach_memref_t* src)
{
    if (src->memref_type == ACH_MEMREF_TYPE_MODIFIED_MEMREF) {
        auto* mm = reinterpret_cast<ach_modified_memref_t*>(src);
        // The operands go first: the new entry must point at memrefs of the target, not at those
        // of the source, and it then lands after its parents in the list.
        ach_operand_t parent = copyOperand(parse, &mm->parent);
        ach_operand_t modifier = copyOperand(parse, &mm->modifier);
        ach_modified_memref_t* r = ach_alloc_modified_memref(parse, mm->memref.size, &parent, mm->modifier_type, &modifier);
        return r ? &r->memref : nullptr;
    }
    return ach_alloc_memref(parse, src->address, src->size);
}

// Copies an operand and redirects its memref pointer to the target's equivalent. Constants pass
// through unchanged, and a recall operand is redirected only if its access type refers to a
// memref.
ach_operand_t copyOperand(ach_parse_state_t* parse, const ach_operand_t* op)
{
    ach_operand_t r = *op;
    if (ach_operand_is_memref(op) || (op->type == ACH_OPERAND_RECALL && ach_operand_type_is_memref(op->memref_access_type))) {
        if (!op->value.memref) {
            // A recall may have no memref yet and is copied as it is; for other operands a null
            // pointer is an error. An error set earlier is kept.
            if (op->type != ACH_OPERAND_RECALL && parse->offset >= 0)
                parse->offset = ACH_INVALID_MEMORY_OPERAND;
            return r;
        }
        r.value.memref = copyMemref(parse, op->value.memref);
    }
    return r;
}

}  // namespace

// Merges the collected memrefs into parse->memrefs. There is no return value, so callers must
// check parse->offset for failure afterwards.
void ach_preparse_copy_memrefs(ach_parse_state_t* parse, ach_memrefs_t* memrefs)
{
    for (ach_memref_list_t* l = &memrefs->memrefs; l; l = l->next)
        for (uint16_t i = 0; i < l->count; ++i)
            ach_alloc_memref(parse, l->items[i].address, l->items[i].size);
    // Modified memrefs follow the plain ones, so the plain memrefs they refer to are already in
    // place and keep their list order.
    for (ach_modified_memref_list_t* l = &memrefs->modified_memrefs; l; l = l->next)
        for (uint16_t i = 0; i < l->count; ++i)
            copyMemref(parse, &l->items[i].memref);
}

// ---- reads ----

bool ach_memsize_is_float(uint8_t size) { return size >= ACH_MEMSIZE_FLOAT && size <= ACH_MEMSIZE_DOUBLE32_BE; }

// Selects the bits of the raw read that belong to a size, without moving them down: HIGH gives
// 0xF0, and bit 3 gives 0x08. ach_transform_memref_value does the shifting.
uint32_t ach_memref_mask(uint8_t size)
{
    switch (size) {
    case ACH_MEMSIZE_8_BITS: return 0xFF;
    case ACH_MEMSIZE_16_BITS:
    case ACH_MEMSIZE_16_BITS_BE: return 0xFFFF;
    case ACH_MEMSIZE_24_BITS:
    case ACH_MEMSIZE_24_BITS_BE: return 0xFFFFFF;
    case ACH_MEMSIZE_LOW: return 0x0F;
    case ACH_MEMSIZE_HIGH: return 0xF0;
    case ACH_MEMSIZE_BITCOUNT: return 0xFF;
    default:
        if (size >= ACH_MEMSIZE_BIT_0 && size <= ACH_MEMSIZE_BIT_7)
            return 1u << (size - ACH_MEMSIZE_BIT_0);
        return 0xFFFFFFFF;
    }
}

// Gives the width to read for a size. A 24-bit value is taken from a 32-bit read, and big-endian
// sizes use the plain width because their bytes are swapped later. The range tests depend on the
// order of the size constants.
uint8_t ach_memref_shared_size(uint8_t size)
{
    if (size == ACH_MEMSIZE_8_BITS || (size >= ACH_MEMSIZE_LOW && size <= ACH_MEMSIZE_BITCOUNT))
        return ACH_MEMSIZE_8_BITS;
    if (size == ACH_MEMSIZE_16_BITS || size == ACH_MEMSIZE_16_BITS_BE)
        return ACH_MEMSIZE_16_BITS;
    if (size <= ACH_MEMSIZE_VARIABLE)
        return ACH_MEMSIZE_32_BITS;
    return size;
}

// Returns the raw bits, masked but neither shifted nor swapped: HIGH on a byte of 0xA7 yields
// 0xA0. Without a peek callback the result is 0.
uint32_t ach_peek_value(uint32_t address, uint8_t size, ach_peek_t peek, void* userdata)
{
    if (!peek)
        return 0;
    switch (size) {
    case ACH_MEMSIZE_8_BITS: return peek(address, 1, userdata) & 0xFF;
    case ACH_MEMSIZE_16_BITS: return peek(address, 2, userdata) & 0xFFFF;
    case ACH_MEMSIZE_32_BITS: return peek(address, 4, userdata);
    default:
        if (size > ACH_MEMSIZE_VARIABLE)
            return 0;
        // The shared size is one of the three handled above, so this recursion goes one level
        // deep.
        return ach_peek_value(address, ach_memref_shared_size(size), peek, userdata) & ach_memref_mask(size);
    }
}

// prior holds the last different value, not the value of the previous frame, so it is left alone
// when nothing changes. This must run once per frame, or changed loses its meaning for delta
// reads.
void ach_update_memref_value(ach_memref_t* memref, uint32_t new_value)
{
    if (memref->value == new_value) {
        memref->changed = 0;
    } else {
        memref->prior = memref->value;
        memref->value = new_value;
        memref->changed = 1;
    }
}

uint32_t ach_get_modified_memref_value(const ach_modified_memref_t* self, ach_peek_t peek, void* userdata)
{
    return ach_compute_modified_memref_value(self, peek, userdata, false);
}

// Evaluates parent and modifier, combines them and returns the raw 32 bits to store. With
// fromPrior, both operands are taken from their prior values instead of the access types they were
// parsed with.
uint32_t ach_compute_modified_memref_value(const ach_modified_memref_t* self, ach_peek_t peek, void* userdata,
                                           bool fromPrior)
{
    ach_eval_state_t eval{};
    eval.peek = peek;
    eval.peek_userdata = userdata;
    ach_typed_value_t value, modifier;
    // Local copies let the access type be switched without touching the shared memref.
    ach_operand_t parent = self->parent, mod = self->modifier;
    if (fromPrior) {
        if (ach_operand_is_memref(&parent))
            parent.memref_access_type = ACH_OPERAND_PRIOR;
        if (ach_operand_is_memref(&mod))
            mod.memref_access_type = ACH_OPERAND_PRIOR;
    }
    ach_evaluate_operand(&value, &parent, &eval);
    ach_evaluate_operand(&modifier, &mod, &eval);
    switch (self->modifier_type) {
    // The sum is an address, so it is made unsigned before the read. The bits read are returned as
    // they are, without the conversion at the end.
    case ACH_OPERATOR_INDIRECT_READ:
        ach_typed_value_add(&value, &modifier);
        ach_typed_value_convert(&value, ACH_VALUE_TYPE_UNSIGNED);
        return ach_peek_value(value.value.u32, self->memref.size, peek, userdata);
    // The parent is what gets subtracted: parent 3 and modifier 10 give 7.
    case ACH_OPERATOR_SUB_PARENT:
        ach_typed_value_negate(&value);
        ach_typed_value_add(&value, &modifier);
        break;
    // The modifier takes the running value's type first, so a float does not turn an integer total
    // into a float: 5 plus 2.7 gives 7.
    case ACH_OPERATOR_ADD_ACCUMULATOR:
        ach_typed_value_convert(&modifier, value.type);
        ach_typed_value_add(&value, &modifier);
        break;
    case ACH_OPERATOR_SUB_ACCUMULATOR:
        ach_typed_value_negate(&modifier);
        ach_typed_value_convert(&modifier, value.type);
        ach_typed_value_add(&value, &modifier);
        break;
    default: ach_typed_value_combine(&value, &modifier, self->modifier_type); break;
    }
    // Float memrefs are stored as their bit pattern, so after the conversion the same 32 bits are
    // returned through u32.
    ach_typed_value_convert(&value, self->memref.type);
    return value.value.u32;
}

// Refreshes the memrefs for one frame. Plain ones go first because modified ones calculate from
// their new values; those run in list order, so a parent listed earlier is up to date when its
// child reads it.
void ach_update_memref_values(ach_memrefs_t* memrefs, ach_peek_t peek, void* userdata)
{
    for (ach_memref_list_t* l = &memrefs->memrefs; l; l = l->next) {
        ach_memref_t* m = l->items;
        for (ach_memref_t* end = m + l->count; m < end; ++m) {
            if (m->type == ACH_VALUE_TYPE_NONE)
                continue;
            ach_update_memref_value(m, ach_peek_value(m->address, m->size, peek, userdata));
        }
    }
    if (memrefs->modified_memrefs.count) {
        for (ach_modified_memref_list_t* l = &memrefs->modified_memrefs; l; l = l->next) {
            for (uint16_t i = 0; i < l->count; ++i) {
                ach_modified_memref_t* m = &l->items[i];
                ach_update_memref_value(&m->memref, ach_get_modified_memref_value(m, peek, userdata));
            }
        }
    }
}

void ach_get_memref_value(ach_typed_value_t* value, ach_memref_t* memref, int operand_type)
{
    value->type = memref->type;
    // Delta means the value one frame ago, which equals the current one when nothing changed. For
    // readings 5, 7, 7 the third frame has delta 7 but prior 5.
    if (operand_type == ACH_OPERAND_PRIOR || (operand_type == ACH_OPERAND_DELTA && memref->changed))
        value->value.u32 = memref->prior;
    else
        value->value.u32 = memref->value;
}

namespace {

uint32_t reverse32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// Builds a float from a 23-bit mantissa and an exponent with its bias already removed. Working in
// double leaves the rounding to the final cast.
float buildFloat(uint32_t mantissa, int32_t exponent, bool sign)
{
    double d;
    if (exponent > 127) {
        // An exponent above 127 marks infinity or NaN, as all exponent bits set do in IEEE 754:
        // 255 - 127 is 128.
        d = mantissa == 0 ? INFINITY : NAN;
    } else if (exponent == -127) {
        // A zero exponent field (0 - 127) means a subnormal number: no implied leading 1, and a
        // fixed scale of 2^-126.
        d = std::ldexp(double(mantissa) / 8388608.0, -126);
    } else {
        d = std::ldexp(1.0 + double(mantissa) / 8388608.0, exponent);
    }
    float f = float(d);
    return sign ? -f : f;
}

}  // namespace

// Turns raw bits into the number a size stands for. Integer sizes keep the type they came with;
// float formats switch it to FLOAT. Sizes with no case here leave the value unchanged.
void ach_transform_memref_value(ach_typed_value_t* value, uint8_t size)
{
    uint32_t v = value->value.u32;
    switch (size) {
    case ACH_MEMSIZE_8_BITS: value->value.u32 = v & 0xFF; return;
    case ACH_MEMSIZE_16_BITS: value->value.u32 = v & 0xFFFF; return;
    case ACH_MEMSIZE_24_BITS: value->value.u32 = v & 0xFFFFFF; return;
    case ACH_MEMSIZE_LOW: value->value.u32 = v & 0x0F; return;
    // The upper nibble moves down to the range 0 to 15: 0xA7 gives 10.
    case ACH_MEMSIZE_HIGH: value->value.u32 = (v >> 4) & 0x0F; return;
    case ACH_MEMSIZE_BITCOUNT: value->value.u32 = uint32_t(__builtin_popcount(v & 0xFF)); return;
    case ACH_MEMSIZE_16_BITS_BE: value->value.u32 = ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); return;
    case ACH_MEMSIZE_24_BITS_BE:
        // The outer bytes swap and the middle one stays: 0x123456 becomes 0x563412.
        value->value.u32 = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
        return;
    case ACH_MEMSIZE_32_BITS_BE: value->value.u32 = reverse32(v); return;
    case ACH_MEMSIZE_FLOAT_BE: v = reverse32(v); [[fallthrough]];
    case ACH_MEMSIZE_FLOAT:
        // 0x3FC00000 has an exponent field of 127 and a mantissa of 0x400000, which gives 1.5.
        value->value.f32 = buildFloat(v & 0x7FFFFF, int32_t((v >> 23) & 0xFF) - 127, (v >> 31) != 0);
        value->type = ACH_VALUE_TYPE_FLOAT;
        return;
    case ACH_MEMSIZE_DOUBLE32_BE: v = reverse32(v); [[fallthrough]];
    case ACH_MEMSIZE_DOUBLE32:
        // These are the upper 32 bits of a double. Its 20 mantissa bits shift left by 3 to fill
        // the 23 that buildFloat expects: 0x3FF80000 gives 1.5.
        value->value.f32 = buildFloat((v & 0xFFFFF) << 3, int32_t((v >> 20) & 0x7FF) - 1023, (v >> 31) != 0);
        value->type = ACH_VALUE_TYPE_FLOAT;
        return;
    case ACH_MEMSIZE_MBF32: {
        // memory order b0 b1 b2 b3 arrives little-endian in v
        uint32_t b0 = v & 0xFF, b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF, b3 = v >> 24;
        // The first byte is the exponent, and the second holds the sign above the top mantissa
        // bits. Bytes 81 40 00 00 (hex) give exponent 0 and mantissa 0x400000, so 1.5.
        uint32_t m = ((b1 & 0x7F) << 16) | (b2 << 8) | b3;
        bool s = (b1 & 0x80) != 0;
        // Zero needs its own case, because buildFloat would add the implied 1 and return 2^-129.
        if (m == 0 && b0 == 0)
            value->value.f32 = s ? -0.0f : 0.0f;
        else
            value->value.f32 = buildFloat(m, int32_t(b0) - 129, s);
        value->type = ACH_VALUE_TYPE_FLOAT;
        return;
    }
    case ACH_MEMSIZE_MBF32_LE: {
        bool s = (v & 0x800000) != 0;
        // The sign bit is left out of the zero test so that a negative zero keeps its sign.
        if ((v & ~0x800000u) == 0)
            value->value.f32 = s ? -0.0f : 0.0f;
        else
            value->value.f32 = buildFloat(v & 0x7FFFFF, int32_t(v >> 24) - 129, s);
        value->type = ACH_VALUE_TYPE_FLOAT;
        return;
    }
    default:
        if (size >= ACH_MEMSIZE_BIT_0 && size <= ACH_MEMSIZE_BIT_7)
            value->value.u32 = (v >> (size - ACH_MEMSIZE_BIT_0)) & 1;
        return;
    }
}

// ---- address syntax ----

namespace {
// The value of a hex digit in either case, or -1, which also ends the digit loop at the
// terminating null.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}  // namespace

// Reads a size prefix and a hex address: 0xh1234 is a byte at 0x1234, 0x1234 a 16-bit value there.
// memaddr moves past the text on success only, but size may already be written when an error is
// returned.
int ach_parse_memref(const char** memaddr, uint8_t* size, uint32_t* address)
{
    const char* aux = *memaddr;
    char c = *aux++;
    if (c == '0') {
        c = *aux++;
        if (c != 'x' && c != 'X')
            return ACH_INVALID_MEMORY_OPERAND;
        c = *aux++;
        switch (c) {
        case ' ': *size = ACH_MEMSIZE_16_BITS; break;
        case 'h': case 'H': *size = ACH_MEMSIZE_8_BITS; break;
        case 'x': case 'X': *size = ACH_MEMSIZE_32_BITS; break;
        case 'w': case 'W': *size = ACH_MEMSIZE_24_BITS; break;
        case 'l': case 'L': *size = ACH_MEMSIZE_LOW; break;
        case 'u': case 'U': *size = ACH_MEMSIZE_HIGH; break;
        case 'k': case 'K': *size = ACH_MEMSIZE_BITCOUNT; break;
        case 'i': case 'I': *size = ACH_MEMSIZE_16_BITS_BE; break;
        case 'j': case 'J': *size = ACH_MEMSIZE_24_BITS_BE; break;
        case 'g': case 'G': *size = ACH_MEMSIZE_32_BITS_BE; break;
        // The letters m to t stand for bits 0 to 7; setting 0x20 folds upper case to lower, so N
        // gives bit 1.
        case 'm': case 'M': case 'n': case 'N': case 'o': case 'O': case 'p': case 'P':
        case 'q': case 'Q': case 'r': case 'R': case 's': case 'S': case 't': case 'T':
            *size = uint8_t(ACH_MEMSIZE_BIT_0 + ((c | 0x20) - 'm'));
            break;
        default:
            // None of the prefix letters is a hex digit, so an address without a prefix cannot be
            // mistaken for one.
            if (hexDigit(c) < 0)
                return ACH_INVALID_MEMORY_OPERAND;
            // a hex digit starts the address of a 16-bit read; "0x0x.." is not an address
            *size = ACH_MEMSIZE_16_BITS;
            // Step back so that the digit loop reads this character as part of the address.
            --aux;
            if (aux[0] == '0' && (aux[1] == 'x' || aux[1] == 'X'))
                return ACH_INVALID_MEMORY_OPERAND;
            break;
        }
    } else if (c == 'f' || c == 'F') {
        c = *aux++;
        switch (c) {
        case 'f': case 'F': *size = ACH_MEMSIZE_FLOAT; break;
        case 'b': case 'B': *size = ACH_MEMSIZE_FLOAT_BE; break;
        case 'h': case 'H': *size = ACH_MEMSIZE_DOUBLE32; break;
        case 'i': case 'I': *size = ACH_MEMSIZE_DOUBLE32_BE; break;
        case 'm': case 'M': *size = ACH_MEMSIZE_MBF32; break;
        case 'l': case 'L': *size = ACH_MEMSIZE_MBF32_LE; break;
        default: return ACH_INVALID_FP_OPERAND;
        }
    } else {
        return ACH_INVALID_MEMORY_OPERAND;
    }
    uint64_t value = 0;
    int digits = 0;
    for (int d; (d = hexDigit(*aux)) >= 0; ++aux, ++digits) {
        // Addresses beyond 32 bits do not fail; they end up as 0xFFFFFFFF, and the remaining
        // digits are still consumed.
        value = value * 16 + uint64_t(d);
        if (value > 0xFFFFFFFFull)
            value = 0x1FFFFFFFFull;  // keep clamping without overflow
    }
    // A prefix alone, such as 0xh, is not an address.
    if (digits == 0)
        return ACH_INVALID_MEMORY_OPERAND;
    *address = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
    *memaddr = aux;
    return ACH_OK;
}

// ---- typed values ----

void ach_typed_value_convert(ach_typed_value_t* value, uint8_t new_type)
{
    // Changes the type in place. Between signed and unsigned the bits stay the same, so -1 becomes
    // 0xFFFFFFFF; a value of type NONE becomes zero.
    if (value->type == new_type)
        return;
    switch (new_type) {
    case ACH_VALUE_TYPE_FLOAT:
        switch (value->type) {
        case ACH_VALUE_TYPE_UNSIGNED: value->value.f32 = float(value->value.u32); break;
        case ACH_VALUE_TYPE_SIGNED: value->value.f32 = float(value->value.i32); break;
        default: value->value.f32 = 0.0f; break;
        }
        break;
    case ACH_VALUE_TYPE_SIGNED:
        switch (value->type) {
        case ACH_VALUE_TYPE_UNSIGNED: break;
        case ACH_VALUE_TYPE_FLOAT: {
            // Casting a float outside the integer's range is undefined in C++, so NaN becomes 0
            // and the ends are clamped. In between the fraction is dropped: -2.9 gives -2.
            float f = value->value.f32;
            if (std::isnan(f))
                value->value.i32 = 0;
            else if (f >= 2147483647.0f)
                value->value.i32 = INT32_MAX;
            else if (f <= -2147483648.0f)
                value->value.i32 = INT32_MIN;
            else
                value->value.i32 = int32_t(f);
            break;
        }
        default: value->value.i32 = 0; break;
        }
        break;
    case ACH_VALUE_TYPE_UNSIGNED:
        switch (value->type) {
        case ACH_VALUE_TYPE_SIGNED: break;
        case ACH_VALUE_TYPE_FLOAT: {
            // Negative floats clamp to 0 here and do not wrap, unlike negative integers, which
            // keep their bits.
            float f = value->value.f32;
            if (std::isnan(f) || f <= 0.0f)
                value->value.u32 = 0;
            else if (f >= 4294967295.0f)
                value->value.u32 = 0xFFFFFFFF;
            else
                value->value.u32 = uint32_t(f);
            break;
        }
        default: value->value.u32 = 0; break;
        }
        break;
    default: break;
    }
    value->type = new_type;
}

// An unsigned value becomes signed, so 5 turns into -5. The unsigned subtraction avoids signed
// overflow: INT32_MIN stays INT32_MIN.
void ach_typed_value_negate(ach_typed_value_t* value)
{
    switch (value->type) {
    case ACH_VALUE_TYPE_FLOAT: value->value.f32 = -value->value.f32; break;
    case ACH_VALUE_TYPE_SIGNED: value->value.u32 = 0u - value->value.u32; break;
    case ACH_VALUE_TYPE_UNSIGNED:
        value->value.u32 = 0u - value->value.u32;
        value->type = ACH_VALUE_TYPE_SIGNED;
        break;
    default: break;
    }
}

// The result keeps the type of value, unless amount is a float, which promotes it. Integer sums
// wrap at 32 bits. A NONE value takes over amount entirely, while a NONE amount adds zero to a
// typed value.
void ach_typed_value_add(ach_typed_value_t* value, const ach_typed_value_t* amount)
{
    ach_typed_value_t a = *amount;
    if (a.type != value->type && value->type != ACH_VALUE_TYPE_NONE) {
        if (a.type == ACH_VALUE_TYPE_FLOAT)
            ach_typed_value_convert(value, ACH_VALUE_TYPE_FLOAT);
        else
            ach_typed_value_convert(&a, value->type);
    }
    switch (value->type) {
    case ACH_VALUE_TYPE_UNSIGNED:
    case ACH_VALUE_TYPE_SIGNED: value->value.u32 += a.value.u32; break;
    case ACH_VALUE_TYPE_FLOAT: value->value.f32 += a.value.f32; break;
    default: *value = a; break;
    }
}

// NONE on either side makes the result NONE. A float on either side makes it a float; otherwise
// the type of value is kept.
void ach_typed_value_multiply(ach_typed_value_t* value, const ach_typed_value_t* amount)
{
    if (amount->type == ACH_VALUE_TYPE_NONE || value->type == ACH_VALUE_TYPE_NONE) {
        value->type = ACH_VALUE_TYPE_NONE;
        return;
    }
    ach_typed_value_t a = *amount;
    if (value->type == ACH_VALUE_TYPE_FLOAT) {
        ach_typed_value_convert(&a, ACH_VALUE_TYPE_FLOAT);
        value->value.f32 *= a.value.f32;
    } else if (a.type == ACH_VALUE_TYPE_FLOAT) {
        ach_typed_value_convert(value, ACH_VALUE_TYPE_FLOAT);
        value->value.f32 *= a.value.f32;
    } else if (value->type == ACH_VALUE_TYPE_SIGNED) {
        // Multiplying as unsigned wraps on overflow, where a signed product would be undefined;
        // the low 32 bits are the same.
        value->value.i32 = int32_t(uint32_t(value->value.i32) * a.value.u32);
    } else {
        value->value.u32 *= a.value.u32;
    }
}

namespace {
bool isZero(const ach_typed_value_t* v)
{
    switch (v->type) {
    case ACH_VALUE_TYPE_FLOAT: return v->value.f32 == 0.0f;
    case ACH_VALUE_TYPE_NONE: return true;
    default: return v->value.u32 == 0;
    }
}
}  // namespace

// Dividing by zero, or by NONE, marks the result as NONE instead of trapping. With two integers
// the type of value decides how the bits of both are read.
void ach_typed_value_divide(ach_typed_value_t* value, const ach_typed_value_t* amount)
{
    if (isZero(amount)) {
        value->type = ACH_VALUE_TYPE_NONE;
        return;
    }
    ach_typed_value_t a = *amount;
    if (value->type == ACH_VALUE_TYPE_NONE) {
        if (a.type == ACH_VALUE_TYPE_FLOAT) {
            value->type = ACH_VALUE_TYPE_FLOAT;
            value->value.f32 = 0.0f;
        }
        return;
    }
    if (value->type == ACH_VALUE_TYPE_FLOAT || a.type == ACH_VALUE_TYPE_FLOAT) {
        ach_typed_value_convert(value, ACH_VALUE_TYPE_FLOAT);
        ach_typed_value_convert(&a, ACH_VALUE_TYPE_FLOAT);
        value->value.f32 /= a.value.f32;
    } else if (value->type == ACH_VALUE_TYPE_UNSIGNED) {
        value->value.u32 /= a.value.u32;
    } else {
        // INT32_MIN / -1 does not fit in an int32_t and can trap, so -1 is handled by a wrapping
        // negation.
        if (a.value.i32 == -1)
            value->value.u32 = 0u - value->value.u32;
        else
            value->value.i32 /= a.value.i32;
    }
}

// Follows the same type rules as the division, including NONE for a zero amount.
void ach_typed_value_modulus(ach_typed_value_t* value, const ach_typed_value_t* amount)
{
    if (isZero(amount)) {
        value->type = ACH_VALUE_TYPE_NONE;
        return;
    }
    ach_typed_value_t a = *amount;
    if (value->type == ACH_VALUE_TYPE_NONE) {
        if (a.type == ACH_VALUE_TYPE_FLOAT) {
            value->type = ACH_VALUE_TYPE_FLOAT;
            value->value.f32 = 0.0f;
        }
        return;
    }
    if (value->type == ACH_VALUE_TYPE_FLOAT || a.type == ACH_VALUE_TYPE_FLOAT) {
        ach_typed_value_convert(value, ACH_VALUE_TYPE_FLOAT);
        ach_typed_value_convert(&a, ACH_VALUE_TYPE_FLOAT);
        // fmod takes the sign of the dividend, as integer % does: -7.5 by 2 gives -1.5.
        value->value.f32 = std::fmod(value->value.f32, a.value.f32);
    } else if (value->type == ACH_VALUE_TYPE_UNSIGNED) {
        value->value.u32 %= a.value.u32;
    } else {
        // The remainder by -1 is 0 for every integer, and INT32_MIN % -1 would overflow like the
        // division.
        if (a.value.i32 == -1)
            value->value.i32 = 0;
        else
            value->value.i32 %= a.value.i32;
    }
}

// Applies an operator to value in place, leaving amount unchanged. An operator not listed leaves
// value as it was.
void ach_typed_value_combine(ach_typed_value_t* value, ach_typed_value_t* amount, uint8_t oper)
{
    switch (oper) {
    case ACH_OPERATOR_MULT: ach_typed_value_multiply(value, amount); break;
    case ACH_OPERATOR_DIV: ach_typed_value_divide(value, amount); break;
    case ACH_OPERATOR_MOD: ach_typed_value_modulus(value, amount); break;
    case ACH_OPERATOR_ADD: ach_typed_value_add(value, amount); break;
    // Subtraction adds the negated amount, and the type of value is kept: unsigned 5 minus 8 wraps
    // to 0xFFFFFFFD.
    case ACH_OPERATOR_SUB: {
        ach_typed_value_t a = *amount;
        ach_typed_value_negate(&a);
        ach_typed_value_add(value, &a);
        break;
    }
    case ACH_OPERATOR_AND:
    case ACH_OPERATOR_XOR: {
        // Bit operations need integers, so floats are truncated first and negative ones become 0.
        ach_typed_value_t a = *amount;
        ach_typed_value_convert(value, ACH_VALUE_TYPE_UNSIGNED);
        ach_typed_value_convert(&a, ACH_VALUE_TYPE_UNSIGNED);
        if (oper == ACH_OPERATOR_AND)
            value->value.u32 &= a.value.u32;
        else
            value->value.u32 ^= a.value.u32;
        break;
    }
    default: break;
    }
}

bool ach_typed_value_compare(const ach_typed_value_t* a, const ach_typed_value_t* b, uint8_t oper)
{
    // A mixed comparison is done in floats, because converting 1.5 to the integer side would make
    // it equal to 1. Both copies then have one type, so the recursion ends there.
    if (a->type != b->type && (a->type == ACH_VALUE_TYPE_FLOAT || b->type == ACH_VALUE_TYPE_FLOAT)) {
        ach_typed_value_t fa = *a, fb = *b;
        ach_typed_value_convert(&fa, ACH_VALUE_TYPE_FLOAT);
        ach_typed_value_convert(&fb, ACH_VALUE_TYPE_FLOAT);
        return ach_typed_value_compare(&fa, &fb, oper);
    }
    ach_typed_value_t cb = *b;
    // With mixed integers, b is read as the type of a: unsigned 1 against signed -1 compares 1
    // with 0xFFFFFFFF.
    ach_typed_value_convert(&cb, a->type);
    switch (a->type) {
    case ACH_VALUE_TYPE_UNSIGNED: return ach_test_condition_compare(a->value.u32, cb.value.u32, oper);
    case ACH_VALUE_TYPE_SIGNED: {
        int32_t x = a->value.i32, y = cb.value.i32;
        switch (oper) {
        case ACH_OPERATOR_EQ: return x == y;
        case ACH_OPERATOR_NE: return x != y;
        case ACH_OPERATOR_LT: return x < y;
        case ACH_OPERATOR_LE: return x <= y;
        case ACH_OPERATOR_GT: return x > y;
        case ACH_OPERATOR_GE: return x >= y;
        default: return true;
        }
    }
    case ACH_VALUE_TYPE_FLOAT: {
        float x = a->value.f32, y = cb.value.f32;
        bool equal;
        float diff = x - y;
        // The tolerance scales with the smaller magnitude, about one float step at 1.0, so values
        // that differ by rounding count as equal. Against 0 it is 0, and an exact match is needed.
        float tolerance = std::fmin(std::fabs(x), std::fabs(y)) * 1.1920929e-7f;
        // The exact test also covers equal infinities, whose difference is NaN.
        equal = (x == y) || std::fabs(diff) <= tolerance;
        if (equal) {
            switch (oper) {
            case ACH_OPERATOR_EQ:
            case ACH_OPERATOR_LE:
            case ACH_OPERATOR_GE: return true;
            case ACH_OPERATOR_NE:
            case ACH_OPERATOR_LT:
            case ACH_OPERATOR_GT: return false;
            default: return false;
            }
        }
        bool greater = diff > tolerance;
        switch (oper) {
        case ACH_OPERATOR_EQ: return false;
        case ACH_OPERATOR_NE: return true;
        case ACH_OPERATOR_LT: return !greater;
        case ACH_OPERATOR_LE: return !greater;
        case ACH_OPERATOR_GT: return greater;
        case ACH_OPERATOR_GE: return greater;
        default: return false;
        }
    }
    default: return true;
    }
}

}  // namespace vantile::ach
