// Operands: syntax, equality and evaluation.
#include <cmath>
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

// Types not listed here count as memrefs, so a new operand type that carries no memref must be
// added to the list. Otherwise equality and evaluation would read its value as a pointer.
bool ach_operand_type_is_memref(uint8_t type)
{
    switch (type) {
    case ACH_OPERAND_CONST:
    case ACH_OPERAND_FP:
    case ACH_OPERAND_FUNC:
    case ACH_OPERAND_RECALL: return false;
    default: return true;
    }
}

bool ach_operand_is_memref(const ach_operand_t* self) { return ach_operand_type_is_memref(self->type); }
bool ach_operand_is_recall(const ach_operand_t* self) { return self->type == ACH_OPERAND_RECALL; }
// This is a range test, so it relies on the modifying operators staying contiguous in the enum
// from NONE to SUB, and NONE itself passes.
bool ach_operator_is_modifying(uint8_t oper) { return oper >= ACH_OPERATOR_NONE && oper <= ACH_OPERATOR_SUB; }

bool ach_operand_is_float(const ach_operand_t* self)
{
    // Constants and functions can be settled by type alone. Recall goes on to the size check at
    // the end, because it does not count as a memref type.
    switch (self->type) {
    case ACH_OPERAND_CONST:
    case ACH_OPERAND_FUNC: return false;
    case ACH_OPERAND_FP: return true;
    default: break;
    }
    if (ach_operand_is_memref(self) && self->value.memref &&
        self->value.memref->memref_type == ACH_MEMREF_TYPE_MODIFIED_MEMREF) {
        auto* mm = reinterpret_cast<const ach_modified_memref_t*>(self->value.memref);
        // An arithmetic result takes its type from the modified memref's own size. An indirect
        // read is skipped here because its operand keeps the size that was parsed, which may be
        // narrower than the shared size of the memref.
        if (mm->modifier_type != ACH_OPERATOR_INDIRECT_READ)
            return ach_memsize_is_float(mm->memref.size);
    }
    return ach_memsize_is_float(self->size);
}

void ach_operand_set_const(ach_operand_t* self, uint32_t value)
{
    // Clearing the whole operand first leaves no stale bytes in the value or in fields that are
    // not set below, so callers may pass an uninitialised operand.
    std::memset(self, 0, sizeof(*self));
    self->type = ACH_OPERAND_CONST;
    self->size = ACH_MEMSIZE_32_BITS;
    // The access type repeats the type because a later recall of this operand relies on it to tell
    // a constant from a memref.
    self->memref_access_type = ACH_OPERAND_CONST;
    self->value.num = value;
}

void ach_operand_set_float_const(ach_operand_t* self, double value)
{
    std::memset(self, 0, sizeof(*self));
    self->type = ACH_OPERAND_FP;
    self->size = ACH_MEMSIZE_FLOAT;
    self->memref_access_type = ACH_OPERAND_FP;
    self->value.dbl = value;
}

namespace {

bool memrefsEqual(const ach_memref_t* a, const ach_memref_t* b)
{
    // Identity is tested first, which also makes two null pointers equal. After the next test both
    // pointers are non-null and of the same kind.
    if (a == b)
        return true;
    if (!a || !b || a->memref_type != b->memref_type)
        return false;
    if (a->memref_type == ACH_MEMREF_TYPE_MEMREF)
        return a->address == b->address && a->size == b->size;
    if (a->memref_type == ACH_MEMREF_TYPE_MODIFIED_MEMREF) {
        auto* ma = reinterpret_cast<const ach_modified_memref_t*>(a);
        auto* mb = reinterpret_cast<const ach_modified_memref_t*>(b);
        // The cheap fields are compared before the operands. Comparing the operands can come back
        // into this function for nested memrefs, so a chain of modifications is compared link by
        // link down to plain addresses.
        return ma->modifier_type == mb->modifier_type && ma->depth == mb->depth &&
               ach_operands_are_equal(&ma->modifier, &mb->modifier) && ach_operands_are_equal(&ma->parent, &mb->parent);
    }
    return false;
}

}  // namespace

