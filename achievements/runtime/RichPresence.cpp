// Rich presence scripts: lookups, formats, displays and the per-frame text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

namespace {

// Holds pointers into the script text, nothing copied, so the script must outlive each Line.
// Matching and parsing stop at end, while stepping to the next line has to start from rawEnd
// because end may lie before a stripped comment.
struct Line {
    const char* start;
    const char* end;       // content end (comment and trailing space dropped)
    const char* rawEnd;    // end of the line before the line feed
    // Lets the lookup parser tell a line emptied by comment removal from a truly blank one, since
    // only the blank one closes a lookup.
    bool hadComment;
};

Line readLine(const char* p)
{
    Line l{p, p, p, false};
    const char* e = p;
    while (*e && *e != '\n')
        ++e;
    l.rawEnd = e;
    const char* comment = nullptr;
    for (const char* q = p; q + 1 < e; ++q) {
        // A backslash before the slashes keeps them as text: a\//b has no comment, and the display
        // parser later drops the backslash to give a//b.
        if (q[0] == '/' && q[1] == '/' && (q == p || q[-1] != '\\')) {
            comment = q;
            break;
        }
    }
    if (comment) {
        l.hadComment = true;
        const char* c = comment;
        // Blanks in front of a comment go with it. A line that is only a comment therefore ends
        // with end equal to start.
        while (c > p && (c[-1] == ' ' || c[-1] == '\t' || c[-1] == '\r'))
            --c;
        l.end = c;
    } else {
        l.end = e;
        // Without a comment only one carriage return is removed. Trailing spaces stay, so they
        // remain part of a label or display text.
        if (l.end > p && l.end[-1] == '\r')
            --l.end;
    }
    return l;
}

// Steps over the line feed, but stays on the terminating NUL at the end of the script. That is
// what lets the callers' loops on *p stop.
const char* nextLine(const Line& l) { return *l.rawEnd ? l.rawEnd + 1 : l.rawEnd; }

bool startsWith(const Line& l, const char* prefix)
{
    size_t n = std::strlen(prefix);
    // The length test uses end, so text inside a stripped comment can't match, and callers may
    // subtract the prefix length without wrapping below zero.
    return size_t(l.end - l.start) >= n && std::strncmp(l.start, prefix, n) == 0;
}

// The name is a slice of the script without a terminator, so the lengths must agree before the
// bytes are compared. Matching is case sensitive and the earliest declared entry wins.
ach_richpresence_lookup_t* findLookup(ach_richpresence_lookup_t* first, const char* name, size_t len)
{
    for (ach_richpresence_lookup_t* l = first; l; l = l->next)
        if (std::strlen(l->name) == len && std::strncmp(l->name, name, len) == 0)
            return l;
    return nullptr;
}

// Returns the format type for an exact, case-sensitive name, or -1. The display parser asks here
// only after findLookup fails, so a script's own lookup or format takes precedence over a built-in
// of the same name.
int builtinMacro(const char* name, size_t len)
{
    struct Entry {
        const char* name;
        int type;
    };
    static const Entry table[] = {
        {"Number", ACH_FORMAT_VALUE}, {"Score", ACH_FORMAT_SCORE}, {"Centiseconds", ACH_FORMAT_CENTISECS},
        {"Seconds", ACH_FORMAT_SECONDS}, {"Minutes", ACH_FORMAT_MINUTES},
        {"SecondsAsMinutes", ACH_FORMAT_SECONDS_AS_MINUTES}, {"ASCIIChar", ACH_FORMAT_ASCIICHAR},
        {"UnicodeChar", ACH_FORMAT_UNICODECHAR}, {"Float1", ACH_FORMAT_FLOAT1}, {"Float2", ACH_FORMAT_FLOAT2},
        {"Float3", ACH_FORMAT_FLOAT3}, {"Float4", ACH_FORMAT_FLOAT4}, {"Float5", ACH_FORMAT_FLOAT5},
        {"Float6", ACH_FORMAT_FLOAT6}, {"Fixed1", ACH_FORMAT_FIXED1}, {"Fixed2", ACH_FORMAT_FIXED2},
        {"Fixed3", ACH_FORMAT_FIXED3}, {"Unsigned", ACH_FORMAT_UNSIGNED_VALUE},
        {"Unformatted", ACH_FORMAT_UNFORMATTED},
    };
    for (const Entry& e : table)
        if (std::strlen(e.name) == len && std::strncmp(e.name, name, len) == 0)
            return e.type;
    return -1;
}

// Adds the inclusive range first to last to a binary tree ordered by key. Meeting an overlapping
// range on the way down sets ACH_DUPLICATED_VALUE. A neighbour on that path with the same label is
// widened instead of adding a node: 5-7 plus 3-4 becomes 3-7.
void insertItem(ach_richpresence_lookup_t* lookup, uint32_t first, uint32_t last, const char* label,
                ach_parse_state_t* parse)
{
    ach_richpresence_lookup_item_t** node = &lookup->root;
    while (*node) {
        ach_richpresence_lookup_item_t* item = *node;
        if (first <= item->last) {
            if (last >= item->first) {
                parse->offset = ACH_DUPLICATED_VALUE;
                return;
            }
            // Here last is below item->first, so item->first is at least 1 and the subtraction
            // can't wrap. The mirrored test on first - 1 holds for the same reason.
            if (last == item->first - 1 && std::strcmp(label, item->label) == 0) {
                item->first = first;
                return;
            }
            node = &item->left;
        } else {
            if (item->last == first - 1 && std::strcmp(label, item->label) == 0) {
                item->last = last;
                return;
            }
            node = &item->right;
        }
    }
    // node now addresses the empty child slot, or the root slot of an empty tree, so one store at
    // the end links the new item in either case.
    auto* item = static_cast<ach_richpresence_lookup_item_t*>(ach_alloc(
        parse->buffer, &parse->offset, sizeof(ach_richpresence_lookup_item_t), alignof(ach_richpresence_lookup_item_t),
        &parse->scratch, -1));
    if (!item)
        return;
    item->first = first;
    item->last = last;
    item->left = item->right = nullptr;
    // The label pointer is shared, not copied: all ranges listed on one script line point to the
    // same string.
    item->label = label;
    *node = item;
}

// Appends the items in ascending key order, which is the order rebuild needs to produce a valid
// search tree.
void collectItems(ach_richpresence_lookup_item_t* node, std::vector<ach_richpresence_lookup_item_t*>& out)
{
    // iterative in-order walk: a degenerate tree may be deep
    std::vector<ach_richpresence_lookup_item_t*> stack;
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->left;
        }
        node = stack.back();
        stack.pop_back();
        out.push_back(node);
        node = node->right;
    }
}

