// The progress blob: every hit count, memory value and state, self-checked by MD5.
#include <cstring>
#include <vector>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

namespace {

// Packs the first letter into the lowest byte. Since Writer stores the low byte first, a tag reads
// in order in the blob: MREF is 0x4645524D and is written as 4D 52 45 46.
constexpr uint32_t tag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}
// Opens the blob. Unlike the chunk tags below, it has no size field after it.
constexpr uint32_t kMarker = tag('R', 'A', 'P', '\n');
constexpr uint32_t kMREF = tag('M', 'R', 'E', 'F');
constexpr uint32_t kVARS = tag('V', 'A', 'R', 'S');
constexpr uint32_t kACHV = tag('A', 'C', 'H', 'V');
constexpr uint32_t kLBRD = tag('L', 'B', 'R', 'D');
constexpr uint32_t kRICH = tag('R', 'I', 'C', 'H');
constexpr uint32_t kDONE = tag('D', 'O', 'N', 'E');

// An operand whose indirect read is stored with its condition.
bool storesValue(const ach_operand_t* op)
{
    if (!ach_operand_is_memref(op) || !op->value.memref)
        return false;
    if (op->value.memref->memref_type != ACH_MEMREF_TYPE_MODIFIED_MEMREF)
        return false;
    // Plain memrefs are saved in the MREF chunk, and arithmetic results are recomputed on load by
    // restoreModifiedMemrefs. An indirect read gets its value from neither, so it has to travel
    // with the condition.
    return reinterpret_cast<const ach_modified_memref_t*>(op->value.memref)->modifier_type == ACH_OPERATOR_INDIRECT_READ;
}

// Tells whether a variable's condition state is worth storing, which is when it has pause
// conditions or a hit target. Otherwise the record holds the value alone and readVariable resets
// the condset.
bool variableHasCondset(const ach_value_t* v)
{
    const ach_condset_t* cs = v->conditions;
    if (!cs)
        return false;
    if (cs->num_pause_conditions)
        return true;
    for (const ach_condition_t* c = cs->conditions; c; c = c->next)
        if (c->required_hits)
            return true;
    return false;
}

// Only triggers in these states are written. The reader uses the same test to choose which
// triggers may take a record or must be reset, so both sides have to agree.
bool triggerActive(const ach_trigger_t* t)
{
    switch (t->state) {
    case ACH_TRIGGER_STATE_WAITING:
    case ACH_TRIGGER_STATE_ACTIVE:
    case ACH_TRIGGER_STATE_PAUSED:
    case ACH_TRIGGER_STATE_RESET:
    case ACH_TRIGGER_STATE_PRIMED: return true;
    default: return false;
    }
}

// Writes the blob, or only measures it when the buffer is null. The offset must advance by the
// same amount in both modes, or the measured size would not match the written one.
struct Writer {
    uint8_t* buffer;
    uint32_t size;  // ignored when measuring
    uint32_t offset = 0;
    int error = 0;

    bool measuring() const { return buffer == nullptr; }
    // Checks space without reserving it. The first error sticks and turns later writes into
    // no-ops, so callers can write many fields before looking at it. The sum is made in 64 bits so
    // that a large n cannot wrap past the test.
    bool room(uint32_t n)
    {
        if (error)
            return false;
        if (!measuring() && (uint64_t(offset) + n > size)) {
            error = ACH_INSUFFICIENT_BUFFER;
            return false;
        }
        return true;
    }
    void u32(uint32_t v)
    {
        if (!room(4))
            return;
        if (buffer) {
            buffer[offset] = uint8_t(v);
            buffer[offset + 1] = uint8_t(v >> 8);
            buffer[offset + 2] = uint8_t(v >> 16);
            buffer[offset + 3] = uint8_t(v >> 24);
        }
        offset += 4;
    }
    void bytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { u32(uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24)); }
    void raw(const uint8_t* data, uint32_t n)
    {
        if (!room(n))
            return;
        if (buffer)
            std::memcpy(buffer + offset, data, n);
        offset += n;
    }
    // Starts a chunk; returns the offset of its size field.
    uint32_t begin(uint32_t t)
    {
        u32(t);
        uint32_t at = offset;
        // Holds the place of the size, which is not known until end() fills it in.
        u32(0);
        return at;
    }
    void end(uint32_t sizeAt)
    {
        // After an error the size field may never have been written, so it must not be patched.
        if (error || !buffer)
            return;
        // The size counts the payload only. For an MREF chunk with one memref right after the
        // marker, sizeAt is 8 and the offset ends at 28, giving 28 - 8 - 4 = 16.
        uint32_t n = offset - sizeAt - 4;
        buffer[sizeAt] = uint8_t(n);
        buffer[sizeAt + 1] = uint8_t(n >> 8);
        buffer[sizeAt + 2] = uint8_t(n >> 16);
        buffer[sizeAt + 3] = uint8_t(n >> 24);
    }
};

