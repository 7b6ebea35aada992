// Values (measured quantities, leaderboard values, rich presence macros) and variables.
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

namespace {

// Sets up the result slot, but only when there is a real output buffer. The first measured
// condition found decides between float and unsigned 32-bit; later alternatives are not consulted.
void finishValue(ach_value_t* self, ach_parse_state_t* parse)
{
    if (!parse->buffer)
        return;
    self->name = "(unnamed)";
    self->value.value = 0;
    self->value.prior = 0;
    self->value.changed = 0;
    self->value.memref_type = ACH_MEMREF_TYPE_VALUE;
    self->value.size = ACH_MEMSIZE_32_BITS;
    self->value.type = ACH_VALUE_TYPE_UNSIGNED;
    for (ach_condset_t* cs = self->conditions; cs; cs = cs->next) {
        ach_condition_t* c = cs->conditions;
        for (; c; c = c->next) {
            if (c->type == ACH_CONDITION_MEASURED) {
                if (ach_operand_is_float(&c->operand1)) {
                    self->value.size = ACH_MEMSIZE_FLOAT;
                    self->value.type = ACH_VALUE_TYPE_FLOAT;
                }
                return;
            }
        }
    }
}

// Reads condsets separated by '$', as in "M:0xH01=1$M:0xH02=2", which gives two alternatives whose
// larger result is used at evaluation. An 'S' separator is an error here, and each condset must
// contain a measured condition.
void parseCondsetForm(ach_value_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    ach_condset_t** next = &self->conditions;
    const char* p = *memaddr;
    for (;;) {
        parse->measured_target = 0;
        ach_condset_t* cs = ach_parse_condset(&p, parse);
        if (parse->offset < 0)
            return;
        if (*p == 'S' || *p == 's') {
            parse->offset = ACH_INVALID_VALUE_FLAG;
            return;
        }
        if (cs->num_measured_conditions == 0) {
            parse->offset = ACH_MISSING_VALUE_MEASURED;
            return;
        }
        *next = cs;
        next = &cs->next;
        if (*p != '$')
            break;
        ++p;
    }
    *next = nullptr;
    *memaddr = p;
}

// True for "0.5", "-1.25" and ".5", false for "10". The caller uses it to decide where the
// condition parser needs an 'f' before a number.
bool isDecimalWithPoint(const char* p, const char* end)
{
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    return p < end && *p == '.';
}

// Builds "A:term" (or B:/M:) for one term; returns false when it would not fit.
bool termText(char out[64], const char* term, const char* end, char prefix)
{
    // At most 63 characters fit including the two-character prefix, which leaves the last byte for
    // the terminator.
    size_t n = 0;
    out[n++] = prefix;
    out[n++] = ':';
    for (const char* p = term; p < end; ++p) {
        if (n >= 63)
            return false;
        out[n++] = *p;
        if (*p == '*') {
            // "0xH01*-2" becomes "B:0xH01*2", so the negative factor is expressed as a
            // subtraction. A decimal factor gains an 'f': "0xH01*0.5" becomes "A:0xH01*f0.5".
            if (p + 1 < end && p[1] == '-') {
                out[0] = out[0] == 'A' ? 'B' : out[0];
                ++p;  // the minus moves into the prefix
            }
            if (isDecimalWithPoint(p + 1, end)) {
                if (n >= 63)
                    return false;
                out[n++] = 'f';
            }
        }
    }
    if (n >= 64)
        return false;
    out[n] = '\0';
    return true;
}

// Translates the prefixless form into ordinary conditions, one per '_' term, and chains one
// condset per '$' alternative. "0xH01_0xH02" is parsed as "A:0xH01" followed by "M:0xH02", giving
// the sum of both.
void parseTermForm(ach_value_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    ach_condset_t** next = &self->conditions;
    const char* p = *memaddr;
    for (;;) {
        // one alternative: terms split at '_' up to the end, '$', ')' or ':'
        const char* altEnd = p;
        uint32_t terms = 1;
        while (*altEnd && *altEnd != '$' && *altEnd != ')' && *altEnd != ':') {
            if (*altEnd == '_')
                ++terms;
            ++altEnd;
        }
        // Condset and conditions share one block. The extra slot is for the "M:0" that may be
        // appended, so "a_b" reserves three.
        auto* cs = static_cast<ach_condset_t*>(ach_alloc(parse->buffer, &parse->offset,
                                                         uint32_t(sizeof(ach_condset_t) + (terms + 1) * sizeof(ach_condition_t)),
                                                         alignof(ach_condset_t), &parse->scratch, -1));
        if (!cs)
            return;
        std::memset(cs, 0, sizeof(*cs));
        // Modifiers left by a previous alternative must not leak into the first term of this one.
        parse->addsource_parent.type = ACH_OPERAND_NONE;
        parse->indirect_parent.type = ACH_OPERAND_NONE;
        parse->remember.type = ACH_OPERAND_NONE;
        parse->addsource_oper = ACH_OPERATOR_NONE;
        ach_condition_t* slots = ach_condset_get_conditions(cs);
        ach_condition_t** link = &cs->conditions;
        uint32_t count = 0;
        const char* term = p;
        ach_condition_t* last = nullptr;
        // The <= lets a trailing '_' still produce an empty last term, which goes to the condition
        // parser instead of being dropped silently.
        while (term <= altEnd) {
            const char* termEnd = term;
            while (termEnd < altEnd && *termEnd != '_')
                ++termEnd;
            bool lastTerm = termEnd >= altEnd;
            char text[64];
            if (!termText(text, term, termEnd, 'A')) {
                parse->offset = ACH_INVALID_VALUE_EXPRESSION;
                return;
            }
            // The last term has to deliver the result, so it turns from adding to measured. A
            // subtracting last term keeps its 'B' and is handled after the loop.
            if (lastTerm && text[0] == 'A')
                text[0] = 'M';
            const char* tp = text;
            ach_condition_t c;
            ach_parse_condition_internal(&c, &tp, parse);
            if (parse->offset < 0)
                return;
            // Text left over after the condition means the term was malformed.
            if (*tp != '\0') {
                parse->offset = ACH_INVALID_VALUE_EXPRESSION;
                return;
            }
            // Comparisons have no meaning in a value, so the measured term is reduced to its bare
            // operand. This has to happen before the parse state is updated from it.
            if (c.type == ACH_CONDITION_MEASURED && c.oper <= ACH_OPERATOR_NE) {
                c.oper = ACH_OPERATOR_NONE;
                ach_operand_set_const(&c.operand2, 1);
                c.required_hits = 0;
            }
            ach_condition_update_parse_state(&c, parse);
            if (parse->offset < 0)
                return;
            // The condition was built in a local, so links must point at the slot and its next
            // pointer is cleared after the copy.
            ach_condition_t* slot = &slots[count++];
            *slot = c;
            slot->next = nullptr;
            *link = slot;
            link = &slot->next;
            last = slot;
            term = termEnd + 1;
        }
        // "0xH01_0xH02*-1" ends in a 'B' term, which measures nothing by itself; the added "M:0"
        // gives the accumulated amount a condition to be measured by.
        if (!last || last->type != ACH_CONDITION_MEASURED) {
            const char* tp = "M:0";
            ach_condition_t c;
            ach_parse_condition_internal(&c, &tp, parse);
            ach_condition_update_parse_state(&c, parse);
            if (parse->offset < 0)
                return;
            ach_condition_t* slot = &slots[count++];
            *slot = c;
            slot->next = nullptr;
            *link = slot;
        }
        // The count covers every slot filled, including the adding and subtracting terms, not just
        // the final measured one.
        cs->num_measured_conditions = uint16_t(count);
        *next = cs;
        next = &cs->next;
        p = altEnd;
        if (*p != '$')
            break;
        ++p;
    }
    *next = nullptr;
    *memaddr = p;
}

}  // namespace

