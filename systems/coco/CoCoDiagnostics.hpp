#pragma once
// The Color Computer's diagnostic switches, read once from the environment.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace vantile::coco {

struct CoCoDiagnostics {
    std::optional<std::pair<int64_t, int64_t>> tap;  // COCO_TAP from:to, frames
    bool replayLog = false;                          // COCO_REPLAYLOG
    bool noStart = false, logStart = false;          // COCO_NOSTART, COCO_LOGSTART
    std::optional<int64_t> ffFrames, screen, ramDump;  // COCO_FF_FRAMES, COCO_SCREEN, COCO_RAM
    std::optional<std::pair<int64_t, std::string>> type;  // COCO_TYPE frame:text

    bool tapActive(int64_t frame) const { return tap && frame >= tap->first && frame <= tap->second; }

    static std::optional<int64_t> decimal(const std::string& text) {
        if (text.empty()) return std::nullopt;
        char* end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (*end != 0) return std::nullopt;
        return v;
    }
    static std::optional<int64_t> decimalVar(const char* name) {
        const char* v = std::getenv(name);
        return v ? decimal(v) : std::nullopt;
    }
};

inline const CoCoDiagnostics& diag() {
    static const CoCoDiagnostics d = [] {
        CoCoDiagnostics out;
        if (const char* t = std::getenv("COCO_TAP")) {
            std::string s = t;
            auto colon = s.find(':');
            if (colon != std::string::npos) {
                auto a = CoCoDiagnostics::decimal(s.substr(0, colon)), b = CoCoDiagnostics::decimal(s.substr(colon + 1));
                if (a && b) out.tap = std::make_pair(*a, *b);
            }
        }
        out.replayLog = std::getenv("COCO_REPLAYLOG") != nullptr;
        out.noStart = std::getenv("COCO_NOSTART") != nullptr;
        out.logStart = std::getenv("COCO_LOGSTART") != nullptr;
        out.ffFrames = CoCoDiagnostics::decimalVar("COCO_FF_FRAMES");
        out.screen = CoCoDiagnostics::decimalVar("COCO_SCREEN");
        out.ramDump = CoCoDiagnostics::decimalVar("COCO_RAM");
        if (const char* t = std::getenv("COCO_TYPE")) {
            std::string s = t;
            auto colon = s.find(':');
            if (colon != std::string::npos) {
                if (auto frame = CoCoDiagnostics::decimal(s.substr(0, colon))) {
                    std::string text = s.substr(colon + 1), typed;
                    for (size_t i = 0; i < text.size(); ++i) {
                        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
                            typed += '\r';
                            ++i;
                        } else {
                            typed += text[i];
                        }
                    }
                    out.type = std::make_pair(*frame, typed);
                }
            }
        }
        return out;
    }();
    return d;
}

}  // namespace vantile::coco