// Conditions are written in list order with no count or identifier, so a record can only be read
// back into an identical condition list. The MD5 of the definition stored with the trigger,
// leaderboard or display chunk is what ties the two together.
void writeCondset(Writer& w, const ach_condset_t* cs)
{
    w.u32(cs->is_paused);
    for (const ach_condition_t* c = cs->conditions; c; c = c->next) {
        w.u32(c->current_hits);
        // Low nibble for operand1, high nibble for operand2: the first bit says that a value
        // follows, the second that it had changed. With both stored and only the second changed,
        // flags is 0x31.
        uint8_t flags = 0;
        bool s1 = storesValue(&c->operand1), s2 = storesValue(&c->operand2);
        if (s1)
            flags |= uint8_t(1 | (c->operand1.value.memref->changed ? 2 : 0));
        if (s2)
            flags |= uint8_t(0x10 | (c->operand2.value.memref->changed ? 0x20 : 0));
        w.bytes4(uint8_t(c->state_bits & 3), 0, flags, 0);
        if (s1) {
            w.u32(c->operand1.value.memref->value);
            w.u32(c->operand1.value.memref->prior);
        }
        if (s2) {
            w.u32(c->operand2.value.memref->value);
            w.u32(c->operand2.value.memref->prior);
        }
    }
}

void writeTrigger(Writer& w, const ach_trigger_t* t)
{
    w.u32(t->state);
    w.u32(t->measured_value);
    // Neither the presence of a requirement nor the number of alternatives is recorded. The reader
    // walks its own trigger in this same order.
    if (t->requirement)
        writeCondset(w, t->requirement);
    for (const ach_condset_t* cs = t->alternative; cs; cs = cs->next)
        writeCondset(w, cs);
}

void writeVariable(Writer& w, const ach_value_t* v)
{
    bool hasCondset = variableHasCondset(v);
    // The third byte is the changed flag and the fourth says whether a condset follows.
    // readVariable takes them from bits 16 and 24.
    w.bytes4(0, 0, v->value.changed ? 1 : 0, hasCondset ? 1 : 0);
    w.u32(v->value.value);
    w.u32(v->value.prior);
    if (hasCondset)
        writeCondset(w, v->conditions);
}