// A ':' in second place selects the condset form, so "M:0xH01=1" goes there and "0xH01" to the
// term form. is_value is restored afterwards because a value can be parsed in the middle of a
// trigger.
void ach_parse_value_internal(ach_value_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    uint8_t wasValue = parse->is_value;
    parse->is_value = 1;
    self->conditions = nullptr;
    self->next = nullptr;
    self->has_memrefs = 0;
    if ((*memaddr)[0] != '\0' && (*memaddr)[1] == ':')
        parseCondsetForm(self, memaddr, parse);
    else
        parseTermForm(self, memaddr, parse);
    parse->is_value = wasValue;
    if (parse->offset >= 0)
        finishValue(self, parse);
}

ach_memrefs_t* ach_value_get_memrefs(ach_value_t* self)
{
    return self->has_memrefs ? &reinterpret_cast<ach_value_with_memrefs_t*>(self)->memrefs : nullptr;
}

// Returns the largest measurement among the unpaused alternatives, or false with *value set to 0
// if there was none.
bool ach_evaluate_value_typed(ach_value_t* self, ach_typed_value_t* value, ach_peek_t peek, void* userdata)
{
    if (self->has_memrefs)
        ach_update_memref_values(ach_value_get_memrefs(self), peek, userdata);
    *value = ach_typed_i32(0);
    bool captured = false;
    for (ach_condset_t* cs = self->conditions; cs; cs = cs->next) {
        ach_eval_state_t s{};
        s.peek = peek;
        s.peek_userdata = userdata;
        ach_test_condset(cs, &s);
        if (cs->is_paused)
            continue;
        // A reset here clears only the alternative that raised it, whereas a trigger resets all of
        // its condsets.
        if (s.was_reset)
            ach_reset_condset(cs);
        if (s.measured_value.type != ACH_VALUE_TYPE_NONE) {
            // The first measurement is taken without comparison, so a negative one is not beaten
            // by the initial 0.
            if (!captured || ach_typed_value_compare(&s.measured_value, value, ACH_OPERATOR_GT))
                *value = s.measured_value;
            captured = true;
        }
    }
    return captured;
}

