// Conditions and condition sets: syntax, chain folding, grouping and evaluation.
#include <cmath>
#include <cstring>
#include <vector>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

namespace {

// Each group names one contiguous run of slots in a condset's condition array, and the numeric
// order is the storage order. The parser turns these values into slot offsets and ach_test_condset
// steps through the array in the same order, so pauses are tested first and kIndirect slots are
// not visited at all. Changing the order means changing both sides.
enum Group : uint8_t { kPause = 0, kReset, kHitTarget, kMeasured, kOther, kIndirect };

// Relies on the comparison operators being numbered from zero up to ACH_OPERATOR_NE, with no lower
// bound to check on an unsigned value.
bool isComparison(uint8_t oper) { return oper <= ACH_OPERATOR_NE; }
bool isArithmetic(uint8_t oper) { return oper >= ACH_OPERATOR_MULT && oper <= ACH_OPERATOR_SUB; }

// True for types that need a later condition to complete them. While grouping, such a type never
// decides the group of the conditions before it.
bool isChainType(uint8_t type)
{
    switch (type) {
    case ACH_CONDITION_ADD_SOURCE:
    case ACH_CONDITION_SUB_SOURCE:
    case ACH_CONDITION_ADD_ADDRESS:
    case ACH_CONDITION_REMEMBER:
    case ACH_CONDITION_ADD_HITS:
    case ACH_CONDITION_SUB_HITS:
    case ACH_CONDITION_RESET_NEXT_IF:
    case ACH_CONDITION_AND_NEXT:
    case ACH_CONDITION_OR_NEXT: return true;
    default: return false;
    }
}

// Conditions with a hit target are kept apart from plain ones because their counts must advance
// even when the set is already false: a standard condition with 5 required hits goes to
// kHitTarget, with 0 to kOther.
int ownGroup(uint8_t type, uint32_t required_hits)
{
    switch (type) {
    case ACH_CONDITION_PAUSE_IF: return kPause;
    case ACH_CONDITION_RESET_IF: return kReset;
    case ACH_CONDITION_STANDARD:
    case ACH_CONDITION_TRIGGER: return required_hits ? kHitTarget : kOther;
    case ACH_CONDITION_MEASURED:
    case ACH_CONDITION_MEASURED_IF: return kMeasured;
    case ACH_CONDITION_ADD_SOURCE:
    case ACH_CONDITION_SUB_SOURCE:
    case ACH_CONDITION_ADD_ADDRESS: return kIndirect;
    default: return -1;  // joins the final condition of its chain
    }
}

// Sets both type and memref_access_type, because code that rereads a value as a delta or prior
// changes the two fields together.
ach_operand_t addressOperand(ach_memref_t* memref, uint8_t size)
{
    ach_operand_t op{};
    op.type = ACH_OPERAND_ADDRESS;
    op.memref_access_type = ACH_OPERAND_ADDRESS;
    op.size = size;
    op.value.memref = memref;
    return op;
}

// (left oper right) as a modified memref read through an address operand.
ach_operand_t combine(ach_parse_state_t* parse, const ach_operand_t* left, uint8_t oper, const ach_operand_t* right,
                      uint8_t size)
{
    ach_modified_memref_t* mm = ach_alloc_modified_memref(parse, size, left, oper, right);
    // A failed allocation yields the constant 0, so callers still receive a well-formed operand.
    if (!mm) {
        ach_operand_t none{};
        ach_operand_set_const(&none, 0);
        return none;
    }
    return addressOperand(&mm->memref, size);
}

// One float input makes the whole result float; otherwise it is 32 bits wide whatever the inputs
// were. Pass null for `b` when there is just one input.
uint8_t combinedSize(const ach_operand_t* a, const ach_operand_t* b)
{
    return (ach_operand_is_float(a) || (b && ach_operand_is_float(b))) ? ACH_MEMSIZE_FLOAT : ACH_MEMSIZE_32_BITS;
}

// Reduces a condition to the single value it adds to a chain: `x*2` becomes one modified memref,
// while a condition without arithmetic contributes its left operand.
ach_operand_t conditionTerm(ach_condition_t* c, ach_parse_state_t* parse)
{
    if (isArithmetic(c->oper))
        return combine(parse, &c->operand1, c->oper, &c->operand2, combinedSize(&c->operand1, &c->operand2));
    return c->operand1;
}

// Folds a pending accumulation into `operand` as a chain's final value.
void applyAccumulation(ach_operand_t* operand, ach_parse_state_t* parse)
{
    // With nothing accumulated the operand keeps its own size and type.
    if (parse->addsource_parent.type == ACH_OPERAND_NONE)
        return;
    // ADD_ACCUMULATOR marks an unfinished sum, so the closing step is a plain ADD. SUB_PARENT
    // passes through unchanged and makes a lone SubSource `b` before `c` come out as c - b.
    uint8_t oper = parse->addsource_oper == ACH_OPERATOR_ADD_ACCUMULATOR ? uint8_t(ACH_OPERATOR_ADD) : parse->addsource_oper;
    // The size has to agree with the operand's kind: a float operand gets a float size, and an
    // integer operand never keeps a float one.
    uint8_t size = operand->size;
    if (ach_operand_is_float(operand) && !ach_memsize_is_float(size))
        size = ACH_MEMSIZE_FLOAT;
    if (!ach_operand_is_float(operand) && ach_memsize_is_float(size))
        size = ACH_MEMSIZE_32_BITS;
    ach_modified_memref_t* mm = ach_alloc_modified_memref(parse, size, &parse->addsource_parent, oper, operand);
    // On failure the operand stays as it was parsed.
    if (!mm)
        return;
    *operand = addressOperand(&mm->memref, ach_memsize_is_float(size) ? ACH_MEMSIZE_FLOAT : ACH_MEMSIZE_32_BITS);
}

// Ends a chain, so its sum and address base do not leak into the next condition. Setting the type
// to NONE is enough to mark an operand as empty. The remembered value is left alone because a
// recall may use it in later chains.
void clearPending(ach_parse_state_t* parse)
{
    parse->addsource_parent.type = ACH_OPERAND_NONE;
    parse->addsource_oper = ACH_OPERATOR_NONE;
    parse->indirect_parent.type = ACH_OPERAND_NONE;
}

}  // namespace

