// Standalone definitions and the runtime container.
#include <cstdlib>
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

namespace {

// Rounds up to a multiple of 8 by adding 7 and clearing the low three bits: 205 becomes 212 and
// then 208, while 208 becomes 215 and then 208 again.
uint32_t align8(uint32_t n) { return (n + 7u) & ~7u; }

// Sizes of the memref arrays a standalone definition keeps after its records.
struct MemrefRoom {
    uint32_t memrefs = 0;
    uint32_t modified = 0;
    uint32_t bytes() const
    {
        // Each array is rounded separately because the modified memrefs start right after the
        // plain ones and contain pointers and doubles. Three plain memrefs of 16 bytes take 48
        // bytes, already a multiple of 8.
        return align8(memrefs * uint32_t(sizeof(ach_memref_t))) + align8(modified * uint32_t(sizeof(ach_modified_memref_t)));
    }
};

// Runs the parser against scratch memory to learn how much a definition needs, without writing to
// any caller's buffer. The result is the record bytes plus the trailing memref arrays, or a
// negative code. The room and recordBytes outputs are written only when the parse succeeded.
template <typename WithMemrefs, typename Parse>
int sizeDefinition(const char* memaddr, Parse parseFn, MemrefRoom* room, uint32_t* recordBytes)
{
    ach_preparse_state_t pre;
    ach_init_preparse_state(&pre);
    auto* self = static_cast<WithMemrefs*>(
        ach_alloc(nullptr, &pre.parse.offset, sizeof(WithMemrefs), alignof(WithMemrefs), &pre.parse.scratch, -1));
    if (self) {
        std::memset(static_cast<void*>(self), 0, sizeof(WithMemrefs));
        parseFn(self, memaddr, &pre.parse);
    }
    // A negative offset is the parser's error code and goes back to the caller unchanged.
    int result = pre.parse.offset;
    if (result >= 0) {
        room->memrefs = ach_memrefs_count_memrefs(&pre.memrefs);
        room->modified = ach_memrefs_count_modified_memrefs(&pre.memrefs);
        *recordBytes = align8(uint32_t(result));
        // The sum is made in 64 bits so it cannot wrap before it is compared with the limit. A
        // total of exactly 67108864 bytes is already refused, and anything below that fits in the
        // int result.
        uint64_t total = uint64_t(*recordBytes) + room->bytes();
        result = total >= ACH_MAX_ALLOCATION ? ACH_OUT_OF_MEMORY : int(total);
    }
    // The counts have been copied out by now; the preparse list they came from is gone after this
    // call.
    ach_destroy_preparse_state(&pre);
    return result;
}

// Builds the definition in the caller's buffer, which must have the size the matching size
// function returned for the same text. The layout is records first, then plain memrefs, then
// modified memrefs. On failure it returns null, and the buffer stays with the caller in either
// case.
template <typename WithMemrefs, typename Parse>
WithMemrefs* fillDefinition(void* buffer, const char* memaddr, Parse parseFn)
{
    if (!buffer)
        return nullptr;
    MemrefRoom room;
    uint32_t recordBytes = 0;
    // Sizing is repeated here because the caller passes no layout, only a buffer, and the position
    // of the memref arrays depends on where the records end. It also rejects a bad text before the
    // buffer is touched.
    if (sizeDefinition<WithMemrefs>(memaddr, parseFn, &room, &recordBytes) < 0)
        return nullptr;
    ach_parse_state_t parse;
    ach_init_parse_state(&parse, buffer);
    auto* self = static_cast<WithMemrefs*>(
        ach_alloc(buffer, &parse.offset, sizeof(WithMemrefs), alignof(WithMemrefs), &parse.scratch, -1));
    // The buffer may hold old bytes, and the zeros matter: null list links, zero counts and a
    // cleared allocated flag mark the memref blocks as not coming from the heap.
    std::memset(static_cast<void*>(self), 0, sizeof(WithMemrefs));
    // If the records end at byte 205, the plain memrefs start at 208; three of them take 48 bytes,
    // so the modified memrefs start at 256.
    auto* base = static_cast<uint8_t*>(buffer) + recordBytes;
    self->memrefs.memrefs.items = reinterpret_cast<ach_memref_t*>(base);
    // The capacity field has 16 bits, so the count is clamped: 70000 becomes 65535, where a plain
    // cast would give 4464. The offset of the second array still uses the full count, to match the
    // size computed earlier.
    self->memrefs.memrefs.capacity = uint16_t(room.memrefs > 0xFFFF ? 0xFFFF : room.memrefs);
    self->memrefs.modified_memrefs.items =
        reinterpret_cast<ach_modified_memref_t*>(base + align8(room.memrefs * uint32_t(sizeof(ach_memref_t))));
    self->memrefs.modified_memrefs.capacity = uint16_t(room.modified > 0xFFFF ? 0xFFFF : room.modified);
    // From here on the parser takes its memrefs from the arrays set up above, so their pointers
    // and capacities must be in place first.
    ach_init_parse_state_memrefs(&parse, &self->memrefs);
    parseFn(self, memaddr, &parse);
    int result = parse.offset;
    ach_destroy_parse_state(&parse);
    if (result < 0) {
        // The arrays inside the buffer need no release; this covers blocks the list may have added
        // from the heap during the failed parse.
        ach_memrefs_destroy(&self->memrefs);
        return nullptr;
    }
    return self;
}

void parseTriggerWith(ach_trigger_with_memrefs_t* self, const char* memaddr, ach_parse_state_t* parse)
{
    // The parser gets the address of this function's own copy of the text pointer, so the caller's
    // pointer does not move.
    ach_parse_trigger_internal(&self->trigger, &memaddr, parse);
    // Marks the trigger as the head of a wrapper record. The shared parse functions further down
    // leave the flag out, which keeps ach_destroy_trigger from looking for a private list that is
    // not there.
    self->trigger.has_memrefs = 1;
}
void parseValueWith(ach_value_with_memrefs_t* self, const char* memaddr, ach_parse_state_t* parse)
{
    ach_parse_value_internal(&self->value, &memaddr, parse);
    self->value.has_memrefs = 1;
}
void parseLboardWith(ach_lboard_with_memrefs_t* self, const char* memaddr, ach_parse_state_t* parse)
{
    ach_parse_lboard_internal(&self->lboard, memaddr, parse);
    self->lboard.has_memrefs = 1;
}
void parseRichPresenceWith(ach_richpresence_with_memrefs_t* self, const char* script, ach_parse_state_t* parse)
{
    ach_parse_richpresence_internal(&self->richpresence, script, parse);
    self->richpresence.has_memrefs = 1;
}

}  // namespace

