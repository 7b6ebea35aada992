// GameCube, Wii and Nintendo 3DS hash methods, with AES-128 (CBC decryption, CTR).
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "achievements/hash/Hash.hpp"

namespace vantile::ach {

// ---- AES-128 through libcrypto, one context per call ----

bool ach_aes128_cbc_decrypt(const uint8_t key[16], uint8_t iv[16], uint8_t* data, size_t size)
{
    if (size % 16)
        return false;
    uint8_t nextIv[16];
    if (size)
        std::memcpy(nextIv, data + size - 16, 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int outLen = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, data, &outLen, data, int(size)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok && size)
        std::memcpy(iv, nextIv, 16);  // chaining continues across calls
    return ok;
}

bool ach_aes128_ecb_encrypt(const uint8_t key[16], const uint8_t* in, uint8_t* out, size_t size)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int outLen = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_EncryptUpdate(ctx, out, &outLen, in, int(size)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

namespace {

void incrementCounter(uint8_t counter[16])
{
    for (int i = 15; i >= 0; --i)
        if (++counter[i] != 0)
            break;
}

}  // namespace

// CTR over whole blocks; the counter runs on for the next call.
void ach_aes128_ctr_xcrypt(const uint8_t key[16], uint8_t counter[16], uint8_t* data, size_t size)
{
    std::vector<uint8_t> stream(((size + 15) / 16) * 16);
    std::vector<uint8_t> counters(stream.size());
    for (size_t i = 0; i < stream.size(); i += 16) {
        std::memcpy(&counters[i], counter, 16);
        incrementCounter(counter);
    }
    ach_aes128_ecb_encrypt(key, counters.data(), stream.data(), stream.size());
    for (size_t i = 0; i < size; ++i)
        data[i] ^= stream[i];
}

namespace {

const char* pathOf(const ach_hash_iterator* it) { return it->path ? it->path : ""; }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

size_t readAt(const ach_hash_iterator* it, void* file, int64_t offset, void* buffer, size_t size)
{
    ach_file_seek(it, file, offset, 0);
    return ach_file_read(it, file, buffer, size);
}

uint32_t readBe32(const ach_hash_iterator* it, void* file, int64_t offset)
{
    uint8_t b[4] = {0, 0, 0, 0};
    readAt(it, file, offset, b, 4);
    return be32(b);
}

int finish(int ok, ach_md5_ctx* md5, const ach_hash_iterator* it, void* file, char hash[33])
{
    ach_file_close(it, file);
    if (!ok) {
        ach_md5_release(md5);
        return 0;
    }
    return ach_hash_finalize(it, md5, hash);
}

}  // namespace

int ach_hash_nintendo_disc_partition(ach_md5_ctx* md5, const ach_hash_iterator* it, void* file, uint32_t partition,
                                     uint8_t shift)
{
    uint64_t base = partition;
    uint32_t apploader = readBe32(it, file, int64_t(base + 0x2454));
    uint32_t trailer = readBe32(it, file, int64_t(base + 0x2458));
    uint64_t headerSize = uint64_t(apploader) + trailer + 0x2460;
    if (headerSize > 1048576)
        headerSize = 1048576;
    auto* buffer = static_cast<uint8_t*>(std::malloc(1048576));
    if (!buffer)
        return ach_hash_iterator_error(it, "Could not allocate temporary buffer");
    size_t got = readAt(it, file, int64_t(base), buffer, size_t(headerSize));
    ach_hash_iterator_verbose_formatted(it, "Hashing %u byte partition header", unsigned(headerSize));
    ach_md5_append(md5, buffer, got);
    uint64_t dol = got >= 0x424 ? uint64_t(be32(buffer + 0x420)) << shift : 0;
    uint8_t table[0xD8] = {};
    readAt(it, file, int64_t(base + dol), table, sizeof(table));
    for (int i = 0; i < 18; ++i) {
        uint64_t offset = uint64_t(be32(table + i * 4)) << shift;
        uint64_t size = uint64_t(be32(table + 144 + i * 4)) << shift;
        if (!size)
            continue;
        if (i < 7)
            ach_hash_iterator_verbose_formatted(it, "Hashing %u byte main.dol code segment %u", unsigned(size), unsigned(i));
        else
            ach_hash_iterator_verbose_formatted(it, "Hashing %u byte main.dol data segment %u", unsigned(size), unsigned(i - 7));
        if (size > ACH_HASH_MAX_SIZE)
            size = ACH_HASH_MAX_SIZE;
        ach_file_seek(it, file, int64_t(base + offset), 0);
        while (size > 0) {
            size_t want = size > 1048576 ? 1048576 : size_t(size);
            size_t n = ach_file_read(it, file, buffer, want);
            ach_md5_append(md5, buffer, n);  // a short read adds only what arrived
            if (n < want)
                break;
            size -= want;
        }
    }
    std::free(buffer);
    return 1;
}

int ach_hash_gamecube(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    if (readBe32(it, file, 0x1C) != 0xC2339F3D) {
        ach_file_close(it, file);
        return ach_hash_iterator_error(it, "Not a Gamecube disc");
    }
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = ach_hash_nintendo_disc_partition(&md5, it, file, 0, 0);
    return finish(ok, &md5, it, file, hash);
}

namespace {

int hashWiiDisc(ach_md5_ctx* md5, const ach_hash_iterator* it, void* file)
{
    uint8_t unencrypted = 0;
    readAt(it, file, 0x61, &unencrypted, 1);
    auto* buffer = static_cast<uint8_t*>(std::malloc(31744));
    if (!buffer)
        return ach_hash_iterator_error(it, "Could not allocate temporary buffer");
    size_t n = readAt(it, file, 0, buffer, 128);
    ach_hash_iterator_verbose_formatted(it, "Hashing %u byte main header for [%c%c%c%c%c%c]", 128u, buffer[0], buffer[1],
                                        buffer[2], buffer[3], buffer[4], buffer[5]);
    ach_md5_append(md5, buffer, n);
    n = readAt(it, file, 0x4E000, buffer, 4);
    ach_md5_append(md5, buffer, n);
    uint8_t tables[32] = {};
    readAt(it, file, 0x40000, tables, 32);
    uint64_t total = 0;
    for (int i = 0; i < 4; ++i)
        total += be32(tables + i * 8);
    if (total == 0) {
        std::free(buffer);
        return ach_hash_iterator_error(it, "No partitions found");
    }
    for (int t = 0; t < 4; ++t) {
        uint32_t count = be32(tables + t * 8);
        uint64_t tableOffset = uint64_t(be32(tables + t * 8 + 4)) * 4;
        if (count > 64)
            count = 64;  // a real disc has a handful; bounds a hostile table
        for (uint32_t p = 0; p < count; ++p) {
            uint8_t entry[8] = {};
            readAt(it, file, int64_t(tableOffset + p * 8), entry, 8);
            uint32_t offsetField = be32(entry);
            uint32_t type = be32(entry + 4);
            if (type == 1)
                continue;
            uint64_t partition = uint64_t(offsetField) * 4;
            uint32_t tmdSize = readBe32(it, file, int64_t(partition + 0x2A4));
            uint32_t tmdField = readBe32(it, file, int64_t(partition + 0x2A8));
            uint32_t take = tmdSize < 31744 ? tmdSize : 31744;
            ach_hash_iterator_verbose_formatted(it, "Hashing %u byte title metadata (partition type %u)", take, type);
            n = readAt(it, file, int64_t((uint64_t(tmdField) + offsetField) * 4), buffer, take);
            ach_md5_append(md5, buffer, n);
            int64_t dataOffset = int64_t(int32_t(readBe32(it, file, int64_t(partition + 0x2B8)))) * 4;
            uint32_t dataSize = readBe32(it, file, int64_t(partition + 0x2BC));
            if (unencrypted) {
                if (dataOffset < 0 || dataOffset > 0xFFFFFFFFll ||
                    !ach_hash_nintendo_disc_partition(md5, it, file, uint32_t(dataOffset), 2)) {
                    std::free(buffer);
                    return ach_hash_iterator_error(it, "Failed to hash Wii partition");
                }
            } else {
                uint32_t clusters = dataSize >= 0x80000000u ? 1024 : dataSize / 8192;
                if (clusters > 1024)
                    clusters = 1024;
                ach_hash_iterator_verbose_formatted(it, "Hashing %u encrypted clusters (%u bytes)", clusters, clusters * 31744);
                for (uint32_t k = 0; k < clusters; ++k) {
                    n = readAt(it, file, dataOffset + 1024 + int64_t(k) * 32768, buffer, 31744);
                    ach_md5_append(md5, buffer, n);
                }
            }
        }
    }
    std::free(buffer);
    return 1;
}

uint64_t align64(uint64_t v) { return (v + 63) & ~uint64_t(63); }

int hashWad(ach_md5_ctx* md5, const ach_hash_iterator* it, void* file)
{
    uint8_t head[24] = {};
    readAt(it, file, 0, head, 24);
    uint32_t chain = be32(head + 8), ticket = be32(head + 16), tmdSize = be32(head + 20);
    uint64_t tmdOffset = 64 + align64(chain) + align64(ticket);
    uint64_t tmdLength = uint64_t(tmdSize) + 63 > 67108863 ? 67108864 : align64(tmdSize);
    auto* tmd = static_cast<uint8_t*>(std::calloc(1, size_t(tmdLength) + 0x1E4));
    if (!tmd)
        return ach_hash_iterator_error(it, "Could not allocate TMD buffer");
    size_t got = readAt(it, file, int64_t(tmdOffset), tmd, size_t(tmdLength));
    ach_hash_iterator_verbose_formatted(it, "Hashing %u byte TMD", unsigned(tmdLength));
    ach_md5_append(md5, tmd, got);
    uint32_t contents = got >= 0x1E0 ? be16(tmd + 0x1DE) : 0;
    ach_hash_iterator_verbose_formatted(it, "Hashing %u content sections", contents);
    uint64_t start = tmdOffset + tmdLength;
    for (uint32_t c = 0; c < contents; ++c) {
        uint64_t record = 0x1E4 + uint64_t(c) * 36;
        if (record + 16 > got)
            break;  // records are read only inside the metadata that was read
        uint64_t size = be64(tmd + record + 8);
        uint64_t aligned = (size >> 32) ? 67108864 : ((size & 0xFFFFFFFF) + 15) & ~uint64_t(15);
        uint64_t take = aligned < 67108864 ? aligned : 67108864;
        auto* content = static_cast<uint8_t*>(std::malloc(size_t(take ? take : 1)));
        if (!content) {
            std::free(tmd);
            return ach_hash_iterator_error(it, "Could not allocate content buffer");
        }
        size_t n = readAt(it, file, int64_t(start), content, size_t(take));
        ach_md5_append(md5, content, n);
        std::free(content);
        start = align64(start + aligned);
    }
    std::free(tmd);
    return 1;
}

}  // namespace

int ach_hash_wii(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    uint8_t magic[8] = {};
    readAt(it, file, 0, magic, 8);
    int ok;
    if (be32(magic) == 0 && readBe32(it, file, 0x18) == 0x5D1C9EA3)
        ok = hashWiiDisc(&md5, it, file);
    else if (readBe32(it, file, 0x18) == 0x5D1C9EA3)
        ok = hashWiiDisc(&md5, it, file);
    else if (magic[4] == 0x49 && magic[5] == 0x73 && magic[6] == 0 && magic[7] == 0)
        ok = hashWad(&md5, it, file);
    else
        ok = ach_hash_iterator_error(it, "Not a supported Wii file");
    return finish(ok, &md5, it, file, hash);
}

// ---- Nintendo 3DS ----

namespace {

struct CiaContext {
    uint8_t key[16];
    uint8_t iv[16];
};

int ncch(ach_md5_ctx* md5, void* file, uint8_t header[512], CiaContext* cia, const ach_hash_iterator* it,
         int64_t ncchStart)
{
    uint32_t exefsOffset = le32(header + 0x1A0), exefsUnits = le32(header + 0x1A4);
    if (!exefsOffset || !exefsUnits)
        return ach_hash_iterator_error(it, "ExeFS was not available");
    uint64_t exefsSize = uint64_t(exefsUnits) * 512;
    if (exefsSize > ACH_HASH_MAX_SIZE)
        exefsSize = ACH_HASH_MAX_SIZE;
    uint8_t flags = header[0x18F];
    bool encrypted = !(flags & 4);
    uint8_t primary[16] = {}, secondary[16] = {};
    uint8_t counter[16] = {};
    if (encrypted) {
        ach_hash_iterator_verbose(it, "Encrypted NCCH detected");
        if (flags & 1) {
            ach_hash_iterator_verbose(it, "Using fixed key crypto");
        } else {
            if (!it->callbacks.get_ncch_normal_keys)
                return ach_hash_iterator_error(it, "An encrypted NCCH was detected, but the NCCH normal keys callback was not set");
            uint8_t slot;
            switch (header[0x18B]) {
            case 0x00: slot = 0x2C; ach_hash_iterator_verbose(it, "Using NCCH crypto method v1"); break;
            case 0x01: slot = 0x25; ach_hash_iterator_verbose(it, "Using NCCH crypto method v2"); break;
            case 0x0A: slot = 0x18; ach_hash_iterator_verbose(it, "Using NCCH crypto method v3"); break;
            case 0x0B: slot = 0x1B; ach_hash_iterator_verbose(it, "Using NCCH crypto method v4"); break;
            default: return ach_hash_iterator_error_formatted(it, "Invalid crypto method %02X", header[0x18B]);
            }
            const uint8_t* programId = nullptr;
            if (flags & 0x20) {
                ach_hash_iterator_verbose(it, "Using seed crypto");
                programId = header + 0x118;
            }
            if (!it->callbacks.get_ncch_normal_keys(header, slot, programId, primary, secondary))
                return ach_hash_iterator_error(it, "Could not obtain NCCH normal keys");
        }
        uint16_t version = le16(header + 0x112);
        if (version == 0 || version == 2) {
            ach_hash_iterator_verbose(it, "Detected NCCH version 0/2");
            for (int i = 0; i < 8; ++i)
                counter[i] = header[0x108 + 7 - i];
            counter[8] = 2;
        } else if (version == 1) {
            ach_hash_iterator_verbose(it, "Detected NCCH version 1");
            std::memcpy(counter, header + 0x108, 8);
            uint32_t byteOffset = exefsOffset * 512;
            counter[12] = uint8_t(byteOffset >> 24);
            counter[13] = uint8_t(byteOffset >> 16);
            counter[14] = uint8_t(byteOffset >> 8);
            counter[15] = uint8_t(byteOffset);
        } else {
            return ach_hash_iterator_error_formatted(it, "Invalid NCCH version %04X", version);
        }
    }
    int64_t exefsStart = ncchStart + int64_t(exefsOffset) * 512;
    if (cia) {
        if (readAt(it, file, exefsStart - 16, cia->iv, 16) != 16)
            return ach_hash_iterator_error(it, "Could not read NCCH data");
    } else {
        ach_file_seek(it, file, exefsStart, 0);
    }
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(exefsSize)));
    if (!buffer)
        return ach_hash_iterator_error_formatted(it, "Failed to allocate %u bytes", unsigned(exefsSize));
    header[0x114] = header[0x115] = header[0x116] = header[0x117] = 0;
    header[0x18B] = 0;
    header[0x18F] &= 0xDA;
    ach_hash_iterator_verbose(it, "Hashing 512 byte NCCH header");
    ach_md5_append(md5, header, 512);
    ach_hash_iterator_verbose_formatted(it, "Hashing %u bytes for ExeFS (at NCCH offset %08X%08X)", unsigned(exefsSize),
                                        unsigned(uint64_t(exefsOffset) * 512 >> 32), unsigned(uint64_t(exefsOffset) * 512));
    if (ach_file_read(it, file, buffer, size_t(exefsSize)) != exefsSize) {
        std::free(buffer);
        return ach_hash_iterator_error(it, "Could not read ExeFS data");
    }
    if (cia) {
        ach_hash_iterator_verbose(it, "Performing CIA decryption for ExeFS");
        ach_aes128_cbc_decrypt(cia->key, cia->iv, buffer, size_t(exefsSize) & ~size_t(15));
    }
    if (encrypted) {
        ach_hash_iterator_verbose(it, "Performing NCCH decryption for ExeFS");
        ach_aes128_ctr_xcrypt(primary, counter, buffer, 512);
        for (int e = 0; e < 8; ++e) {
            const uint8_t* entry = buffer + e * 16;
            uint32_t offset = le32(entry + 8), size = le32(entry + 12);
            if (!size)
                continue;
            if (offset % 512) {
                std::free(buffer);
                return ach_hash_iterator_error(it, "ExeFS section offset is misaligned");
            }
            uint64_t start = uint64_t(offset) + 512;
            uint64_t alignedEnd = start + ((uint64_t(size) + 511) & ~uint64_t(511));
            if (alignedEnd > uint64_t(exefsUnits) * 512) {
                std::free(buffer);
                return ach_hash_iterator_error(it, "ExeFS section would overflow");
            }
            if (start >= exefsSize)
                continue;
            char name[9];
            std::memcpy(name, entry, 8);
            name[8] = '\0';
            bool primaryOnly = std::strcmp(name, "icon") == 0 || std::strcmp(name, "banner") == 0;
            uint64_t length = primaryOnly ? ((uint64_t(size) + 511) & ~uint64_t(511)) : size;
            if (start + length > exefsSize)
                length = exefsSize - start;
            ach_hash_iterator_verbose_formatted(it, "Decrypting ExeFS file %s at ExeFS offset %08X with size %08X", name,
                                                unsigned(start), unsigned(length));
            const uint8_t* key = primaryOnly ? primary : secondary;
            size_t whole = size_t(length) & ~size_t(15);
            ach_aes128_ctr_xcrypt(key, counter, buffer + start, whole);
            if (length % 512) {
                uint64_t padStart = start + length;
                uint64_t padEnd = std::min<uint64_t>(start + ((length + 511) & ~uint64_t(511)), exefsSize);
                ach_hash_iterator_verbose_formatted(it, "Decrypting ExeFS padding at ExeFS offset %08X with size %08X",
                                                    unsigned(padStart), unsigned(padEnd - padStart));
                uint64_t pos = start + whole;
                if (length % 16) {
                    // the last partial block: the entry's bytes with its key, the padding with the primary key
                    uint8_t ks1[16], ks2[16];
                    ach_aes128_ecb_encrypt(key, counter, ks1, 16);
                    ach_aes128_ecb_encrypt(primary, counter, ks2, 16);
                    incrementCounter(counter);
                    size_t part = size_t(length % 16);
                    for (size_t i = 0; i < 16 && pos + i < exefsSize; ++i)
                        buffer[pos + i] ^= i < part ? ks1[i] : ks2[i];
                    pos += 16;
                }
                if (padEnd > pos)
                    ach_aes128_ctr_xcrypt(primary, counter, buffer + pos, size_t(padEnd - pos));
            }
        }
    }
    ach_md5_append(md5, buffer, size_t(exefsSize));
    std::free(buffer);
    return 1;
}

uint32_t signatureSize(uint32_t type, const ach_hash_iterator* it)
{
    switch (type) {
    case 0x10000: case 0x10003: return 0x23C;
    case 0x10001: case 0x10004: return 0x13C;
    case 0x10002: case 0x10005: return 0x7C;
    default: ach_hash_iterator_error_formatted(it, "Invalid signature type %08X", type); return 0;
    }
}

int cia(ach_md5_ctx* md5, void* file, const ach_hash_iterator* it, const uint8_t head[512])
{
    uint64_t chain = le32(head + 8), ticketSize = le32(head + 12), tmdSize = le32(head + 16);
    uint64_t ticketOffset = align64(0x2040 + chain);
    uint64_t tmdOffset = align64(ticketOffset + ticketSize);
    uint64_t contentOffset = align64(tmdOffset + tmdSize);
    uint8_t b[4];
    if (readAt(it, file, int64_t(tmdOffset), b, 4) != 4)
        return ach_hash_iterator_error(it, "Could not read TMD signature type");
    uint32_t sig = signatureSize(be32(b), it);
    if (!sig)
        return 0;
    uint64_t countAt = tmdOffset + 4 + sig + 158;
    uint8_t c[2];
    if (readAt(it, file, int64_t(countAt), c, 2) != 2)
        return ach_hash_iterator_error(it, "Could not read TMD content count");
    uint16_t count = be16(c);
    uint64_t records = countAt + 2 + 2340;
    uint8_t record[48];
    bool found = false;
    for (uint16_t i = 0; i < count; ++i) {
        if (readAt(it, file, int64_t(records + uint64_t(i) * 48), record, 48) != 48)
            return ach_hash_iterator_error(it, "Could not read TMD content chunk");
        if (be16(record + 4) == 0) {
            found = true;
            break;
        }
        contentOffset += be64(record + 8) & 0xFFFFFFFF;
    }
    if (!found)
        return ach_hash_iterator_error(it, "Could not find main content chunk in TMD");
    uint8_t header[512];
    if (!(record[7] & 1)) {
        if (readAt(it, file, int64_t(contentOffset), header, 512) != 512)
            return ach_hash_iterator_error(it, "Could not read NCCH header");
        if (std::memcmp(header + 0x100, "NCCH", 4) != 0)
            return ach_hash_iterator_error_formatted(it, "NCCH header was not at %08X%08X", unsigned(contentOffset >> 32),
                                                     unsigned(contentOffset));
        return ncch(md5, file, header, nullptr, it, int64_t(contentOffset));
    }
    if (!it->callbacks.get_cia_normal_key)
        return ach_hash_iterator_error(it, "An encrypted CIA was detected, but the CIA normal key callback was not set");
    if (readAt(it, file, int64_t(ticketOffset), b, 4) != 4)
        return ach_hash_iterator_error(it, "Could not read ticket signature type");
    uint32_t tsig = signatureSize(be32(b), it);
    if (!tsig)
        return 0;
    uint8_t ticket[178];
    if (readAt(it, file, int64_t(ticketOffset + 4 + tsig), ticket, sizeof(ticket)) != sizeof(ticket))
        return ach_hash_iterator_error(it, "Could not read ticket data");
    uint8_t index = ticket[0xB1];
    if (index >= 6)
        return ach_hash_iterator_error_formatted(it, "Invalid common key index %02X", index);
    uint8_t common[16];
    if (!it->callbacks.get_cia_normal_key(index, common))
        return ach_hash_iterator_error_formatted(it, "Could not obtain common key %02X", index);
    CiaContext ctx;
    std::memcpy(ctx.key, ticket + 0x7F, 16);
    uint8_t iv[16] = {};
    std::memcpy(iv, ticket + 0x9C, 8);
    ach_aes128_cbc_decrypt(common, iv, ctx.key, 16);
    std::memset(ctx.iv, 0, 16);
    if (readAt(it, file, int64_t(contentOffset), header, 512) != 512)
        return ach_hash_iterator_error(it, "Could not read NCCH header");
    ach_aes128_cbc_decrypt(ctx.key, ctx.iv, header, 512);
    if (std::memcmp(header + 0x100, "NCCH", 4) != 0)
        return ach_hash_iterator_error_formatted(it, "NCCH header was not at %08X%08X", unsigned(contentOffset >> 32),
                                                 unsigned(contentOffset));
    return ncch(md5, file, header, &ctx, it, int64_t(contentOffset));
}

}  // namespace

