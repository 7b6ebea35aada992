// The chained arena and the two-pass parse state.
#include <cstdlib>
#include <cstring>

#include "achievements/runtime/Runtime.hpp"

namespace vantile::ach {

namespace {

uint8_t* alignUp(uint8_t* p, const uint8_t* start)
{
    size_t off = size_t(p - start);
    off = (off + 7) & ~size_t(7);
    return const_cast<uint8_t*>(start) + off;
}

ach_buffer_chunk_t* newChunk(size_t amount)
{
    if (amount >= ACH_MAX_ALLOCATION)
        return nullptr;
    size_t total = amount + sizeof(ach_buffer_chunk_t) + 8;
    total = (total + 255) & ~size_t(255);
    auto* chunk = static_cast<ach_buffer_chunk_t*>(std::malloc(total));
    if (!chunk)
        return nullptr;
    chunk->start = reinterpret_cast<uint8_t*>(chunk) + ((sizeof(ach_buffer_chunk_t) + 7) & ~size_t(7));
    chunk->write = chunk->start;
    chunk->end = reinterpret_cast<uint8_t*>(chunk) + total;
    chunk->next = nullptr;
    return chunk;
}

ach_buffer_chunk_t* chunkWithRoom(ach_buffer_t* buffer, size_t amount)
{
    ach_buffer_chunk_t* chunk = &buffer->chunk;
    for (;;) {
        if (size_t(chunk->end - chunk->write) >= amount)
            return chunk;
        if (!chunk->next)
            break;
        chunk = chunk->next;
    }
    chunk->next = newChunk(amount);
    return chunk->next;
}

}  // namespace

void ach_buffer_init(ach_buffer_t* buffer)
{
    buffer->chunk.start = buffer->data;
    buffer->chunk.write = buffer->data;
    buffer->chunk.end = buffer->data + sizeof(buffer->data);
    buffer->chunk.next = nullptr;
}

void ach_buffer_destroy(ach_buffer_t* buffer)
{
    ach_buffer_chunk_t* chunk = buffer->chunk.next;
    while (chunk) {
        ach_buffer_chunk_t* next = chunk->next;
        std::free(chunk);
        chunk = next;
    }
    buffer->chunk.next = nullptr;
}

uint8_t* ach_buffer_reserve(ach_buffer_t* buffer, size_t amount)
{
    ach_buffer_chunk_t* chunk = chunkWithRoom(buffer, amount);
    return chunk ? chunk->write : nullptr;
}

void ach_buffer_consume(ach_buffer_t* buffer, const uint8_t* start, uint8_t* end)
{
    for (ach_buffer_chunk_t* chunk = &buffer->chunk; chunk; chunk = chunk->next) {
        if (chunk->write == start) {
            uint8_t* next = alignUp(end, chunk->start);
            chunk->write = next > chunk->end ? chunk->end : next;
            return;
        }
    }
}

void* ach_buffer_alloc(ach_buffer_t* buffer, size_t amount)
{
    ach_buffer_chunk_t* chunk = chunkWithRoom(buffer, amount);
    if (!chunk)
        return nullptr;
    uint8_t* p = chunk->write;
    uint8_t* next = alignUp(p + amount, chunk->start);
    chunk->write = next > chunk->end ? chunk->end : next;
    return p;
}

char* ach_buffer_strncpy(ach_buffer_t* buffer, const char* src, size_t len)
{
    auto* dst = static_cast<char*>(ach_buffer_alloc(buffer, len + 1));
    if (!dst)
        return nullptr;
    std::memcpy(dst, src, len);
    dst[len] = '\0';
    return dst;
}

char* ach_buffer_strcpy(ach_buffer_t* buffer, const char* src) { return ach_buffer_strncpy(buffer, src, std::strlen(src)); }

void* ach_alloc_scratch(void* pointer, int32_t* offset, uint32_t size, uint32_t alignment, ach_scratch_t* scratch,
                        int scratch_object_type)
{
    if (pointer)
        return ach_alloc(pointer, offset, size, alignment, nullptr, -1);
    if (scratch_object_type >= 0 && scratch_object_type < 25 && scratch->objs[scratch_object_type])
        return scratch->objs[scratch_object_type];
    void* data = ach_buffer_alloc(&scratch->buffer, size);
    if (data) {
        std::memset(data, 0, size);
        if (scratch_object_type >= 0 && scratch_object_type < 25)
            scratch->objs[scratch_object_type] = data;
    }
    return data;
}

void* ach_alloc(void* pointer, int32_t* offset, uint32_t size, uint32_t alignment, ach_scratch_t* scratch,
                int scratch_object_type)
{
    if (*offset < 0)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    uint64_t aligned = (uint64_t(uint32_t(*offset)) + alignment - 1) / alignment * alignment;
    // One definition may not ask for more than the arena's cap.
    if (size >= ACH_MAX_ALLOCATION || aligned + size >= ACH_MAX_ALLOCATION) {
        *offset = ACH_OUT_OF_MEMORY;
        return nullptr;
    }
    void* result;
    if (pointer) {
        result = static_cast<uint8_t*>(pointer) + aligned;
    } else {
        if (!scratch) {
            *offset = ACH_OUT_OF_MEMORY;
            return nullptr;
        }
        result = ach_alloc_scratch(nullptr, offset, size, alignment, scratch, scratch_object_type);
        if (!result) {
            *offset = ACH_OUT_OF_MEMORY;
            return nullptr;
        }
    }
    *offset = int32_t(aligned + size);
    return result;
}

char* ach_alloc_str(ach_parse_state_t* parse, const char* text, size_t length)
{
    if (parse->offset < 0)
        return nullptr;
    ach_scratch_string_t** next = &parse->scratch.strings;
    while (*next) {
        int diff = std::strncmp(text, (*next)->value, length);
        if (diff == 0 && (*next)->value[length] == '\0')
            return (*next)->value;
        if (diff == 0)
            diff = -1;  // the stored text is longer
        next = diff < 0 ? &(*next)->left : &(*next)->right;
    }
    auto* node = static_cast<ach_scratch_string_t*>(ach_buffer_alloc(&parse->scratch.buffer, sizeof(ach_scratch_string_t)));
    auto* str = static_cast<char*>(ach_alloc(parse->buffer, &parse->offset, uint32_t(length + 1), 1,
                                             &parse->scratch, -1));
    if (!node || !str) {
        if (parse->offset >= 0)
            parse->offset = ACH_OUT_OF_MEMORY;
        return nullptr;
    }
    std::memcpy(str, text, length);
    str[length] = '\0';
    node->value = str;
    node->left = node->right = nullptr;
    *next = node;
    return str;
}

void ach_init_parse_state(ach_parse_state_t* parse, void* buffer)
{
    std::memset(parse, 0, sizeof(*parse));
    ach_buffer_init(&parse->scratch.buffer);
    parse->buffer = buffer;
    parse->addsource_parent.type = ACH_OPERAND_NONE;
    parse->indirect_parent.type = ACH_OPERAND_NONE;
    parse->remember.type = ACH_OPERAND_NONE;
    parse->addsource_oper = ACH_OPERATOR_NONE;
}

void ach_init_parse_state_memrefs(ach_parse_state_t* parse, ach_memrefs_t* memrefs) { parse->memrefs = memrefs; }

void ach_reset_parse_state(ach_parse_state_t* parse, void* buffer)
{
    parse->buffer = buffer;
    parse->offset = 0;
    parse->memrefs_in_scratch = 0;
    parse->scratch.strings = nullptr;
    parse->measured_target = 0;
    parse->lines_read = 0;
    parse->addsource_parent.type = ACH_OPERAND_NONE;
    parse->indirect_parent.type = ACH_OPERAND_NONE;
    parse->remember.type = ACH_OPERAND_NONE;
    parse->addsource_oper = ACH_OPERATOR_NONE;
    parse->is_value = 0;
    parse->has_required_hits = 0;
    parse->measured_as_percent = 0;
}

void ach_destroy_parse_state(ach_parse_state_t* parse)
{
    ach_buffer_destroy(&parse->scratch.buffer);
    parse->scratch.strings = nullptr;
    std::memset(parse->scratch.objs, 0, sizeof(parse->scratch.objs));
}

void ach_init_preparse_state(ach_preparse_state_t* preparse)
{
    ach_init_parse_state(&preparse->parse, nullptr);
    ach_memrefs_init(&preparse->memrefs);
    ach_init_parse_state_memrefs(&preparse->parse, &preparse->memrefs);
    preparse->parse.memrefs_in_scratch = 1;
}

void ach_destroy_preparse_state(ach_preparse_state_t* preparse)
{
    // the memref blocks past the first live in the scratch arena: walk them first
    ach_memrefs_destroy(&preparse->memrefs);
    ach_destroy_parse_state(&preparse->parse);
}

}  // namespace vantile::ach