// Makes the middle item the root and recurses on both halves, so the depth grows with the
// logarithm of the count. Seven items put index 3 at the root with 1 and 5 below it. Every left
// and right link is overwritten, so the items must all be collected first.
ach_richpresence_lookup_item_t* rebuild(std::vector<ach_richpresence_lookup_item_t*>& items, int first, int last)
{
    if (first > last)
        return nullptr;
    int mid = (first + last) / 2;
    ach_richpresence_lookup_item_t* root = items[size_t(mid)];
    root->left = rebuild(items, first, mid - 1);
    root->right = rebuild(items, mid + 1, last);
    return root;
}

// Reads a decimal or 0x-prefixed key and skips the spaces after it, but not before it. On failure,
// including 0x with no digits, *p and *out are left untouched.
bool parseKey(const char** p, const char* end, uint32_t* out)
{
    const char* q = *p;
    uint64_t v = 0;
    int digits = 0;
    if (q + 1 < end && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        for (; q < end; ++q, ++digits) {
            char c = *q;
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0)
                break;
            v = v * 16 + uint64_t(d);
            // Clamping at each digit pins large keys to the top of the range, so 4294967296
            // becomes 4294967295, and keeps v from overflowing 64 bits however many digits follow.
            if (v > 0xFFFFFFFF)
                v = 0xFFFFFFFF;
        }
    } else {
        for (; q < end && *q >= '0' && *q <= '9'; ++q, ++digits) {
            v = v * 10 + uint64_t(*q - '0');
            if (v > 0xFFFFFFFF)
                v = 0xFFFFFFFF;
        }
    }
    if (digits == 0)
        return false;
    while (q < end && *q == ' ')
        ++q;
    *out = uint32_t(v);
    *p = q;
    return true;
}

