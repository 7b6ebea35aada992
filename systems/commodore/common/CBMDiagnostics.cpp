/*
 * Turns the texts of the developer switches into a Diagnostics value and prints what it asks for.
 * The two environment readers pass their variables to parse, where an absent variable is a null
 * pointer and leaves its diagnostic off. The print functions keep no state and don't check whether
 * a switch is on; that is up to the caller. afterFrame does check, and relies on the caller to
 * keep the watched bytes from one frame to the next.
 */
#include "systems/commodore/common/CBMDiagnostics.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantile::cbm {

namespace {

// Accepts digits alone: no sign, no spaces. Twelve digits at most keep the sum far below the
// int64_t limit, and on failure the output is left untouched.
bool decimal(const std::string& t, int64_t& out) {
    if (t.empty() || t.size() > 12) return false;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Always gives at least one piece, and empty pieces are kept: "5:" gives "5" and "", and an empty
// text gives one empty piece.
std::vector<std::string> split(const std::string& t, char by) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        auto at = t.find(by, from);
        parts.push_back(t.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// The pieces of `t` split at `by` that are decimal numbers, in order.
std::vector<int64_t> decimals(const std::string& t, char by) {
    std::vector<int64_t> out;
    for (const auto& part : split(t, by))
        if (int64_t v; decimal(part, v)) out.push_back(v);
    return out;
}

}  // namespace

Diagnostics Diagnostics::parse(const char* trace, const char* watch, const char* ram, const char* io, Form form) {
    Diagnostics d;
    const bool lenient = form == Form::lenient;
    if (trace) {
        std::string t = trace;
        if (lenient) {
            // Skipped pieces don't count towards the two: "x:10:20" still means frame 10 and count
            // 20, while "10" alone leaves the trace off.
            auto n = decimals(t, ':');
            d.trace = n.size() == 2;
            if (d.trace) d.traceFrame = n[0], d.traceCount = n[1];
        } else {
            auto colon = t.find(':');
            // A failed second half leaves traceFrame set but trace false, and tracesFrame tests
            // trace first.
            d.trace = colon != std::string::npos && decimal(t.substr(0, colon), d.traceFrame) &&
                      decimal(t.substr(colon + 1), d.traceCount);
        }
    }
    if (watch) {
        // Cutting a number to its last four digits before the conversion keeps std::stoul from
        // throwing on a long one: 1C000 is read as C000.
        for (auto part : split(watch, ',')) {
            while (!part.empty() && part.front() == ' ') part.erase(part.begin());
            while (!part.empty() && part.back() == ' ') part.pop_back();
            // Any hexadecimal number names the RAM byte at its low 16 bits (its last four digits).
            if (!part.empty() && part.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
                d.watch.push_back(static_cast<uint16_t>(
                    std::stoul(part.substr(part.size() - std::min<size_t>(part.size(), 4)), nullptr, 16)));
        }
    }
    if (ram) {
        std::string t = ram;
        auto colon = t.find(':');
        // The text is split at the first colon, so the path may contain more of them; an empty
        // path leaves the dump off.
        d.dump = colon != std::string::npos && colon + 1 < t.size() && decimal(t.substr(0, colon), d.dumpFrame);
        if (d.dump) d.dumpPath = t.substr(colon + 1);
    }
    if (io) {
        std::string t = io;
        if (lenient) {
            auto n = decimals(t, '-');
            d.io = !n.empty();
            // One number, or more than two, selects the single frame n[0]: "100-200" logs 100 to
            // 200, "100-" just 100. The strict form rejects "100-".
            if (d.io) d.ioFrom = n[0], d.ioTo = n.size() == 2 ? n[1] : n[0];
        } else if (auto minus = t.find('-'); minus == std::string::npos) {
            d.io = decimal(t, d.ioFrom);
            d.ioTo = d.ioFrom;
        } else {
            d.io = decimal(t.substr(0, minus), d.ioFrom) && decimal(t.substr(minus + 1), d.ioTo);
        }
    }
    return d;
}

Diagnostics Diagnostics::fromEnvironment(Form form) {
    return parse(std::getenv("CBM_TRACE"), std::getenv("CBM_WATCH"), std::getenv("CBM_RAM"), std::getenv("CBM_IOLOG"),
                 form);
}

Diagnostics Diagnostics::traceFromEnvironment() {
    return parse(std::getenv("CBM_TRACE"), nullptr, nullptr, nullptr, Form::strict);
}

void printTrace(uint16_t pc, const std::array<uint8_t, 3>& b, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p,
                const BeamPosition& at) {
    // The star in the last field takes its width from at.width, so the width has to come right
    // before the value.
    std::printf("[cpu] %04X %02X %02X %02X  A %02X X %02X Y %02X S %02X P %02X  line %3d %s %*d\n", pc, b[0], b[1], b[2],
                a, x, y, s, p, at.line, at.unit, at.width, at.value);
}

void printIOWrite(int64_t frame, const BeamPosition& at, uint16_t pc, uint16_t address, uint8_t value) {
    std::printf("[io] frame %lld line %3d %s %*d pc %04X  %04X = %02X\n", static_cast<long long>(frame), at.line, at.unit,
                at.width, at.value, pc, address, value);
}

void afterFrame(const Diagnostics& d, std::vector<uint8_t>& watched, const std::vector<uint8_t>& ram, int64_t frame,
                int64_t tapePosition, bool first) {
    if (!d.watch.empty()) {
        std::vector<uint8_t> now;
        for (uint16_t a : d.watch) now.push_back(ram[a]);
        // The comparison covers the whole list, so one changed byte prints all of them; first
        // forces a line even when nothing changed.
        if (now != watched || first) {
            watched = now;
            std::printf("[watch] frame %lld tape %lld", static_cast<long long>(frame), static_cast<long long>(tapePosition));
            for (size_t i = 0; i < d.watch.size(); ++i) std::printf(" %04X=%02X", d.watch[i], now[i]);
            std::printf("\n");
        }
    }
    // Equality makes this a single dump as frames count up. A file that can't be opened is skipped
    // without a message.
    if (d.dump && frame == d.dumpFrame) {
        if (FILE* f = std::fopen(d.dumpPath.c_str(), "wb")) {
            std::fwrite(ram.data(), 1, ram.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace vantile::cbm
