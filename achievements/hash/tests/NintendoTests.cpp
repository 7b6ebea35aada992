// AES against published vectors; GameCube, Wii and 3DS images built here.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "achievements/hash/Hash.hpp"
#include "achievements/runtime/Runtime.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

using namespace vantile::ach;
namespace cdt = vantile::cdimage::testing;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes hex(const char* text)
{
    Bytes out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

std::string nintendoMd5Hex(const Bytes& b)
{
    uint8_t d[16];
    char out[33];
    ach_md5(b.data(), b.size(), d);
    ach_format_md5(out, d);
    return out;
}

Bytes nintendoPattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

void be32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
void le32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct Errors {
    std::vector<std::string> all;
    static void on(const char* m, const ach_hash_iterator* it) { static_cast<Errors*>(it->userdata)->all.push_back(m); }
    bool has(const std::string& t) const
    {
        for (const auto& m : all)
            if (m.find(t) != std::string::npos)
                return true;
        return false;
    }
};

std::string hashPath(uint32_t console, const std::string& path, Errors* errors = nullptr)
{
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, path.c_str(), nullptr, 0);
    if (errors) {
        it.userdata = errors;
        it.callbacks.error_message = Errors::on;
        it.callbacks.verbose_message = Errors::on;
    }
    char hash[33];
    int ok = ach_hash_generate(hash, console, &it);
    ach_hash_destroy_iterator(&it);
    return ok ? hash : "fail";
}

}  // namespace