// Parses one entry such as 1,3-5=Foo, which adds the ranges 1-1 and 3-5 with one label. The split
// is at the first equals sign, so a label may contain more of them. Errors are reported through a
// negative parse->offset.
void parseLookupEntry(ach_richpresence_lookup_t* lookup, const Line& line, ach_parse_state_t* parse)
{
    const char* p = line.start;
    const char* eq = static_cast<const char*>(std::memchr(p, '=', size_t(line.end - p)));
    if (!eq) {
        parse->offset = ACH_MISSING_VALUE;
        return;
    }
    const char* label = ach_alloc_str(parse, eq + 1, size_t(line.end - eq - 1));
    if (!label)
        return;
    // A lone asterisk as key sets the label used when no range matches. If the lookup has several
    // such lines, the last one stands.
    if (p[0] == '*' && p + 1 == eq) {
        lookup->default_label = label;
        return;
    }
    for (;;) {
        uint32_t first, last;
        if (!parseKey(&p, eq, &first)) {
            parse->offset = ACH_INVALID_CONST_OPERAND;
            return;
        }
        // A single key is stored as a range of length one, so the tree and the evaluator need only
        // one form.
        last = first;
        if (p < eq && *p == '-') {
            ++p;
            if (!parseKey(&p, eq, &last)) {
                parse->offset = ACH_INVALID_CONST_OPERAND;
                return;
            }
        }
        if (last < first) {
            parse->offset = ACH_INVALID_CONST_OPERAND;
            return;
        }
        insertItem(lookup, first, last, label, parse);
        if (parse->offset < 0)
            return;
        // parseKey has already skipped trailing spaces, so reaching the equals sign means the key
        // list is complete. Anything else must be a comma, and another key must follow it
        // directly.
        if (p == eq)
            return;
        if (*p != ',') {
            parse->offset = ACH_INVALID_CONST_OPERAND;
            return;
        }
        ++p;
    }
}

// Creates the record used for both Lookup and Format sections. The caller must have matched the
// prefix already, or the name length would wrap. Zeroing also leaves next null, which terminates
// the lookup list without a separate store.
ach_richpresence_lookup_t* newLookup(const Line& line, size_t prefixLength, ach_parse_state_t* parse)
{
    auto* lookup = static_cast<ach_richpresence_lookup_t*>(ach_alloc(parse->buffer, &parse->offset,
                                                                     sizeof(ach_richpresence_lookup_t),
                                                                     alignof(ach_richpresence_lookup_t), &parse->scratch, -1));
    if (!lookup)
        return nullptr;
    std::memset(lookup, 0, sizeof(*lookup));
    lookup->name = ach_alloc_str(parse, line.start + prefixLength, size_t(line.end - line.start) - prefixLength);
    // The evaluator takes strlen of this label when no range matches, so it must not stay null in
    // a lookup without an asterisk entry.
    lookup->default_label = "";
    lookup->format = ACH_FORMAT_VALUE;
    return lookup;
}

