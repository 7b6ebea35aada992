/*
 * Text definitions are turned into graphs of conditions and operands, which are then evaluated
 * frame by frame against the memory of a running game. One ach_parse_state_t travels through the
 * trigger, value, leaderboard and rich presence parsers, and the operands they build point at
 * entries of a memref list. That list is the shared state, so it has to outlive the definitions
 * built on it. In a frame the memrefs are refreshed first, and conditions are then tested with an
 * ach_eval_state_t carrying the intermediate results. A definition either joins an ach_runtime_t
 * and its shared list or stands alone with its own memrefs stored behind it.
 */
#pragma once
// The achievement runtime: memory references, operands, conditions, triggers, values,
// leaderboards, rich presence scripts, the runtime container and its progress blob.
// Plain records and free functions; every definition is parsed twice (size, then fill)
// into one allocation whose items never move.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vantile::ach {

// ---- result codes ----
enum : int {
    // Errors have to stay negative: the sizing functions return a byte count or one of these codes
    // in the same int, and ach_parse_state_t::offset mixes the two in the same way. Callers tell
    // them apart with a test for less than zero.
    ACH_OK = 0,
    ACH_INVALID_FUNCTION_OPERAND = -1,
    ACH_INVALID_MEMORY_OPERAND = -2,
    ACH_INVALID_CONST_OPERAND = -3,
    ACH_INVALID_FP_OPERAND = -4,
    ACH_INVALID_CONDITION_TYPE = -5,
    ACH_INVALID_OPERATOR = -6,
    ACH_INVALID_REQUIRED_HITS = -7,
    ACH_DUPLICATED_START = -8,
    ACH_DUPLICATED_CANCEL = -9,
    ACH_DUPLICATED_SUBMIT = -10,
    ACH_DUPLICATED_VALUE = -11,
    ACH_DUPLICATED_PROGRESS = -12,
    ACH_MISSING_START = -13,
    ACH_MISSING_CANCEL = -14,
    ACH_MISSING_SUBMIT = -15,
    ACH_MISSING_VALUE = -16,
    ACH_INVALID_LBOARD_FIELD = -17,
    ACH_MISSING_DISPLAY_STRING = -18,
    ACH_OUT_OF_MEMORY = -19,
    ACH_INVALID_VALUE_FLAG = -20,
    ACH_MISSING_VALUE_MEASURED = -21,
    ACH_MULTIPLE_MEASURED = -22,
    ACH_INVALID_MEASURED_TARGET = -23,
    ACH_INVALID_COMPARISON = -24,
    ACH_INVALID_STATE = -25,
    ACH_INVALID_JSON = -26,
    ACH_API_FAILURE = -27,
    ACH_LOGIN_REQUIRED = -28,
    ACH_NO_GAME_LOADED = -29,
    ACH_HARDCORE_DISABLED = -30,
    ACH_ABORTED = -31,
    ACH_NO_RESPONSE = -32,
    ACH_ACCESS_DENIED = -33,
    ACH_INVALID_CREDENTIALS = -34,
    ACH_EXPIRED_TOKEN = -35,
    ACH_INSUFFICIENT_BUFFER = -36,
    ACH_INVALID_VARIABLE_NAME = -37,
    ACH_UNKNOWN_VARIABLE_NAME = -38,
    ACH_NOT_FOUND = -39,
    ACH_INVALID_VALUE_EXPRESSION = -40,
};

// ---- consoles, errors, small utilities ----
struct ach_memory_region_t {
    uint32_t start_address;
    uint32_t end_address;
    uint32_t real_address;
    uint8_t type;
    const char* description;
};
enum : uint8_t {
    ACH_MEMORY_TYPE_SYSTEM_RAM = 0,
    ACH_MEMORY_TYPE_SAVE_RAM = 1,
    ACH_MEMORY_TYPE_VIDEO_RAM = 2,
    ACH_MEMORY_TYPE_READONLY = 3,
    ACH_MEMORY_TYPE_HARDWARE_CONTROLLER = 4,
    ACH_MEMORY_TYPE_VIRTUAL_RAM = 5,
    ACH_MEMORY_TYPE_UNUSED = 6,
};
struct ach_memory_regions_t {
    const ach_memory_region_t* region;
    uint32_t num_regions;
};

const char* ach_console_name(uint32_t id);
const ach_memory_regions_t* ach_console_memory_regions(uint32_t id);
const char* ach_error_str(int code);
const char* ach_version_string();
// The 33 bytes hold two hex digits for each of the 16 digest bytes, 32 in all, plus the
// terminator.
void ach_format_md5(char dst[33], const uint8_t digest[16]);
uint32_t ach_djb2(const char* text);
// MD5 (RFC 1321) of a byte run.
void ach_md5(const void* data, size_t length, uint8_t digest[16]);

