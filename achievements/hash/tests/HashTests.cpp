// The hashing framework and the cartridge, file and archive methods, on fixtures the
// tests build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "achievements/hash/Hash.hpp"
#include "achievements/runtime/Runtime.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

using namespace vantile::ach;
namespace cdt = vantile::cdimage::testing;
using Bytes = std::vector<uint8_t>;

namespace {

std::string hashMd5Hex(const void* data, size_t size)
{
    uint8_t d[16];
    // Room for 32 hex digits and the closing zero.
    char out[33];
    ach_md5(data, size, d);
    ach_format_md5(out, d);
    return out;
}
std::string hashMd5Hex(const Bytes& b) { return hashMd5Hex(b.data(), b.size()); }
// Hashes the characters without a closing zero, so the digest of a string equals that of a buffer
// with the same text.
std::string hashMd5Hex(const std::string& s) { return hashMd5Hex(s.data(), s.size()); }

Bytes hashPattern(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned wrap-around keeps this repeatable. Different seeds give the fixtures different
        // contents, so a digest of the wrong data does not match by accident.
        seed = seed * 1103515245 + 12345;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

std::string hashBuffer(uint32_t console, const Bytes& b)
{
    // The starting "x" is no possible digest. If a call reported success without writing a result,
    // the comparison would still fail.
    char hash[33] = "x";
    if (!ach_hash_generate_from_buffer(hash, console, b.data(), b.size()))
        return "fail";
    return hash;
}

std::string hashFileOf(uint32_t console, const std::string& path)
{
    char hash[33] = "x";
    if (!ach_hash_generate_from_file(hash, console, path.c_str()))
        return "fail";
    return hash;
}

struct HashMessages {
    std::vector<std::string> verbose, errors;
    // Plain functions that reach their object through userdata. Two of them are needed because a
    // message does not say whether it is an error; the callback it arrives through decides the
    // list.
    static void onVerbose(const char* m, const ach_hash_iterator* it)
    {
        static_cast<HashMessages*>(it->userdata)->verbose.push_back(m);
    }
    static void onError(const char* m, const ach_hash_iterator* it)
    {
        static_cast<HashMessages*>(it->userdata)->errors.push_back(m);
    }
    bool has(const std::vector<std::string>& list, const std::string& text) const
    {
        for (const auto& m : list)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Candidate consoles for a path (and an optional buffer), with messages captured.
std::vector<int> candidates(const std::string& path, HashMessages* messages = nullptr, const Bytes* buffer = nullptr)
{
    ach_hash_iterator it;
    // Without a buffer the iterator gets null and size 0 and has to work from the path alone.
    ach_hash_initialize_iterator(&it, path.c_str(), buffer ? buffer->data() : nullptr, buffer ? buffer->size() : 0);
    if (messages) {
        it.userdata = messages;
        it.callbacks.verbose_message = HashMessages::onVerbose;
        it.callbacks.error_message = HashMessages::onError;
    }
    char hash[33];
    // consoles are read without hashing: the list is built on the first iterate
    it.index = -1;
    std::vector<int> out;
    // The result is ignored on purpose: most paths used with this helper name no existing file, so
    // hashing may fail while the list of consoles is still filled.
    ach_hash_iterate(hash, &it);  // builds the list (and tries the first)
    // A zero ends the list, and the limit of 11 keeps the loop from running on if no zero is met.
    for (int i = 0; i < 11 && it.consoles[i]; ++i)
        out.push_back(it.consoles[i]);
    ach_hash_destroy_iterator(&it);
    return out;
}

}  // namespace

TEST(AchHash, HeaderSkippingMethods)
{
    // The body carries none of the marks below, so the same bytes serve as the expected result and
    // as the input without a header.
    Bytes body = hashPattern(4096);
    struct Case {
        uint32_t console;
        Bytes header;
        size_t skip;
    };
    Bytes ines(16, 0);
    std::memcpy(ines.data(), "NES\x1A", 4);
    Bytes fds(16, 0);
    std::memcpy(fds.data(), "FDS\x1A", 4);
    Bytes lynx(64, 1);
    // Five bytes are copied from a four-letter text: its closing zero belongs to the mark.
    std::memcpy(lynx.data(), "LYNX", 5);
    Bytes a78(128, 0);
    // This mark starts at byte 1, not at byte 0 as in the other headers.
    std::memcpy(a78.data() + 1, "ATARI7800", 9);
    Bytes scv(32, 2);
    std::memcpy(scv.data(), "\x45\x6D\x75\x53\x43\x56", 6);
    Bytes copier(512, 0xAA);
    Case cases[] = {{7, ines, 16}, {81, fds, 16}, {13, lynx, 64}, {51, a78, 128}, {55, scv, 32}};
    for (const Case& c : cases) {
        Bytes rom = c.header;
        rom.insert(rom.end(), body.begin(), body.end());
        // With a header in front the digest must be that of the body alone, so ROMs with and
        // without a header are recognised as the same game.
        EXPECT_EQ(hashBuffer(c.console, rom), hashMd5Hex(body)) << c.console;
        EXPECT_EQ(hashBuffer(c.console, body), hashMd5Hex(body)) << c.console;  // no header: whole
    }
    // SNES: size % 8192 == 512; PCE: bit 9 of the size
    Bytes snes(8192 * 4);
    snes = hashPattern(8192 * 4, 3);
    // These 512 bytes carry no mark, so the header can be told by the total size alone: 4 * 8192 +
    // 512 = 33280 leaves 512 when divided by 8192 and has bit 9 set, while 32768 has neither.
    Bytes snesHeadered = copier;
    snesHeadered.insert(snesHeadered.end(), snes.begin(), snes.end());
    EXPECT_EQ(hashBuffer(3, snesHeadered), hashMd5Hex(snes));
    EXPECT_EQ(hashBuffer(3, snes), hashMd5Hex(snes));
    EXPECT_EQ(hashBuffer(8, snesHeadered), hashMd5Hex(snes));
    // A mark with nothing behind it is not treated as a header; skipping it would leave nothing to
    // hash.
    Bytes nes16 = ines;  // exactly 16 bytes: hashed whole
    EXPECT_EQ(hashBuffer(7, nes16), hashMd5Hex(nes16));
    // An empty buffer is valid input and gives the digest of zero bytes, not a failure.
    EXPECT_EQ(hashBuffer(4, Bytes()), hashMd5Hex(Bytes()));
    Bytes neo(4096, 0);
    std::memcpy(neo.data(), "NEO\x01", 4);
    // With the mark in place and zeros after it, nothing is fed to the digest although the input
    // is 4096 bytes long. Without the mark this method fails, unlike those in the table, which
    // hash the whole input.
    EXPECT_EQ(hashBuffer(27, neo), hashMd5Hex(Bytes()));
    EXPECT_EQ(hashBuffer(27, body), "fail");
    EXPECT_EQ(hashBuffer(26, body), "fail");  // MS-DOS needs a path
}

TEST(AchHash, Nintendo64ByteOrdersGiveOneHash)
{
    // 70000 is a multiple of 4, so both swaps below reach every byte with none left over.
    Bytes z64 = hashPattern(70000, 9);
    // The first four bytes tell the byte order. 80 37 12 40 becomes 37 80 40 12 when pairs are
    // swapped and 40 12 37 80 when groups of four are reversed.
    z64[0] = 0x80;
    z64[1] = 0x37;
    z64[2] = 0x12;
    z64[3] = 0x40;
    Bytes v64 = z64, n64 = z64;
    ach_hash_byteswap16(v64.data(), v64.data() + v64.size());
    ach_hash_byteswap32(n64.data(), n64.data() + n64.size());
    // Checks that the fixtures are really swapped; otherwise three equal inputs would give equal
    // digests and prove nothing.
    ASSERT_EQ(v64[0], 0x37);
    ASSERT_EQ(n64[0], 0x40);
    std::string expected = hashMd5Hex(z64);
    EXPECT_EQ(hashBuffer(2, z64), expected);
    EXPECT_EQ(hashBuffer(2, v64), expected);
    EXPECT_EQ(hashBuffer(2, n64), expected);
    Bytes junk = hashPattern(100, 2);
    // 0x11 is not the first byte of any of the three orders, so the input is refused, not hashed
    // as it stands.
    junk[0] = 0x11;
    EXPECT_EQ(hashBuffer(2, junk), "fail");
}

namespace {

// Builds an image whose header points to two code blocks and an icon. With supercard set, a
// 512-byte block goes in front, and the header's offsets keep counting from the header, not from
// the start of the file.
Bytes ndsImage(bool supercard)
{
    Bytes rom(0x8000, 0);
    Bytes header = hashPattern(512, 5);
    // Writes a 32-bit number into the header, low byte first. The header is copied into rom
    // further down, so each put has to come before that.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Offset and size pairs: 0x800 bytes at 0x1000 and 0x400 bytes at 0x2000. The icon at 0x3000
    // has an offset but no size field here.
    put(0x20, 0x1000);
    put(0x2C, 0x800);
    put(0x30, 0x2000);
    put(0x3C, 0x400);
    put(0x68, 0x3000);
    // A plain image must not begin with 0x2E, the first byte of the SuperCard block below.
    header[0] = 0;
    std::memcpy(rom.data(), header.data(), 512);
    Bytes code = hashPattern(0x5000, 6);
    // The pattern runs from 0x1000 up to 0x6000 and so covers both code blocks and the icon. A
    // read from a wrong offset gives other bytes and changes the digest.
    std::memcpy(rom.data() + 0x1000, code.data(), 0x5000);
    if (supercard) {
        Bytes sc(512, 0);
        sc[0] = 0x2E;
        sc[3] = 0xEA;
        sc[0xB0] = 0x44;
        sc[0xB1] = 0x46;
        sc[0xB2] = 0x96;
        // Everything moves up by 0x200: the code at 0x1000 now lies at byte 0x1200 of the file.
        rom.insert(rom.begin(), sc.begin(), sc.end());
    }
    return rom;
}

}  // namespace

TEST(AchHash, NintendoDSWithAndWithoutSuperCard)
{
    Bytes plain = ndsImage(false);
    // Four parts make up the digest, in this order: 352 header bytes, 0x800 and 0x400 bytes of
    // code, and 0xA00 = 2560 bytes of icon.
    Bytes expected(plain.begin(), plain.begin() + 352);
    expected.insert(expected.end(), plain.begin() + 0x1000, plain.begin() + 0x1800);
    expected.insert(expected.end(), plain.begin() + 0x2000, plain.begin() + 0x2400);
    expected.insert(expected.end(), plain.begin() + 0x3000, plain.begin() + 0x3A00);
    EXPECT_EQ(hashBuffer(18, plain), hashMd5Hex(expected));
    // The block in front must be skipped and the offsets moved with it, so the digest equals that
    // of the plain image.
    EXPECT_EQ(hashBuffer(78, ndsImage(true)), hashMd5Hex(expected));
    // an icon that lies past the end is padded with zeros, never with stale bytes
    Bytes cut(plain.begin(), plain.begin() + 0x3100);
    Bytes padded(expected.begin(), expected.end() - 2560);
    padded.insert(padded.end(), plain.begin() + 0x3000, plain.begin() + 0x3100);
    // The icon still counts for 2560 bytes: 256 come from the file and the other 2304 are zeros.
    padded.resize(padded.size() + 2560 - 0x100, 0);
    EXPECT_EQ(hashBuffer(18, cut), hashMd5Hex(padded));
    Bytes tooBig = plain;
    // The size is little-endian, so this is its highest byte: 0x00000800 becomes 0x02000800. The
    // refusal has to come from the header's value, as the file itself is just 32 KiB.
    tooBig[0x2C + 3] = 0x02;  // arm9 size of 32 MiB
    EXPECT_EQ(hashBuffer(18, tooBig), "fail");
    // 100 bytes cannot hold the 352 header bytes that the digest needs.
    EXPECT_EQ(hashBuffer(18, Bytes(100, 0)), "fail");
}

// Two threads hash different images over and over. If the calls shared the record of which buffer
// is being read, one could pick up the other's bytes and its digest would change.
TEST(AchHash, ConcurrentMemoryStreamsKeepTheirOwnSource)
{
    Bytes a = ndsImage(false), b = ndsImage(true);
    // 0x200 skips the block in front, so this is the first code byte. Without the change both
    // images would hold the same game, and a mix-up between them could not be seen.
    b[0x200 + 0x1000] ^= 0xFF;  // a different arm9 byte
    std::string ha = hashBuffer(18, a), hb = hashBuffer(18, b);
    ASSERT_NE(ha, hb);
    bool ok = true;
    std::thread t1([&] { for (int i = 0; i < 200; ++i) ok &= hashBuffer(18, a) == ha; });
    std::thread t2([&] { for (int i = 0; i < 200; ++i) ok &= hashBuffer(18, b) == hb; });
    t1.join();
    t2.join();
    EXPECT_TRUE(ok);
}

TEST(AchHash, ArcadeNamesAndArduboyLineEnds)
{
    // The name loses its extension, and some folders are put in front in lower case with an
    // underscore. The folder "roms", the 19-letter folder and a path without a folder add nothing.
    struct Case {
        const char* path;
        const char* hashed;
    } cases[] = {
        {"/games/roms/sf2.zip", "sf2"},
        {"/games/MegaDrive/sonic.zip", "megadrive_sonic"},
        {"/games/NES/mario.7z", "nes_mario"},
        {"/games/ThisFolderIsSixteen/x.zip", "x"},
        {"/games/roms/noext", "noext"},
        {"a.zip", "a"},
    };
    for (const Case& c : cases) {
        char hash[33];
        ach_hash_iterator it;
        // The method works on the text of the path; none of these files is created.
        ach_hash_initialize_iterator(&it, c.path, nullptr, 0);
        ASSERT_EQ(ach_hash_arcade(hash, &it), 1);
        EXPECT_EQ(std::string(hash), hashMd5Hex(std::string(c.hashed))) << c.path;
        ach_hash_destroy_iterator(&it);
    }
    // Four forms of the same two lines. The last two also lack a final line end, so both the
    // conversion and the closing "\n" are checked.
    std::string unix = "line1\nline2\n", windows = "line1\r\nline2\r\n", mac = "line1\rline2", none = "line1\nline2";
    std::string expected = hashMd5Hex(unix);
    for (const std::string& t : {unix, windows, mac, none})
        EXPECT_EQ(hashBuffer(71, Bytes(t.begin(), t.end())), expected);
    // Empty input still gets its closing line end, so the digest is that of one "\n" and not of
    // nothing.
    EXPECT_EQ(hashBuffer(71, Bytes()), hashMd5Hex(std::string("\n")));
}

namespace {

// Bit 0x10 in attributes is the DOS mark for a folder, which zipRecords uses to leave an entry
// out.
struct ZipMember {
    std::string name;
    Bytes data;
    uint8_t attributes = 0;
};

uint32_t crc32(const Bytes& b)
{
    uint32_t c = 0xFFFFFFFF;
    for (uint8_t x : b) {
        c ^= x;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    }
    return ~c;
}

// Low byte first, as ZIP files require. Bits above the 16th are dropped, which put32 has already
// masked away or shifted down.
void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }
void put64(Bytes& b, uint64_t v) { put32(b, uint32_t(v)); put32(b, uint32_t(v >> 32)); }

// A stored ZIP archive; `zip64` moves sizes and offsets into Zip64 fields.
Bytes makeZip(const std::vector<ZipMember>& members, bool zip64 = false)
{
    // out collects the entries with their data while dir collects the matching central directory
    // records. dir goes behind the last entry, so both are filled in one pass.
    Bytes out, dir;
    for (const ZipMember& m : members) {
        // Must be taken before the entry is written, because the directory record points to the
        // start of the entry's local header.
        uint32_t offset = uint32_t(out.size());
        put32(out, 0x04034B50);
        // Version, flags, method, time and date. Method 0 means stored, so the compressed and the
        // plain size written next are equal.
        put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
        put32(out, crc32(m.data)); put32(out, uint32_t(m.data.size())); put32(out, uint32_t(m.data.size()));
        put16(out, uint16_t(m.name.size())); put16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
        put32(dir, 0x02014B50);
        put16(dir, 20); put16(dir, 20); put16(dir, 0); put16(dir, 0); put16(dir, 0); put16(dir, 0);
        put32(dir, crc32(m.data));
        // All ones in a 32-bit field tells the reader to take the real value from the Zip64 extra
        // field. The local header above keeps its ordinary sizes.
        put32(dir, zip64 ? 0xFFFFFFFF : uint32_t(m.data.size()));
        put32(dir, zip64 ? 0xFFFFFFFF : uint32_t(m.data.size()));
        // The extra field takes 28 bytes: 2 for its id, 2 for its length and 24 for three 64-bit
        // numbers.
        put16(dir, uint16_t(m.name.size())); put16(dir, zip64 ? 28 : 0); put16(dir, 0);
        put16(dir, 0); put16(dir, 0); put32(dir, m.attributes);
        put32(dir, zip64 ? 0xFFFFFFFF : offset);
        dir.insert(dir.end(), m.name.begin(), m.name.end());
        if (zip64) {
            put16(dir, 1); put16(dir, 24);
            // The order is fixed by the format: plain size, compressed size, offset. The first two
            // are equal because nothing is compressed.
            put64(dir, m.data.size()); put64(dir, m.data.size()); put64(dir, offset);
        }
    }
    uint64_t dirOffset = out.size();
    out.insert(out.end(), dir.begin(), dir.end());
    if (zip64) {
        // The locator written after this record has to give its position, so the position is kept
        // before out grows.
        uint64_t recordOffset = out.size();
        // 44 is the length of the record without its signature and this length field: 56 - 12.
        put32(out, 0x06064B50); put64(out, 44); put16(out, 45); put16(out, 45); put32(out, 0); put32(out, 0);
        put64(out, members.size()); put64(out, members.size()); put64(out, dir.size()); put64(out, dirOffset);
        put32(out, 0x07064B50); put32(out, 0); put64(out, recordOffset); put32(out, 1);
    }
    put32(out, 0x06054B50); put16(out, 0); put16(out, 0);
    // With Zip64 the counts, size and offset are all ones here too, which sends the reader to the
    // record above. With the comment length of 0 this end record is the last 22 bytes of the file.
    put16(out, zip64 ? 0xFFFF : uint16_t(members.size())); put16(out, zip64 ? 0xFFFF : uint16_t(members.size()));
    put32(out, zip64 ? 0xFFFFFFFF : uint32_t(dir.size())); put32(out, zip64 ? 0xFFFFFFFF : uint32_t(dirOffset));
    put16(out, 0);
    return out;
}

// Works out the expected digest on its own. Each member gives one record: name in lower case with
// forward slashes, a zero byte, the CRC in 4 bytes and the size in 8. The file data enters through
// its CRC and size alone.
std::string zipRecords(std::vector<ZipMember> members)
{
    std::vector<std::string> records;
    for (const ZipMember& m : members) {
        // A folder is known by the slash at its end or by the attribute bit; either one is enough
        // to leave the entry out.
        if (m.name.empty() || m.name.back() == '/' || (m.attributes & 0x10))
            continue;
        Bytes r;
        for (char c : m.name)
            r.push_back(uint8_t(c == '\\' ? '/' : std::tolower(static_cast<unsigned char>(c))));
        // The zero marks the end of the name, so name and CRC bytes cannot run into each other.
        r.push_back(0);
        put32(r, crc32(m.data));
        put64(r, m.data.size());
        records.emplace_back(r.begin(), r.end());
    }
    // Sorting makes the digest independent of the order in which the archive stores its members.
    std::sort(records.begin(), records.end());
    std::string all;
    for (const std::string& r : records)
        all += r;
    return hashMd5Hex(all);
}

}  // namespace

TEST(AchHash, ZipArchivesAndDosz)
{
    std::string dir = cdt::makeTempFolder();
    std::vector<ZipMember> members = {{"GAME.EXE", hashPattern(300, 1)}, {"data\\level1.dat", hashPattern(50, 2)},
                                      {"sub/", {}, 0x10}, {"readme.txt", hashPattern(10, 3)}};
    // The same contents in another order, with one name in other letters and with the other slash.
    // An archive packed again by a different tool must keep its hash.
    std::vector<ZipMember> reordered = {members[3], members[2], {"Data/Level1.DAT", hashPattern(50, 2)}, members[0]};
    cdt::writeFile(dir + "/a.dosz", makeZip(members));
    cdt::writeFile(dir + "/b.dosz", makeZip(reordered));
    cdt::writeFile(dir + "/c64.dosz", makeZip(members, true));
    std::string expected = zipRecords(members);
    EXPECT_EQ(hashFileOf(26, dir + "/a.dosz"), expected);
    EXPECT_EQ(hashFileOf(26, dir + "/b.dosz"), expected);
    EXPECT_EQ(hashFileOf(26, dir + "/c64.dosz"), expected);
    cdt::writeFile(dir + "/dirs.dosz", makeZip({{"only/", {}, 0x10}}));
    // No member is left once folders are dropped, and that gives the digest of nothing, not a
    // failure.
    EXPECT_EQ(hashFileOf(26, dir + "/dirs.dosz"), hashMd5Hex(Bytes()));

    // a parent archive is hashed first, into the same digest
    std::vector<ZipMember> parent = {{"BASE.DAT", hashPattern(40, 7)}};
    cdt::writeFile(dir + "/base.dosz", makeZip(parent));
    // The empty member's name without ".parent" is the name of the archive that this one builds
    // on.
    std::vector<ZipMember> child = {{"base.dosz.parent", {}}, {"MOD.DAT", hashPattern(20, 8)}};
    cdt::writeFile(dir + "/mod.dosz", makeZip(child));
    // the digest is the parent's records then the child's own
    auto records = [](const std::vector<ZipMember>& ms) {
        std::vector<std::string> rs;
        for (const ZipMember& m : ms) {
            Bytes r;
            for (char ch : m.name)
                r.push_back(uint8_t(std::tolower(static_cast<unsigned char>(ch))));
            r.push_back(0);
            put32(r, crc32(m.data));
            put64(r, m.data.size());
            rs.emplace_back(r.begin(), r.end());
        }
        std::sort(rs.begin(), rs.end());
        std::string all;
        for (const std::string& r : rs)
            all += r;
        return Bytes(all.begin(), all.end());
    };
    Bytes chain = records(parent);
    // Member 0, the one that names the parent, is left out of the child's own records.
    Bytes own = records({child[1]});
    chain.insert(chain.end(), own.begin(), own.end());
    EXPECT_EQ(hashFileOf(26, dir + "/mod.dosz"), hashMd5Hex(chain));
    // Naming two parents is refused, though one of them exists; so is naming a parent that cannot
    // be found, as in the next case.
    cdt::writeFile(dir + "/two.dosz", makeZip({{"base.dosz.parent", {}}, {"x.dosz.parent", {}}}));
    EXPECT_EQ(hashFileOf(26, dir + "/two.dosz"), "fail");
    cdt::writeFile(dir + "/orphan.dosz", makeZip({{"missing.dosz.parent", {}}}));
    EXPECT_EQ(hashFileOf(26, dir + "/orphan.dosz"), "fail");

    // Arduboy FX archive: only .hex and .bin members
    cdt::writeFile(dir + "/g.arduboy", makeZip({{"game.hex", hashPattern(30, 1)}, {"info.json", hashPattern(9, 2)}, {"f.bin", hashPattern(5, 3)}}));
    // info.json is in the archive but missing from the expected list, so changing it would not
    // alter the hash.
    EXPECT_EQ(hashFileOf(71, dir + "/g.arduboy"), zipRecords({{"game.hex", hashPattern(30, 1)}, {"f.bin", hashPattern(5, 3)}}));

    // corrupt directories fail with a message, never read past the file
    Bytes bad = makeZip(members);
    // The directory size lies 12 bytes into the 22-byte end record, which is 10 bytes before the
    // end of the file. The value becomes 0x0FFFFFFF, far beyond the file, yet not the all-ones
    // value that would point to Zip64.
    bad[bad.size() - 10] = 0xFF;  // directory size
    bad[bad.size() - 9] = 0xFF;
    bad[bad.size() - 8] = 0xFF;
    bad[bad.size() - 7] = 0x0F;
    cdt::writeFile(dir + "/bad.dosz", bad);
    EXPECT_EQ(hashFileOf(26, dir + "/bad.dosz"), "fail");
    // Ten bytes are fewer than the 22 of an end record, so there is no place where one could be
    // found.
    cdt::writeFile(dir + "/tiny.dosz", Bytes(10, 0));
    EXPECT_EQ(hashFileOf(26, dir + "/tiny.dosz"), "fail");
}

TEST(AchHash, CandidateConsoles)
{
    EXPECT_EQ(candidates("game.SFC"), std::vector<int>({3}));
    EXPECT_EQ(candidates("game.sfc"), std::vector<int>({3}));
    EXPECT_EQ(candidates("game.arduboyx"), std::vector<int>({71}));
    // The order matters as well as the contents: the iterator tries the consoles from first to
    // last.
    EXPECT_EQ(candidates("x.cue"), std::vector<int>({12, 21, 40, 9, 76, 43, 49, 56, 77}));
    EXPECT_EQ(candidates("x.iso"), std::vector<int>({21, 41, 82, 43, 9, 16, 19}));
    EXPECT_EQ(candidates("x.d88"), std::vector<int>({47, 64}));
    HashMessages m;
    // The last dot belongs to the folder, so the text after it, slash included, is taken as the
    // extension. Nothing matches it, and the list falls back to a single console.
    EXPECT_EQ(candidates("/dir.v1/noextension", &m), std::vector<int>({4}));
    EXPECT_TRUE(m.has(m.errors, "No console mapping specified for v1/noextension file extension"));
    Bytes b(10);
    EXPECT_EQ(candidates("big.bin", nullptr, &b), std::vector<int>({1}));
    // The size of a disk image picks the order. 143360 bytes (140 KiB) moves console 38 to the
    // front; 184320 (180 KiB) and 200000 leave it last.
    Bytes dsk(184320), dsk2(143360), dsk3(200000);
    EXPECT_EQ(candidates("a.dsk", nullptr, &dsk), std::vector<int>({29, 37, 59, 38}));
    EXPECT_EQ(candidates("a.dsk", nullptr, &dsk2), std::vector<int>({38, 29, 37, 59}));
    EXPECT_EQ(candidates("a.dsk", nullptr, &dsk3), std::vector<int>({29, 37, 59, 38}));
    std::string dir = cdt::makeTempFolder();
    cdt::writeFile(dir + "/small.bin", Bytes(1024, 1));
    // No buffer is passed here, so the size has to come from the file itself.
    EXPECT_EQ(candidates(dir + "/small.bin"), std::vector<int>({1}));
}

TEST(AchHash, PlaylistsStayInTheirFolderAndOneLevelDeep)
{
    std::string dir = cdt::makeTempFolder();
    Bytes rom = hashPattern(5000, 4);
    cdt::writeFile(dir + "/game.gb", rom);
    cdt::writeFile(dir + "/list.m3u", Bytes{});
    // A comment, an empty line and a line of spaces must be passed over, and the spaces and "\r"
    // after the name must be cut off.
    std::string text = "# comment\n\n   \ngame.gb  \r\n";
    cdt::writeFile(dir + "/list.m3u", Bytes(text.begin(), text.end()));
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, (dir + "/list.m3u").c_str(), nullptr, 0);
    char hash[33];
    ASSERT_EQ(ach_hash_iterate(hash, &it), 1);
    // The digest is that of the game named in the list, not of the playlist's own text.
    EXPECT_EQ(std::string(hash), hashMd5Hex(rom));
    ach_hash_destroy_iterator(&it);

    // Refused forms: an absolute path, a climb to the parent, a climb hidden behind a harmless
    // folder, a drive letter, a web address and a leading backslash.
    struct Case {
        const char* entry;
    } refused[] = {{"/etc/passwd"}, {"../secret.gb"}, {"sub/../../x.gb"}, {"C:\\x.gb"}, {"http://x/y.gb"}, {"\\x.gb"}};
    for (const Case& c : refused) {
        std::string t = std::string(c.entry) + "\n";
        cdt::writeFile(dir + "/bad.m3u", Bytes(t.begin(), t.end()));
        ach_hash_iterator bad;
        ach_hash_initialize_iterator(&bad, (dir + "/bad.m3u").c_str(), nullptr, 0);
        EXPECT_EQ(ach_hash_iterate(hash, &bad), 0) << c.entry;
        // hash still held the digest of game.gb before the first of these calls, so this shows
        // that a failed call clears the result.
        EXPECT_EQ(hash[0], '\0');
        ach_hash_destroy_iterator(&bad);
        // The direct call, with the console given, has to refuse the entry as well as the iterator
        // does.
        EXPECT_EQ(hashFileOf(1, dir + "/bad.m3u"), "fail") << c.entry;
    }
    // a playlist naming itself, or another playlist, yields nothing and ends
    std::string self = "self.m3u\n";
    cdt::writeFile(dir + "/self.m3u", Bytes(self.begin(), self.end()));
    ach_hash_iterator loop;
    ach_hash_initialize_iterator(&loop, (dir + "/self.m3u").c_str(), nullptr, 0);
    // The return of 0 matters, and so does returning at all: following the name would open the
    // same list again without end.
    EXPECT_EQ(ach_hash_iterate(hash, &loop), 0);
    ach_hash_destroy_iterator(&loop);
    EXPECT_EQ(hashFileOf(12, dir + "/self.m3u"), "fail");
    std::string comments = "# only\n# comments\n";
    cdt::writeFile(dir + "/empty.m3u", Bytes(comments.begin(), comments.end()));
    ach_hash_iterator empty;
    ach_hash_initialize_iterator(&empty, (dir + "/empty.m3u").c_str(), nullptr, 0);
    // A playlist without any entry gives no hash; its own text is not hashed instead.
    EXPECT_EQ(ach_hash_iterate(hash, &empty), 0);
    ach_hash_destroy_iterator(&empty);
}

TEST(AchHash, WholeFileAndMessages)
{
    std::string dir = cdt::makeTempFolder();
    Bytes rom = hashPattern(200000, 8);
    cdt::writeFile(dir + "/x.gba", rom);
    HashMessages m;
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, (dir + "/x.gba").c_str(), nullptr, 0);
    it.userdata = &m;
    it.callbacks.verbose_message = HashMessages::onVerbose;
    char hash[33];
    ASSERT_EQ(ach_hash_iterate(hash, &it), 1);
    EXPECT_EQ(std::string(hash), hashMd5Hex(rom));
    // The message gives the file name without its folder, and the full size.
    EXPECT_TRUE(m.has(m.verbose, "Hashing x.gba (200000 bytes)"));
    EXPECT_TRUE(m.has(m.verbose, std::string("Generated hash ") + hash));
    ach_hash_destroy_iterator(&it);
    EXPECT_EQ(hashFileOf(5, dir + "/missing.gba"), "fail");
    // The file exists and can be read, so this failure comes from the console number.
    EXPECT_EQ(hashFileOf(64, dir + "/x.gba"), "fail");
    EXPECT_EQ(hashFileOf(7, dir + "/x.gba"), hashMd5Hex(rom));  // buffered, then the NES method
}