// Writes the marker, then the chunks, then the digest. Memrefs have to come before triggers and
// leaderboards, because loading them clears the changed flag of indirect reads, which the
// condition records then set again.
int writeProgress(Writer& w, const ach_runtime_t* self)
{
    // The smallest blob is 28 bytes: 4 for the marker, 8 for the DONE header and 16 for the
    // digest.
    if (!w.measuring() && w.size < 28)
        return ACH_INSUFFICIENT_BUFFER;
    w.u32(kMarker);

    uint32_t count = self->memrefs ? ach_memrefs_count_memrefs(self->memrefs) : 0;
    if (count) {
        // Each memref takes 16 bytes and the chunk header 8, so three memrefs need 56.
        if (!w.room(16 * count + 8))
            return w.error;
        uint32_t at = w.begin(kMREF);
        for (const ach_memref_list_t* l = &self->memrefs->memrefs; l; l = l->next) {
            for (uint16_t i = 0; i < l->count; ++i) {
                const ach_memref_t* m = &l->items[i];
                w.u32(m->address);
                w.bytes4(m->size, 0, m->changed ? 1 : 0, 0);
                w.u32(m->value);
                w.u32(m->prior);
            }
        }
        w.end(at);
    }

    const ach_richpresence_t* rp = self->richpresence ? self->richpresence->richpresence : nullptr;
    if (rp && rp->values) {
        uint32_t n = ach_count_values(rp->values);
        // This is the least the chunk can take: 8 for the header, 4 for the count and 16 per
        // variable. Condsets come on top and are checked as they are written.
        if (!w.room(16 * n + 12))
            return w.error;
        uint32_t at = w.begin(kVARS);
        w.u32(n);
        for (const ach_value_t* v = rp->values; v; v = v->next) {
            w.u32(ach_djb2(v->name));
            writeVariable(w, v);
        }
        w.end(at);
    }

    for (uint32_t i = 0; i < self->trigger_count; ++i) {
        ach_runtime_trigger_t& r = self->triggers[i];
        if (!triggerActive(r.trigger))
            continue;
        // A length measured earlier can be reused because it depends on how the conditions are
        // built, not on hit counts or values. Changing a trigger's conditions would require
        // clearing serialized_size.
        if (w.measuring() && r.serialized_size) {
            w.offset += r.serialized_size;
            continue;
        }
        // When the length is known, a record that does not fit is refused before any of it is
        // written.
        if (!w.measuring() && r.serialized_size && !w.room(r.serialized_size))
            return w.error;
        uint32_t start = w.offset;
        uint32_t at = w.begin(kACHV);
        w.u32(r.id);
        w.raw(r.md5, 16);
        writeTrigger(w, r.trigger);
        w.end(at);
        if (w.measuring())
            r.serialized_size = w.offset - start;
    }

    for (uint32_t i = 0; i < self->lboard_count; ++i) {
        ach_runtime_lboard_t& r = self->lboards[i];
        // Inactive leaderboards get no record, and an active one missing from the blob is reset on
        // load. The cached size is used as for triggers.
        if (!ach_lboard_state_active(r.lboard->state))
            continue;
        if (w.measuring() && r.serialized_size) {
            w.offset += r.serialized_size;
            continue;
        }
        if (!w.measuring() && r.serialized_size && !w.room(r.serialized_size))
            return w.error;
        uint32_t start = w.offset;
        uint32_t at = w.begin(kLBRD);
        w.u32(r.id);
        w.raw(r.md5, 16);
        w.u32(r.lboard->state);
        writeTrigger(w, &r.lboard->start);
        writeTrigger(w, &r.lboard->submit);
        writeTrigger(w, &r.lboard->cancel);
        writeVariable(w, &r.lboard->value);
        w.end(at);
        if (w.measuring())
            r.serialized_size = w.offset - start;
    }

    // The last display in the list is never stored, so a list with a single display needs no
    // chunk.
    if (rp && rp->first_display && rp->first_display->next) {
        if (!w.room(24))
            return w.error;
        uint32_t at = w.begin(kRICH);
        w.raw(self->richpresence->md5, 16);
        for (const ach_richpresence_display_t* d = rp->first_display; d && d->next; d = d->next)
            writeTrigger(w, &d->trigger);
        w.end(at);
    }

    if (!w.room(24))
        return w.error;
    // The DONE header goes in before hashing because the digest covers it, as the reader expects.
    w.u32(kDONE);
    w.u32(16);
    // Stops before hashing if a write failed, since the buffer would then hold only part of the
    // blob.
    if (w.error)
        return w.error;
    if (w.buffer) {
        uint8_t digest[16];
        ach_md5(w.buffer, w.offset, digest);
        w.raw(digest, 16);
    } else {
        // Counts the digest without computing it, as there are no bytes to hash when measuring.
        w.offset += 16;
    }
    return w.error;
}

// ---- reading ----