// The mutex is recursive, so a thread that holds it can lock it again without blocking on itself,
// but must unlock it as many times as it locked it before another thread can enter.
struct ach_mutex_t {
    std::recursive_mutex mutex;
};
void ach_mutex_init(ach_mutex_t* mutex);
void ach_mutex_destroy(ach_mutex_t* mutex);
void ach_mutex_lock(ach_mutex_t* mutex);
void ach_mutex_unlock(ach_mutex_t* mutex);

// ---- arena ----
struct ach_buffer_chunk_t {
    uint8_t* write;
    uint8_t* end;
    uint8_t* start;
    ach_buffer_chunk_t* next;
};
struct ach_buffer_t {
    ach_buffer_chunk_t chunk;
    // The 8-byte alignment lets records with pointers or doubles be placed at the start of the
    // inline bytes.
    alignas(8) uint8_t data[256];
};
// The largest single request the arena and the parser accept.
constexpr uint32_t ACH_MAX_ALLOCATION = 64u * 1024 * 1024;

void ach_buffer_init(ach_buffer_t* buffer);
void ach_buffer_destroy(ach_buffer_t* buffer);
uint8_t* ach_buffer_reserve(ach_buffer_t* buffer, size_t amount);
void ach_buffer_consume(ach_buffer_t* buffer, const uint8_t* start, uint8_t* end);
void* ach_buffer_alloc(ach_buffer_t* buffer, size_t amount);
char* ach_buffer_strncpy(ach_buffer_t* buffer, const char* src, size_t len);
char* ach_buffer_strcpy(ach_buffer_t* buffer, const char* src);

// ---- sizes, types, operators ----
enum : uint8_t {
    ACH_MEMSIZE_8_BITS = 0,
    ACH_MEMSIZE_16_BITS,
    ACH_MEMSIZE_24_BITS,
    ACH_MEMSIZE_32_BITS,
    ACH_MEMSIZE_LOW,
    ACH_MEMSIZE_HIGH,
    // The eight single-bit sizes are consecutive, 6 to 13, so subtracting ACH_MEMSIZE_BIT_0 gives
    // the bit index: ACH_MEMSIZE_BIT_3 is 9, and 9 - 6 = 3. A size inserted among them would break
    // that relation.
    ACH_MEMSIZE_BIT_0,
    ACH_MEMSIZE_BIT_1,
    ACH_MEMSIZE_BIT_2,
    ACH_MEMSIZE_BIT_3,
    ACH_MEMSIZE_BIT_4,
    ACH_MEMSIZE_BIT_5,
    ACH_MEMSIZE_BIT_6,
    ACH_MEMSIZE_BIT_7,
    ACH_MEMSIZE_BITCOUNT,
    ACH_MEMSIZE_16_BITS_BE,
    ACH_MEMSIZE_24_BITS_BE,
    ACH_MEMSIZE_32_BITS_BE,
    ACH_MEMSIZE_FLOAT,
    ACH_MEMSIZE_MBF32,
    ACH_MEMSIZE_MBF32_LE,
    ACH_MEMSIZE_FLOAT_BE,
    ACH_MEMSIZE_DOUBLE32,
    ACH_MEMSIZE_DOUBLE32_BE,
    ACH_MEMSIZE_VARIABLE,
};

enum : uint8_t { ACH_VALUE_TYPE_NONE = 0, ACH_VALUE_TYPE_UNSIGNED, ACH_VALUE_TYPE_SIGNED, ACH_VALUE_TYPE_FLOAT };

// Comparisons take the values 0 to 5, ACH_OPERATOR_NONE is 6, and the operators that combine two
// values start at ACH_OPERATOR_MULT, 7. A new entry belongs on the proper side of NONE, and
// inserting one renumbers those after it.
enum : uint8_t {
    ACH_OPERATOR_EQ = 0,
    ACH_OPERATOR_LT,
    ACH_OPERATOR_LE,
    ACH_OPERATOR_GT,
    ACH_OPERATOR_GE,
    ACH_OPERATOR_NE,
    ACH_OPERATOR_NONE,
    ACH_OPERATOR_MULT,
    ACH_OPERATOR_DIV,
    ACH_OPERATOR_AND,
    ACH_OPERATOR_XOR,
    ACH_OPERATOR_MOD,
    ACH_OPERATOR_ADD,
    ACH_OPERATOR_SUB,
    ACH_OPERATOR_SUB_PARENT,
    ACH_OPERATOR_ADD_ACCUMULATOR,
    ACH_OPERATOR_SUB_ACCUMULATOR,
    ACH_OPERATOR_INDIRECT_READ,
};

// Tells which record a memref pointer really leads to. ach_modified_memref_t and ach_value_t both
// begin with an ach_memref_t, so a pointer to that first member can be cast back to the whole
// record, but only after this tag has been checked.
enum : uint8_t { ACH_MEMREF_TYPE_MEMREF = 0, ACH_MEMREF_TYPE_MODIFIED_MEMREF, ACH_MEMREF_TYPE_VALUE };