int ach_hash_nintendo_3ds(char hash[33], const ach_hash_iterator* it)
{
    void* file = ach_file_open(it, pathOf(it));
    if (!file)
        return ach_hash_iterator_error(it, "Could not open file");
    uint8_t header[512];
    if (readAt(it, file, 0, header, 512) != 512) {
        ach_file_close(it, file);
        return ach_hash_iterator_error(it, "Could not read 3DS ROM header");
    }
    ach_md5_ctx md5;
    ach_md5_init(&md5);
    int ok = 0;
    int64_t ncchStart = 0;
    if (std::memcmp(header + 0x100, "NCSD", 4) == 0) {
        ach_hash_iterator_verbose(it, "Hashing 512 byte NCSD header");
        ach_md5_append(&md5, header, 512);
        uint64_t offset = uint64_t(le32(header + 0x120)) * 512;
        ach_hash_iterator_verbose_formatted(it, "Detected NCSD header, seeking to NCCH partition at %08X%08X",
                                            unsigned(offset >> 32), unsigned(offset));
        if (readAt(it, file, int64_t(offset), header, 512) != 512) {
            ach_hash_iterator_error(it, "Could not read 3DS NCCH header");
            return finish(0, &md5, it, file, hash);
        }
        if (std::memcmp(header + 0x100, "NCCH", 4) != 0) {
            ach_hash_iterator_error_formatted(it, "3DS NCCH header was not at %08X%08X", unsigned(offset >> 32),
                                              unsigned(offset));
            return finish(0, &md5, it, file, hash);
        }
        ncchStart = int64_t(offset);
    }
    if (std::memcmp(header + 0x100, "NCCH", 4) == 0) {
        ok = ncch(&md5, file, header, nullptr, it, ncchStart);
        if (!ok)
            ach_hash_iterator_error(it, "Failed to hash 3DS NCCH container");
    } else if (le32(header) == 0x2020) {
        ach_hash_iterator_verbose(it, "Detected CIA, attempting to find executable NCCH");
        ok = cia(&md5, file, it, header);
        if (!ok)
            ach_hash_iterator_error(it, "Failed to hash 3DS CIA container");
    } else if (std::memcmp(header, "3DSX", 4) == 0) {
        ach_hash_iterator_verbose(it, "Detected 3DSX");
        uint64_t size = le32(header + 0x10);
        if (size > ACH_HASH_MAX_SIZE)
            size = ACH_HASH_MAX_SIZE;
        uint64_t start = uint64_t(le16(header + 4)) + 3 * uint64_t(le16(header + 6));
        ach_hash_iterator_verbose_formatted(it, "Hashing %u bytes for 3DSX (at %08X)", unsigned(size), unsigned(start));
        auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size ? size : 1)));
        if (!buffer) {
            ach_hash_iterator_error_formatted(it, "Failed to allocate %u bytes", unsigned(size));
        } else if (readAt(it, file, int64_t(start), buffer, size_t(size)) != size) {
            ach_hash_iterator_error(it, "Could not read 3DSX code segment");
        } else {
            ach_md5_append(&md5, buffer, size_t(size));
            ok = 1;
        }
        std::free(buffer);
        if (!ok)
            ach_hash_iterator_error(it, "Failed to hash 3DS 3DSX container");
    } else if (std::memcmp(header, "\x7F" "ELF", 4) == 0) {
        ach_hash_iterator_verbose(it, "Detected AXF/ELF file, hashing entire file");
        ach_file_close(it, file);
        ach_md5_release(&md5);
        return ach_hash_whole_file(hash, it);
    } else {
        ach_hash_iterator_error(it, "Not a 3DS ROM");
    }
    return finish(ok, &md5, it, file, hash);
}

}  // namespace vantile::ach