// Reads one condition of the form [letter:]left[operator right][hits]. Errors go into
// parse->offset as a negative code, and *memaddr moves forward on success alone. It does no
// folding; that is the job of ach_condition_update_parse_state, which must follow for each
// condition in text order.
void ach_parse_condition_internal(ach_condition_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    const char* aux = *memaddr;
    self->current_hits = 0;
    self->state_bits = 0;
    self->required_hits = 0;
    self->comparator = 0;
    self->next = nullptr;
    self->type = ACH_CONDITION_STANDARD;
    // The second character is read after the first is known not to be the terminator, so an empty
    // text stays in bounds. Without a colon there the condition is a standard one.
    if (*aux != '\0' && aux[1] == ':') {
        switch (*aux) {
        case 'p': case 'P': self->type = ACH_CONDITION_PAUSE_IF; break;
        case 'r': case 'R': self->type = ACH_CONDITION_RESET_IF; break;
        case 'q': case 'Q': self->type = ACH_CONDITION_MEASURED_IF; break;
        case 't': case 'T': self->type = ACH_CONDITION_TRIGGER; break;
        // G is M plus a request to show the progress as a percentage.
        case 'g': case 'G': parse->measured_as_percent = 1; [[fallthrough]];
        case 'm': case 'M': self->type = ACH_CONDITION_MEASURED; break;
        case 'a': case 'A': self->type = ACH_CONDITION_ADD_SOURCE; break;
        case 'b': case 'B': self->type = ACH_CONDITION_SUB_SOURCE; break;
        case 'i': case 'I': self->type = ACH_CONDITION_ADD_ADDRESS; break;
        case 'k': case 'K': self->type = ACH_CONDITION_REMEMBER; break;
        case 'c': case 'C': self->type = ACH_CONDITION_ADD_HITS; break;
        case 'd': case 'D': self->type = ACH_CONDITION_SUB_HITS; break;
        case 'z': case 'Z': self->type = ACH_CONDITION_RESET_NEXT_IF; break;
        case 'n': case 'N': self->type = ACH_CONDITION_AND_NEXT; break;
        case 'o': case 'O': self->type = ACH_CONDITION_OR_NEXT; break;
        default: parse->offset = ACH_INVALID_CONDITION_TYPE; return;
        }
        aux += 2;
    }

    int ret = ach_parse_operand(&self->operand1, &aux, parse);
    if (ret < 0) {
        // An error already recorded while reading the operand is kept rather than overwritten by
        // the return code.
        if (parse->offset >= 0)
            parse->offset = ret;
        return;
    }

    bool hasOperator = true;
    // The operator character is consumed here, and the terminator case below has to step back over
    // it.
    switch (*aux++) {
    case '=':
        self->oper = ACH_OPERATOR_EQ;
        // A doubled equals sign means the same as a single one.
        if (*aux == '=')
            ++aux;
        break;
    case '!':
        if (*aux != '=') {
            parse->offset = ACH_INVALID_OPERATOR;
            return;
        }
        ++aux;
        self->oper = ACH_OPERATOR_NE;
        break;
    case '<':
        if (*aux == '=') { ++aux; self->oper = ACH_OPERATOR_LE; } else self->oper = ACH_OPERATOR_LT;
        break;
    case '>':
        if (*aux == '=') { ++aux; self->oper = ACH_OPERATOR_GE; } else self->oper = ACH_OPERATOR_GT;
        break;
    case '*': self->oper = ACH_OPERATOR_MULT; break;
    case '/': self->oper = ACH_OPERATOR_DIV; break;
    case '%': self->oper = ACH_OPERATOR_MOD; break;
    case '&': self->oper = ACH_OPERATOR_AND; break;
    case '^': self->oper = ACH_OPERATOR_XOR; break;
    case '+': self->oper = ACH_OPERATOR_ADD; break;
    case '-': self->oper = ACH_OPERATOR_SUB; break;
    // These characters end a condition that has no operator. Stepping back leaves the character
    // for the caller, which needs to see `_` to know that another condition follows.
    case '\0': case '_': case 'S': case '$': case ')':
        --aux;
        hasOperator = false;
        break;
    default: parse->offset = ACH_INVALID_OPERATOR; return;
    }

    // A bare operand makes sense where a value is passed on or measured. Measured is let through
    // here and checked again in ach_parse_condset, which accepts it without an operator in value
    // expressions only.
    if (!hasOperator) {
        switch (self->type) {
        case ACH_CONDITION_ADD_SOURCE:
        case ACH_CONDITION_SUB_SOURCE:
        case ACH_CONDITION_ADD_ADDRESS:
        case ACH_CONDITION_REMEMBER:
        case ACH_CONDITION_MEASURED: break;
        default: parse->offset = ACH_INVALID_OPERATOR; return;
        }
        self->oper = ACH_OPERATOR_NONE;
        // Gives the unused right operand a defined value. Returning here also means no hit count
        // is read after a bare operand.
        ach_operand_set_const(&self->operand2, 1);
        self->required_hits = 0;
        *memaddr = aux;
        return;
    }

    // A comparison on a source or address condition has no effect, so `A:x=0` ends up the same as
    // `A:x`. The right side is still parsed to move past its text and is then discarded.
    bool dropComparison = false;
    if (isComparison(self->oper)) {
        switch (self->type) {
        case ACH_CONDITION_ADD_SOURCE:
        case ACH_CONDITION_SUB_SOURCE:
        case ACH_CONDITION_ADD_ADDRESS: dropComparison = true; break;
        case ACH_CONDITION_REMEMBER: parse->offset = ACH_INVALID_OPERATOR; return;
        default: break;
        }
    }

    ret = ach_parse_operand(&self->operand2, &aux, parse);
    if (ret < 0) {
        if (parse->offset >= 0)
            parse->offset = ret;
        return;
    }
    if (dropComparison) {
        self->oper = ACH_OPERATOR_NONE;
        ach_operand_set_const(&self->operand2, 0);
    }

    // Hit counts are written `(5)` or `.5.`, and the closing character must match the opening one.
    if (*aux == '(' || *aux == '.') {
        char close = *aux == '(' ? ')' : '.';
        ++aux;
        uint64_t hits = 0;
        int digits = 0;
        while (*aux >= '0' && *aux <= '9') {
            hits = hits * 10 + uint64_t(*aux - '0');
            // Clamping after every digit keeps the 64-bit product from overflowing however long
            // the number is: 5000000000 becomes 4294967295.
            if (hits > 0xFFFFFFFFull)
                hits = 0xFFFFFFFFull;
            ++aux;
            ++digits;
        }
        // Rejects an empty count such as `()` as well as a missing or mismatched closing
        // character.
        if (digits == 0 || *aux != close) {
            parse->offset = ACH_INVALID_REQUIRED_HITS;
            return;
        }
        ++aux;
        // A condition whose comparison was dropped has nothing to count, so its hit count is read
        // past but not stored.
        if (self->oper == ACH_OPERATOR_NONE) {
            self->required_hits = 0;
        } else {
            self->required_hits = uint32_t(hits);
            parse->has_required_hits = 1;
        }
    }

    if (parse->buffer)
        ach_condition_determine_comparator(self);
    *memaddr = aux;
}