struct Reader {
    const uint8_t* data;
    uint32_t offset;
    uint32_t end;  // end of the current chunk's payload
    // Once set, later u32() calls return 0 and raw() copies nothing. Callers can therefore read
    // several fields and test this once.
    bool fail = false;

    uint32_t u32()
    {
        // The last test catches a wrapped sum: at offset 0xFFFFFFFE, adding 4 gives 2, which would
        // otherwise look as if it were within the end.
        if (fail || offset + 4 > end || offset + 4 < offset) {
            fail = true;
            return 0;
        }
        uint32_t v = uint32_t(data[offset]) | (uint32_t(data[offset + 1]) << 8) | (uint32_t(data[offset + 2]) << 16) |
                     (uint32_t(data[offset + 3]) << 24);
        offset += 4;
        return v;
    }
    bool raw(uint8_t* out, uint32_t n)
    {
        if (fail || uint64_t(offset) + n > end) {
            fail = true;
            return false;
        }
        std::memcpy(out, data + offset, n);
        offset += n;
        return true;
    }
};

// Mirrors writeCondset field by field, and any change there must be repeated here. Hits and values
// are stored as they are read, so a failure can leave the condset half restored. The caller then
// resets the whole runtime.
int readCondset(Reader& r, ach_condset_t* cs)
{
    cs->is_paused = uint8_t(r.u32() & 0xFF);
    for (ach_condition_t* c = cs->conditions; c; c = c->next) {
        c->current_hits = r.u32();
        uint32_t bits = r.u32();
        if (r.fail)
            return ACH_INVALID_STATE;
        c->state_bits = uint8_t(bits & 3);
        uint8_t flags = uint8_t(bits >> 16);
        if (flags & 0x01) {
            // The blob claims a value for this operand, so there must be a memref to put it in. If
            // not, the record does not fit these conditions and is rejected.
            if (!ach_operand_is_memref(&c->operand1) || !c->operand1.value.memref)
                return ACH_INVALID_STATE;
            c->operand1.value.memref->value = r.u32();
            c->operand1.value.memref->prior = r.u32();
            c->operand1.value.memref->changed = (flags & 0x02) ? 1 : 0;
        }
        if (flags & 0x10) {
            if (!ach_operand_is_memref(&c->operand2) || !c->operand2.value.memref)
                return ACH_INVALID_STATE;
            c->operand2.value.memref->value = r.u32();
            c->operand2.value.memref->prior = r.u32();
            c->operand2.value.memref->changed = (flags & 0x20) ? 1 : 0;
        }
    }
    return r.fail ? ACH_INVALID_STATE : ACH_OK;
}

int readTrigger(Reader& r, ach_trigger_t* t)
{
    uint32_t state = r.u32() & 0xFF;
    uint32_t measured = r.u32();
    // State and measured value are checked before either is stored, so a bad state never reaches
    // the trigger.
    if (r.fail || state > ACH_TRIGGER_STATE_DISABLED)
        return ACH_INVALID_STATE;
    t->state = uint8_t(state);
    t->measured_value = measured;
    if (t->requirement) {
        int ret = readCondset(r, t->requirement);
        if (ret)
            return ret;
    }
    for (ach_condset_t* cs = t->alternative; cs; cs = cs->next) {
        int ret = readCondset(r, cs);
        if (ret)
            return ret;
    }
    return ACH_OK;
}

int readVariable(Reader& r, ach_value_t* v)
{
    uint32_t head = r.u32();
    uint32_t value = r.u32();
    uint32_t prior = r.u32();
    if (r.fail)
        return ACH_INVALID_STATE;
    v->value.changed = uint8_t((head >> 16) & 1);
    v->value.value = value;
    v->value.prior = prior;
    if ((head >> 24) & 1) {
        // A stored condset with no conditions to receive it means the record belongs to a
        // different definition.
        if (!v->conditions)
            return ACH_INVALID_STATE;
        return readCondset(r, v->conditions);
    }
    // No condset in the record means there were no hits or pauses to keep, so counts left from
    // before the load are cleared.
    if (v->conditions)
        ach_reset_condset(v->conditions);
    return ACH_OK;
}