TEST(AchHash, BufferedFileNeverReturnsToTheFileDispatch)
{
    // a PC Engine CD given as a plain image is read into memory once and then refused
    std::string dir = cdt::makeTempFolder();
    cdt::writeFile(dir + "/disc.iso", hashPattern(4096, 1));
    HashMessages m;
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, (dir + "/disc.iso").c_str(), nullptr, 0);
    it.userdata = &m;
    it.callbacks.error_message = HashMessages::onError;
    char hash[33];
    EXPECT_EQ(ach_hash_generate(hash, 76, &it), 0);
    // The wording names the buffer step. It shows that after loading the file the call went on to
    // the methods for buffers and stopped there, and did not load the file again.
    EXPECT_TRUE(m.has(m.errors, "Unsupported console for buffer hash: 76"));
    ach_hash_destroy_iterator(&it);
}

TEST(AchHash, ZipDirectoryLargerThanTheCapIsRefused)
{
    // a sparse 20 MiB file whose end record claims a 17 MiB central directory at offset 0
    std::string dir = cdt::makeTempFolder();
    std::string path = dir + "/big.dosz";
    // Built apart from the file because its length, 22 bytes, is needed to place it.
    Bytes end;
    put32(end, 0x06054B50);
    put16(end, 0); put16(end, 0); put16(end, 1); put16(end, 1);
    // 17 MiB at offset 0 fits inside the 20 MiB file, so a check against the file size alone would
    // let it pass. The refusal has to come from a limit on the directory's size.
    put32(end, 17u * 1024 * 1024);
    put32(end, 0);
    put16(end, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Seeking past the end before writing puts the record in the last 22 bytes, so the file is
    // exactly 20 MiB long. The gap reads as zeros, and nothing that large is held in memory.
    std::fseek(f, 20 * 1024 * 1024 - long(end.size()), SEEK_SET);
    std::fwrite(end.data(), 1, end.size(), f);
    std::fclose(f);
    HashMessages m;
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, path.c_str(), nullptr, 0);
    it.userdata = &m;
    it.callbacks.error_message = HashMessages::onError;
    char hash[33];
    EXPECT_EQ(ach_hash_generate(hash, 26, &it), 0);
    EXPECT_TRUE(m.has(m.errors, "Central directory of ZIP file is invalid"));
    ach_hash_destroy_iterator(&it);
    std::remove(path.c_str());
}