bool ach_operands_are_equal(const ach_operand_t* a, const ach_operand_t* b)
{
    if (a == b)
        return true;
    // The type must match exactly, so a delta and a plain read of the same address are different
    // operands.
    if (a->type != b->type)
        return false;
    switch (a->type) {
    case ACH_OPERAND_CONST: return a->value.num == b->value.num;
    case ACH_OPERAND_FP: return a->value.dbl == b->value.dbl;
    case ACH_OPERAND_FUNC: return a->value.num == b->value.num;
    case ACH_OPERAND_RECALL:
        // A recall is equal only if what it recalls is equal. The access type tells which member
        // of the value is in use: a double, an integer or a memref pointer.
        if (a->memref_access_type != b->memref_access_type)
            return false;
        if (!ach_operand_type_is_memref(a->memref_access_type)) {
            if (a->memref_access_type == ACH_OPERAND_FP)
                return a->value.dbl == b->value.dbl;
            return a->value.num == b->value.num;
        }
        return a->size == b->size && memrefsEqual(a->value.memref, b->value.memref);
    default: return a->size == b->size && memrefsEqual(a->value.memref, b->value.memref);
    }
}

// Parses an optional prefix letter, then a memory reference, and binds the operand to a memref.
// The caller's pointer moves only on success, but type, size and access type may already be set
// when an allocation fails.
int ach_parse_operand_memory(ach_operand_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    const char* aux = *memaddr;
    switch (*aux) {
    case 'd': case 'D': self->type = ACH_OPERAND_DELTA; ++aux; break;
    case 'p': case 'P': self->type = ACH_OPERAND_PRIOR; ++aux; break;
    case 'b': case 'B': self->type = ACH_OPERAND_BCD; ++aux; break;
    case '~': self->type = ACH_OPERAND_INVERTED; ++aux; break;
    default: self->type = ACH_OPERAND_ADDRESS; break;
    }
    uint8_t size;
    uint32_t address;
    int ret = ach_parse_memref(&aux, &size, &address);
    if (ret != ACH_OK)
        return ret;
    self->size = size;
    self->memref_access_type = self->type;
    // The operand keeps its own size while the memref may use a wider shared one, so that several
    // operands can use one memref. Evaluation brings the value back to the operand's size through
    // ach_transform_memref_value.
    uint8_t shared = ach_memref_shared_size(size);
    // While an indirect parent is pending, the parsed address is an offset from it and not a
    // location. It becomes the constant modifier of an indirect-read memref.
    if (parse->indirect_parent.type != ACH_OPERAND_NONE) {
        ach_operand_t modifier;
        ach_operand_set_const(&modifier, address);
        ach_modified_memref_t* mm =
            ach_alloc_modified_memref(parse, shared, &parse->indirect_parent, ACH_OPERATOR_INDIRECT_READ, &modifier);
        // A negative parse offset is an error code left in the parse state and is passed on.
        // Without one, the failed allocation is reported as out of memory.
        if (!mm)
            return parse->offset < 0 ? parse->offset : ACH_OUT_OF_MEMORY;
        self->value.memref = &mm->memref;
    } else {
        uint8_t memsize = shared;
        // A prior operand falls back to its own size when the shared size covers different bits,
        // so that its memref does not follow bits outside the operand.
        if (self->type == ACH_OPERAND_PRIOR && ach_memref_mask(shared) != ach_memref_mask(size))
            memsize = size;
        ach_memref_t* m = ach_alloc_memref(parse, address, memsize);
        if (!m)
            return parse->offset < 0 ? parse->offset : ACH_OUT_OF_MEMORY;
        self->value.memref = m;
    }
    *memaddr = aux;
    return ACH_OK;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Parses an unsigned decimal, clamped at `limit`; returns the digit count.
int parseDecimal(const char** p, uint64_t limit, uint32_t* out)
{
    uint64_t v = 0;
    int n = 0;
    while (isDigit(**p)) {
        // Clamping inside the loop keeps v at or below the limit before each multiplication, so
        // the 64-bit value cannot overflow however many digits follow. All digits are still
        // consumed.
        v = v * 10 + uint64_t(**p - '0');
        if (v > limit)
            v = limit;
        ++*p;
        ++n;
    }
    *out = uint32_t(v);
    return n;
}

int parseSigned(ach_operand_t* self, const char** memaddr)
{
    const char* aux = *memaddr;
    bool negative = false;
    if (*aux == '+' || *aux == '-') {
        negative = *aux == '-';
        ++aux;
    }
    uint32_t magnitude;
    // At least one digit is required, so a lone sign is an error. Larger magnitudes are clamped to
    // 0x7FFFFFFF.
    if (parseDecimal(&aux, 0x7FFFFFFF, &magnitude) == 0)
        return ACH_INVALID_CONST_OPERAND;
    // Negative numbers are stored as their 32-bit two's complement: "-10" becomes 0xFFFFFFF6.
    ach_operand_set_const(self, negative ? 0u - magnitude : magnitude);
    *memaddr = aux;
    return ACH_OK;
}

int parseFloatOrInteger(ach_operand_t* self, const char** memaddr)
{
    const char* aux = *memaddr;
    bool negative = false;
    if (*aux == '+' || *aux == '-') {
        negative = *aux == '-';
        ++aux;
    }
    uint32_t whole = 0;
    int digits = parseDecimal(&aux, 0x7FFFFFFF, &whole);
    // Without a decimal point the result is an integer constant, not a float: "f5" gives CONST 5.
    // With a point the whole part may be missing, so "f.5" gives 0.5.
    if (*aux != '.') {
        if (digits == 0)
            return ACH_INVALID_FP_OPERAND;
        ach_operand_set_const(self, negative ? 0u - whole : whole);
        *memaddr = aux;
        return ACH_OK;
    }
    ++aux;
    if (!isDigit(*aux))
        return ACH_INVALID_FP_OPERAND;
    // At most nine fraction digits count (the divisor stays within 32 bits); the rest are skipped.
    uint32_t fraction = 0, divisor = 1;
    int counted = 0;
    while (isDigit(*aux)) {
        if (counted < 9) {
            fraction = fraction * 10 + uint32_t(*aux - '0');
            divisor *= 10;
            ++counted;
        }
        ++aux;
    }
    // For "1.25" whole is 1, fraction is 25 and divisor is 100, which gives 1.25. The sign is
    // applied to the finished value, since for "-0.5" the whole part is 0 and could not carry it.
    double value = double(whole) + double(fraction) / double(divisor);
    ach_operand_set_float_const(self, negative ? -value : value);
    *memaddr = aux;
    return ACH_OK;
}

}  // namespace