enum : uint8_t {
    ACH_OPERAND_ADDRESS = 0,
    ACH_OPERAND_DELTA,
    ACH_OPERAND_CONST,
    ACH_OPERAND_FP,
    ACH_OPERAND_FUNC,
    ACH_OPERAND_PRIOR,
    ACH_OPERAND_BCD,
    ACH_OPERAND_INVERTED,
    ACH_OPERAND_RECALL,
    // Set apart from the real operand types, so a new type can be appended after
    // ACH_OPERAND_RECALL without renumbering it. A zeroed operand is an ACH_OPERAND_ADDRESS, not a
    // NONE.
    ACH_OPERAND_NONE = 255,
};

// The type says which union member is valid, and the same bits mean different numbers under
// different types: 0xFFFFFFFF is 4294967295 as unsigned and -1 as signed. Set value and type
// together, and convert through ach_typed_value_convert instead of just changing the tag.
struct ach_typed_value_t {
    union {
        uint32_t u32;
        int32_t i32;
        float f32;
    } value;
    uint8_t type;
};

// One watched location, shared by the operands that point at it. The fields add up to 16 bytes
// with no padding, and standalone definitions use sizeof on this record to lay out their trailing
// arrays, so a new field changes the size of those buffers too.
struct ach_memref_t {
    uint32_t value;
    uint32_t prior;
    uint8_t size;
    uint8_t changed;
    uint8_t type;
    // One of the ACH_MEMREF_TYPE values; it has to match the record this memref is embedded in,
    // because casts back to the outer record depend on it.
    uint8_t memref_type;
    uint32_t address;
};

struct ach_value_t;

// The union has no tag of its own: type decides which member may be read. Test with
// ach_operand_is_memref before touching value.memref, since for a constant the same bytes hold a
// number and not a pointer.
struct ach_operand_t {
    union {
        ach_memref_t* memref;
        uint32_t num;
        double dbl;
        ach_value_t* value;
    } value;
    uint8_t type;
    uint8_t size;
    uint8_t memref_access_type;
    uint8_t flags;
};

// A value computed from two operands instead of read straight from one address. Keeping memref as
// the first member lets an operand point at the result as if it were a plain memref; moving it
// would break that cast. As parent and modifier are operands themselves, they can point at other
// modified memrefs, so computations can be chained.
struct ach_modified_memref_t {
    ach_memref_t memref;
    ach_operand_t parent;
    ach_operand_t modifier;
    uint8_t modifier_type;
    uint8_t depth;
};

// One block of a chain. Operands keep raw pointers into items, so a block cannot be reallocated to
// grow; more room comes from another block linked through next. The 16-bit count and capacity
// limit a single block to 65535 entries.
struct ach_memref_list_t {
    ach_memref_t* items;
    ach_memref_list_t* next;
    uint16_t count;
    uint16_t capacity;
    // Stays zero when items lies inside a caller's buffer, as in a standalone definition, so that
    // ach_memrefs_destroy does not free memory the list never allocated.
    uint8_t allocated;
};
struct ach_modified_memref_list_t {
    ach_modified_memref_t* items;
    ach_modified_memref_list_t* next;
    uint16_t count;
    uint16_t capacity;
    uint8_t allocated;
};
// The first block of each chain is embedded here, so an ach_memrefs_t must not be copied or moved
// while operands or parse states refer to it.
struct ach_memrefs_t {
    ach_memref_list_t memrefs;
    ach_modified_memref_list_t modified_memrefs;
};

using ach_peek_t = uint32_t (*)(uint32_t address, uint32_t num_bytes, void* userdata);

// ---- conditions ----
enum : uint8_t {
    ACH_CONDITION_STANDARD = 0,
    ACH_CONDITION_PAUSE_IF,
    ACH_CONDITION_RESET_IF,
    ACH_CONDITION_MEASURED_IF,
    ACH_CONDITION_TRIGGER,
    ACH_CONDITION_MEASURED,
    ACH_CONDITION_ADD_SOURCE,
    ACH_CONDITION_SUB_SOURCE,
    ACH_CONDITION_ADD_ADDRESS,
    ACH_CONDITION_REMEMBER,
    ACH_CONDITION_ADD_HITS,
    ACH_CONDITION_SUB_HITS,
    ACH_CONDITION_RESET_NEXT_IF,
    ACH_CONDITION_AND_NEXT,
    ACH_CONDITION_OR_NEXT,
};

// A condition belongs to two orders at once: its place in the grouped array behind the condset,
// and its place in the next chain, which follows the text. Code that needs the written order has
// to follow next and not step through the array.
struct ach_condition_t {
    ach_operand_t operand1;
    ach_operand_t operand2;
    uint32_t required_hits;
    uint32_t current_hits;
    ach_condition_t* next;
    uint8_t type;
    uint8_t oper;
    uint8_t state_bits;  // bit 0 latest comparison true, bit 1 this ResetIf fired
    uint8_t comparator;
};