// Sets 0 for a test at run time, 1 for always true and 2 for always false; `5=3` gives 2. It must
// run again when folding changes the left operand: in `A:x_5=5` the last condition alone is
// constant true, but after folding it tests x + 5 = 5 and needs 0.
void ach_condition_determine_comparator(ach_condition_t* self)
{
    // Constant against constant folds to a fixed answer; everything else takes the general path.
    self->comparator = 0;
    if (!isComparison(self->oper)) {
        self->comparator = 1;
    } else if (self->operand1.type == ACH_OPERAND_CONST && self->operand2.type == ACH_OPERAND_CONST) {
        self->comparator = ach_test_condition_compare(self->operand1.value.num, self->operand2.value.num, self->oper) ? 1 : 2;
    }
}

// Carries a chain from one condition to the next through addsource_parent, indirect_parent and
// remember. Sources add to the running sum, and a condition that uses the sum gets it folded into
// its left operand, after which the pending state is cleared. `A:a_B:b_c=5` thus becomes (a - b) +
// c = 5, stored entirely in the last condition.
void ach_condition_update_parse_state(ach_condition_t* condition, ach_parse_state_t* parse)
{
    if (parse->offset < 0)
        return;
    switch (condition->type) {
    case ACH_CONDITION_ADD_SOURCE:
    case ACH_CONDITION_SUB_SOURCE: {
        ach_operand_t term = conditionTerm(condition, parse);
        // The first term is stored as it is. A leading SubSource cannot be subtracted from
        // anything yet, so SUB_PARENT notes that it must be taken away from whatever comes next.
        if (parse->addsource_parent.type == ACH_OPERAND_NONE) {
            parse->addsource_parent = term;
            parse->addsource_oper =
                condition->type == ACH_CONDITION_ADD_SOURCE ? ACH_OPERATOR_ADD_ACCUMULATOR : ACH_OPERATOR_SUB_PARENT;
        } else {
            if (condition->type == ACH_CONDITION_SUB_SOURCE) {
                ach_operand_t zero;
                ach_operand_set_const(&zero, 0);
                // A constant sum is first wrapped as constant + 0, so the subtraction that follows
                // starts from a memref.
                if (parse->addsource_oper == ACH_OPERATOR_ADD_ACCUMULATOR && !ach_operand_is_memref(&parse->addsource_parent)) {
                    parse->addsource_parent = combine(parse, &parse->addsource_parent, ACH_OPERATOR_ADD_ACCUMULATOR, &zero,
                                                      combinedSize(&parse->addsource_parent, nullptr));
                } else if (parse->addsource_oper == ACH_OPERATOR_SUB_PARENT) {
                    // Two SubSources in a row need the first one negated: `B:b_B:d` is (0 - b) -
                    // d. An integer constant is negated in place with unsigned wraparound, so 3
                    // becomes 0xFFFFFFFD, while other operands go through SUB_PARENT with zero.
                    if (parse->addsource_parent.type == ACH_OPERAND_CONST)
                        parse->addsource_parent.value.num = 0u - parse->addsource_parent.value.num;
                    else
                        parse->addsource_parent = combine(parse, &parse->addsource_parent, ACH_OPERATOR_SUB_PARENT, &zero,
                                                          combinedSize(&parse->addsource_parent, nullptr));
                }
                // Applies to this step alone; the operator is set back to adding once the term has
                // been merged.
                parse->addsource_oper = ACH_OPERATOR_SUB_ACCUMULATOR;
            } else if (parse->addsource_oper != ACH_OPERATOR_SUB_PARENT) {
                parse->addsource_oper = ACH_OPERATOR_ADD_ACCUMULATOR;
            }
            uint8_t size = ach_operand_is_float(&parse->addsource_parent) ? ACH_MEMSIZE_FLOAT : ACH_MEMSIZE_32_BITS;
            // When both sides are deltas, or both priors, the current values are combined and the
            // delta or prior is taken of the result. The sum then has a history of its own instead
            // of being built from two separate histories.
            if ((term.type == ACH_OPERAND_DELTA || term.type == ACH_OPERAND_PRIOR) &&
                parse->addsource_parent.type == term.type) {
                ach_operand_t a = parse->addsource_parent, b = term;
                uint8_t kind = term.type;
                a.type = a.memref_access_type = ACH_OPERAND_ADDRESS;
                b.type = b.memref_access_type = ACH_OPERAND_ADDRESS;
                parse->addsource_parent = combine(parse, &a, parse->addsource_oper, &b, size);
                parse->addsource_parent.type = parse->addsource_parent.memref_access_type = kind;
            } else {
                parse->addsource_parent = combine(parse, &parse->addsource_parent, parse->addsource_oper, &term, size);
            }
            parse->addsource_oper = ACH_OPERATOR_ADD_ACCUMULATOR;
        }
        // An address base serves just the condition right after it, which has been parsed by now.
        parse->indirect_parent.type = ACH_OPERAND_NONE;
        break;
    }
    case ACH_CONDITION_ADD_ADDRESS:
        // The running sum is left untouched, so an AddAddress may stand between two sources.
        parse->indirect_parent = conditionTerm(condition, parse);
        break;
    case ACH_CONDITION_REMEMBER:
        // Remembering the bare recalled value with nothing pending would change nothing, so the
        // current remembered operand stays.
        if (condition->operand1.type == ACH_OPERAND_RECALL && condition->oper == ACH_OPERATOR_NONE &&
            parse->addsource_parent.type == ACH_OPERAND_NONE && parse->indirect_parent.type == ACH_OPERAND_NONE)
            break;
        // The condition's own arithmetic is applied before the sum, giving sum + (x * 2) and not
        // (sum + x) * 2.
        if (isArithmetic(condition->oper))
            condition->operand1 = conditionTerm(condition, parse);
        applyAccumulation(&condition->operand1, parse);
        // Copied after all folding, so later recalls see the finished value.
        parse->remember = condition->operand1;
        clearPending(parse);
        break;
    case ACH_CONDITION_MEASURED:
        // In a value expression `M:a*2` measures the product, so it has to be moved into operand1,
        // which is the operand evaluateGroup reads as the measured value.
        if (parse->is_value && isArithmetic(condition->oper))
            condition->operand1 = conditionTerm(condition, parse);
        applyAccumulation(&condition->operand1, parse);
        if (parse->buffer)
            ach_condition_determine_comparator(condition);
        clearPending(parse);
        break;
    default:
        // Without a pending sum the operands are unchanged, and the comparator chosen while
        // parsing still holds.
        if (parse->addsource_parent.type != ACH_OPERAND_NONE) {
            applyAccumulation(&condition->operand1, parse);
            if (parse->buffer)
                ach_condition_determine_comparator(condition);
        }
        clearPending(parse);
        break;
    }
}

