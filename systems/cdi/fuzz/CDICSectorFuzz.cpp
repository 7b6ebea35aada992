// The disc interface's sector pipeline on arbitrary sector bytes: the input's first 16
// bytes choose the registers and command, the rest is the disc (a mode-2 track of up to
// 24 raw sectors, then an audio track), read through a few dozen sector periods with
// the audio map running.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/CDIC.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

// The process id keeps fuzzers running side by side from overwriting each other's image.
const std::string& imagePath() {
    static const std::string path = "/tmp/vantile-cdic-fuzz-" + std::to_string(getpid()) + ".bin";
    return path;
}

// Builds a raw mode-2 sector: sync pattern, BCD time, mode byte, the subheader twice, then filler
// that differs from sector to sector.
std::vector<uint8_t> seedSector(int64_t lba, uint8_t submode, uint8_t coding) {
    std::vector<uint8_t> s(2352, 0);
    for (int i = 1; i < 11; ++i) s[size_t(i)] = 0xFF;
    // Disc time starts two seconds (150 sectors) before LBA 0, so LBA 5 becomes 155, written as
    // 00:02:05.
    const int64_t p = lba + 150;
    auto bcd = [](int64_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    s[12] = bcd(p / 4500), s[13] = bcd(p / 75 % 60), s[14] = bcd(p % 75), s[15] = 2;
    const uint8_t sub[4] = {1, 0, submode, coding};
    for (int i = 0; i < 4; ++i) s[size_t(16 + i)] = s[size_t(20 + i)] = sub[i];
    for (size_t i = 24; i < s.size(); ++i) s[i] = uint8_t(i * 13 + size_t(lba));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint8_t command : {0x29, 0x2A, 0x28, 0x27}) {
            std::vector<uint8_t> in = {command, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0x28, 0x00, 8};
            for (int s = 0; s < 6; ++s) {
                // Only the last sector has submode bit 7, the end-of-file mark; the coding byte
                // alternates, so the sound format changes between neighbouring sectors.
                const auto sector = seedSector(s, s == 5 ? 0xE4 : 0x64, uint8_t(s % 2 ? 0x15 : 0x00));
                in.insert(in.end(), sector.begin(), sector.end());
            }
            seeds.push_back(in);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    const uint8_t* c = data;
    // The extra sector takes a partial tail, padded with zeros; an input of just 16 bytes still
    // gives one blank sector.
    const size_t sectors = std::min<size_t>((size - 16) / 2352 + 1, 24);
    std::vector<uint8_t> bin(sectors * 2352, 0);
    std::copy(data + 16, data + std::min(size, 16 + bin.size()), bin.begin());
    {
        FILE* f = std::fopen(imagePath().c_str(), "wb");
        if (!f) return 0;
        std::fwrite(bin.data(), 1, bin.size(), f);
        std::fclose(f);
    }
    // Ranges from 0 (audio only) to all sectors (data only): with 3 sectors, a byte of 6 gives 6 %
    // 4 = 2, so two data sectors and one audio sector.
    const int64_t split = c[15] % (int64_t(sectors) + 1);
    auto file = std::make_shared<SectorFile>(imagePath());
    std::vector<CDImage::Track> tracks;
    CDImage::Track data0;
    data0.number = 1;
    data0.mode = CDImage::Mode::mode2;
    data0.start = 0;
    data0.end = split;
    data0.source = CDImage::FileSource{file, 0, 2352};
    if (split > 0) tracks.push_back(data0);
    if (split < int64_t(sectors)) {
        CDImage::Track audio;
        // An audio track standing alone must be number 1, so the number follows from the tracks
        // already added.
        audio.number = int(tracks.size()) + 1;
        audio.mode = CDImage::Mode::audio;
        audio.pregap = audio.start = split;
        audio.end = int64_t(sectors);
        // Both tracks share one file, so the audio begins at the byte offset of its first sector.
        audio.source = CDImage::FileSource{file, uint64_t(split) * 2352, 2352};
        tracks.push_back(audio);
    }
    auto disc = std::make_shared<CDImage>(tracks, int64_t(sectors), imagePath());
    CDIC cdic(disc);
    int played = 0;
    cdic.playSamples = [&](const int16_t* l, const int16_t* r, int n, int rate) {
        // A sample count or rate outside these limits stops the program, which the fuzzer reports
        // as a crash.
        if (n < 0 || n > CDIC::maxSamples || (rate != 18900 && rate != 37800 && rate != 44100)) __builtin_trap();
        // Reading the first left and the last right sample lets a sanitizer notice a buffer
        // shorter than n.
        played += l[0] ^ r[n - 1];
    };
    cdic.dmaChannel = [&] { return CDIC::DMAChannel{uint32_t(c[10]) << 8, uint16_t(c[11] * 8), c[12]}; };
    cdic.writeRegister(3, uint16_t(c[5] << 8 | c[6]), 0xFFFF);
    cdic.writeRegister(4, uint16_t(c[7] << 8 | c[8]), 0xFFFF);
    // The 16 bytes don't each have one use: c[9] fills both halves here and the top of register 6,
    // and c[10] serves register 6 and the DMA address.
    cdic.writeRegister(5, uint16_t(c[9] << 8 | c[9]), 0xFFFF);
    cdic.writeRegister(6, uint16_t(c[9] << 8 | c[10]), 0xFFFF);
    cdic.writeRegister(0, c[0], 0xFFFF);
    cdic.writeRegister(1, uint16_t(c[1] << 8 | c[2]), 0xFFFF);
    cdic.writeRegister(2, uint16_t(c[3] << 8 | c[4]), 0xFFFF);
    cdic.writeRegister(511, 0xC000, 0xFFFF);
    cdic.writeRegister(509, uint16_t(c[13] << 8 | c[14]), 0xFFFF);
    // Runs ten periods more than there are sectors, so reading can go on past the end of the disc:
    // 11 periods for one sector, 34 for 24.
    for (int tick = 0; tick < 6 + int(sectors) + 4; ++tick) {
        cdic.sectorTick();
        cdic.audioTick();
        // Multiplying by 0x101 puts the tick in both bytes, so tick 3 writes 0x0303.
        if (tick % 3 == 0) cdic.writeRegister(508, uint16_t(tick * 0x101), 0xFFFF);
        cdic.readRegister(507);
        cdic.readRegister(509);
    }
    // Removes only the name; the next input creates the file afresh.
    unlink(imagePath().c_str());
    // Using played here keeps the sample reads above from being dropped as unused.
    return played == 0x7FFFFFFF;
}