// Only the header of a variable-length block: the conditions follow it directly in memory. Copying
// the struct by assignment or allocating sizeof(ach_condset_t) alone would leave those conditions
// behind. The next pointer links further condsets, such as the alternatives of a trigger.
struct ach_condset_t {
    ach_condset_t* next;
    ach_condition_t* conditions;  // head of the text-order chain
    // The six counters give the lengths of the groups in the trailing array. Their sum has to
    // equal the number of conditions stored there, as ach_condset_num_conditions derives the array
    // length from nothing else.
    uint16_t num_pause_conditions;
    uint16_t num_reset_conditions;
    uint16_t num_hittarget_conditions;
    uint16_t num_measured_conditions;
    uint16_t num_other_conditions;
    uint16_t num_indirect_conditions;
    uint8_t has_pause;
    uint8_t is_paused;
};
// The condition array laid out after the condset header, group by group.
inline ach_condition_t* ach_condset_get_conditions(ach_condset_t* condset)
{
    // Adding 1 to the pointer skips exactly one header, which is where the parser must have placed
    // the array. The result is meaningless for a condset created on its own, for example as a
    // local variable.
    return reinterpret_cast<ach_condition_t*>(condset + 1);
}
inline uint32_t ach_condset_num_conditions(const ach_condset_t* c)
{
    // Widening the first term makes the whole sum 32-bit. Counts of 1, 2, 0, 1, 4 and 0 give 8,
    // and even six full counters reach only 6 * 65535 = 393210, so the sum cannot wrap.
    return uint32_t(c->num_pause_conditions) + c->num_reset_conditions + c->num_hittarget_conditions +
           c->num_measured_conditions + c->num_other_conditions + c->num_indirect_conditions;
}

// Working state handed by pointer to the condset, condition and operand evaluators, which is how
// one condition can influence those after it. It also carries the peek callback and its user data,
// so the inner functions need no further parameters to read memory.
struct ach_eval_state_t {
    ach_peek_t peek;
    void* peek_userdata;
    ach_typed_value_t measured_value;
    int32_t add_hits;
    uint8_t is_true;
    uint8_t is_primed;
    uint8_t is_paused;
    uint8_t can_measure;
    uint8_t measured_from_hits;
    uint8_t and_next;
    uint8_t or_next;
    uint8_t reset_next;
    uint8_t stop_processing;
    uint8_t has_hits;
    uint8_t was_reset;
    uint8_t was_cond_reset;
    uint8_t can_short_circuit;
};

// ---- triggers, values, leaderboards ----
enum : uint8_t {
    // Zero is the inactive state, so a trigger record cleared with memset counts as inactive until
    // something sets another state.
    ACH_TRIGGER_STATE_INACTIVE = 0,
    ACH_TRIGGER_STATE_WAITING,
    ACH_TRIGGER_STATE_ACTIVE,
    ACH_TRIGGER_STATE_PAUSED,
    ACH_TRIGGER_STATE_RESET,
    ACH_TRIGGER_STATE_TRIGGERED,
    ACH_TRIGGER_STATE_PRIMED,
    ACH_TRIGGER_STATE_DISABLED,
};

// The requirement is a single condset and may be null, while alternative heads a list linked
// through ach_condset_t::next. Code that inspects a trigger has to visit both, as
// ach_trigger_contains_memref does.
struct ach_trigger_t {
    ach_condset_t* requirement;
    ach_condset_t* alternative;
    uint32_t measured_value;
    uint32_t measured_target;
    uint8_t state;
    uint8_t has_hits;
    uint8_t measured_as_percent;
    // Nonzero only if this trigger is the first member of an ach_trigger_with_memrefs_t. The
    // destroy function relies on it to decide whether there is a private memref list to release; a
    // trigger that shares the runtime's list must keep it zero.
    uint8_t has_memrefs;
};
// The trigger has to remain the first member: both then have the same address, and the private
// memref list can be found from a plain ach_trigger_t pointer. The value, leaderboard and rich
// presence wrappers below follow the same layout.
struct ach_trigger_with_memrefs_t {
    ach_trigger_t trigger;
    ach_memrefs_t memrefs;
};

// The result sits in an embedded memref at the front, so an operand can refer to a computed
// variable just as it refers to memory, with ACH_MEMREF_TYPE_VALUE marking the difference.
// Conditions is a list of condsets linked through their next pointers, while the next pointer here
// links whole values.
struct ach_value_t {
    ach_memref_t value;
    uint8_t has_memrefs;
    ach_condset_t* conditions;
    const char* name;
    ach_value_t* next;
};
struct ach_value_with_memrefs_t {
    ach_value_t value;
    ach_memrefs_t memrefs;
};

enum : uint8_t {
    ACH_LBOARD_STATE_INACTIVE = 0,
    ACH_LBOARD_STATE_WAITING,
    ACH_LBOARD_STATE_ACTIVE,
    ACH_LBOARD_STATE_STARTED,
    ACH_LBOARD_STATE_CANCELED,
    ACH_LBOARD_STATE_TRIGGERED,
    ACH_LBOARD_STATE_DISABLED,
};