namespace {

// Holds one group per condition in text order together with the totals per group. After a failure
// it covers the conditions before the bad one.
struct ScanResult {
    std::vector<uint8_t> groups;
    uint32_t counts[6] = {0, 0, 0, 0, 0, 0};
    bool failed = false;
};

// Counts the conditions of a condset by group without touching the real parse state.
void scanCondset(const char* text, bool isValue, ScanResult& out)
{
    // A separate state keeps this first pass from changing the caller's offset, measured target or
    // pending chain.
    ach_preparse_state_t scan;
    ach_init_preparse_state(&scan);
    scan.parse.is_value = uint8_t(isValue);
    std::vector<uint8_t> types;
    std::vector<uint32_t> hits;
    const char* p = text;
    for (;;) {
        ach_condition_t c;
        ach_parse_condition_internal(&c, &p, &scan.parse);
        if (scan.parse.offset < 0) {
            out.failed = true;  // the real pass reports the error
            break;
        }
        types.push_back(c.type);
        hits.push_back(c.required_hits);
        if (*p != '_')
            break;
        ++p;
        // Stops once 65536 conditions are read and more follow. The second pass then reaches an
        // index without a group and fails with ACH_INVALID_STATE.
        if (types.size() > 0xFFFF)
            break;
    }
    ach_destroy_preparse_state(&scan);
    size_t n = types.size();
    out.groups.assign(n, kOther);
    int pending = kOther;
    // Goes backwards so that a condition ending a chain is seen before the ones leading to it. In
    // `N:a=1_C:b=1_R:c=1` the R gives kReset, and both C and N inherit it. Sources and addresses
    // keep kIndirect, and a chain that is never finished falls into kOther.
    for (size_t i = n; i-- > 0;) {
        int g = ownGroup(types[i], hits[i]);
        if (!isChainType(types[i]))
            pending = g;
        if (g < 0)
            g = pending;
        out.groups[i] = uint8_t(g);
    }
    for (uint8_t g : out.groups)
        ++out.counts[g];
}

// Pauses run before the other groups, so a recall ahead of the first pause Remember must not keep
// a binding to a Remember outside the pause group.
void resetRecallsBefore(ach_condition_t* c)
{
    for (ach_operand_t* op : {&c->operand1, &c->operand2}) {
        if (op->type == ACH_OPERAND_RECALL && ach_operand_type_is_memref(op->memref_access_type))
            op->value.memref = nullptr;
    }
}

}  // namespace

