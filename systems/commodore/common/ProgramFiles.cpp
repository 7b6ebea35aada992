#include "systems/commodore/common/ProgramFiles.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

#include "systems/commodore/common/CoreText.hpp"

namespace vantile::cbm {

namespace {

std::string lowerExtension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(name.substr(dot + 1));
}

bool startsWith(std::span<const uint8_t> d, const char* text) {
    size_t n = std::strlen(text);
    return d.size() >= n && std::memcmp(d.data(), text, n) == 0;
}

std::optional<Program> prg(std::span<const uint8_t> d) {
    if (d.size() < 3) return std::nullopt;
    Program p;
    p.address = static_cast<uint16_t>(d[0] | (d[1] << 8));
    p.bytes.assign(d.begin() + 2, d.end());
    return p;
}

std::optional<Program> t64(std::span<const uint8_t> d, T64Offset width) {
    if (d.size() < 97) return std::nullopt;
    size_t entries = std::max<size_t>(1, d[34] | (d[35] << 8));
    for (size_t i = 0; i < entries; ++i) {
        size_t at = 64 + 32 * i;
        if (at + 32 > d.size()) break;
        if (d[at] == 0) continue;
        size_t offset = d[at + 8] | (d[at + 9] << 8) | (static_cast<size_t>(d[at + 10]) << 16);
        if (offset >= d.size() || (width == T64Offset::bits32 && d[at + 11] != 0)) continue;
        Program p;
        p.address = static_cast<uint16_t>(d[at + 2] | (d[at + 3] << 8));
        size_t end = d[at + 4] | (d[at + 5] << 8);
        size_t last = d.size();
        if (end > p.address && offset + (end - p.address) <= d.size()) last = offset + (end - p.address);
        p.bytes.assign(d.begin() + static_cast<std::ptrdiff_t>(offset), d.begin() + static_cast<std::ptrdiff_t>(last));
        return p;
    }
    return std::nullopt;
}

// A T64 container's 32-byte signature: text beginning "C64" and naming a tape ("C64 tape
// image file", "C64S tape file"), then NUL or space padding. A program whose first bytes
// merely spell "C64" (a load address of $3643) has no such signature and stays a program.
bool t64Signature(std::span<const uint8_t> d) {
    if (d.size() < 64 || !startsWith(d, "C64")) return false;
    size_t textEnd = 0;
    while (textEnd < 32 && d[textEnd] >= 0x20 && d[textEnd] < 0x7F) ++textEnd;
    for (size_t i = textEnd; i < 32; ++i)
        if (d[i] != 0 && d[i] != ' ') return false;
    return lower(std::string(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(textEnd))).find("tape") != std::string::npos;
}

}  // namespace

std::optional<Program> programFile(std::span<const uint8_t> data, const std::string& name, T64Offset offset) {
    std::string ext = lowerExtension(name);
    // Any other name is taken for a T64 only when its signature says so: a P00 header
    // ("C64File") or a program loading at $3643 also begins with "C64".
    if (ext == "t64" || (ext != "p00" && t64Signature(data))) return t64(data, offset);
    if (ext == "p00") {
        if (data.size() < 29 || !startsWith(data, "C64File")) return std::nullopt;
        return prg(data.subspan(26));
    }
    return prg(data);
}

std::optional<int64_t> sideNumber(const std::string& name) {
    static const std::regex tag(R"(\((side|tape|part|disk)\s*([0-9]+|[a-z]))", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(name, m, tag)) return std::nullopt;
    std::string token = m[2].str();
    if (std::isdigit(static_cast<unsigned char>(token[0]))) {
        int64_t v = 0;
        for (char c : token) v = std::min<int64_t>(v * 10 + (c - '0'), 1'000'000'000);
        return v;
    }
    return std::tolower(static_cast<unsigned char>(token[0])) - 'a' + 1;
}

bool sideOrder(const std::string& a, const std::string& b) {
    auto na = sideNumber(a), nb = sideNumber(b);
    if (na && nb && *na != *nb) return *na < *nb;
    if (na.has_value() != nb.has_value()) return na.has_value();
    return a < b;
}

}  // namespace vantile::cbm