// The three triggers and the value are embedded, so their addresses are fixed by the board's own
// block and they are released with it.
struct ach_lboard_t {
    ach_trigger_t start;
    ach_trigger_t submit;
    ach_trigger_t cancel;
    ach_value_t value;
    // Held by pointer, unlike the parts above. The result codes name a missing start, cancel,
    // submit and value, but have none for a missing progress.
    ach_value_t* progress;
    uint8_t state;
    uint8_t has_memrefs;
};
struct ach_lboard_with_memrefs_t {
    ach_lboard_t lboard;
    ach_memrefs_t memrefs;
};

// The numeric formats run from 0 to 20, and the codes that only rich presence uses start at 101.
// The gap lets new numeric formats be appended without colliding with them, and the 8-bit type
// leaves room up to 255.
enum : uint8_t {
    ACH_FORMAT_FRAMES = 0,
    ACH_FORMAT_SECONDS,
    ACH_FORMAT_CENTISECS,
    ACH_FORMAT_SCORE,
    ACH_FORMAT_VALUE,
    ACH_FORMAT_MINUTES,
    ACH_FORMAT_SECONDS_AS_MINUTES,
    ACH_FORMAT_FLOAT1,
    ACH_FORMAT_FLOAT2,
    ACH_FORMAT_FLOAT3,
    ACH_FORMAT_FLOAT4,
    ACH_FORMAT_FLOAT5,
    ACH_FORMAT_FLOAT6,
    ACH_FORMAT_FIXED1,
    ACH_FORMAT_FIXED2,
    ACH_FORMAT_FIXED3,
    ACH_FORMAT_TENS,
    ACH_FORMAT_HUNDREDS,
    ACH_FORMAT_THOUSANDS,
    ACH_FORMAT_UNSIGNED_VALUE,
    ACH_FORMAT_UNFORMATTED,
    // rich presence only
    ACH_FORMAT_STRING = 101,
    ACH_FORMAT_LOOKUP = 102,
    ACH_FORMAT_UNKNOWN_MACRO = 103,
    ACH_FORMAT_ASCIICHAR = 104,
    ACH_FORMAT_UNICODECHAR = 105,
};

// ---- rich presence ----
struct ach_richpresence_lookup_item_t {
    uint32_t first;
    uint32_t last;
    // Child links of the search tree that starts at ach_richpresence_lookup_t::root; an item
    // covers a range of values, so many equal labels need not be stored one by one.
    ach_richpresence_lookup_item_t* left;
    ach_richpresence_lookup_item_t* right;
    const char* label;
};
struct ach_richpresence_lookup_t {
    ach_richpresence_lookup_item_t* root;
    ach_richpresence_lookup_t* next;
    const char* name;
    const char* default_label;
    uint8_t format;
    uint8_t is_format;
};
// One piece of a display line. The pieces are linked in a list and evaluated one at a time with
// ach_evaluate_richpresence_display.
struct ach_richpresence_display_part_t {
    ach_richpresence_display_part_t* next;
    const char* text;
    ach_richpresence_lookup_t* lookup;
    ach_operand_t value;
    uint8_t display_type;
};
// A candidate line with the trigger that goes with it. A null display list means there is nothing
// to print, and the runtime does not install a script whose first display is in that state.
struct ach_richpresence_display_t {
    ach_trigger_t trigger;
    ach_richpresence_display_t* next;
    ach_richpresence_display_part_t* display;
    uint8_t has_required_hits;
};
struct ach_richpresence_t {
    ach_richpresence_display_t* first_display;
    ach_richpresence_lookup_t* first_lookup;
    // Head of the list of variables that the script computes. They keep state between frames, so
    // the runtime updates them in every frame and not only when the text is asked for.
    ach_value_t* values;
    uint8_t has_memrefs;
};
struct ach_richpresence_with_memrefs_t {
    ach_richpresence_t richpresence;
    ach_memrefs_t memrefs;
};

// ---- parse state ----
struct ach_scratch_string_t {
    char* value;
    ach_scratch_string_t* left;
    ach_scratch_string_t* right;
};
struct ach_scratch_t {
    ach_buffer_t buffer;
    ach_scratch_string_t* strings;
    void* objs[25];
};

struct ach_parse_state_t {
    // Serves as both write position and error flag: zero or more is the number of bytes laid out
    // so far, below zero is a result code. Check the sign before using it as a size.
    int32_t offset;
    void* buffer;
    ach_scratch_t scratch;
    ach_memrefs_t* memrefs;
    // A list the sizing pass may consult besides its own, so it can take account of references the
    // runtime already holds. The fill pass into a runtime sets it to null, because there memrefs
    // itself is the runtime's list.
    ach_memrefs_t* existing_memrefs;
    ach_value_t** variables;
    uint32_t measured_target;
    int32_t lines_read;
    ach_operand_t addsource_parent;
    ach_operand_t indirect_parent;
    ach_operand_t remember;
    uint8_t addsource_oper;
    uint8_t is_value;
    uint8_t has_required_hits;
    uint8_t measured_as_percent;
    uint8_t memrefs_in_scratch;  // the memref list belongs to a sizing pass
};