int ach_trigger_size(const char* memaddr)
{
    // Both outputs are needed only by the fill step; here just the returned total counts.
    MemrefRoom room;
    uint32_t bytes;
    return sizeDefinition<ach_trigger_with_memrefs_t>(memaddr, parseTriggerWith, &room, &bytes);
}
ach_trigger_t* ach_parse_trigger(void* buffer, const char* memaddr)
{
    auto* self = fillDefinition<ach_trigger_with_memrefs_t>(buffer, memaddr, parseTriggerWith);
    return self ? &self->trigger : nullptr;
}
int ach_value_size(const char* memaddr)
{
    MemrefRoom room;
    uint32_t bytes;
    return sizeDefinition<ach_value_with_memrefs_t>(memaddr, parseValueWith, &room, &bytes);
}
ach_value_t* ach_parse_value(void* buffer, const char* memaddr)
{
    auto* self = fillDefinition<ach_value_with_memrefs_t>(buffer, memaddr, parseValueWith);
    return self ? &self->value : nullptr;
}
int ach_lboard_size(const char* memaddr)
{
    MemrefRoom room;
    uint32_t bytes;
    return sizeDefinition<ach_lboard_with_memrefs_t>(memaddr, parseLboardWith, &room, &bytes);
}
ach_lboard_t* ach_parse_lboard(void* buffer, const char* memaddr)
{
    auto* self = fillDefinition<ach_lboard_with_memrefs_t>(buffer, memaddr, parseLboardWith);
    return self ? &self->lboard : nullptr;
}
int ach_richpresence_size(const char* script)
{
    MemrefRoom room;
    uint32_t bytes;
    return sizeDefinition<ach_richpresence_with_memrefs_t>(script, parseRichPresenceWith, &room, &bytes);
}
ach_richpresence_t* ach_parse_richpresence(void* buffer, const char* script)
{
    auto* self = fillDefinition<ach_richpresence_with_memrefs_t>(buffer, script, parseRichPresenceWith);
    if (!self)
        return nullptr;
    // A standalone script starts from the same reset state as one installed by
    // ach_runtime_activate_richpresence.
    ach_reset_richpresence(&self->richpresence);
    return &self->richpresence;
}