// A macro parameter as a single operand when the value is one plain Measured condition.
bool simpleOperand(const std::string& param, ach_parse_state_t* parse, ach_operand_t* out)
{
    // The parameter is parsed on trial with a null buffer and a zero offset. Putting the saved
    // values back afterwards keeps the trial from moving the caller's allocation position or
    // changing its measured target.
    void* savedBuffer = parse->buffer;
    int32_t savedOffset = parse->offset;
    uint32_t savedTarget = parse->measured_target;
    parse->buffer = nullptr;
    parse->offset = 0;
    ach_value_t value{};
    const char* p = param.c_str();
    ach_parse_value_internal(&value, &p, parse);
    bool ok = false;
    int32_t error = parse->offset;
    if (error >= 0) {
        ach_condset_t* cs = value.conditions;
        // A second condition set, or conditions that pause, reset, carry hit targets or fall under
        // other, need the full value logic, so one operand can't stand for them.
        if (cs && !cs->next && cs->num_pause_conditions == 0 && cs->num_reset_conditions == 0 &&
            cs->num_hittarget_conditions == 0 && cs->num_other_conditions == 0) {
            ach_condition_t* measured = nullptr;
            int counted = 0;
            for (ach_condition_t* c = cs->conditions; c; c = c->next) {
                if (c->type == ACH_CONDITION_MEASURED) {
                    measured = c;
                    ++counted;
                } else if (c->type == ACH_CONDITION_MEASURED_IF) {
                    ++counted;
                }
            }
            // Measured and MeasuredIf both count, so a Measured condition gated by a MeasuredIf
            // gives 2 and is turned down. A hit target is excluded too, as the result would then
            // be a count and not the operand.
            if (counted == 1 && measured && measured->required_hits == 0) {
                *out = measured->operand1;
                ok = true;
            }
        }
    }
    parse->buffer = savedBuffer;
    // A parse error is passed on as a negative offset, so the caller can tell bad syntax from a
    // valid value that is merely not simple. Both return false.
    parse->offset = error < 0 ? error : savedOffset;
    parse->measured_target = savedTarget;
    return ok;
}

}  // namespace