// Works in two passes: the first finds the group of each condition, the second parses again,
// validates, folds and stores each one in its slot. The slots are ordered by group for evaluation,
// while the `next` links keep the text order. Returns null with a negative parse->offset on error,
// and *memaddr is then not moved.
ach_condset_t* ach_parse_condset(const char** memaddr, ach_parse_state_t* parse)
{
    const char* text = *memaddr;
    ScanResult scan;
    // Empty text or a leading S means a set with no conditions, which is valid.
    if (*text != '\0' && *text != 'S' && *text != 's')
        scanCondset(text, parse->is_value != 0, scan);
    uint32_t total = uint32_t(scan.groups.size());

    // Header and conditions share one block, so the slot count must be known before anything is
    // stored.
    auto* self = static_cast<ach_condset_t*>(ach_alloc(parse->buffer, &parse->offset,
                                                       uint32_t(sizeof(ach_condset_t) + total * sizeof(ach_condition_t)),
                                                       alignof(ach_condset_t), &parse->scratch, -1));
    if (!self)
        return nullptr;
    std::memset(self, 0, sizeof(*self));
    self->num_pause_conditions = uint16_t(scan.counts[kPause]);
    self->num_reset_conditions = uint16_t(scan.counts[kReset]);
    self->num_hittarget_conditions = uint16_t(scan.counts[kHitTarget]);
    self->num_measured_conditions = uint16_t(scan.counts[kMeasured]);
    self->num_other_conditions = uint16_t(scan.counts[kOther]);
    self->num_indirect_conditions = uint16_t(scan.counts[kIndirect]);
    clearPending(parse);
    // A failed scan goes on even with no conditions counted, because the second pass has to report
    // the error.
    if (total == 0 && !scan.failed)
        return self;

    ach_condition_t* slots = ach_condset_get_conditions(self);
    // Running start offsets per group: counts of 2, 1, 0, 1, 3, 1 give starts of 0, 2, 3, 3, 4, 7.
    // Each start then moves up as its group fills.
    uint32_t next[6];
    next[0] = 0;
    for (int g = 1; g < 6; ++g)
        next[g] = next[g - 1] + scan.counts[g - 1];

    // Points at the pointer to be filled next, so the first condition needs no special case.
    ach_condition_t** link = &self->conditions;
    bool sawMeasured = false, sawRemember = false;
    const char* p = text;
    for (uint32_t index = 0;; ++index) {
        ach_condition_t c;
        ach_parse_condition_internal(&c, &p, parse);
        if (parse->offset < 0)
            return nullptr;
        if (index >= total) {
            parse->offset = ACH_INVALID_STATE;
            return nullptr;
        }
        if (c.oper == ACH_OPERATOR_NONE && c.type != ACH_CONDITION_ADD_SOURCE && c.type != ACH_CONDITION_SUB_SOURCE &&
            c.type != ACH_CONDITION_ADD_ADDRESS && c.type != ACH_CONDITION_REMEMBER) {
            if (!(c.type == ACH_CONDITION_MEASURED && parse->is_value)) {
                parse->offset = ACH_INVALID_OPERATOR;
                return nullptr;
            }
        } else if (parse->is_value && (c.type == ACH_CONDITION_STANDARD || c.type == ACH_CONDITION_TRIGGER)) {
            parse->offset = ACH_INVALID_VALUE_FLAG;
            return nullptr;
        }
        // One set may hold a single Measured condition, and sets sharing a parse state must agree
        // on the target, where 0 means none has been recorded yet.
        if (c.type == ACH_CONDITION_MEASURED) {
            if (sawMeasured) {
                parse->offset = ACH_MULTIPLE_MEASURED;
                return nullptr;
            }
            sawMeasured = true;
            uint32_t target;
            if (parse->is_value) {
                // In a value expression a comparison is measured by how often it was true. The
                // largest possible target makes evaluateGroup take its hit-counting branch and
                // report the tally.
                if (isComparison(c.oper))
                    c.required_hits = 0xFFFFFFFF;
                target = 0xFFFFFFFF;
            } else if (c.required_hits) {
                // An explicit hit count takes precedence over the right operand, so `M:x>=100` has
                // target 100 but `M:x>=100.5.` has target 5.
                target = c.required_hits;
            } else if (c.operand2.type == ACH_OPERAND_CONST) {
                target = c.operand2.value.num;
            } else if (c.operand2.type == ACH_OPERAND_FP) {
                double d = std::trunc(c.operand2.value.dbl);
                // The test is written as !(d > 0) so that NaN gives 0 along with negative numbers.
                // Large values are clamped first because converting them would be undefined; 12.7
                // gives 12.
                target = !(d > 0) ? 0u : d >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(d);
            } else {
                // A right side read from memory offers no fixed number to measure against.
                parse->offset = ACH_INVALID_MEASURED_TARGET;
                return nullptr;
            }
            if (parse->measured_target != 0 && parse->measured_target != target) {
                parse->offset = ACH_MULTIPLE_MEASURED;
                return nullptr;
            }
            parse->measured_target = target;
        }
        if (c.type == ACH_CONDITION_REMEMBER)
            sawRemember = true;
        // Must come before the copy into the slot, since folding rewrites the operands and
        // comparator of this local condition.
        ach_condition_update_parse_state(&c, parse);
        if (parse->offset < 0)
            return nullptr;
        ach_condition_t* slot = &slots[next[scan.groups[index]]++];
        *slot = c;
        slot->next = nullptr;
        *link = slot;
        link = &slot->next;
        if (*p != '_')
            break;
        ++p;
    }
    self->has_pause = self->num_pause_conditions > 0;
    if (self->has_pause && parse->buffer && sawRemember)
        ach_update_condition_pause_remember(self);
    *memaddr = p;
    return self;
}

