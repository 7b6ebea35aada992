#pragma once
// LHA archives (.lha) as WHDLoad games come in: header levels 0, 1 and 2 with their
// extended headers, stored (-lh0-) and -lh5-/-lh6-/-lh7- entries, unpacked whole in
// memory. Checksums and CRCs are not verified.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::amiga {

struct LHAEntry {
    std::vector<uint8_t> pathBytes;  // "/"-separated, in the archive's character set
    bool isDirectory = false;
    std::vector<uint8_t> data;
    // One Latin-1 character per byte, as UTF-8.
    std::string path() const;
};

class LHAError : public std::runtime_error {
public:
    enum class Kind { badHeader, unsupportedMethod, damaged, notLHA, tooLarge };
    static LHAError badHeader(int64_t offset);
    static LHAError unsupportedMethod(const std::string& method);
    static LHAError damaged(const std::string& name);
    static LHAError notLHA();
    static LHAError tooLarge();
    Kind kind;

private:
    LHAError(Kind k, const std::string& message) : std::runtime_error(message), kind(k) {}
};

struct LHA {
    // The unpacked sizes may add up to at most what the largest built hard disk holds
    // (100 cylinders of 1,008 sectors), so a header cannot make us allocate more.
    static constexpr uint64_t maxTotalSize = 100ull * 1008 * 512;
    // All entries in archive order; throws LHAError and returns nothing on any fault.
    // `limit` caps the unpacked total (fuzzing passes a smaller one).
    static std::vector<LHAEntry> extract(const std::vector<uint8_t>& archive, uint64_t limit = maxTotalSize);
};

std::string latin1ToUTF8(const std::vector<uint8_t>& bytes);

namespace AmigaTools {
struct File {
    std::vector<uint8_t> pathBytes;
    std::string path;
    bool isDirectory = false;
    std::vector<uint8_t> data;
};
std::vector<File> unpackLHA(const std::vector<uint8_t>& archive);
}  // namespace AmigaTools

}  // namespace vantile::amiga