// Splits one display line into a linked list of text and macro parts. Lookups must be parsed
// beforehand, because a macro name is resolved here and the part keeps a pointer to its lookup. On
// failure parse->offset is negative.
ach_richpresence_display_t* ach_parse_richpresence_display_internal(const char* line, const char* endline,
                                                                    ach_parse_state_t* parse,
                                                                    ach_richpresence_lookup_t* first_lookup)
{
    if (line >= endline) {
        parse->offset = ACH_MISSING_DISPLAY_STRING;
        return nullptr;
    }
    auto* self = static_cast<ach_richpresence_display_t*>(ach_alloc(parse->buffer, &parse->offset,
                                                                    sizeof(ach_richpresence_display_t),
                                                                    alignof(ach_richpresence_display_t), &parse->scratch, -1));
    if (!self)
        return nullptr;
    std::memset(self, 0, sizeof(*self));
    ach_richpresence_display_part_t** next = &self->display;
    // Allocates a zeroed part and links it at the tail right away, so parts keep the order in
    // which they appear on the line.
    auto newPart = [&]() -> ach_richpresence_display_part_t* {
        auto* part = static_cast<ach_richpresence_display_part_t*>(ach_alloc(
            parse->buffer, &parse->offset, sizeof(ach_richpresence_display_part_t),
            alignof(ach_richpresence_display_part_t), &parse->scratch, -1));
        if (!part)
            return nullptr;
        std::memset(part, 0, sizeof(*part));
        *next = part;
        next = &part->next;
        return part;
    };
    const char* p = line;
    while (p < endline) {
        if (*p != '@' || (p > line && p[-1] == '\\')) {
            std::string text;
            const char* q = p;
            // The text run ends at the next at sign that has no backslash before it, which is
            // where a macro begins.
            while (q < endline && !(*q == '@' && (q == line || q[-1] != '\\')))
                ++q;
            for (const char* r = p; r < q; ++r) {
                // A backslash is dropped and the character after it kept, so a\@b yields a@b. A
                // backslash at the very end of the run disappears.
                if (*r == '\\') {
                    if (r + 1 < q)
                        text += *++r;
                } else {
                    text += *r;
                }
            }
            ach_richpresence_display_part_t* part = newPart();
            if (!part)
                return nullptr;
            part->display_type = ACH_FORMAT_STRING;
            part->text = ach_alloc_str(parse, text.data(), text.size());
            if (parse->offset < 0)
                return nullptr;
            p = q;
            continue;
        }
        // a macro: @Name(parameter)
        const char* nameStart = p + 1;
        const char* open = nameStart;
        while (open < endline && *open != '(')
            ++open;
        // A macro name with no opening parenthesis anywhere after it is an error that stops the
        // whole parse, unlike a missing closing one.
        if (open >= endline) {
            parse->offset = ACH_MISSING_VALUE;
            return nullptr;
        }
        const char* close = open + 1;
        while (close < endline && *close != ')')
            ++close;
        // With no closing parenthesis, everything from the at sign on is kept as plain text,
        // backslashes included, and the line is finished.
        if (close >= endline) {
            ach_richpresence_display_part_t* part = newPart();
            if (!part)
                return nullptr;
            part->display_type = ACH_FORMAT_STRING;
            part->text = ach_alloc_str(parse, p, size_t(endline - p));
            break;
        }
        size_t nameLen = size_t(open - nameStart);
        std::string param(open + 1, close);
        ach_richpresence_lookup_t* lookup = findLookup(first_lookup, nameStart, nameLen);
        int builtin = lookup ? -1 : builtinMacro(nameStart, nameLen);
        ach_richpresence_display_part_t* part = newPart();
        if (!part)
            return nullptr;
        // An unknown macro is not a parse error. Its name and parameter are stored so the
        // evaluator can show them: @Foo(1) is displayed as [Unknown macro]Foo(1).
        if (!lookup && builtin < 0) {
            part->display_type = ACH_FORMAT_UNKNOWN_MACRO;
            part->text = ach_alloc_str(parse, nameStart, size_t(close + 1 - nameStart));
        } else {
            if (lookup) {
                part->lookup = lookup;
                part->display_type = lookup->is_format ? lookup->format : uint8_t(ACH_FORMAT_LOOKUP);
            } else {
                part->display_type = uint8_t(builtin);
            }
            part->text = ach_alloc_str(parse, nameStart, nameLen);
            if (!simpleOperand(param, parse, &part->value)) {
                if (parse->offset < 0)
                    return nullptr;
                // A parameter that isn't a single operand becomes a variable, and the part reads
                // that variable's value through an ordinary address operand. The result is only as
                // fresh as the last ach_update_values call on the list.
                ach_value_t* variable = ach_alloc_variable(param.data(), param.size(), parse);
                if (!variable)
                    return nullptr;
                std::memset(&part->value, 0, sizeof(part->value));
                part->value.type = ACH_OPERAND_ADDRESS;
                part->value.memref_access_type = ACH_OPERAND_ADDRESS;
                part->value.size = ACH_MEMSIZE_VARIABLE;
                part->value.value.memref = &variable->value;
            }
        }
        if (parse->offset < 0)
            return nullptr;
        p = close + 1;
    }
    *next = nullptr;
    return self;
}

