// Achievement triggers and leaderboards.
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// Splits the text into an optional leading group and alternatives that each begin with 'S'.
// "0xH01=1S0xH02=2S0xH03=3" gives a requirement and two alternatives; a text starting with 'S'
// leaves requirement null. On failure parse->offset is negative and *memaddr is not advanced, so
// callers must check offset first.
void ach_parse_trigger_internal(ach_trigger_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    const char* aux = *memaddr;
    // One parse state serves several triggers of a leaderboard, so these are cleared to keep one
    // trigger's measured target out of the next.
    parse->measured_target = 0;
    parse->has_required_hits = 0;
    parse->measured_as_percent = 0;
    self->requirement = nullptr;
    self->alternative = nullptr;
    if (*aux != 'S' && *aux != 's') {
        self->requirement = ach_parse_condset(&aux, parse);
        if (parse->offset < 0)
            return;
    }
    ach_condset_t** next = &self->alternative;
    while (*aux == 'S' || *aux == 's') {
        ++aux;
        ach_condset_t* alt = ach_parse_condset(&aux, parse);
        if (parse->offset < 0)
            return;
        *next = alt;
        next = &alt->next;
    }
    *next = nullptr;
    self->measured_target = parse->measured_target;
    // With a target, the value stays 0xFFFFFFFF until an unpaused evaluation stores a measurement.
    self->measured_value = parse->measured_target ? 0xFFFFFFFF : 0;
    self->measured_as_percent = parse->measured_as_percent;
    self->state = ACH_TRIGGER_STATE_WAITING;
    self->has_hits = 0;
    self->has_memrefs = 0;
    *memaddr = aux;
}

bool ach_trigger_state_active(int state)
{
    switch (state) {
    case ACH_TRIGGER_STATE_INACTIVE:
    case ACH_TRIGGER_STATE_TRIGGERED:
    case ACH_TRIGGER_STATE_DISABLED: return false;
    default: return true;
    }
}

// Unlike resetAll, this also puts the state back to waiting, so ach_evaluate_trigger must see the
// conditions false once before the trigger can fire.
void ach_reset_trigger(ach_trigger_t* self)
{
    if (self->requirement)
        ach_reset_condset(self->requirement);
    for (ach_condset_t* c = self->alternative; c; c = c->next)
        ach_reset_condset(c);
    self->state = ACH_TRIGGER_STATE_WAITING;
    self->measured_value = self->measured_target ? 0xFFFFFFFF : 0;
    self->has_hits = 0;
}

ach_memrefs_t* ach_trigger_get_memrefs(ach_trigger_t* self)
{
    // The cast is valid only if the trigger was allocated as the larger
    // ach_trigger_with_memrefs_t, so has_memrefs must be set for no other object.
    return self->has_memrefs ? &reinterpret_cast<ach_trigger_with_memrefs_t*>(self)->memrefs : nullptr;
}

namespace {

void resetAll(ach_trigger_t* self)
{
    if (self->requirement)
        ach_reset_condset(self->requirement);
    for (ach_condset_t* c = self->alternative; c; c = c->next)
        ach_reset_condset(c);
}

// Tells whether the frozen measured value came from a hit count in this condset, by looking for a
// measured condition with a hit target whose current hits equal it.
bool pausedHoldsMeasured(ach_condset_t* cs, uint32_t measured)
{
    ach_condition_t* c = ach_condset_get_conditions(cs);
    for (uint32_t i = 0, n = ach_condset_num_conditions(cs); i < n; ++i)
        if (c[i].type == ACH_CONDITION_MEASURED && c[i].required_hits && c[i].current_hits == measured)
            return true;
    return false;
}

}  // namespace

