// Writes the bundled demo disc, a one-track mode-2 image with its cue sheet:
//   LBA 0-19   lead sectors (file 0); LBA 16 the disc label "VANTILE CD-I DEMO"
//   LBA 20-    file 1 in groups of eight sectors: one XA ADPCM sound sector (channel 0,
//              mono, 37,800 Hz, 4 bits) and seven data sectors: the CLUT picture
//              (channel 1, 53 sectors), the delta-YUV photo (channel 2, 53 sectors),
//              then fillers nobody selects; the last sector ends the file.
// The stand-in ROM reads from LBA 20. The tune: 440 Hz for two seconds, then a phrase.
//   MakeDemoDisc <folder> <name>   writes <folder>/<name>.bin and <folder>/<name>.cue
// Given an MPEG system stream as well, the disc is the full-motion one instead: file 1
// is that stream alone, in data sectors of channel 3 from LBA 20, the last ending the file.
//   MakeDemoDisc <folder> <name> <stream.mpg>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "systems/cdi/tests/CDiTestSupport.hpp"
#include "systems/cdi/tests/VideoTestSupport.hpp"

using namespace vantile::cdi::testing;

namespace {

constexpr int leadSectors = 20;
constexpr int streamSectors = 600;  // 8 s
constexpr int pictureSectors = 53;
constexpr double rate = 37800;

std::vector<uint8_t> clutPicture() {
    // 384 x 280 one-byte pixels (RGB 3-3-2 indices); the lower half is index 0, the
    // key colour, through which the photo shows.
    std::vector<uint8_t> p(size_t(384) * 280, 0);
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 384; ++x) {
            const int r = (x * 8 / 384) & 7, g = (y * 8 / 140) & 7, b = ((x + y) / 48) & 3;
            uint8_t v = uint8_t(r << 5 | g << 2 | b);
            // A white ring in the middle.
            const double d = std::hypot(x - 192.0, (y - 70.0) * 1.6);
            if (d > 40 && d < 52) v = 0xFF;
            if (v == 0) v = 0x01;
            p[size_t(y) * 384 + size_t(x)] = v;
        }
    return p;
}

std::vector<uint8_t> photo() {
    // A shaded sphere before a sky, 384 x 280 (each pixel shown twice), as delta-YUV from
    // (16, 128, 128) each line: two bytes a pixel pair.
    std::vector<uint8_t> out;
    for (int y = 0; y < 280; ++y) {
        std::vector<std::array<int, 3>> line;
        for (int x = 0; x < 384; ++x) {
            int r = 40 + y / 3, g = 90 + y / 4, b = 200 - y / 5;
            const double dx = x - 210.0, dy = y - 150.0, d = std::hypot(dx, dy);
            if (d < 90) {
                const double light = std::max(0.2, 1.0 - std::hypot(dx + 35, dy + 35) / 140.0);
                r = int(230 * light);
                g = int(140 * light);
                b = int(60 * light);
            }
            line.push_back(toYUV(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
        const auto bytes = encodeDYUV(line, 0x108080);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

struct Tune {
    int64_t n = 0;
    int16_t next() {
        static constexpr double phrase[] = {523.25, 659.25, 783.99, 659.25, 587.33, 493.88, 440.00, 392.00};
        const double t = double(n) / rate;
        ++n;
        double f;
        double into;
        if (t < 2.0) {
            f = 440.0;
            into = t;
        } else {
            const int k = int((t - 2.0) / 0.5);
            f = phrase[k % 8];
            into = std::fmod(t - 2.0, 0.5);
        }
        const double envelope = t < 2.0 ? 1.0 : std::min(1.0, std::min(into, 0.5 - into) * 50.0);
        return int16_t(std::lround(12000.0 * envelope * std::sin(2 * M_PI * f * t)));
    }
};

Bytes dataSector(int64_t lba, uint8_t file, uint8_t channel, uint8_t submode, const uint8_t* data, size_t count) {
    Bytes payload(2328, 0);
    std::copy_n(data, std::min<size_t>(count, 2048), payload.begin());
    return xaSector(lba, file, channel, submode, 0, payload);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: MakeDemoDisc <folder> <name> [<system stream>]\n");
        return 2;
    }
    Bytes stream;
    if (argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (stream.empty()) {
            std::fprintf(stderr, "MakeDemoDisc: %s can't be read\n", argv[3]);
            return 1;
        }
    }
    const std::string folder = argv[1], name = argv[2];
    const auto pictureA = clutPicture(), pictureB = photo();
    std::vector<Bytes> sectors;
    for (int64_t lba = 0; lba < leadSectors; ++lba) {
        uint8_t data[2048] = {};
        if (lba == 16) {
            const std::string label = "\x01" "CD-I ";
            std::copy(label.begin(), label.end(), data);
            std::string system = "CD-RTOS CD-BRIDGE";
            system.resize(32, ' ');
            std::copy(system.begin(), system.end(), data + 8);
            std::string volume = "VANTILE CD-I DEMO";
            volume.resize(32, ' ');
            std::copy(volume.begin(), volume.end(), data + 40);
        }
        sectors.push_back(dataSector(lba, 0, 0, 0x08, data, sizeof data));
    }
    const auto writeOut = [&] {
        std::ofstream bin(folder + "/" + name + ".bin", std::ios::binary);
        for (const auto& s : sectors) bin.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        std::ofstream cue(folder + "/" + name + ".cue");
        cue << "FILE \"" << name << ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        return bin && cue ? 0 : 1;
    };
    if (!stream.empty()) {
        for (size_t from = 0; from < stream.size(); from += 2048) {
            const bool last = from + 2048 >= stream.size();
            sectors.push_back(dataSector(leadSectors + int64_t(from / 2048), 1, 3, last ? 0x89 : 0x08, stream.data() + from,
                                         std::min<size_t>(2048, stream.size() - from)));
        }
        return writeOut();
    }
    std::array<XAEncoder, 2> encoders{};
    Tune tune;
    size_t dataIndex = 0;
    for (int k = 0; k < streamSectors; ++k) {
        const int64_t lba = leadSectors + k;
        if (k % 8 == 0) {
            const Bytes groups = encodeSoundGroups(0x00, encoders, [&](int) { return tune.next(); });
            Bytes payload(2328, 0);
            std::copy(groups.begin(), groups.end(), payload.begin());
            sectors.push_back(xaSector(lba, 1, 0, 0x64, 0x00, payload));
            continue;
        }
        const bool last = k == streamSectors - 1;
        if (dataIndex < size_t(pictureSectors) * 2 && !last) {
            const bool b = dataIndex >= pictureSectors;
            const auto& picture = b ? pictureB : pictureA;
            const size_t from = (dataIndex % pictureSectors) * 2048;
            const size_t count = from < picture.size() ? std::min<size_t>(2048, picture.size() - from) : 0;
            sectors.push_back(dataSector(lba, 1, b ? 2 : 1, 0x08, picture.data() + from, count));
            ++dataIndex;
            continue;
        }
        sectors.push_back(dataSector(lba, 1, 3, last ? 0x89 : 0x00, nullptr, 0));
    }
    return writeOut();
}