// Binds a recall that had no Remember before it in the text, searching nested modified memrefs
// too. A recall that is already bound keeps its value.
void ach_condition_update_recall_operand(ach_operand_t* operand, const ach_operand_t* remember)
{
    if (operand->type == ACH_OPERAND_RECALL) {
        if (ach_operand_type_is_memref(operand->memref_access_type) && !operand->value.memref) {
            *operand = *remember;
            // The remembered operand's type is saved as the access type because the type field
            // itself has to say RECALL.
            operand->memref_access_type = remember->type;
            operand->type = ACH_OPERAND_RECALL;
        }
        return;
    }
    if (ach_operand_is_memref(operand) && operand->value.memref &&
        operand->value.memref->memref_type == ACH_MEMREF_TYPE_MODIFIED_MEMREF) {
        auto* mm = reinterpret_cast<ach_modified_memref_t*>(operand->value.memref);
        ach_condition_update_recall_operand(&mm->parent, remember);
        ach_condition_update_recall_operand(&mm->modifier, remember);
    }
}

// Repairs recalls where evaluation order differs from text order. In `recall=5_K:x_P:y=1` the
// Remember belongs to the pause group and runs first, so the earlier recall reads x even though it
// was parsed before K.
void ach_update_condition_pause_remember(ach_condset_t* self)
{
    ach_condition_t* conditions = ach_condset_get_conditions(self);
    ach_condition_t* lastRemember = nullptr;
    bool seenRemember = false;
    for (uint32_t i = 0; i < self->num_pause_conditions; ++i) {
        ach_condition_t* c = &conditions[i];
        if (c->type == ACH_CONDITION_REMEMBER) {
            seenRemember = true;
            lastRemember = c;
        } else if (!seenRemember) {
            resetRecallsBefore(c);
        }
    }
    if (!lastRemember)
        return;
    ach_condition_t* pauseEnd = conditions + self->num_pause_conditions;
    // Stops at the first Remember in text order, because recalls after it were bound while
    // parsing.
    for (ach_condition_t* c = self->conditions; c; c = c->next) {
        if (c->type == ACH_CONDITION_REMEMBER)
            break;
        // Pause slots are contiguous, so a pointer range check is enough to leave that group out.
        if (c >= conditions && c < pauseEnd)
            continue;
        ach_condition_update_recall_operand(&c->operand1, &lastRemember->operand1);
        ach_condition_update_recall_operand(&c->operand2, &lastRemember->operand1);
    }
}

// ---- evaluation ----

bool ach_test_condition_compare(uint32_t a, uint32_t b, uint8_t oper)
{
    switch (oper) {
    case ACH_OPERATOR_EQ: return a == b;
    case ACH_OPERATOR_NE: return a != b;
    case ACH_OPERATOR_LT: return a < b;
    case ACH_OPERATOR_LE: return a <= b;
    case ACH_OPERATOR_GT: return a > b;
    case ACH_OPERATOR_GE: return a >= b;
    default: return true;
    }
}