int32_t ach_evaluate_value(ach_value_t* self, ach_peek_t peek, void* userdata)
{
    ach_typed_value_t result;
    // With nothing measured, for instance while paused, the last stored value is returned.
    if (!ach_evaluate_value_typed(self, &result, peek, userdata))
        return int32_t(self->value.value);
    ach_typed_value_convert(&result, ACH_VALUE_TYPE_UNSIGNED);
    ach_update_memref_value(&self->value, result.value.u32);
    return result.value.i32;
}

void ach_reset_value(ach_value_t* self)
{
    for (ach_condset_t* cs = self->conditions; cs; cs = cs->next)
        ach_reset_condset(cs);
    self->value.value = 0;
    self->value.changed = 0;
}

// Only the first measured condition is examined; a nonzero hit target means that the value counts
// hits.
bool ach_value_from_hits(ach_value_t* self)
{
    for (ach_condset_t* cs = self->conditions; cs; cs = cs->next)
        for (ach_condition_t* c = cs->conditions; c; c = c->next)
            if (c->type == ACH_CONDITION_MEASURED)
                return c->required_hits != 0;
    return false;
}

// Variables are identified by their definition text, which serves as both name and source. An
// existing one with identical text is shared; otherwise a new one is parsed and appended.
ach_value_t* ach_alloc_variable(const char* memaddr, size_t memaddr_len, ach_parse_state_t* parse)
{
    if (parse->offset < 0 || !parse->variables)
        return nullptr;
    ach_value_t** next = parse->variables;
    for (; *next; next = &(*next)->next) {
        const char* name = (*next)->name;
        // The terminator check makes this an exact match, so "ab" does not match a stored "abc".
        // It is reached only when the first memaddr_len characters agree.
        if (name && std::strncmp(name, memaddr, memaddr_len) == 0 && name[memaddr_len] == '\0')
            return *next;
    }
    char* name = ach_alloc_str(parse, memaddr, memaddr_len);
    if (!name)
        return nullptr;
    auto* v = static_cast<ach_value_t*>(
        ach_alloc(parse->buffer, &parse->offset, sizeof(ach_value_t), alignof(ach_value_t), &parse->scratch, -1));
    if (!v)
        return nullptr;
    std::memset(v, 0, sizeof(*v));
    // Parsing the variable overwrites measured_target, which still belongs to the enclosing
    // definition.
    uint32_t target = parse->measured_target;
    const char* p = name;
    ach_parse_value_internal(v, &p, parse);
    parse->measured_target = target;
    if (parse->offset < 0)
        return nullptr;
    // Set after parsing because finishValue writes its own size and name. Linking comes last, so a
    // definition that fails to parse is not added to the list.
    v->value.size = ACH_MEMSIZE_VARIABLE;
    v->name = name;
    v->next = nullptr;
    *next = v;
    return v;
}

void ach_update_values(ach_value_t* first, ach_peek_t peek, void* userdata)
{
    for (ach_value_t* v = first; v; v = v->next) {
        ach_typed_value_t result;
        if (ach_evaluate_value_typed(v, &result, peek, userdata)) {
            // The raw 32 bits are stored without the conversion ach_evaluate_value makes, so the
            // type must be recorded beside them. A variable that measured nothing keeps its
            // previous value.
            ach_update_memref_value(&v->value, result.value.u32);
            v->value.type = result.type;
        }
    }
}

void ach_reset_values(ach_value_t* first)
{
    for (ach_value_t* v = first; v; v = v->next)
        ach_reset_value(v);
}

uint32_t ach_count_values(const ach_value_t* first)
{
    uint32_t n = 0;
    for (; first; first = first->next)
        ++n;
    return n;
}

}  // namespace vantile::ach