// Returns what happened in this evaluation, which can differ from self->state: a reset is reported
// as ACH_TRIGGER_STATE_RESET but that value is not stored.
int ach_evaluate_trigger(ach_trigger_t* self, ach_peek_t peek, void* userdata)
{
    switch (self->state) {
    // A trigger that has fired reports inactive from then on, so callers see TRIGGERED once.
    case ACH_TRIGGER_STATE_TRIGGERED:
    case ACH_TRIGGER_STATE_DISABLED: return ACH_TRIGGER_STATE_INACTIVE;
    case ACH_TRIGGER_STATE_INACTIVE:
        // Memory is still sampled while inactive, so the memrefs are up to date when the trigger
        // is later activated.
        if (self->has_memrefs)
            ach_update_memref_values(ach_trigger_get_memrefs(self), peek, userdata);
        return ACH_TRIGGER_STATE_INACTIVE;
    default: break;
    }
    if (self->has_memrefs)
        ach_update_memref_values(ach_trigger_get_memrefs(self), peek, userdata);

    ach_eval_state_t s{};
    s.peek = peek;
    s.peek_userdata = userdata;

    bool ret, paused, primed;
    ach_typed_value_t measured{};
    measured.type = ACH_VALUE_TYPE_NONE;
    bool measuredFromHits = false;
    if (self->requirement) {
        ret = ach_test_condset(self->requirement, &s);
        paused = s.is_paused;
        primed = s.is_primed;
        if (s.measured_value.type != ACH_VALUE_TYPE_NONE) {
            measured = s.measured_value;
            measuredFromHits = s.measured_from_hits;
        }
    } else {
        // Neutral values for a missing requirement, so that the alternatives alone decide the
        // result.
        ret = true;
        paused = false;
        primed = true;
    }
    if (self->alternative) {
        // Each alternative is tested even after one has passed. One true or primed alternative is
        // enough for the group, but the group is paused only when all of them are.
        bool sub = false, subPaused = true, subPrimed = false;
        for (ach_condset_t* alt = self->alternative; alt; alt = alt->next) {
            bool r = ach_test_condset(alt, &s);
            sub |= r;
            subPaused &= s.is_paused != 0;
            subPrimed |= s.is_primed != 0;
            // The largest measurement wins; on a tie the earlier one is kept.
            if (s.measured_value.type != ACH_VALUE_TYPE_NONE &&
                (measured.type == ACH_VALUE_TYPE_NONE ||
                 ach_typed_value_compare(&s.measured_value, &measured, ACH_OPERATOR_GT))) {
                measured = s.measured_value;
                measuredFromHits = s.measured_from_hits;
            }
        }
        ret = ret && sub;
        primed = primed && subPrimed;
        paused = paused || subPaused;
    }
    // While paused the stored measurement stays frozen, and the reset handling below relies on
    // that.
    if (!paused && measured.type != ACH_VALUE_TYPE_NONE) {
        ach_typed_value_convert(&measured, ACH_VALUE_TYPE_UNSIGNED);
        self->measured_value = measured.value.u32;
    }

    if (!s.was_reset) {
        if (ret) {
            // Conditions that are already true while waiting do not fire: hits are cleared and the
            // trigger keeps waiting. One evaluation that is false moves it to active, paused or
            // primed, and a later true one fires it.
            if (self->state == ACH_TRIGGER_STATE_WAITING) {
                resetAll(self);
                self->measured_value = self->measured_target ? 0xFFFFFFFF : 0;
                self->has_hits = 0;
                return ACH_TRIGGER_STATE_WAITING;
            }
            self->state = ACH_TRIGGER_STATE_TRIGGERED;
            return ACH_TRIGGER_STATE_TRIGGERED;
        }
        self->has_hits = s.has_hits;
        self->state = paused ? ACH_TRIGGER_STATE_PAUSED : primed ? ACH_TRIGGER_STATE_PRIMED : ACH_TRIGGER_STATE_ACTIVE;
        return s.was_cond_reset ? int(ACH_TRIGGER_STATE_RESET) : int(self->state);
    }

    // A measurement taken from hits must go to zero with them; one read from memory survives the
    // reset.
    if (measuredFromHits) {
        self->measured_value = 0;
    } else if (paused && self->measured_value != 0) {
        // Must run before resetAll, which clears the hits being compared. For example, a value
        // frozen at 7 drops to 0 if a paused condset has a measured condition with 7 current hits.
        bool holds = false;
        if (self->requirement && self->requirement->is_paused)
            holds |= pausedHoldsMeasured(self->requirement, self->measured_value);
        for (ach_condset_t* alt = self->alternative; alt; alt = alt->next)
            if (alt->is_paused)
                holds |= pausedHoldsMeasured(alt, self->measured_value);
        if (holds)
            self->measured_value = 0;
    }
    resetAll(self);
    // With no hits recorded by the previous evaluation there was nothing to lose, so RESET is
    // returned only if a condition reported its own reset.
    if (!self->has_hits) {
        self->state = paused ? ACH_TRIGGER_STATE_PAUSED : ACH_TRIGGER_STATE_ACTIVE;
        return s.was_cond_reset ? int(ACH_TRIGGER_STATE_RESET) : int(self->state);
    }
    self->has_hits = 0;
    if (self->state == ACH_TRIGGER_STATE_PRIMED)
        self->state = ACH_TRIGGER_STATE_ACTIVE;
    return ACH_TRIGGER_STATE_RESET;
}