// Releases only what lies outside the definition's buffer. The buffer itself belongs to whoever
// passed it to ach_parse_trigger and has to be freed after this call, since the memref list is
// stored in it. Null and definitions without a private list are ignored, and the three functions
// below work the same way.
void ach_destroy_trigger(ach_trigger_t* self)
{
    if (self && self->has_memrefs)
        ach_memrefs_destroy(ach_trigger_get_memrefs(self));
}
void ach_destroy_value(ach_value_t* self)
{
    if (self && self->has_memrefs)
        ach_memrefs_destroy(ach_value_get_memrefs(self));
}
void ach_destroy_lboard(ach_lboard_t* self)
{
    if (self && self->has_memrefs)
        ach_memrefs_destroy(ach_lboard_get_memrefs(self));
}
void ach_destroy_richpresence(ach_richpresence_t* self)
{
    if (self && self->has_memrefs)
        ach_memrefs_destroy(ach_richpresence_get_memrefs(self));
}

// ---- runtime ----

void ach_runtime_init(ach_runtime_t* self)
{
    std::memset(self, 0, sizeof(*self));
    self->memrefs = static_cast<ach_memrefs_t*>(std::malloc(sizeof(ach_memrefs_t)));
    if (self->memrefs)
        ach_memrefs_init(self->memrefs);
}

ach_runtime_t* ach_runtime_alloc()
{
    auto* self = static_cast<ach_runtime_t*>(std::malloc(sizeof(ach_runtime_t)));
    if (!self)
        return nullptr;
    ach_runtime_init(self);
    self->owns_self = 1;
    return self;
}

// Frees the buffers before the arrays that hold their addresses, and the memref list after the
// definitions that point into it. The runtime must have been initialized, as every pointer and
// count is read here.
void ach_runtime_destroy(ach_runtime_t* self)
{
    for (uint32_t i = 0; i < self->trigger_count; ++i)
        std::free(self->triggers[i].buffer);
    std::free(self->triggers);
    for (uint32_t i = 0; i < self->lboard_count; ++i)
        std::free(self->lboards[i].buffer);
    std::free(self->lboards);
    if (self->richpresence) {
        std::free(self->richpresence->buffer);
        std::free(self->richpresence);
    }
    if (self->memrefs) {
        ach_memrefs_destroy(self->memrefs);
        std::free(self->memrefs);
    }
    // Read before the memset, which clears the flag along with everything else. A runtime in
    // caller storage is left zeroed, so a second destroy finds empty arrays and null pointers.
    bool owns = self->owns_self;
    std::memset(self, 0, sizeof(*self));
    if (owns)
        std::free(self);
}

void ach_runtime_checksum(const char* memaddr, uint8_t md5[16]) { ach_md5(memaddr, std::strlen(memaddr), md5); }