TEST(AchAes, PublishedVectors)
{
    // FIPS-197 appendix C.1
    Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = hex("00112233445566778899aabbccddeeff");
    Bytes out(16);
    ASSERT_TRUE(ach_aes128_ecb_encrypt(key.data(), plain.data(), out.data(), 16));
    EXPECT_EQ(out, hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // SP 800-38A F.2.2 (CBC-AES128 decrypt), two blocks and their chaining
    Bytes k = hex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    Bytes cipher = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    ASSERT_TRUE(ach_aes128_cbc_decrypt(k.data(), iv.data(), cipher.data(), cipher.size()));
    EXPECT_EQ(cipher, hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"));
    // SP 800-38A F.5.1 (CTR-AES128), split in two calls: the counter runs on
    Bytes counter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    Bytes data = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    ach_aes128_ctr_xcrypt(k.data(), counter.data(), data.data(), 16);
    ach_aes128_ctr_xcrypt(k.data(), counter.data(), data.data() + 16, 16);
    EXPECT_EQ(data, hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"));
}

TEST(AchNintendo, GameCubeHeaderCap)
{
    std::string dir = cdt::makeTempFolder();
    Bytes disc = nintendoPattern(0x140000, 3);
    be32(disc, 0x1C, 0xC2339F3D);
    be32(disc, 0x2454, 0x200000);  // apploader larger than 1 MiB
    be32(disc, 0x2458, 0);
    be32(disc, 0x420, 0x120000);
    Bytes table(0xD8, 0);
    be32(table, 0, 0x130000);
    be32(table, 144, 0x100);
    be32(table, 7 * 4, 0x138000);
    be32(table, 144 + 7 * 4, 0x80);
    std::memcpy(disc.data() + 0x120000, table.data(), table.size());
    cdt::writeFile(dir + "/g.iso", disc);
    Bytes expected(disc.begin(), disc.begin() + 1048576);
    expected.insert(expected.end(), disc.begin() + 0x130000, disc.begin() + 0x130100);
    expected.insert(expected.end(), disc.begin() + 0x138000, disc.begin() + 0x138080);
    EXPECT_EQ(hashPath(16, dir + "/g.iso"), nintendoMd5Hex(expected));
    Bytes other(0x3000, 0);
    cdt::writeFile(dir + "/x.iso", other);
    Errors e;
    EXPECT_EQ(hashPath(16, dir + "/x.iso", &e), "fail");
    EXPECT_TRUE(e.has("Not a Gamecube disc"));
}

TEST(AchNintendo, WiiPartitions)
{
    std::string dir = cdt::makeTempFolder();
    Bytes disc(0x60000, 0);
    Bytes head = nintendoPattern(128, 4);
    std::memcpy(disc.data(), head.data(), 128);
    disc[0x61] = 0;  // partitions stored encrypted
    be32(disc, 0x18, 0x5D1C9EA3);
    disc[0x4E000] = 'E';
    cdt::writeFile(dir + "/none.iso", disc);
    Errors e;
    EXPECT_EQ(hashPath(19, dir + "/none.iso", &e), "fail");
    EXPECT_TRUE(e.has("No partitions found"));
    // only an update partition: the main header and the four region bytes
    be32(disc, 0x40000, 1);
    be32(disc, 0x40004, 0x40020 / 4);
    be32(disc, 0x40020, 0x50000 / 4);
    be32(disc, 0x40024, 1);
    be32(disc, 0x18, 0x5D1C9EA3);
    cdt::writeFile(dir + "/update.iso", disc);
    Bytes expected(disc.begin(), disc.begin() + 128);
    expected.insert(expected.end(), disc.begin() + 0x4E000, disc.begin() + 0x4E004);
    EXPECT_EQ(hashPath(19, dir + "/update.iso"), nintendoMd5Hex(expected));
    // an encrypted game partition of 0x2000 data bytes: one cluster
    be32(disc, 0x40024, 0);
    Bytes big(0x50000 + 0x20000 + 32768, 0);
    std::memcpy(big.data(), disc.data(), disc.size());
    size_t part = 0x50000;
    be32(big, part + 0x2A4, 0x40);
    be32(big, part + 0x2A8, 0x400 / 4);
    be32(big, part + 0x2B8, uint32_t((part + 0x20000) / 4));
    be32(big, part + 0x2BC, 0x2000);
    Bytes cluster = nintendoPattern(31744, 5);
    std::memcpy(big.data() + part + 0x20000 + 1024, cluster.data(), cluster.size());
    cdt::writeFile(dir + "/game.iso", big);
    Bytes ex2(big.begin(), big.begin() + 128);
    ex2.insert(ex2.end(), big.begin() + 0x4E000, big.begin() + 0x4E004);
    ex2.insert(ex2.end(), big.begin() + part + 0x400, big.begin() + part + 0x440);
    ex2.insert(ex2.end(), cluster.begin(), cluster.end());
    EXPECT_EQ(hashPath(19, dir + "/game.iso"), nintendoMd5Hex(ex2));
    cdt::writeFile(dir + "/junk.iso", Bytes(100, 9));
    EXPECT_EQ(hashPath(19, dir + "/junk.iso"), "fail");
}

namespace {

Bytes ncchImage(bool encrypted)
{
    Bytes img(512 + 2048, 0);
    Bytes header = nintendoPattern(512, 6);
    std::memcpy(header.data() + 0x100, "NCCH", 4);
    le32(header, 0x108, 0x11223344);
    le32(header, 0x10C, 0x55667788);
    header[0x112] = 0;
    header[0x113] = 0;
    header[0x18B] = 0;
    header[0x18F] = encrypted ? 0x01 : 0x04;
    le32(header, 0x1A0, 1);
    le32(header, 0x1A4, 4);
    std::memcpy(img.data(), header.data(), 512);
    Bytes exefs(2048, 0);
    std::memcpy(exefs.data(), ".code", 5);
    le32(exefs, 8, 0);
    le32(exefs, 12, 1000);
    std::memcpy(exefs.data() + 16, "icon", 4);
    le32(exefs, 16 + 8, 1024);
    le32(exefs, 16 + 12, 300);
    Bytes code = nintendoPattern(1000, 7), icon = nintendoPattern(300, 8);
    std::memcpy(exefs.data() + 512, code.data(), code.size());
    std::memcpy(exefs.data() + 512 + 1024, icon.data(), icon.size());
    if (encrypted) {
        // the fixed key is all zeros; version 0 counter: partition id reversed, then 2
        uint8_t counter[16] = {};
        for (int i = 0; i < 8; ++i)
            counter[i] = header[0x108 + 7 - i];
        counter[8] = 2;
        uint8_t key[16] = {};
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, counter);
        EVP_EncryptUpdate(ctx, exefs.data(), &n, exefs.data(), int(exefs.size()));
        EVP_CIPHER_CTX_free(ctx);
    }
    std::memcpy(img.data() + 512, exefs.data(), exefs.size());
    return img;
}

}  // namespace

TEST(AchNintendo, ThreeDsNcchPlainAndFixedKeyAgree)
{
    std::string dir = cdt::makeTempFolder();
    Bytes plain = ncchImage(false), enc = ncchImage(true);
    ASSERT_NE(plain, enc);
    cdt::writeFile(dir + "/plain.cxi", plain);
    cdt::writeFile(dir + "/enc.cxi", enc);
    std::string a = hashPath(62, dir + "/plain.cxi");
    ASSERT_NE(a, "fail");
    EXPECT_EQ(hashPath(62, dir + "/enc.cxi"), a);
    // from a buffer, through the memory stream
    char hash[33];
    ASSERT_EQ(ach_hash_generate_from_buffer(hash, 62, enc.data(), enc.size()), 1);
    EXPECT_EQ(std::string(hash), a);
    // a key-slot encrypted NCCH without the host's callback
    Bytes needsKeys = plain;
    needsKeys[0x18F] = 0x00;
    cdt::writeFile(dir + "/keys.cxi", needsKeys);
    Errors e;
    EXPECT_EQ(hashPath(62, dir + "/keys.cxi", &e), "fail");
    EXPECT_TRUE(e.has("An encrypted NCCH was detected, but the NCCH normal keys callback was not set"));
    // 3DSX code segment
    Bytes x(0x300, 0);
    std::memcpy(x.data(), "3DSX", 4);
    x[4] = 0x20;
    x[6] = 0x0C;
    le32(x, 0x10, 0x40);
    Bytes code = nintendoPattern(0x40, 9);
    std::memcpy(x.data() + 0x20 + 3 * 0x0C, code.data(), code.size());
    cdt::writeFile(dir + "/a.3dsx", x);
    EXPECT_EQ(hashPath(62, dir + "/a.3dsx"), nintendoMd5Hex(code));
    cdt::writeFile(dir + "/junk.3ds", Bytes(600, 1));
    EXPECT_EQ(hashPath(62, dir + "/junk.3ds"), "fail");
}

TEST(AchNintendo, WiiWadPackage)
{
    std::string dir = cdt::makeTempFolder();
    Bytes wad(768 + 112 + 64, 0);
    wad[4] = 0x49;
    wad[5] = 0x73;
    be32(wad, 8, 0x40);
    be32(wad, 16, 0x40);
    be32(wad, 20, 0x1E4 + 36);
    Bytes tmd = nintendoPattern(576, 21);
    tmd[0x1DE] = 0;
    tmd[0x1DF] = 1;
    for (int i = 0; i < 8; ++i)
        tmd[0x1E4 + 8 + size_t(i)] = 0;
    tmd[0x1E4 + 15] = 100;
    std::memcpy(wad.data() + 192, tmd.data(), tmd.size());
    Bytes content = nintendoPattern(112, 22);
    std::memcpy(wad.data() + 768, content.data(), content.size());
    cdt::writeFile(dir + "/title.wad", wad);
    Bytes expected = tmd;
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(hashPath(19, dir + "/title.wad"), nintendoMd5Hex(expected));
}

TEST(AchNintendo, ThreeDsCiaWithPlainContent)
{
    std::string dir = cdt::makeTempFolder();
    Bytes ncch = ncchImage(false);
    cdt::writeFile(dir + "/plain.cxi", ncch);
    std::string expected = hashPath(62, dir + "/plain.cxi");
    ASSERT_NE(expected, "fail");
    const uint32_t chain = 0x40, ticket = 0x40, tmdSize = 4 + 0x13C + 158 + 2 + 2340 + 48 * 2;
    auto align = [](uint64_t v) { return (v + 63) & ~uint64_t(63); };
    uint64_t ticketAt = align(0x2040 + chain), tmdAt = align(ticketAt + ticket), contentAt = align(tmdAt + tmdSize);
    Bytes cia(contentAt + 0x200 + ncch.size(), 0);
    le32(cia, 0, 0x2020);
    le32(cia, 8, chain);
    le32(cia, 12, ticket);
    le32(cia, 16, tmdSize);
    be32(cia, tmdAt, 0x10004);
    size_t countAt = tmdAt + 4 + 0x13C + 158;
    cia[countAt + 1] = 2;
    size_t records = countAt + 2 + 2340;
    // the first record (index 1, 0x200 bytes) comes before the main content
    cia[records + 5] = 1;
    cia[records + 8 + 6] = 0x02;
    cia[records + 48 + 5] = 0;  // index 0: the main content, type byte clear (plain)
    std::memcpy(cia.data() + contentAt + 0x200, ncch.data(), ncch.size());
    cdt::writeFile(dir + "/game.cia", cia);
    EXPECT_EQ(hashPath(62, dir + "/game.cia"), expected);
    // the same content marked encrypted needs the host's key callback
    cia[records + 48 + 7] = 1;
    cdt::writeFile(dir + "/enc.cia", cia);
    Errors e;
    EXPECT_EQ(hashPath(62, dir + "/enc.cia", &e), "fail");
    EXPECT_TRUE(e.has("An encrypted CIA was detected, but the CIA normal key callback was not set"));
}