// Forcing the active state skips both the waiting guard and the early return for a fired trigger,
// so this gives the plain truth of the conditions on each call. Leaderboards depend on that to
// test the same triggers repeatedly.
bool ach_test_trigger(ach_trigger_t* self, ach_peek_t peek, void* userdata)
{
    self->state = ACH_TRIGGER_STATE_ACTIVE;
    return ach_evaluate_trigger(self, peek, userdata) == ACH_TRIGGER_STATE_TRIGGERED;
}

// ---- leaderboards ----

void ach_parse_lboard_internal(ach_lboard_t* self, const char* memaddr, ach_parse_state_t* parse)
{
    // Both arrays use the field numbers assigned below: start, cancel, submit, value, progress.
    bool found[5] = {false, false, false, false, false};
    static const int duplicated[5] = {ACH_DUPLICATED_START, ACH_DUPLICATED_CANCEL, ACH_DUPLICATED_SUBMIT,
                                      ACH_DUPLICATED_VALUE, ACH_DUPLICATED_PROGRESS};
    self->progress = nullptr;
    self->has_memrefs = 0;
    const char* p = memaddr;
    for (;;) {
        if (*p == '\0' || *p == '"')
            break;
        int field = -1;
        char t0 = char(*p | 0x20);
        // Each character is read only if the one before it is not the terminator, so a short tail
        // such as "ST" is rejected without reading past its end. The 0x20 bit makes the tags
        // case-insensitive.
        char t1 = p[1] ? char(p[1] | 0x20) : 0;
        char t2 = (p[1] && p[2]) ? char(p[2] | 0x20) : 0;
        if (t1 && t2 && p[3] == ':') {
            if (t0 == 's' && t1 == 't' && t2 == 'a') field = 0;
            else if (t0 == 'c' && t1 == 'a' && t2 == 'n') field = 1;
            else if (t0 == 's' && t1 == 'u' && t2 == 'b') field = 2;
            else if (t0 == 'v' && t1 == 'a' && t2 == 'l') field = 3;
            else if (t0 == 'p' && t1 == 'r' && t2 == 'o') field = 4;
        }
        if (field < 0) {
            parse->offset = ACH_INVALID_LBOARD_FIELD;
            return;
        }
        p += 4;
        if (*p == '\0' || *p == ':') {
            // empty field: skipped without being recorded
        } else {
            if (found[field]) {
                parse->offset = duplicated[field];
                return;
            }
            found[field] = true;
            switch (field) {
            case 0: ach_parse_trigger_internal(&self->start, &p, parse); break;
            case 1: ach_parse_trigger_internal(&self->cancel, &p, parse); break;
            case 2: ach_parse_trigger_internal(&self->submit, &p, parse); break;
            case 3: ach_parse_value_internal(&self->value, &p, parse); break;
            case 4: {
                auto* progress = static_cast<ach_value_t*>(
                    ach_alloc(parse->buffer, &parse->offset, sizeof(ach_value_t), alignof(ach_value_t), &parse->scratch, -1));
                if (!progress)
                    return;
                std::memset(progress, 0, sizeof(*progress));
                ach_parse_value_internal(progress, &p, parse);
                self->progress = progress;
                break;
            }
            }
            if (parse->offset < 0)
                return;
        }
        if (*p == '\0' || *p == '"')
            break;
        if (p[0] == ':' && p[1] == ':') {
            p += 2;
            continue;
        }
        parse->offset = ACH_INVALID_LBOARD_FIELD;
        return;
    }
    // Progress is optional, the other four are required, and an empty field such as "CAN:" counts
    // as missing.
    if (!found[0]) { parse->offset = ACH_MISSING_START; return; }
    if (!found[1]) { parse->offset = ACH_MISSING_CANCEL; return; }
    if (!found[2]) { parse->offset = ACH_MISSING_SUBMIT; return; }
    if (!found[3]) { parse->offset = ACH_MISSING_VALUE; return; }
    self->state = ACH_LBOARD_STATE_WAITING;
}