namespace {

// Two passes into one heap block, with memrefs joining the runtime's shared list.
template <typename T, typename Parse>
T* parseShared(ach_runtime_t* self, const char* memaddr, Parse parseFn, void** bufferOut, int* error)
{
    // Sizes the definition, then fills a heap block whose ownership passes to the caller through
    // bufferOut. The return value points into that block. On failure the result is null, error
    // holds a negative code and bufferOut is not written, so callers test the result and not the
    // buffer.
    ach_preparse_state_t pre;
    ach_init_preparse_state(&pre);
    pre.parse.existing_memrefs = self->memrefs;
    auto* scratch = static_cast<T*>(ach_alloc(nullptr, &pre.parse.offset, sizeof(T), alignof(T), &pre.parse.scratch, -1));
    if (scratch)
        parseFn(scratch, memaddr, &pre.parse);
    if (pre.parse.offset < 0) {
        *error = pre.parse.offset;
        ach_destroy_preparse_state(&pre);
        return nullptr;
    }
    void* buffer = std::malloc(size_t(pre.parse.offset) + 8);
    if (!buffer) {
        *error = ACH_OUT_OF_MEMORY;
        ach_destroy_preparse_state(&pre);
        return nullptr;
    }
    // The reservation uses what the sizing pass collected, so it comes before the state is reset
    // for the second pass. It also makes the room before any operand of the new definition points
    // into the list.
    ach_preparse_reserve_memrefs(&pre, self->memrefs);
    ach_reset_parse_state(&pre.parse, buffer);
    pre.parse.existing_memrefs = nullptr;
    // The operands of the finished definition have to point into the list that the runtime
    // refreshes each frame, not into the temporary one that is destroyed below.
    pre.parse.memrefs = self->memrefs;
    auto* result = static_cast<T*>(ach_alloc(buffer, &pre.parse.offset, sizeof(T), alignof(T), &pre.parse.scratch, -1));
    // malloc leaves the block uninitialized. Zeroing makes the list links null and has_memrefs
    // zero, so the record counts as a user of the shared list.
    std::memset(static_cast<void*>(result), 0, sizeof(T));
    parseFn(result, memaddr, &pre.parse);
    *error = pre.parse.offset < 0 ? pre.parse.offset : 0;
    // the fill pass allocated memrefs in the runtime's list: keep the preparse list apart
    pre.parse.memrefs = &pre.memrefs;
    ach_destroy_preparse_state(&pre);
    if (*error < 0) {
        std::free(buffer);
        return nullptr;
    }
    *bufferOut = buffer;
    return result;
}

void parseTriggerShared(ach_trigger_t* self, const char* memaddr, ach_parse_state_t* parse)
{
    ach_parse_trigger_internal(self, &memaddr, parse);
}
void parseLboardShared(ach_lboard_t* self, const char* memaddr, ach_parse_state_t* parse)
{
    ach_parse_lboard_internal(self, memaddr, parse);
}
void parseRichPresenceShared(ach_richpresence_t* self, const char* script, ach_parse_state_t* parse)
{
    ach_parse_richpresence_internal(self, script, parse);
}

// Makes room for one more record by doubling, from 0 to 16, then 32, then 64. When realloc fails,
// the old array and capacity are still valid and unchanged, so the caller only has to drop the new
// definition. Success can move the array, so take references to records afterwards.
template <typename Record>
bool grow(Record** items, uint32_t count, uint32_t* capacity)
{
    if (count < *capacity)
        return true;
    uint32_t cap = *capacity ? *capacity * 2 : 16;
    auto* n = static_cast<Record*>(std::realloc(*items, cap * sizeof(Record)));
    if (!n)
        return false;
    *items = n;
    *capacity = cap;
    return true;
}

}  // namespace

void ach_runtime_deactivate_achievement(ach_runtime_t* self, uint32_t id)
{
    for (uint32_t i = 0; i < self->trigger_count; ++i) {
        if (self->triggers[i].id == id) {
            // The definition goes, but the memrefs it used stay in the shared list, where other
            // definitions may refer to them.
            std::free(self->triggers[i].buffer);
            // Closes the gap and keeps the remaining order. With five records and i = 1, three are
            // moved; for the last record the length is 0. An unknown id simply falls through the
            // loop and changes nothing.
            std::memmove(&self->triggers[i], &self->triggers[i + 1],
                         (self->trigger_count - i - 1) * sizeof(ach_runtime_trigger_t));
            --self->trigger_count;
            return;
        }
    }
}

int ach_runtime_activate_achievement(ach_runtime_t* self, uint32_t id, const char* memaddr)
{
    if (!memaddr)
        return ACH_INVALID_STATE;
    uint8_t md5[16];
    ach_runtime_checksum(memaddr, md5);
    // Activating an unchanged definition keeps its buffer and record position and only resets its
    // progress. Both id and digest must match, so the same text under another id becomes a
    // separate record.
    for (uint32_t i = 0; i < self->trigger_count; ++i) {
        if (self->triggers[i].id == id && std::memcmp(self->triggers[i].md5, md5, 16) == 0) {
            ach_reset_trigger(self->triggers[i].trigger);
            return ACH_OK;
        }
    }
    // Removes a record with the same id but different text, which keeps ids unique in the array.
    // This happens before the new text is parsed, so after a parse error the id has no record.
    ach_runtime_deactivate_achievement(self, id);
    int error = 0;
    void* buffer = nullptr;
    ach_trigger_t* trigger = parseShared<ach_trigger_t>(self, memaddr, parseTriggerShared, &buffer, &error);
    if (!trigger)
        return error;
    // The new definition is not yet in the array, so its buffer has to be freed here if there is
    // no room for the record.
    if (!grow(&self->triggers, self->trigger_count, &self->trigger_capacity)) {
        std::free(buffer);
        return ACH_OUT_OF_MEMORY;
    }
    // Taken after grow, which may have moved the array. Raising the count in the same step is fine
    // because nothing below can fail.
    ach_runtime_trigger_t& r = self->triggers[self->trigger_count++];
    r.id = id;
    r.trigger = trigger;
    r.buffer = buffer;
    std::memcpy(r.md5, md5, 16);
    r.serialized_size = 0;
    return ACH_OK;
}

