// Fuzzes the hash inputs through an in-memory file system: ZIP directories (dosz and
// arduboy), cue and GDI sheets over a small valid ISO 9660 volume, disc images read by
// the ISO lookup and the disc methods, N64, DS, 3DS, GameCube and Wii headers, and playlists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "achievements/hash/Hash.hpp"

using namespace vantile::ach;
using Bytes = std::vector<uint8_t>;

namespace {

std::map<std::string, Bytes> files;

struct Stream {
    const Bytes* data;
    size_t pos;
};

void* vfsOpen(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    auto found = files.find(name);
    if (found == files.end())
        return nullptr;
    return new Stream{&found->second, 0};
}
void vfsSeek(void* h, int64_t offset, int origin)
{
    auto* s = static_cast<Stream*>(h);
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(s->pos) : int64_t(s->data->size());
    int64_t t = base + offset;
    s->pos = t < 0 ? 0 : t > int64_t(s->data->size()) ? s->data->size() : size_t(t);
}
int64_t vfsTell(void* h) { return int64_t(static_cast<Stream*>(h)->pos); }
size_t vfsRead(void* h, void* buffer, size_t count)
{
    auto* s = static_cast<Stream*>(h);
    size_t n = std::min(count, s->data->size() - s->pos);
    if (n == 0)
        return 0;
    std::memcpy(buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return n;
}
void vfsClose(void* h) { delete static_cast<Stream*>(h); }

void putBoth32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

void dirRecord(uint8_t* p, const char* name, uint32_t extent, uint32_t size, bool dir)
{
    size_t n = std::strlen(name);
    p[0] = uint8_t(33 + n + ((33 + n) & 1));
    putBoth32(p + 2, extent);
    putBoth32(p + 10, size);
    p[25] = dir ? 2 : 0;
    p[32] = uint8_t(n);
    std::memcpy(p + 33, name, n);
}

// 24 sectors: volume descriptor at 16, root directory at 18, files after it.
Bytes smallIso()
{
    Bytes iso(24 * 2048, 0);
    uint8_t* pvd = iso.data() + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[128] = 0x00;
    pvd[129] = 0x08;
    dirRecord(pvd + 156, "\0", 18, 2048, true);
    uint8_t* root = iso.data() + 18 * 2048;
    size_t at = 0;
    dirRecord(root + at, "SYSTEM.CNF;1", 19, 30, false);
    at += root[at];
    dirRecord(root + at, "A.EXE;1", 20, 3000, false);
    at += root[at];
    dirRecord(root + at, "PSP_GAME", 18, 2048, true);
    std::memcpy(iso.data() + 19 * 2048, "BOOT = cdrom:\\A.EXE;1\n", 22);
    std::memcpy(iso.data() + 20 * 2048, "PS-X EXE", 8);
    return iso;
}

void hashPath(uint32_t console, const char* path)
{
    ach_hash_iterator it;
    ach_hash_initialize_iterator(&it, path, nullptr, 0);
    ach_hash_callbacks cb{};
    cb.open = vfsOpen;
    cb.seek = vfsSeek;
    cb.tell = vfsTell;
    cb.read = vfsRead;
    cb.close = vfsClose;
    ach_hash_merge_callbacks(&it, &cb);
    char hash[33];
    if (console)
        ach_hash_generate(hash, console, &it);
    else
        while (ach_hash_iterate(hash, &it) == 0 && it.index >= 0 && it.index < 11 && it.consoles[it.index])
            ;
    ach_hash_destroy_iterator(&it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    static const Bytes iso = smallIso();
    files.clear();
    Bytes input(data + 1, data + size);
    switch (data[0] % 9) {
    case 0:
        files["game.dosz"] = input;
        files["game.dosc"] = input;
        files["parent.dosz"] = input;
        hashPath(26, "/games/game.dosz");
        break;
    case 1:
        files["game.arduboy"] = input;
        hashPath(71, "/games/game.arduboy");
        break;
    case 2:
        files["game.cue"] = input;
        files["game.bin"] = iso;
        files["track02.bin"] = iso;
        hashPath(data[0] & 8 ? 12 : 0, "/games/game.cue");
        break;
    case 3:
        files["game.gdi"] = input;
        files["track03.bin"] = iso;
        files["game.bin"] = iso;
        hashPath(40, "/games/game.gdi");
        break;
    case 4: {
        // the disc image itself: volume descriptor, directories and boot files
        Bytes image = iso;
        for (size_t i = 0; i + 2 < input.size(); i += 3) {
            size_t at = (size_t(input[i]) << 8 | input[i + 1]) % 8 + 16;  // sectors 16..23
            image[at * 2048 + (input[i + 2] * 8u + i) % 2048] = input[i + 2];
        }
        files["disc.iso"] = image;
        static const uint32_t consoles[] = {12, 21, 41, 82, 43, 9, 76, 49, 56, 77};
        hashPath(consoles[(data[0] >> 3) % 10], "/games/disc.iso");
        break;
    }
    case 5: {
        char hash[33];
        static const uint32_t consoles[] = {2, 18, 78, 62};
        ach_hash_generate_from_buffer(hash, consoles[(data[0] >> 4) % 4], input.data(), input.size());
        break;
    }
    case 6:
        files["list.m3u"] = input;
        files["game.gb"] = Bytes(100, 1);
        files["game.cue"] = Bytes(input.begin(), input.end());
        hashPath(0, "/games/list.m3u");
        hashPath(12, "/games/list.m3u");
        break;
    case 7: {
        char hash[33];
        static const uint32_t consoles[] = {3, 7, 8, 13, 27, 51, 55, 71};
        ach_hash_generate_from_buffer(hash, consoles[(data[0] >> 3) % 8], input.data(), input.size());
        break;
    }
    case 8:
        // GameCube and Wii images and Wii packages, read through the file reader
        files["game.iso"] = input;
        hashPath((data[0] & 16) ? 19 : 16, "/games/game.iso");
        break;
    }
    return 0;
}