// Works in two passes. The first collects lookups and formats and remembers where the display
// section starts, the second parses the displays. A script may therefore declare a lookup after
// the Display section that uses it.
void ach_parse_richpresence_internal(ach_richpresence_t* self, const char* script, ach_parse_state_t* parse)
{
    self->first_display = nullptr;
    self->first_lookup = nullptr;
    self->values = nullptr;
    self->has_memrefs = 0;
    // This has to be set before any display is parsed, since macro parameters may allocate
    // variables. The per-frame update and the reset both walk self->values.
    parse->variables = &self->values;
    if (!script || !*script) {
        parse->offset = ACH_MISSING_DISPLAY_STRING;
        return;
    }
    ach_richpresence_lookup_t** nextLookup = &self->first_lookup;
    const char* display = nullptr;
    const char* p = script;
    while (*p) {
        Line line = readLine(p);
        ++parse->lines_read;
        p = nextLine(line);
        if (startsWith(line, "Lookup:")) {
            ach_richpresence_lookup_t* lookup = newLookup(line, 7, parse);
            if (!lookup)
                return;
            *nextLookup = lookup;
            nextLookup = &lookup->next;
            while (*p) {
                Line entry = readLine(p);
                ++parse->lines_read;
                p = nextLine(entry);
                // The shortest entry is a one-character key and an equals sign, so anything under
                // two characters ends the lookup. Without such a line in between, a following
                // section header is taken as an entry and fails for lack of an equals sign.
                if (entry.end - entry.start < 2) {
                    if (entry.hadComment)
                        continue;  // a comment-only line inside the lookup
                    break;
                }
                parseLookupEntry(lookup, entry, parse);
                if (parse->offset < 0)
                    return;
            }
            std::vector<ach_richpresence_lookup_item_t*> items;
            collectItems(lookup->root, items);
            // One or two items can't be made any shallower, so the tree is rebuilt only from three
            // up.
            if (items.size() >= 3)
                lookup->root = rebuild(items, 0, int(items.size()) - 1);
        } else if (startsWith(line, "Format:")) {
            // A format named Unformatted is not registered, so the built-in macro of that name
            // stays reachable. The type line below it is still consumed.
            bool ignored = size_t(line.end - line.start) == 7 + 11 && std::strncmp(line.start + 7, "Unformatted", 11) == 0;
            Line typeLine = readLine(p);
            if (*p)
                ++parse->lines_read;
            p = nextLine(typeLine);
            if (ignored)
                continue;
            ach_richpresence_lookup_t* lookup = newLookup(line, 7, parse);
            if (!lookup)
                return;
            lookup->is_format = 1;
            if (startsWith(typeLine, "FormatType=")) {
                char name[64];
                size_t n = size_t(typeLine.end - typeLine.start) - 11;
                // Longer type names are cut to 63 characters to leave room for the terminator in
                // name.
                if (n > 63)
                    n = 63;
                std::memcpy(name, typeLine.start + 11, n);
                name[n] = '\0';
                lookup->format = uint8_t(ach_parse_format(name));
            } else {
                lookup->format = ACH_FORMAT_VALUE;
            }
            *nextLookup = lookup;
            nextLookup = &lookup->next;
        } else if (startsWith(line, "Display:")) {
            // Only the position is recorded, so if a script has several Display sections the last
            // one is used. Its lines are stepped over below so that their text is not read as
            // section headers.
            display = p;
            // the section: "?" and "//" lines, then the default line
            while (*p) {
                Line l = readLine(p);
                p = nextLine(l);
                ++parse->lines_read;
                if (l.start[0] == '?' || (l.start[0] == '/' && l.start[1] == '/'))
                    continue;
                break;
            }
        }
    }
    if (!display) {
        parse->offset = ACH_MISSING_DISPLAY_STRING;
        return;
    }

    ach_richpresence_display_t** nextDisplay = &self->first_display;
    p = display;
    for (;;) {
        Line line = readLine(p);
        if (line.start[0] == '/' && line.start[1] == '/') {
            if (!*line.rawEnd)
                break;
            p = nextLine(line);
            continue;
        }
        if (line.start[0] == '?') {
            const char* cond = line.start + 1;
            const char* q = cond;
            // Looks for the question mark that closes the condition: ?cond?text has the trigger
            // before it and the display text after. A line without the second mark is skipped with
            // no error.
            while (q < line.end && *q != '?')
                ++q;
            if (q < line.end) {
                ach_richpresence_display_t* d = ach_parse_richpresence_display_internal(q + 1, line.end, parse, self->first_lookup);
                if (parse->offset < 0)
                    return;
                std::string condition(cond, q);
                const char* cp = condition.c_str();
                // The flag is cleared for each trigger, so that the copy stored in
                // d->has_required_hits describes this condition alone.
                parse->has_required_hits = 0;
                ach_parse_trigger_internal(&d->trigger, &cp, parse);
                if (parse->offset < 0)
                    return;
                // The trigger parser must have used up the whole condition. Leftover characters
                // make the script invalid.
                if (*cp != '\0') {
                    parse->offset = ACH_INVALID_OPERATOR;
                    return;
                }
                d->has_required_hits = parse->has_required_hits;
                *nextDisplay = d;
                nextDisplay = &d->next;
            }
            if (!*line.rawEnd)
                break;
            p = nextLine(line);
            continue;
        }
        // The first line that is neither a comment nor conditional is the default and ends the
        // list. If it is empty, the display parser reports ACH_MISSING_DISPLAY_STRING.
        ach_richpresence_display_t* d = ach_parse_richpresence_display_internal(line.start, line.end, parse, self->first_lookup);
        if (parse->offset < 0)
            return;
        d->trigger.state = ACH_TRIGGER_STATE_ACTIVE;
        *nextDisplay = d;
        nextDisplay = &d->next;
        break;
    }
    *nextDisplay = nullptr;
}