// Rebuilds derived memrefs once the plain ones are loaded. The changed flag is gathered from the
// operands' memrefs, so an entry built on another modified memref must come after it in the list.
void restoreModifiedMemrefs(ach_memrefs_t* memrefs)
{
    for (ach_modified_memref_list_t* l = &memrefs->modified_memrefs; l; l = l->next) {
        for (uint16_t i = 0; i < l->count; ++i) {
            ach_modified_memref_t* m = &l->items[i];
            if (m->modifier_type == ACH_OPERATOR_INDIRECT_READ) {
                // The value of an indirect read is not computed here. The condition records that
                // own it supply value, prior and changed later in the load.
                m->memref.changed = 0;
                continue;
            }
            m->memref.value = ach_compute_modified_memref_value(m, nullptr, nullptr, false);
            // The final argument selects the prior values, so value and prior are both derived
            // from the restored operands.
            m->memref.prior = ach_compute_modified_memref_value(m, nullptr, nullptr, true);
            uint8_t changed = 0;
            if (ach_operand_is_memref(&m->parent) && m->parent.value.memref)
                changed |= m->parent.value.memref->changed;
            if (ach_operand_is_memref(&m->modifier) && m->modifier.value.memref)
                changed |= m->modifier.value.memref->changed;
            m->memref.changed = changed;
        }
    }
}

// Matches records to memrefs by address and size, assuming that both lists keep the same order.
// Memrefs without a record keep the value they had.
void readMemrefs(Reader& r, ach_memrefs_t* memrefs)
{
    std::vector<ach_memref_t*> all;
    for (ach_memref_list_t* l = &memrefs->memrefs; l; l = l->next)
        for (uint16_t i = 0; i < l->count; ++i)
            all.push_back(&l->items[i]);
    size_t pos = 0;
    // Fewer than 16 trailing bytes cannot form a record and are ignored.
    while (r.offset + 16 <= r.end && pos < all.size()) {
        uint32_t address = r.u32();
        uint32_t sizeWord = r.u32();
        uint32_t value = r.u32();
        uint32_t prior = r.u32();
        uint8_t size = uint8_t(sizeWord & 0xFF);
        for (size_t j = pos; j < all.size(); ++j) {
            if (all[j]->address == address && all[j]->size == size) {
                all[j]->value = value;
                all[j]->prior = prior;
                all[j]->changed = uint8_t((sizeWord >> 16) & 1);
                // The search never goes back. With memrefs A, B, C and records A, C, the second
                // record moves pos from 1 to 3 and B is passed over. A record with no match leaves
                // pos where it was, so the next one can still be placed.
                pos = j + 1;
                break;
            }
        }
    }
    restoreModifiedMemrefs(memrefs);
}

int readVars(Reader& r, ach_richpresence_t* rp)
{
    std::vector<ach_value_t*> vars;
    if (rp)
        for (ach_value_t* v = rp->values; v; v = v->next)
            vars.push_back(v);
    // Marks variables that already have a record, so that two with the same name hash take two
    // records in turn and not the same one twice.
    std::vector<bool> restored(vars.size(), false);
    uint32_t count = r.u32();
    if (r.fail)
        return ACH_INVALID_STATE;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hash = r.u32();
        if (r.fail)
            return ACH_INVALID_STATE;
        ach_value_t* target = nullptr;
        for (size_t j = 0; j < vars.size(); ++j) {
            if (!restored[j] && ach_djb2(vars[j]->name) == hash) {
                target = vars[j];
                restored[j] = true;
                break;
            }
        }
        // An unknown variable's record has no length we could skip by: stop here.
        if (!target)
            break;
        int ret = readVariable(r, target);
        if (ret)
            return ret;
    }
    // Variables without a record start from zero, including those that come after an unknown one
    // in the blob.
    for (size_t j = 0; j < vars.size(); ++j) {
        if (!restored[j]) {
            vars[j]->value.value = 0;
            vars[j]->value.prior = 0;
            vars[j]->value.changed = 0;
            if (vars[j]->conditions)
                for (ach_condset_t* cs = vars[j]->conditions; cs; cs = cs->next)
                    ach_reset_condset(cs);
        }
    }
    return ACH_OK;
}

}  // namespace