int ach_runtime_activate_lboard(ach_runtime_t* self, uint32_t id, const char* memaddr)
{
    if (!memaddr)
        return ACH_INVALID_STATE;
    uint8_t md5[16];
    ach_runtime_checksum(memaddr, md5);
    for (uint32_t i = 0; i < self->lboard_count; ++i) {
        if (self->lboards[i].id == id) {
            if (std::memcmp(self->lboards[i].md5, md5, 16) == 0) {
                ach_reset_lboard(self->lboards[i].lboard);
                return ACH_OK;
            }
            // Same id with different text: the old board is dropped in place, without a separate
            // deactivate function as achievements have.
            std::free(self->lboards[i].buffer);
            std::memmove(&self->lboards[i], &self->lboards[i + 1], (self->lboard_count - i - 1) * sizeof(ach_runtime_lboard_t));
            --self->lboard_count;
            // The records after i have just shifted down, and ids are unique, so there is nothing
            // left to search for.
            break;
        }
    }
    int error = 0;
    void* buffer = nullptr;
    ach_lboard_t* lboard = parseShared<ach_lboard_t>(self, memaddr, parseLboardShared, &buffer, &error);
    if (!lboard)
        return error;
    if (!grow(&self->lboards, self->lboard_count, &self->lboard_capacity)) {
        std::free(buffer);
        return ACH_OUT_OF_MEMORY;
    }
    ach_runtime_lboard_t& r = self->lboards[self->lboard_count++];
    r.id = id;
    r.lboard = lboard;
    r.buffer = buffer;
    std::memcpy(r.md5, md5, 16);
    r.serialized_size = 0;
    return ACH_OK;
}

int ach_runtime_activate_richpresence(ach_runtime_t* self, const char* script)
{
    if (!script)
        return ACH_MISSING_DISPLAY_STRING;
    uint8_t md5[16];
    ach_md5(script, std::strlen(script), md5);
    // The same script again only resets its state. Unlike achievements there is a single slot, so
    // the digest alone decides.
    if (self->richpresence && self->richpresence->richpresence && std::memcmp(self->richpresence->md5, md5, 16) == 0) {
        ach_reset_richpresence(self->richpresence->richpresence);
        return ACH_OK;
    }
    // Sizing pass first: an error leaves the current script in place.
    {
        ach_preparse_state_t pre;
        ach_init_preparse_state(&pre);
        pre.parse.existing_memrefs = self->memrefs;
        auto* scratch = static_cast<ach_richpresence_t*>(ach_alloc(nullptr, &pre.parse.offset, sizeof(ach_richpresence_t),
                                                                   alignof(ach_richpresence_t), &pre.parse.scratch, -1));
        if (scratch)
            ach_parse_richpresence_internal(scratch, script, &pre.parse);
        // The offset is copied out before the preparse state is destroyed. Here a negative value
        // means an error; the size itself is not used, since parseShared measures the script
        // again.
        int error = pre.parse.offset;
        ach_destroy_preparse_state(&pre);
        if (error < 0)
            return error;
    }
    if (self->richpresence) {
        std::free(self->richpresence->buffer);
        std::free(self->richpresence);
        // Cleared at once because the steps below can still return early, and the frame and
        // display functions test this pointer before they use it.
        self->richpresence = nullptr;
    }
    auto* record = static_cast<ach_runtime_richpresence_t*>(std::calloc(1, sizeof(ach_runtime_richpresence_t)));
    if (!record)
        return ACH_OUT_OF_MEMORY;
    int error = 0;
    void* buffer = nullptr;
    ach_richpresence_t* rp = parseShared<ach_richpresence_t>(self, script, parseRichPresenceShared, &buffer, &error);
    if (!rp) {
        std::free(record);
        return error;
    }
    // A script that parses but has nothing to display is not an error: it is discarded, success is
    // returned and the slot stays empty, so the display function then yields an empty string.
    if (!rp->first_display || !rp->first_display->display) {
        std::free(buffer);
        std::free(record);
        return ACH_OK;
    }
    record->richpresence = rp;
    record->buffer = buffer;
    std::memcpy(record->md5, md5, 16);
    self->richpresence = record;
    ach_reset_richpresence(rp);
    return ACH_OK;
}