bool ach_test_condition(ach_condition_t* self, ach_eval_state_t* eval_state)
{
    if (self->comparator == 1)
        return true;
    if (self->comparator == 2)
        return false;
    // Covers conditions without a comparison whose comparator was never worked out.
    if (!isComparison(self->oper))
        return true;
    ach_typed_value_t a, b;
    ach_evaluate_operand(&a, &self->operand1, eval_state);
    ach_evaluate_operand(&b, &self->operand2, eval_state);
    return ach_typed_value_compare(&a, &b, self->oper);
}

// Clears the hit counts of all groups but leaves state_bits as they are.
void ach_reset_condset(ach_condset_t* self)
{
    ach_condition_t* c = ach_condset_get_conditions(self);
    for (uint32_t i = 0, n = ach_condset_num_conditions(self); i < n; ++i)
        c[i].current_hits = 0;
}

namespace {

// Steps 1-4 of hit counting (and step 6 when `final`); step 5 when `addHits`.
bool countHits(ach_condition_t* c, ach_eval_state_t* s, bool applyAddHits, bool clearResetNext, bool setChain = true)
{
    bool r = ach_test_condition(c, s);
    // Bit 0 records the bare comparison, before hits or chaining alter the result. Bit 1 belongs
    // to ResetIf and is preserved.
    c->state_bits = uint8_t((c->state_bits & ~1u) | (r ? 1u : 0u));
    bool result;
    // A pending ResetNextIf wins over a true comparison: the hits are cleared and the result is
    // false. was_cond_reset is raised just when there were hits to lose.
    if (s->reset_next) {
        s->was_cond_reset |= c->current_hits != 0;
        c->current_hits = 0;
        result = false;
    } else {
        // With the defaults of and_next 1 and or_next 0 this is simply the comparison. A false
        // AndNext blocks it, and a true OrNext lets it through whatever the comparison says.
        bool active = (s->and_next && r) || s->or_next;
        if (active) {
            s->has_hits = 1;
            if (c->required_hits == 0) {
                // Without a target the count saturates at its maximum instead of wrapping to 0.
                ++c->current_hits;
                if (c->current_hits == 0)
                    c->current_hits = 0xFFFFFFFF;
                result = true;
            } else if (c->current_hits < c->required_hits) {
                // With a target of 3 the first two hits give false and the third true; after that
                // the count stays at 3.
                ++c->current_hits;
                result = c->current_hits == c->required_hits;
            } else {
                result = true;
            }
        } else {
            // A target once reached keeps the condition true even when the comparison is false
            // now.
            result = c->current_hits != 0 && c->current_hits == c->required_hits;
            if (c->current_hits != 0)
                s->has_hits = 1;
        }
    }
    // AndNext and OrNext skip this because they set both flags from their own result.
    if (setChain) {
        s->and_next = 1;
        s->or_next = 0;
    }
    // Borrowed hits count toward the target without being stored: 2 own hits plus 3 added satisfy
    // a target of 5. SubHits can do the opposite, turning a full 3 of 3 into 2 and the result into
    // false.
    if (applyAddHits && s->add_hits != 0 && c->required_hits != 0) {
        int64_t total = int64_t(c->current_hits) + s->add_hits;
        if (total < 0)
            total = 0;
        result = uint64_t(total) >= c->required_hits;
        s->add_hits = 0;
    }
    if (clearResetNext)
        s->reset_next = 0;
    return result;
}

// Updates the shared evaluation state slot by slot. `canStop` decides whether stop_processing ends
// the loop, so callers pass false where every count has to advance.
void evaluateGroup(ach_condition_t* c, uint32_t count, ach_eval_state_t* s, bool canStop)
{
    for (ach_condition_t* end = c + count; c < end; ++c) {
        switch (c->type) {
        case ACH_CONDITION_STANDARD: {
            bool r = countHits(c, s, true, true);
            s->is_true &= r;
            s->is_primed &= r;
            if (!r && s->can_short_circuit)
                s->stop_processing = 1;
            break;
        }
        case ACH_CONDITION_PAUSE_IF: {
            bool r = countHits(c, s, true, true);
            if (r) {
                s->is_paused = 1;
                s->is_true = 0;
                s->is_primed = 0;
                s->stop_processing = 1;
            } else if (c->required_hits == 0) {
                c->current_hits = 0;
            }
            break;
        }
        case ACH_CONDITION_RESET_IF: {
            bool r = countHits(c, s, true, true);
            if (r) {
                // Bit 1 marks this particular ResetIf as the one that fired.
                c->state_bits |= 2;
                s->is_true = 0;
                s->is_primed = 0;
                s->was_reset = 1;
                s->stop_processing = 1;
            } else {
                c->state_bits &= uint8_t(~2u);
            }
            break;
        }
        case ACH_CONDITION_MEASURED_IF: {
            bool r = countHits(c, s, true, true);
            s->is_true &= r;
            s->is_primed &= r;
            s->can_measure &= r;
            break;
        }
        // Leaves is_primed alone, so a set whose Trigger is the sole unmet condition counts as
        // primed but not true.
        case ACH_CONDITION_TRIGGER: {
            bool r = countHits(c, s, true, true);
            s->is_true &= r;
            break;
        }
        case ACH_CONDITION_MEASURED:
            // The borrowed hits are added here and not in countHits because the total itself is
            // reported: 4 own and 3 added hits of 10 measure as 7 and keep the set false.
            if (c->required_hits) {
                countHits(c, s, false, true);
                int64_t total = int64_t(s->add_hits) + c->current_hits;
                if (total < 0)
                    total = 0;
                s->add_hits = 0;
                if (uint64_t(total) < c->required_hits) {
                    s->is_true = 0;
                    s->is_primed = 0;
                }
                s->measured_value = ach_typed_u32(total > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(total));
                s->measured_from_hits = 1;
            } else {
                bool r = countHits(c, s, true, true);
                s->is_true &= r;
                s->is_primed &= r;
                if (!r && s->can_short_circuit)
                    s->stop_processing = 1;
                ach_evaluate_operand(&s->measured_value, &c->operand1, s);
                s->measured_from_hits = 0;
            }
            break;
        // These were folded into other conditions' operands during parsing and have nothing left
        // to do.
        case ACH_CONDITION_ADD_SOURCE:
        case ACH_CONDITION_SUB_SOURCE:
        case ACH_CONDITION_ADD_ADDRESS:
        case ACH_CONDITION_REMEMBER: break;
        case ACH_CONDITION_ADD_HITS:
        case ACH_CONDITION_SUB_HITS: {
            countHits(c, s, false, false);
            // The tally may go negative through SubHits, and it is clamped to 32 bits before being
            // stored.
            int64_t h = int64_t(s->add_hits) + (c->type == ACH_CONDITION_ADD_HITS ? int64_t(c->current_hits) : -int64_t(c->current_hits));
            s->add_hits = h > INT32_MAX ? INT32_MAX : h < INT32_MIN ? INT32_MIN : int32_t(h);
            s->reset_next = 0;
            break;
        }
        case ACH_CONDITION_RESET_NEXT_IF: {
            bool r = countHits(c, s, false, false);
            // Replaces any earlier pending reset, and the flag then lasts until a condition that
            // counts hits for itself or for the tally uses it.
            s->reset_next = r;
            break;
        }
        // Passes its combined result on, so chains read left to right: an AndNext on a, an OrNext
        // on b and then c mean (a and b) or c.
        case ACH_CONDITION_AND_NEXT: {
            bool r = countHits(c, s, false, false, false);
            s->and_next = r;
            s->or_next = 0;
            break;
        }
        case ACH_CONDITION_OR_NEXT: {
            bool r = countHits(c, s, false, false, false);
            s->and_next = 1;
            s->or_next = r;
            break;
        }
        default:
            s->is_true = 0;
            s->is_primed = 0;
            s->stop_processing = 1;
            break;
        }
        if (s->stop_processing && canStop)
            break;
    }
}

}  // namespace

