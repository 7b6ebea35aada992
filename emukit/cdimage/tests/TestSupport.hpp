#pragma once
// Shared pieces of the disc-image tests: a temporary folder and checks of whole discs
// against the sectors the test wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "emukit/cdimage/CDImage.hpp"
#include "emukit/cdimage/testing/ImageWriters.hpp"

namespace vantile::cdimage::testing {

class TempFolder {
public:
    TempFolder() : path_(makeTempFolder()) {}
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const Bytes& bytes) const {
        writeFile(file(name), bytes);
        return file(name);
    }
    std::string write(const std::string& name, const std::string& text) const {
        return write(name, Bytes(text.begin(), text.end()));
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline Bytes zeros() { return Bytes(2352, 0); }

// A data sector the image does not hold: zeros with sync and header.
inline Bytes synthesised(int64_t lba, CDImage::Mode mode) {
    Bytes s(2352, 0);
    if (mode != CDImage::Mode::audio) CDImage::makeHeader(lba, mode, s.data());
    return s;
}

// Reads every LBA in [from, to) and compares with `expected`; stops at the first few differences.
inline void expectSectors(const CDImage& image, int64_t from, int64_t to,
                          const std::function<Bytes(int64_t)>& expected) {
    int failures = 0;
    Bytes got(2352);
    for (int64_t lba = from; lba < to && failures < 5; ++lba) {
        bool ok = image.readSector(lba, got.data());
        Bytes want = expected(lba);
        if (!ok || got != want) {
            ++failures;
            size_t at = 0;
            while (at < 2352 && got[at] == want[at]) ++at;
            ADD_FAILURE() << "LBA " << lba << (ok ? "" : " (read failed)") << ": first difference at byte " << at;
        }
    }
}

inline uint8_t bcd(int64_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Subchannel Q at `lba`: control, track, index, relative and absolute time, and its CRC.
inline void expectQ(const CDImage& image, int64_t lba, uint8_t control, uint8_t track, uint8_t index,
                    int64_t relative) {
    auto q = image.subchannelQ(lba);
    int64_t absolute = lba + 150;
    uint8_t want[10] = {control, track, index, bcd(relative / 4500), bcd((relative / 75) % 60), bcd(relative % 75),
                        0, bcd(absolute / 4500), bcd((absolute / 75) % 60), bcd(absolute % 75)};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], want[i]) << "LBA " << lba << " Q byte " << i;
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        for (int b = 7; b >= 0; --b) {
            bool bit = ((q[i] >> b) & 1) ^ (crc >> 15);
            crc = static_cast<uint16_t>(crc << 1);
            if (bit) crc ^= 0x1021;
        }
    }
    crc = static_cast<uint16_t>(~crc);
    EXPECT_EQ(q[10], crc >> 8) << "LBA " << lba;
    EXPECT_EQ(q[11], crc & 0xFF) << "LBA " << lba;
}

// Catches the reader's error and returns its sentence and kind.
template <typename F>
std::pair<std::string, CDImageError::Kind> errorOf(F&& f) {
    try {
        f();
    } catch (const CDImageError& e) {
        return {e.description(), e.kind()};
    }
    ADD_FAILURE() << "no error";
    return {"", CDImageError::Kind::unreadable};
}

}  // namespace vantile::cdimage::testing