// A sizing pass with a memref list of its own, so that trying out a text leaves the runtime's list
// alone. The parse state can point at the list next to it, which means this record must not be
// copied after initialization.
struct ach_preparse_state_t {
    ach_parse_state_t parse;
    ach_memrefs_t memrefs;
};

// For a definition that joins a runtime the order is: init the preparse state, parse to size,
// reserve memrefs, reset the state onto the real buffer, parse again, destroy the preparse state.
// Destroy is also needed on the error paths, since the scratch arena may have grown.
void ach_init_parse_state(ach_parse_state_t* parse, void* buffer);
void ach_init_parse_state_memrefs(ach_parse_state_t* parse, ach_memrefs_t* memrefs);
void ach_reset_parse_state(ach_parse_state_t* parse, void* buffer);
void ach_destroy_parse_state(ach_parse_state_t* parse);
void ach_init_preparse_state(ach_preparse_state_t* preparse);
void ach_destroy_preparse_state(ach_preparse_state_t* preparse);
void ach_preparse_reserve_memrefs(ach_preparse_state_t* preparse, ach_memrefs_t* memrefs);
void ach_preparse_copy_memrefs(ach_parse_state_t* parse, ach_memrefs_t* memrefs);
// Both passes call this with the same sequence of sizes and alignments; a null pointer marks the
// sizing pass. The offset advances equally in both, so a parser that allocates differently in the
// second pass would run past the buffer sized by the first.
void* ach_alloc(void* pointer, int32_t* offset, uint32_t size, uint32_t alignment, ach_scratch_t* scratch,
                int scratch_object_type);
void* ach_alloc_scratch(void* pointer, int32_t* offset, uint32_t size, uint32_t alignment, ach_scratch_t* scratch,
                        int scratch_object_type);
char* ach_alloc_str(ach_parse_state_t* parse, const char* text, size_t length);

// ---- memrefs ----
void ach_memrefs_init(ach_memrefs_t* memrefs);
void ach_memrefs_destroy(ach_memrefs_t* memrefs);  // frees the blocks and items it allocated
uint32_t ach_memrefs_count_memrefs(const ach_memrefs_t* memrefs);
uint32_t ach_memrefs_count_modified_memrefs(const ach_memrefs_t* memrefs);
ach_memref_t* ach_alloc_memref(ach_parse_state_t* parse, uint32_t address, uint8_t size);
ach_modified_memref_t* ach_alloc_modified_memref(ach_parse_state_t* parse, uint8_t size, const ach_operand_t* parent,
                                                 uint8_t modifier_type, const ach_operand_t* modifier);
// Has to run before the triggers, leaderboards and rich presence of a frame are evaluated, so that
// they all work from one snapshot of memory.
void ach_update_memref_values(ach_memrefs_t* memrefs, ach_peek_t peek, void* userdata);
void ach_update_memref_value(ach_memref_t* memref, uint32_t new_value);
uint32_t ach_peek_value(uint32_t address, uint8_t size, ach_peek_t peek, void* userdata);
uint32_t ach_memref_mask(uint8_t size);
uint8_t ach_memref_shared_size(uint8_t size);
void ach_get_memref_value(ach_typed_value_t* value, ach_memref_t* memref, int operand_type);
uint32_t ach_get_modified_memref_value(const ach_modified_memref_t* memref, ach_peek_t peek, void* userdata);
// The same from the inputs' prior values when `fromPrior` (progress restore).
uint32_t ach_compute_modified_memref_value(const ach_modified_memref_t* memref, ach_peek_t peek, void* userdata,
                                           bool fromPrior);
void ach_transform_memref_value(ach_typed_value_t* value, uint8_t size);
int ach_parse_memref(const char** memaddr, uint8_t* size, uint32_t* address);
bool ach_memsize_is_float(uint8_t size);

// ---- operands ----
int ach_parse_operand(ach_operand_t* self, const char** memaddr, ach_parse_state_t* parse);
int ach_parse_operand_memory(ach_operand_t* self, const char** memaddr, ach_parse_state_t* parse);
void ach_operand_set_const(ach_operand_t* self, uint32_t value);
void ach_operand_set_float_const(ach_operand_t* self, double value);
void ach_evaluate_operand(ach_typed_value_t* result, const ach_operand_t* self, ach_eval_state_t* eval_state);
bool ach_operands_are_equal(const ach_operand_t* a, const ach_operand_t* b);
bool ach_operand_is_memref(const ach_operand_t* self);
bool ach_operand_type_is_memref(uint8_t type);
bool ach_operand_is_recall(const ach_operand_t* self);
bool ach_operand_is_float(const ach_operand_t* self);
bool ach_operator_is_modifying(uint8_t oper);