// Without an active script it returns 0 and writes just a terminator, and with a size of 0 it does
// not touch the buffer at all.
int ach_runtime_get_richpresence(const ach_runtime_t* self, char* buffer, size_t size, ach_peek_t peek, void* userdata)
{
    if (!self->richpresence || !self->richpresence->richpresence) {
        if (size)
            buffer[0] = '\0';
        return 0;
    }
    return ach_get_richpresence_display_string(self->richpresence->richpresence, buffer, size, peek, userdata);
}

void ach_runtime_do_frame(ach_runtime_t* self, ach_peek_t peek, void* userdata)
{
    // The refresh comes first so that every definition in this frame sees the same values.
    // Evaluated earlier, a trigger would still work with the previous frame's memory.
    ach_update_memref_values(self->memrefs, peek, userdata);
    for (uint32_t i = 0; i < self->trigger_count; ++i)
        ach_evaluate_trigger(self->triggers[i].trigger, peek, userdata);
    for (uint32_t i = 0; i < self->lboard_count; ++i) {
        // The evaluator needs somewhere to store the board's value, but this loop does not report
        // it; a caller that wants values or state changes has to evaluate the boards itself.
        int32_t value;
        ach_evaluate_lboard(self->lboards[i].lboard, &value, peek, userdata);
    }
    if (self->richpresence && self->richpresence->richpresence)
        ach_update_richpresence_internal(self->richpresence->richpresence, peek, userdata);
}

// Resets the definitions but leaves the shared memrefs with the values they had; the next
// ach_runtime_do_frame refreshes them.
void ach_runtime_reset(ach_runtime_t* self)
{
    for (uint32_t i = 0; i < self->trigger_count; ++i)
        ach_reset_trigger(self->triggers[i].trigger);
    for (uint32_t i = 0; i < self->lboard_count; ++i)
        ach_reset_lboard(self->lboards[i].lboard);
    if (self->richpresence && self->richpresence->richpresence)
        ach_reset_richpresence(self->richpresence->richpresence);
}

namespace {

bool operandPoints(const ach_operand_t* op, const ach_memref_t* memref)
{
    // The type test must come first, because for a constant the union holds a number whose bytes
    // could happen to equal the address.
    return ach_operand_is_memref(op) && op->value.memref == memref;
}

// Compares addresses and looks at the two direct operands of each condition only. A memref used
// merely as the parent or modifier of a modified memref is not found this way.
bool condsetContains(const ach_condset_t* cs, const ach_memref_t* memref)
{
    for (const ach_condition_t* c = cs->conditions; c; c = c->next)
        if (operandPoints(&c->operand1, memref) || operandPoints(&c->operand2, memref))
            return true;
    return false;
}

}  // namespace

bool ach_trigger_contains_memref(const ach_trigger_t* trigger, const ach_memref_t* memref)
{
    // A trigger may have no requirement, so it is tested for null, while the loop below handles an
    // empty list of alternatives by itself.
    if (trigger->requirement && condsetContains(trigger->requirement, memref))
        return true;
    for (const ach_condset_t* cs = trigger->alternative; cs; cs = cs->next)
        if (condsetContains(cs, memref))
            return true;
    return false;
}

bool ach_value_contains_memref(const ach_value_t* value, const ach_memref_t* memref)
{
    // A value has no separate requirement: all its condsets are in one list, and an empty list
    // gives false.
    for (const ach_condset_t* cs = value->conditions; cs; cs = cs->next)
        if (condsetContains(cs, memref))
            return true;
    return false;
}

}  // namespace vantile::ach