// Runs the writer without a buffer and returns the bytes needed, or 0 on error. It also fills the
// cached serialized_size of each active trigger and leaderboard, although the runtime is passed as
// const.
uint32_t ach_runtime_progress_size(const ach_runtime_t* self)
{
    Writer w{nullptr, 0};
    if (writeProgress(w, self) < 0)
        return 0;
    return w.offset;
}

int ach_runtime_serialize_progress_sized(uint8_t* buffer, uint32_t buffer_size, const ach_runtime_t* self)
{
    // Writer takes a null buffer as a request to measure, so without this check the call would
    // report success and write nothing.
    if (!buffer)
        return ACH_INVALID_STATE;
    Writer w{buffer, buffer_size};
    return writeProgress(w, self);
}

// Restores chunk by chunk, changing the runtime before the digest at the end has been checked.
// That is why each failure resets the runtime: after an error the earlier progress is gone too.
int ach_runtime_deserialize_progress_sized(ach_runtime_t* self, const uint8_t* serialized, uint32_t serialized_size)
{
    if (!serialized || serialized_size < 28) {
        ach_runtime_reset(self);
        return ACH_INSUFFICIENT_BUFFER;
    }
    Reader top{serialized, 0, serialized_size};
    if (top.u32() != kMarker) {
        ach_runtime_reset(self);
        return ACH_INVALID_STATE;
    }
    // Records what is active before loading changes any state. An entry is cleared once its record
    // is restored, and those still set at DONE are reset.
    std::vector<bool> triggerPending(self->trigger_count), lboardPending(self->lboard_count);
    for (uint32_t i = 0; i < self->trigger_count; ++i)
        triggerPending[i] = triggerActive(self->triggers[i].trigger);
    for (uint32_t i = 0; i < self->lboard_count; ++i)
        lboardPending[i] = ach_lboard_state_active(self->lboards[i].lboard->state);
    ach_richpresence_t* rp = self->richpresence ? self->richpresence->richpresence : nullptr;
    bool richRestored = false;

    // Failures inside the loop leave through here, so that partly restored state is not kept.
    auto fail = [&](int code) {
        ach_runtime_reset(self);
        return code;
    };

    uint32_t offset = 4;
    for (;;) {
        // Only a DONE chunk ends the load successfully. Running out of data before it is an error.
        if (uint64_t(offset) + 8 >= serialized_size)
            return fail(ACH_INSUFFICIENT_BUFFER);
        Reader head{serialized, offset, serialized_size};
        uint32_t chunk = head.u32();
        uint32_t length = head.u32();
        // The sum is made in 64 bits because length comes from the blob: 0xFFFFFFFF would wrap in
        // 32 bits and pass the check below.
        uint64_t payloadEnd = uint64_t(offset) + 8 + length;
        if (payloadEnd > serialized_size)
            return fail(ACH_INSUFFICIENT_BUFFER);
        // The reader ends at this chunk's payload, so a short record cannot run on into the next
        // chunk.
        Reader r{serialized, offset + 8, uint32_t(payloadEnd)};
        int ret = ACH_OK;
        switch (chunk) {
        case kMREF:
            if (self->memrefs)
                readMemrefs(r, self->memrefs);
            break;
        case kVARS: ret = readVars(r, rp); break;
        case kACHV: {
            uint32_t id = r.u32();
            uint8_t md5[16];
            if (!r.raw(md5, 16)) {
                ret = ACH_INVALID_STATE;
                break;
            }
            for (uint32_t i = 0; i < self->trigger_count; ++i) {
                if (triggerPending[i] && self->triggers[i].id == id) {
                    // A record whose MD5 differs is skipped without an error. The trigger stays
                    // pending and is reset at DONE, as its stored hits belong to other conditions.
                    if (std::memcmp(self->triggers[i].md5, md5, 16) == 0) {
                        ret = readTrigger(r, self->triggers[i].trigger);
                        triggerPending[i] = false;
                    }
                    // Leaves only the search loop. An error in ret is handled after the switch.
                    break;
                }
            }
            break;
        }
        case kLBRD: {
            uint32_t id = r.u32();
            uint8_t md5[16];
            if (!r.raw(md5, 16)) {
                ret = ACH_INVALID_STATE;
                break;
            }
            for (uint32_t i = 0; i < self->lboard_count; ++i) {
                if (lboardPending[i] && self->lboards[i].id == id && std::memcmp(self->lboards[i].md5, md5, 16) == 0) {
                    ach_lboard_t* lb = self->lboards[i].lboard;
                    uint32_t state = r.u32() & 0x7F;
                    // The state is checked before the triggers are read, but stored only once all
                    // four parts have been restored.
                    if (r.fail || state > ACH_LBOARD_STATE_DISABLED) {
                        ret = ACH_INVALID_STATE;
                        break;
                    }
                    // The order start, submit, cancel, value must match the writer, as nothing in
                    // the record marks where each part begins. The first error ends the chain.
                    if ((ret = readTrigger(r, &lb->start)) || (ret = readTrigger(r, &lb->submit)) ||
                        (ret = readTrigger(r, &lb->cancel)) || (ret = readVariable(r, &lb->value)))
                        break;
                    lb->state = uint8_t(state);
                    lboardPending[i] = false;
                    break;
                }
            }
            break;
        }
        case kRICH: {
            uint8_t md5[16];
            if (!r.raw(md5, 16)) {
                ret = ACH_INVALID_STATE;
                break;
            }
            if (rp) {
                // Display triggers are restored only for the same rich presence definition, and
                // otherwise reset.
                if (std::memcmp(md5, self->richpresence->md5, 16) == 0) {
                    for (ach_richpresence_display_t* d = rp->first_display; d && d->next && !ret; d = d->next)
                        ret = readTrigger(r, &d->trigger);
                } else {
                    ach_reset_richpresence_triggers(rp);
                }
            }
            // Set in both cases, because the displays have by now been restored or reset and DONE
            // need not do it again.
            richRestored = true;
            break;
        }
        case kDONE: {
            uint8_t digest[16];
            // Hashes everything from the marker up to and including the DONE header, which is the
            // range the writer hashed.
            ach_md5(serialized, offset + 8, digest);
            // The length is tested before the comparison. The payload is already known to lie
            // within the input, so 16 bytes can then be read.
            if (length < 16 || std::memcmp(digest, serialized + offset + 8, 16) != 0)
                return fail(ACH_INVALID_STATE);
            // Active triggers that got no record start afresh and do not keep progress from before
            // the load.
            for (uint32_t i = 0; i < self->trigger_count; ++i)
                if (triggerPending[i])
                    ach_reset_trigger(self->triggers[i].trigger);
            for (uint32_t i = 0; i < self->lboard_count; ++i)
                if (lboardPending[i])
                    ach_reset_lboard(self->lboards[i].lboard);
            if (!richRestored && rp)
                ach_reset_richpresence_triggers(rp);
            // Data after the DONE chunk is not looked at.
            return ACH_OK;
        }
        default:
            // An unknown chunk below 64 KiB is skipped by its length, so a blob with additional
            // chunk kinds still loads. A larger one is taken as corrupt.
            if (length >= 0x10000)
                return fail(ACH_INVALID_STATE);
            break;
        }
        // Testing r.fail as well catches a read past the payload in code that does not report it
        // itself.
        if (ret || r.fail)
            return fail(ret ? ret : ACH_INVALID_STATE);
        // Moves on by the stated length and not by what was read, so unread bytes at the end of a
        // chunk do no harm. The value fits 32 bits because it is at most serialized_size.
        offset = uint32_t(payloadEnd);
    }
}

}  // namespace vantile::ach