// ---- typed values ----
void ach_typed_value_convert(ach_typed_value_t* value, uint8_t new_type);
void ach_typed_value_negate(ach_typed_value_t* value);
void ach_typed_value_add(ach_typed_value_t* value, const ach_typed_value_t* amount);
void ach_typed_value_multiply(ach_typed_value_t* value, const ach_typed_value_t* amount);
void ach_typed_value_divide(ach_typed_value_t* value, const ach_typed_value_t* amount);
void ach_typed_value_modulus(ach_typed_value_t* value, const ach_typed_value_t* amount);
void ach_typed_value_combine(ach_typed_value_t* value, ach_typed_value_t* amount, uint8_t oper);
bool ach_typed_value_compare(const ach_typed_value_t* a, const ach_typed_value_t* b, uint8_t oper);
inline ach_typed_value_t ach_typed_u32(uint32_t v)
{
    ach_typed_value_t t{};
    t.value.u32 = v;
    t.type = ACH_VALUE_TYPE_UNSIGNED;
    return t;
}
// Stores the number without conversion. The values made from int32_t -1 and uint32_t 0xFFFFFFFF
// have identical bits and differ only in type, so choosing the wrong helper changes how a later
// comparison or division treats them.
inline ach_typed_value_t ach_typed_i32(int32_t v)
{
    ach_typed_value_t t{};
    t.value.i32 = v;
    t.type = ACH_VALUE_TYPE_SIGNED;
    return t;
}
inline ach_typed_value_t ach_typed_f32(float v)
{
    ach_typed_value_t t{};
    t.value.f32 = v;
    t.type = ACH_VALUE_TYPE_FLOAT;
    return t;
}

// ---- conditions and condsets ----
ach_condset_t* ach_parse_condset(const char** memaddr, ach_parse_state_t* parse);
void ach_parse_condition_internal(ach_condition_t* self, const char** memaddr, ach_parse_state_t* parse);
void ach_condition_update_parse_state(ach_condition_t* condition, ach_parse_state_t* parse);
void ach_condition_determine_comparator(ach_condition_t* self);
bool ach_test_condition(ach_condition_t* self, ach_eval_state_t* eval_state);
bool ach_test_condition_compare(uint32_t a, uint32_t b, uint8_t oper);
bool ach_test_condset(ach_condset_t* self, ach_eval_state_t* eval_state);
void ach_reset_condset(ach_condset_t* self);
void ach_update_condition_pause_remember(ach_condset_t* self);
void ach_condition_update_recall_operand(ach_operand_t* operand, const ach_operand_t* remember);

// ---- triggers ----
void ach_parse_trigger_internal(ach_trigger_t* self, const char** memaddr, ach_parse_state_t* parse);
int ach_evaluate_trigger(ach_trigger_t* self, ach_peek_t peek, void* userdata);
bool ach_test_trigger(ach_trigger_t* self, ach_peek_t peek, void* userdata);
void ach_reset_trigger(ach_trigger_t* self);
bool ach_trigger_state_active(int state);

// ---- values ----
void ach_parse_value_internal(ach_value_t* self, const char** memaddr, ach_parse_state_t* parse);
bool ach_evaluate_value_typed(ach_value_t* self, ach_typed_value_t* value, ach_peek_t peek, void* userdata);
int32_t ach_evaluate_value(ach_value_t* self, ach_peek_t peek, void* userdata);
void ach_reset_value(ach_value_t* self);
bool ach_value_from_hits(ach_value_t* self);
ach_value_t* ach_alloc_variable(const char* memaddr, size_t memaddr_len, ach_parse_state_t* parse);
void ach_update_values(ach_value_t* first, ach_peek_t peek, void* userdata);
void ach_reset_values(ach_value_t* first);
uint32_t ach_count_values(const ach_value_t* first);

// ---- leaderboards ----
void ach_parse_lboard_internal(ach_lboard_t* self, const char* memaddr, ach_parse_state_t* parse);
int ach_evaluate_lboard(ach_lboard_t* self, int32_t* value, ach_peek_t peek, void* userdata);
void ach_reset_lboard(ach_lboard_t* self);
bool ach_lboard_state_active(int state);

// ---- value formats ----
int ach_parse_format(const char* format_str);
int ach_format_typed_value(char* buffer, size_t size, const ach_typed_value_t* value, int format);
int ach_format_value(char* buffer, size_t size, int32_t value, int format);
int ach_format_value_centiseconds(char* buffer, size_t size, uint32_t centiseconds);

// ---- rich presence ----
void ach_parse_richpresence_internal(ach_richpresence_t* self, const char* script, ach_parse_state_t* parse);
ach_richpresence_display_t* ach_parse_richpresence_display_internal(const char* line, const char* endline,
                                                                    ach_parse_state_t* parse,
                                                                    ach_richpresence_lookup_t* first_lookup);
void ach_update_richpresence_internal(ach_richpresence_t* self, ach_peek_t peek, void* userdata);
int ach_get_richpresence_display_string(ach_richpresence_t* self, char* buffer, size_t size, ach_peek_t peek,
                                        void* userdata);
int ach_evaluate_richpresence_display(ach_richpresence_display_part_t* part, char* buffer, size_t size);
void ach_reset_richpresence(ach_richpresence_t* self);
void ach_reset_richpresence_triggers(ach_richpresence_t* self);