// Picks the operand's syntax from its first character and passes anything unrecognised to the
// memory parser. The operand is cleared at once, so its old content is lost even on failure, while
// the caller's pointer advances only on success.
int ach_parse_operand(ach_operand_t* self, const char** memaddr, ach_parse_state_t* parse)
{
    const char* aux = *memaddr;
    std::memset(self, 0, sizeof(*self));
    int ret;
    switch (*aux) {
    case 'h': case 'H': {
        ++aux;
        // Without this test "h0x10" would be read as the constant 0, leaving "x10" behind for the
        // caller.
        if (aux[0] == '0' && (aux[1] == 'x' || aux[1] == 'X'))
            return ACH_INVALID_CONST_OPERAND;
        uint64_t v = 0;
        int n = 0;
        for (;; ++aux, ++n) {
            char c = *aux;
            int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0)
                break;
            v = v * 16 + uint64_t(d);
            // Saturates instead of wrapping: "h1FFFFFFFF" gives 0xFFFFFFFF.
            if (v > 0xFFFFFFFFull)
                v = 0xFFFFFFFFull;
        }
        if (n == 0)
            return ACH_INVALID_CONST_OPERAND;
        ach_operand_set_const(self, uint32_t(v));
        break;
    }
    case 'f': case 'F':
        // A letter after the f means a memory reference with a size prefix, so the f is left in
        // place for the memory parser. A digit, sign or point means a float constant.
        if (isAlpha(aux[1])) {
            ret = ach_parse_operand_memory(self, &aux, parse);
            if (ret != ACH_OK)
                return ret;
            break;
        }
        ++aux;
        ret = parseFloatOrInteger(self, &aux);
        if (ret != ACH_OK)
            return ret;
        break;
    case 'v': case 'V':
        ++aux;
        [[fallthrough]];
    case '+': case '-':
        ret = parseSigned(self, &aux);
        if (ret != ACH_OK)
            return ret;
        break;
    case '@':
        ++aux;
        if (!isAlpha(*aux))
            return ACH_INVALID_FUNCTION_OPERAND;
        while (isAlpha(*aux) || isDigit(*aux) || *aux == '_')
            ++aux;
        // The function name is checked for form and skipped, not stored. Each function operand
        // therefore has the value 0, and any two compare equal.
        ach_operand_set_const(self, 0);
        self->type = ACH_OPERAND_FUNC;
        self->memref_access_type = ACH_OPERAND_FUNC;
        break;
    case '{': {
        ++aux;
        const char* start = aux;
        if (!isAlpha(*aux))
            return ACH_INVALID_VARIABLE_NAME;
        while (isAlpha(*aux) || isDigit(*aux))
            ++aux;
        size_t len = size_t(aux - start);
        // A malformed name and a well-formed but unknown one give different errors, so the form is
        // checked before the name is compared.
        if (*aux != '}' || len > 15)
            return ACH_INVALID_VARIABLE_NAME;
        if (len != 6 || std::strncmp(start, "recall", 6) != 0)
            return ACH_UNKNOWN_VARIABLE_NAME;
        ++aux;
        if (parse->remember.type != ACH_OPERAND_NONE) {
            *self = parse->remember;
            // The remembered operand's type moves into the access type before type is overwritten
            // with RECALL below. It is then the only record of how the value must be read.
            self->memref_access_type = parse->remember.type;
        } else {
            // With nothing remembered yet the recall is still valid. Its null memref makes it
            // evaluate to 0.
            self->value.memref = nullptr;
            self->memref_access_type = ACH_OPERAND_ADDRESS;
            self->size = ACH_MEMSIZE_32_BITS;
        }
        self->type = ACH_OPERAND_RECALL;
        break;
    }
    case '0':
        if (aux[1] == 'x' || aux[1] == 'X') {
            ret = ach_parse_operand_memory(self, &aux, parse);
            if (ret != ACH_OK)
                return ret;
            break;
        }
        // A zero without an x starts a decimal number, so "010" is ten and not octal.
        [[fallthrough]];
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        uint32_t v;
        parseDecimal(&aux, 0xFFFFFFFF, &v);
        ach_operand_set_const(self, v);
        break;
    }
    default:
        ret = ach_parse_operand_memory(self, &aux, parse);
        if (ret != ACH_OK)
            return ret;
        break;
    }
    *memaddr = aux;
    return ACH_OK;
}