// A triggered leaderboard still counts as active, unlike a triggered trigger, because it can be
// attempted again.
bool ach_lboard_state_active(int state)
{
    return state != ACH_LBOARD_STATE_INACTIVE && state != ACH_LBOARD_STATE_DISABLED;
}

ach_memrefs_t* ach_lboard_get_memrefs(ach_lboard_t* self)
{
    return self->has_memrefs ? &reinterpret_cast<ach_lboard_with_memrefs_t*>(self)->memrefs : nullptr;
}

int ach_evaluate_lboard(ach_lboard_t* self, int32_t* value, ach_peek_t peek, void* userdata)
{
    if (self->has_memrefs)
        ach_update_memref_values(ach_lboard_get_memrefs(self), peek, userdata);
    if (self->state == ACH_LBOARD_STATE_INACTIVE || self->state == ACH_LBOARD_STATE_DISABLED)
        return ACH_LBOARD_STATE_INACTIVE;

    // All three run on every call, even when the current state ignores a result, so their hit
    // counts keep advancing. They read the memory sampled once above.
    bool start = ach_test_trigger(&self->start, peek, userdata);
    bool cancel = ach_test_trigger(&self->cancel, peek, userdata);
    bool submit = ach_test_trigger(&self->submit, peek, userdata);

    switch (self->state) {
    case ACH_LBOARD_STATE_WAITING:
    case ACH_LBOARD_STATE_CANCELED:
    case ACH_LBOARD_STATE_TRIGGERED:
        // Start has to be seen false before an attempt is possible, so a start condition that is
        // already true at load, or still true after a submit, does not begin one.
        if (start) {
            *value = 0;
            return ACH_LBOARD_STATE_INACTIVE;
        }
        self->state = ACH_LBOARD_STATE_ACTIVE;
        *value = 0;
        return ACH_LBOARD_STATE_ACTIVE;
    case ACH_LBOARD_STATE_ACTIVE:
        if (!start || cancel) {
            *value = 0;
            return ACH_LBOARD_STATE_ACTIVE;
        }
        // Clears hits left from before this attempt so they do not count toward it.
        ach_reset_value(&self->value);
        if (self->progress)
            ach_reset_value(self->progress);
        // Start and submit in the same evaluation complete the attempt at once, without passing
        // through STARTED.
        if (submit)
            self->state = ACH_LBOARD_STATE_TRIGGERED;
        else if (self->start.requirement || self->start.alternative)
            self->state = ACH_LBOARD_STATE_STARTED;
        break;
    case ACH_LBOARD_STATE_STARTED:
        // Cancel takes precedence when submit is true too.
        if (cancel)
            self->state = ACH_LBOARD_STATE_CANCELED;
        else if (submit)
            self->state = ACH_LBOARD_STATE_TRIGGERED;
        break;
    default: break;
    }

    // Works on the state just updated above. Progress, if present, replaces the value only while
    // the attempt runs; the submitted result comes from self->value.
    switch (self->state) {
    case ACH_LBOARD_STATE_TRIGGERED: *value = ach_evaluate_value(&self->value, peek, userdata); break;
    case ACH_LBOARD_STATE_STARTED:
        *value = ach_evaluate_value(self->progress ? self->progress : &self->value, peek, userdata);
        break;
    default: *value = 0; break;
    }
    return self->state;
}

void ach_reset_lboard(ach_lboard_t* self)
{
    self->state = ACH_LBOARD_STATE_WAITING;
    ach_reset_trigger(&self->start);
    ach_reset_trigger(&self->submit);
    ach_reset_trigger(&self->cancel);
    if (self->progress)
        ach_reset_value(self->progress);
    ach_reset_value(&self->value);
}

}  // namespace vantile::ach