// ---- standalone definitions: one allocation holding the definition and its own memrefs ----
// *_size returns the bytes needed or a negative code; ach_parse_* fills a buffer of that size.
int ach_trigger_size(const char* memaddr);
ach_trigger_t* ach_parse_trigger(void* buffer, const char* memaddr);
int ach_value_size(const char* memaddr);
ach_value_t* ach_parse_value(void* buffer, const char* memaddr);
int ach_lboard_size(const char* memaddr);
ach_lboard_t* ach_parse_lboard(void* buffer, const char* memaddr);
int ach_richpresence_size(const char* script);
ach_richpresence_t* ach_parse_richpresence(void* buffer, const char* script);
// Releases memref blocks a standalone definition had to take from the heap (none normally).
void ach_destroy_trigger(ach_trigger_t* self);
void ach_destroy_value(ach_value_t* self);
void ach_destroy_lboard(ach_lboard_t* self);
void ach_destroy_richpresence(ach_richpresence_t* self);
// Only a definition with has_memrefs set sits in front of a private list; the destroy functions
// test that flag before they call one of these.
ach_memrefs_t* ach_trigger_get_memrefs(ach_trigger_t* self);
ach_memrefs_t* ach_value_get_memrefs(ach_value_t* self);
ach_memrefs_t* ach_lboard_get_memrefs(ach_lboard_t* self);
ach_memrefs_t* ach_richpresence_get_memrefs(ach_richpresence_t* self);

// ---- runtime ----
struct ach_runtime_trigger_t {
    uint32_t id;
    ach_trigger_t* trigger;
    // The heap block that holds the whole definition and is owned by this record. The trigger
    // pointer leads into it, so buffer is what gets freed, and the trigger is invalid from then
    // on.
    void* buffer;
    // Digest of the definition text. Activating the same id with the same digest resets the
    // existing trigger instead of parsing it again.
    uint8_t md5[16];
    uint32_t serialized_size;
};
struct ach_runtime_lboard_t {
    uint32_t id;
    ach_lboard_t* lboard;
    void* buffer;
    uint8_t md5[16];
    uint32_t serialized_size;
};
struct ach_runtime_richpresence_t {
    ach_richpresence_t* richpresence;
    void* buffer;
    uint8_t md5[16];
};
// Owns its record arrays, the buffer behind each record and the memref list. The arrays may be
// reallocated or shifted on activation and deactivation, so pointers to records do not stay valid,
// while the definitions they refer to keep their addresses.
struct ach_runtime_t {
    ach_runtime_trigger_t* triggers;
    uint32_t trigger_count;
    uint32_t trigger_capacity;
    ach_runtime_lboard_t* lboards;
    uint32_t lboard_count;
    uint32_t lboard_capacity;
    ach_runtime_richpresence_t* richpresence;
    // One list for all definitions in the runtime, so equal references are read once per frame.
    // Entries stay when a definition is deactivated, because another one may still point at them,
    // and are released with the runtime.
    ach_memrefs_t* memrefs;
    // Set by ach_runtime_alloc and left zero by ach_runtime_init, so ach_runtime_destroy frees the
    // struct itself only when it came from the heap.
    uint8_t owns_self;
};

void ach_runtime_init(ach_runtime_t* self);
ach_runtime_t* ach_runtime_alloc();
void ach_runtime_destroy(ach_runtime_t* self);
void ach_runtime_checksum(const char* memaddr, uint8_t md5[16]);
// Parses a definition into the runtime's shared memref list and appends its record
// (the client may fill the arrays itself; these serve it and the tests).
int ach_runtime_activate_achievement(ach_runtime_t* self, uint32_t id, const char* memaddr);
int ach_runtime_activate_lboard(ach_runtime_t* self, uint32_t id, const char* memaddr);
void ach_runtime_deactivate_achievement(ach_runtime_t* self, uint32_t id);
int ach_runtime_activate_richpresence(ach_runtime_t* self, const char* script);
int ach_runtime_get_richpresence(const ach_runtime_t* self, char* buffer, size_t size, ach_peek_t peek,
                                 void* userdata);
// One frame: memref update, every trigger and leaderboard, rich presence variables.
void ach_runtime_do_frame(ach_runtime_t* self, ach_peek_t peek, void* userdata);
void ach_runtime_reset(ach_runtime_t* self);
bool ach_trigger_contains_memref(const ach_trigger_t* trigger, const ach_memref_t* memref);
bool ach_value_contains_memref(const ach_value_t* value, const ach_memref_t* memref);
uint32_t ach_runtime_progress_size(const ach_runtime_t* self);
int ach_runtime_serialize_progress_sized(uint8_t* buffer, uint32_t buffer_size, const ach_runtime_t* self);
int ach_runtime_deserialize_progress_sized(ach_runtime_t* self, const uint8_t* serialized, uint32_t serialized_size);

}  // namespace vantile::ach