namespace {

// Gives the bits an inverted operand may flip, so that 0x0F read as 8 bits becomes 0xF0 without
// setting higher bits. A size not listed flips only the lowest bit.
uint32_t invertMask(uint8_t size)
{
    switch (size) {
    case ACH_MEMSIZE_8_BITS: return 0xFF;
    case ACH_MEMSIZE_16_BITS:
    case ACH_MEMSIZE_16_BITS_BE: return 0xFFFF;
    case ACH_MEMSIZE_24_BITS:
    case ACH_MEMSIZE_24_BITS_BE: return 0xFFFFFF;
    case ACH_MEMSIZE_32_BITS:
    case ACH_MEMSIZE_32_BITS_BE:
    case ACH_MEMSIZE_VARIABLE: return 0xFFFFFFFF;
    case ACH_MEMSIZE_LOW:
    case ACH_MEMSIZE_HIGH: return 0xF;
    default: return 1;
    }
}

// Counts the decimal digits packed into a size, one per four bits. Zero means the value is left as
// it was read.
int bcdDigits(uint8_t size)
{
    switch (size) {
    case ACH_MEMSIZE_8_BITS: return 2;
    case ACH_MEMSIZE_16_BITS:
    case ACH_MEMSIZE_16_BITS_BE: return 4;
    case ACH_MEMSIZE_24_BITS:
    case ACH_MEMSIZE_24_BITS_BE: return 6;
    case ACH_MEMSIZE_32_BITS:
    case ACH_MEMSIZE_32_BITS_BE:
    case ACH_MEMSIZE_VARIABLE: return 8;
    default: return 0;
    }
}

}  // namespace