ach_memrefs_t* ach_richpresence_get_memrefs(ach_richpresence_t* self)
{
    // The cast holds only if self was allocated as the larger ach_richpresence_with_memrefs_t.
    // Parsing clears has_memrefs, so the flag has to be set after it.
    return self->has_memrefs ? &reinterpret_cast<ach_richpresence_with_memrefs_t*>(self)->memrefs : nullptr;
}

// Per-frame step, and the order matters: memory references first, then the variables computed from
// them, then the triggers. Only displays with hit targets are tested here, so their hits build up
// even on frames where no string is requested.
void ach_update_richpresence_internal(ach_richpresence_t* self, ach_peek_t peek, void* userdata)
{
    if (self->has_memrefs)
        ach_update_memref_values(ach_richpresence_get_memrefs(self), peek, userdata);
    ach_update_values(self->values, peek, userdata);
    for (ach_richpresence_display_t* d = self->first_display; d; d = d->next)
        if (d->has_required_hits)
            ach_test_trigger(&d->trigger, peek, userdata);
}

namespace {

// Appends a piece, truncating if needed, while total keeps counting the full length. room includes
// the terminator: with a size of 5, abc leaves 2, then de stores only d, giving abcd with a total
// of 5. A size of zero writes nothing but is still counted.
void appendPiece(char*& out, size_t& room, size_t& total, bool& full, const char* piece, size_t length)
{
    total += length;
    if (full || room == 0)
        return;
    if (room > length) {
        std::memcpy(out, piece, length);
        out += length;
        *out = '\0';
        room -= length;
    } else {
        std::memcpy(out, piece, room - 1);
        out += room - 1;
        *out = '\0';
        room = 1;
        // Later, shorter pieces must not be written after a cut, so from here on they only add to
        // total.
        full = true;
    }
}

// Encodes one code point in at most three bytes: 0xE9 becomes C3 A9. Control codes, surrogates and
// values above 65535 become the replacement character U+FFFD.
size_t utf8(uint32_t c, char* out)
{
    if (c < 32 || c > 65535 || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
}

}  // namespace

// Renders the parts in order and returns the untruncated length, so a result of at least size
// means the text was cut. Each case has to advance part itself, because the character cases
// consume several parts at once.
int ach_evaluate_richpresence_display(ach_richpresence_display_part_t* part, char* buffer, size_t size)
{
    char* out = buffer;
    size_t room = size, total = 0;
    bool full = false;
    if (size)
        buffer[0] = '\0';
    ach_eval_state_t eval{};
    char piece[256];
    while (part) {
        ach_typed_value_t value;
        switch (part->display_type) {
        case ACH_FORMAT_STRING:
            appendPiece(out, room, total, full, part->text, std::strlen(part->text));
            part = part->next;
            break;
        case ACH_FORMAT_LOOKUP: {
            ach_evaluate_operand(&value, &part->value, &eval);
            ach_typed_value_convert(&value, ACH_VALUE_TYPE_UNSIGNED);
            const char* label = part->lookup->default_label;
            // Ranges are inclusive at both ends. Running off the tree leaves label at the default.
            for (ach_richpresence_lookup_item_t* item = part->lookup->root; item;) {
                if (value.value.u32 > item->last)
                    item = item->right;
                else if (value.value.u32 >= item->first) {
                    label = item->label;
                    break;
                } else
                    item = item->left;
            }
            appendPiece(out, room, total, full, label, std::strlen(label));
            part = part->next;
            break;
        }
        case ACH_FORMAT_UNKNOWN_MACRO: {
            int n = snprintf(piece, sizeof(piece), "[Unknown macro]%s", part->text);
            // snprintf returns the length it wanted to write, so a long result is clamped to the
            // 255 characters that piece really holds.
            size_t len = n < 0 ? 0 : size_t(n) < sizeof(piece) ? size_t(n) : sizeof(piece) - 1;
            appendPiece(out, room, total, full, piece, len);
            part = part->next;
            break;
        }
        case ACH_FORMAT_ASCIICHAR: {
            size_t len = 0;
            // Adjacent character parts are joined as one string that ends at a zero value: 72,
            // 105, 0, 88 gives Hi, and the 88 is skipped. A run longer than 255 continues on the
            // next pass of the outer loop.
            while (part && part->display_type == ACH_FORMAT_ASCIICHAR && len < 255) {
                ach_evaluate_operand(&value, &part->value, &eval);
                ach_typed_value_convert(&value, ACH_VALUE_TYPE_UNSIGNED);
                part = part->next;
                if (value.value.u32 == 0) {
                    while (part && part->display_type == ACH_FORMAT_ASCIICHAR)
                        part = part->next;
                    break;
                }
                uint32_t c = value.value.u32;
                piece[len++] = (c >= 32 && c <= 126) ? char(c) : '?';
            }
            appendPiece(out, room, total, full, piece, len);
            break;
        }
        case ACH_FORMAT_UNICODECHAR: {
            size_t len = 0;
            // One character takes up to three bytes, so starting at 252 at the latest ends at 255
            // and fits in piece.
            while (part && part->display_type == ACH_FORMAT_UNICODECHAR && len < 253) {
                ach_evaluate_operand(&value, &part->value, &eval);
                ach_typed_value_convert(&value, ACH_VALUE_TYPE_UNSIGNED);
                part = part->next;
                if (value.value.u32 == 0) {
                    while (part && part->display_type == ACH_FORMAT_UNICODECHAR)
                        part = part->next;
                    break;
                }
                len += utf8(value.value.u32, piece + len);
            }
            appendPiece(out, room, total, full, piece, len);
            break;
        }
        default: {
            ach_evaluate_operand(&value, &part->value, &eval);
            int n = ach_format_typed_value(piece, sizeof(piece), &value, part->display_type);
            size_t len = n < 0 ? 0 : size_t(n) < sizeof(piece) ? size_t(n) : sizeof(piece) - 1;
            appendPiece(out, room, total, full, piece, len);
            part = part->next;
            break;
        }
        }
    }
    return int(total);
}

// Shows the first display whose trigger is in the triggered state, in script order. Macro values
// are those left by the last update, since peek is passed only to the trigger tests.
int ach_get_richpresence_display_string(ach_richpresence_t* self, char* buffer, size_t size, ach_peek_t peek,
                                        void* userdata)
{
    if (size)
        buffer[0] = '\0';
    if (!self->first_display)
        return 0;
    for (ach_richpresence_display_t* d = self->first_display; d; d = d->next) {
        // The last display is the fallback, so it is rendered without looking at its trigger.
        if (!d->next)
            return ach_evaluate_richpresence_display(d->display, buffer, size);
        // Displays with hit targets were already tested in the per-frame update. Testing them here
        // as well would let asking for the string affect their hit counts.
        if (!d->has_required_hits)
            ach_test_trigger(&d->trigger, peek, userdata);
        if (d->trigger.state == ACH_TRIGGER_STATE_TRIGGERED)
            return ach_evaluate_richpresence_display(d->display, buffer, size);
    }
    return 0;
}

// Resets only the display triggers and leaves the variables as they are. ach_reset_richpresence
// resets both.
void ach_reset_richpresence_triggers(ach_richpresence_t* self)
{
    for (ach_richpresence_display_t* d = self->first_display; d; d = d->next)
        ach_reset_trigger(&d->trigger);
}

void ach_reset_richpresence(ach_richpresence_t* self)
{
    ach_reset_richpresence_triggers(self);
    ach_reset_values(self->values);
}

}  // namespace vantile::ach