// Evaluates the groups in slot order, with stop_processing cleared between them. was_reset,
// was_cond_reset and has_hits are not initialised here and carry over from the caller, so a reset
// in one set affects the sets tested after it with the same state.
bool ach_test_condset(ach_condset_t* self, ach_eval_state_t* s)
{
    s->measured_value.type = ACH_VALUE_TYPE_NONE;
    s->measured_value.value.u32 = 0;
    s->add_hits = 0;
    s->is_true = 1;
    s->is_primed = 1;
    s->is_paused = 0;
    s->can_measure = 1;
    s->measured_from_hits = 0;
    s->and_next = 1;
    s->or_next = 0;
    s->reset_next = 0;
    s->stop_processing = 0;

    ach_condition_t* c = ach_condset_get_conditions(self);
    if (self->num_pause_conditions) {
        evaluateGroup(c, self->num_pause_conditions, s, true);
        self->is_paused = s->is_paused;
        // A paused set returns before the other groups are touched, which freezes their hit
        // counts.
        if (s->is_paused)
            return false;
        s->stop_processing = 0;
    } else {
        self->is_paused = 0;
    }
    c += self->num_pause_conditions;
    if (self->num_reset_conditions) {
        evaluateGroup(c, self->num_reset_conditions, s, s->can_short_circuit != 0);
        s->stop_processing = 0;
    }
    c += self->num_reset_conditions;
    // Skipped after a reset, so no hits are gained in the same pass. Otherwise each one is
    // processed, even when an earlier one was false.
    if (self->num_hittarget_conditions && !s->was_reset) {
        evaluateGroup(c, self->num_hittarget_conditions, s, false);
        s->stop_processing = 0;
    }
    c += self->num_hittarget_conditions;
    if (self->num_measured_conditions) {
        // The measured group still runs after a reset, so its old hits are removed first.
        if (s->was_reset)
            for (uint32_t i = 0; i < self->num_measured_conditions; ++i)
                c[i].current_hits = 0;
        evaluateGroup(c, self->num_measured_conditions, s, false);
        s->stop_processing = 0;
        // Progress reads as 0 while a MeasuredIf is false, or when it was counted in hits and a
        // reset has fired.
        if (s->measured_value.type != ACH_VALUE_TYPE_NONE &&
            (!s->can_measure || (s->measured_from_hits && s->was_reset)))
            s->measured_value = ach_typed_u32(0);
    }
    c += self->num_measured_conditions;
    if (self->num_other_conditions == 0)
        return s->is_true;
    // Nothing in the last group can make a false set true again, so it is skipped when the caller
    // allows short cuts or a reset has fired.
    if (!s->is_true && (s->can_short_circuit || s->was_reset))
        return false;
    evaluateGroup(c, self->num_other_conditions, s, s->is_true && s->can_short_circuit);
    return s->is_true;
}

}  // namespace vantile::ach