void ach_evaluate_operand(ach_typed_value_t* result, const ach_operand_t* self, ach_eval_state_t* eval_state)
{
    switch (self->type) {
    case ACH_OPERAND_CONST:
        result->type = ACH_VALUE_TYPE_UNSIGNED;
        result->value.u32 = self->value.num;
        return;
    case ACH_OPERAND_FP:
        result->type = ACH_VALUE_TYPE_FLOAT;
        // The constant is held as a double and narrowed to float here, so comparisons work with
        // float precision.
        result->value.f32 = float(self->value.dbl);
        return;
    case ACH_OPERAND_FUNC:
        result->type = ACH_VALUE_TYPE_UNSIGNED;
        result->value.u32 = 0;
        return;
    case ACH_OPERAND_RECALL:
        if (!ach_operand_type_is_memref(self->memref_access_type)) {
            // A recalled constant is evaluated through a copy that has its original type back,
            // leaving the operand itself unchanged.
            ach_operand_t copy = *self;
            copy.type = self->memref_access_type;
            ach_evaluate_operand(result, &copy, eval_state);
            return;
        }
        if (!self->value.memref) {
            result->type = ACH_VALUE_TYPE_UNSIGNED;
            result->value.u32 = 0;
            return;
        }
        ach_get_memref_value(result, self->value.memref, self->memref_access_type);
        ach_transform_memref_value(result, self->size);
        return;
    default: break;
    }
    // From here on the operand must have a memref, as only the recall path checks for null. The
    // access type selects which stored value is read, and the transform then reduces it to the
    // operand's size.
    ach_get_memref_value(result, self->value.memref, self->memref_access_type);
    ach_transform_memref_value(result, self->size);
    // Inversion and BCD work on integer bits, so a value of another type is returned as it is.
    if (result->type != ACH_VALUE_TYPE_UNSIGNED)
        return;
    if (self->type == ACH_OPERAND_INVERTED) {
        result->value.u32 ^= invertMask(self->size);
    } else if (self->type == ACH_OPERAND_BCD) {
        int digits = bcdDigits(self->size);
        if (digits) {
            uint32_t v = result->value.u32, out = 0, weight = 1;
            for (int i = 0; i < digits; ++i) {
                // Decodes from the lowest nibble up: 0x25 with two digits gives 5 * 1 + 2 * 10 =
                // 25. Nibbles above 9 are not rejected, so 0x1F gives 15 + 10 = 25 as well.
                out += (v & 0xF) * weight;
                v >>= 4;
                weight *= 10;
            }
            result->value.u32 = out;
        }
    }
}

}  // namespace vantile::ach
