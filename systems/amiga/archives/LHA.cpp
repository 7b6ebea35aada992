/*
 * Walks an LHA archive held in memory header by header and returns its entries unpacked, with "/"
 * between the parts of their paths. LHA::extract reads the header at its current position, follows
 * the extended headers where the level has them, checks that the data lies inside the archive,
 * then copies stored data or hands packed data to LH5. An entry's size is added to the total and
 * checked against the limit before its data is unpacked. A fault throws an LHAError and drops the
 * entries collected so far. AmigaTools::unpackLHA runs the same walk and adds each path as UTF-8.
 */
#include "systems/amiga/archives/LHA.hpp"

#include "systems/amiga/archives/LH5.hpp"

namespace vantile::amiga {

namespace {

// Little-endian reads without a bounds check: the caller must have made sure that at + 1, or at +
// 3 for le32, lies inside the archive.
uint32_t le16(const std::vector<uint8_t>& a, size_t at) { return uint32_t(a[at] | a[at + 1] << 8); }
uint32_t le32(const std::vector<uint8_t>& a, size_t at) {
    return uint32_t(a[at]) | uint32_t(a[at + 1]) << 8 | uint32_t(a[at + 2]) << 16 | uint32_t(a[at + 3]) << 24;
}

// The method text as UTF-8, invalid bytes replaced, for the message that names it.
std::string methodText(const uint8_t* m) {
    std::string s;
    for (int i = 0; i < 5;) {
        uint8_t c = m[i];
        // extra is the number of continuation bytes the lead byte asks for, or -1 for a byte that
        // cannot start a character here; four-byte forms count as invalid too. In "-l", 0xE9, "x-"
        // the lead byte asks for two more, but "x" is no continuation byte, so 0xE9 alone becomes
        // U+FFFD and the scan goes on at "x".
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
        bool valid = extra >= 0 && i + extra < 5;
        for (int k = 1; valid && k <= extra; ++k) valid = (m[i + k] & 0xC0) == 0x80;
        if (valid && extra == 2) {
            // no overlong forms or surrogates
            valid = !(c == 0xE0 && m[i + 1] < 0xA0) && !(c == 0xED && m[i + 1] >= 0xA0);
        }
        if (!valid) {
            s += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        s.append(reinterpret_cast<const char*>(m + i), size_t(extra + 1));
        i += extra + 1;
    }
    return s;
}

}  // namespace

std::string latin1ToUTF8(const std::vector<uint8_t>& bytes) {
    std::string s;
    s.reserve(bytes.size());
    for (uint8_t c : bytes) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the Unicode ones, so two bytes are enough: 0xE9 gives 0xC3 0xA9.
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string LHAEntry::path() const { return latin1ToUTF8(pathBytes); }

LHAError LHAError::badHeader(int64_t offset) {
    return {Kind::badHeader, "The LHA archive's header at byte " + std::to_string(offset) + " is damaged."};
}
LHAError LHAError::unsupportedMethod(const std::string& method) {
    return {Kind::unsupportedMethod, "The LHA archive uses the " + method + " method, which Vantile cannot unpack."};
}
LHAError LHAError::damaged(const std::string& name) { return {Kind::damaged, name + " in the LHA archive is damaged."}; }
LHAError LHAError::notLHA() { return {Kind::notLHA, "This is not an LHA archive."}; }
LHAError LHAError::tooLarge() {
    return {Kind::tooLarge,
            "The LHA archive's files add up to more than the 50 MB hard disk that Vantile builds for WHDLoad games."};
}

std::vector<LHAEntry> LHA::extract(const std::vector<uint8_t>& archive, uint64_t limit) {
    const size_t size = archive.size();
    if (size < 22) throw LHAError::notLHA();
    std::vector<LHAEntry> entries;
    uint64_t total = 0;
    size_t pos = 0;
    // pos never passes size, because the end of the data is checked before pos moves there, so the
    // subtraction cannot wrap. Fewer than 22 bytes left over, or a zero byte where a header would
    // start, end the walk without an error.
    while (size - pos >= 22) {
        if (archive[pos] == 0) break;
        const int64_t at = int64_t(pos);
        int level = archive[pos + 20];
        if (level > 2) throw LHAError::badHeader(at);
        const uint8_t* m = &archive[pos + 2];
        if (!(m[0] == '-' && m[1] == 'l' && m[4] == '-')) throw LHAError::notLHA();
        const std::string method(reinterpret_cast<const char*>(m), 5);

        uint64_t packed = le32(archive, pos + 7);
        uint64_t original = le32(archive, pos + 11);
        std::vector<uint8_t> name, directory;
        bool haveDirectory = false;
        uint64_t dataStart = 0;
        size_t extAt = 0;
        uint32_t extSize = 0;
        if (level == 2) {
            if (size - pos < 26) throw LHAError::badHeader(at);
            extAt = pos + 26;
            extSize = le16(archive, pos + 24);
            // A level 2 header begins with its own full length, so the data follows directly. The
            // low byte is not zero here, or the loop would have ended, so pos moves forward.
            dataStart = pos + le16(archive, pos);
        } else {
            size_t h = archive[pos];
            size_t l = archive[pos + 21];
            if (pos + 22 + l > size || pos + 2 + h > size) throw LHAError::badHeader(at);
            name.assign(archive.begin() + long(pos + 22), archive.begin() + long(pos + 22 + l));
            dataStart = pos + 2 + h;
            if (level == 1) {
                extAt = pos + 2 + h;
                // The base header ends at pos + 2 + h, and its last two bytes give the size of the
                // first extended header.
                extSize = le16(archive, pos + h);
            }
        }
        uint64_t extTotal = 0;
        while (extSize != 0) {
            // The size counts the type byte, the content and the two bytes holding the next
            // header's size. So 3 is the least and means empty content, and 8 means 5 bytes of
            // content. This check also covers the read of the next size below.
            if (extSize < 3 || extAt + extSize > size) throw LHAError::badHeader(at);
            uint8_t type = archive[extAt];
            auto content = archive.begin() + long(extAt + 1);
            auto contentEnd = archive.begin() + long(extAt + extSize - 2);
            if (type == 1) {
                name.assign(content, contentEnd);
            } else if (type == 2) {
                directory.assign(content, contentEnd);
                haveDirectory = true;
            }
            extTotal += extSize;
            size_t next = extAt + extSize - 2;
            extAt += extSize;
            extSize = le16(archive, next);
        }
        if (level == 1) {
            // At level 1 the packed size includes the extended headers: a field of 1000 with 40
            // bytes of them leaves 960 bytes of data, starting 40 bytes later.
            if (extTotal > packed) throw LHAError::badHeader(at);
            packed -= extTotal;
            dataStart += extTotal;
        }
        if (dataStart + packed > size) throw LHAError::badHeader(at);

        LHAEntry entry;
        // The name ends at its first zero byte; whatever follows it is dropped.
        for (size_t i = 0; i < name.size(); ++i)
            if (name[i] == 0) {
                name.resize(i);
                break;
            }
        // An empty directory header names the top level: no "/" is put before the name,
        // which would make the path absolute.
        if (haveDirectory && !directory.empty()) {
            for (uint8_t& c : directory)
                if (c == 0xFF) c = '/';
            if (directory.back() != '/') directory.push_back('/');
            entry.pathBytes = directory;
        }
        for (uint8_t c : name) entry.pathBytes.push_back(c == 0xFF || c == '\\' ? '/' : c);
        const std::string entryName = entry.path();
        const uint8_t* data = archive.data() + dataStart;

        if (method == "-lhd-") {
            entry.isDirectory = true;
        } else if (method == "-lh0-") {
            total += packed;
            if (total > limit) throw LHAError::tooLarge();
            entry.data.assign(data, data + packed);
        } else if (method == "-lh5-" || method == "-lh6-" || method == "-lh7-") {
            total += original;
            if (total > limit) throw LHAError::tooLarge();
            int dictionaryBits = method == "-lh5-" ? 13 : method == "-lh6-" ? 15 : 16;
            LH5 decoder(data, size_t(packed), dictionaryBits, method == "-lh5-" ? 4 : 5);
            entry.data = decoder.decode(size_t(original), entryName);
        } else {
            throw LHAError::unsupportedMethod(methodText(m));
        }
        if (!entry.pathBytes.empty() && entry.pathBytes.back() == '/') entry.isDirectory = true;
        entries.push_back(std::move(entry));
        pos = size_t(dataStart + packed);
    }
    return entries;
}

std::vector<AmigaTools::File> AmigaTools::unpackLHA(const std::vector<uint8_t>& archive) {
    std::vector<File> files;
    for (auto& e : LHA::extract(archive)) {
        File f;
        // The path has to be made first, since the next line moves its bytes out of the entry.
        f.path = e.path();
        f.pathBytes = std::move(e.pathBytes);
        f.isDirectory = e.isDirectory;
        f.data = std::move(e.data);
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace vantile::amiga
