#pragma once
// A video decoder over two test banks, display programs composed word by word, a frame
// driven in the board's order (frame list, then each line drawn and its line list run),
// and a delta-YUV encoder for test pictures.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "systems/cdi/MCD212.hpp"

namespace vantile::cdi::testing {

inline constexpr uint32_t load(uint32_t reg, uint32_t value) { return reg << 24 | (value & 0xFFFFFF); }
inline constexpr uint32_t jump(uint32_t address) { return 0x40000000 | address; }
inline constexpr uint32_t reloadDCP(uint32_t address) { return 0x20000000 | address; }
inline constexpr uint32_t startAt(uint32_t address) { return 0x50000000 | address; }  // frame list: set VSR, stop
inline constexpr uint32_t displayParameters(uint32_t pixelMode, uint32_t factor = 0) {
    return 0x78000000 | (pixelMode >> 8) | factor << 2;
}

struct VideoRig {
    std::vector<uint8_t> bankA = std::vector<uint8_t>(MCD212::bankBytes, 0);
    std::vector<uint8_t> bankB = std::vector<uint8_t>(MCD212::bankBytes, 0);
    MCD212 video{bankA.data(), bankB.data()};
    bool line = false;
    int raises = 0;

    VideoRig() {
        video.interrupt = [this](bool on) {
            if (on) ++raises;
            line = on;
        };
    }
    std::vector<uint8_t>& bank(int ch) { return ch ? bankB : bankA; }
    void put32(int ch, uint32_t address, uint32_t value) {
        auto& b = bank(ch);
        for (int i = 0; i < 4; ++i) b[(address + uint32_t(i)) & 0x7FFFF] = uint8_t(value >> (24 - 8 * i));
    }
    void program(int ch, uint32_t address, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) put32(ch, address + 4 * uint32_t(i), words[i]);
    }
    // The frame list of a channel at 0x1000, reached from both field starts.
    void frameList(int ch, std::vector<uint32_t> words) {
        program(ch, 0x400, {jump(0x1000), jump(0x1000)});
        words.push_back(0);
        program(ch, 0x1000, words);
    }
    // 256 CLUT entries through the four banks.
    static std::vector<uint32_t> clutLoads(const std::array<uint32_t, 256>& colors, int ch = 0) {
        std::vector<uint32_t> out;
        for (uint32_t bankNo = ch ? 2 : 0; bankNo < 4; ++bankNo) {
            out.push_back(load(0xC3, bankNo));
            for (uint32_t i = 0; i < 64; ++i) out.push_back(load(0x80 + i, colors[bankNo * 64 + i]));
        }
        return out;
    }
    void runFrame() {
        video.startFrame();
        for (int64_t L = 0; L < video.totalHeight; ++L) {
            video.drawLine(L);
            if (L >= video.icaHeight)
                for (int c = 0; c < 2; ++c)
                    if (video.dcr[size_t(c)] & 0x100) video.processDCA(c);
        }
    }
};

// Delta-YUV bytes for a line of (Y, U, V) targets, two output pixels per byte pair.
inline std::vector<uint8_t> encodeDYUV(const std::vector<std::array<int, 3>>& pixels, uint32_t start) {
    static constexpr int D[16] = {0, 1, 4, 9, 16, 27, 44, 79, 128, 177, 212, 229, 240, 247, 252, 255};
    auto pick = [](int from, int target) {
        int best = 0, bestError = 1 << 20;
        for (int i = 0; i < 16; ++i) {
            const int v = (from + D[i]) & 0xFF;
            const int e = std::abs(v - target);
            if (e < bestError) {
                bestError = e;
                best = i;
            }
        }
        return best;
    };
    int Y = int(start >> 16) & 0xFF, U = int(start >> 8) & 0xFF, V = int(start) & 0xFF;
    std::vector<uint8_t> out;
    for (size_t p = 0; p + 1 < pixels.size(); p += 2) {
        const int du = pick(U, pixels[p][1]), y1 = pick(Y, pixels[p][0]);
        Y = (Y + D[y1]) & 0xFF;
        U = (U + D[du]) & 0xFF;
        const int dv = pick(V, pixels[p][2]), y2 = pick(Y, pixels[p + 1][0]);
        Y = (Y + D[y2]) & 0xFF;
        V = (V + D[dv]) & 0xFF;
        out.push_back(uint8_t(du << 4 | y1));
        out.push_back(uint8_t(dv << 4 | y2));
    }
    return out;
}

inline std::array<int, 3> toYUV(int r, int g, int b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {std::clamp(int(std::lround(y)), 16, 235), std::clamp(int(std::lround((b - y) / 1.734 + 128)), 0, 255),
            std::clamp(int(std::lround((r - y) / 1.371 + 128)), 0, 255)};
}

}  // namespace vantile::cdi::testing
