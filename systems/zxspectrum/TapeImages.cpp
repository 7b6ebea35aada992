// The tape images' readers: a TAP file's length-prefixed blocks and a TZX file's blocks
// (data, tones, pulses, direct recordings, pauses, groups, jumps, loops, calls, texts and
// archive information), each read into the TapeBlock list the player plays. The player
// is TapePlayer.cpp.
#include "systems/zxspectrum/TapePlayer.hpp"

#include "emukit/UTF8.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::zx {

namespace {

// The limit itself passes: against 2168 a difference of 216 is accepted (2160 <= 2168) and 217 is
// not (2170).
bool withinTenth(int64_t value, int64_t standard) {
    int64_t d = value - standard;
    if (d < 0) d = -d;
    return d * 10 <= standard;
}

}  // namespace

// The length of at least 2 stands for a flag and a parity byte, so a block that passes has a first
// byte to read. The pause and the used bits of the last byte are not looked at.
bool TapeBlock::isStandard() const {
    return (id == 0x10 || id == 0x11) && length >= 2 && withinTenth(pilot, 2168) && withinTenth(sync1, 667) &&
           withinTenth(sync2, 735) && withinTenth(zero, 855) && withinTenth(one, 1710) && pilotCount >= 1000;
}

// The blocks hold offsets into image and no bytes of their own, so image must stay as it is for as
// long as they are used. False means that no block was found; the former tape is gone by then.
bool TapePlayer::load(const std::vector<uint8_t>& data, const std::string&) {
    image = data;
    blocks.clear();
    title.clear();
    comments.clear();
    hardware.clear();
    rewind();
    // Eleven bytes are the ten of the TZX header and one block's id. Whatever does not match is
    // read as TAP, which has no signature to check.
    if (image.size() >= 11 && std::memcmp(image.data(), "ZXTape!", 7) == 0 && image[7] == 0x1A)
        readTZX();
    else
        readTAP();
    return !blocks.empty();
}

void TapePlayer::readTAP() {
    const int64_t size = static_cast<int64_t>(image.size());
    int64_t at = 0;
    while (size - at >= 2) {
        int64_t length = image[static_cast<size_t>(at)] | image[static_cast<size_t>(at + 1)] << 8;
        int64_t data = at + 2;
        // A zero length has no flag byte to choose a pilot by, so only its two length bytes are
        // passed over.
        if (length == 0) {
            at += 2;
            continue;
        }
        // A last block cut short is dropped here, whereas readTZX keeps the bytes that are there.
        if (data + length > size) break;
        TapeBlock b;
        b.id = 0x10;
        b.offset = data;
        b.length = length;
        b.pause = 1000;
        // The flag byte decides the pilot: below 0x80 a header with the long pilot of 8063 pulses,
        // otherwise data with 3223.
        b.pilotCount = image[static_cast<size_t>(data)] < 0x80 ? 8063 : 3223;
        blocks.push_back(std::move(b));
        at = data + length;
    }
}

void TapePlayer::readTZX() {
    const int64_t size = static_cast<int64_t>(image.size());
    // Past the image's end every field reads as 0, so a block header cut short needs no check of
    // its own.
    auto byte = [&](int64_t at) -> int64_t { return at >= 0 && at < size ? image[static_cast<size_t>(at)] : 0; };
    auto word = [&](int64_t at) { return byte(at) | byte(at + 1) << 8; };
    auto triple = [&](int64_t at) { return word(at) | byte(at + 2) << 16; };
    auto quad = [&](int64_t at) { return triple(at) | byte(at + 3) << 24; };
    auto text = [&](int64_t at, int64_t n) {
        std::string s;
        for (int64_t i = 0; i < n && at + i < size; ++i) {
            char c = static_cast<char>(image[static_cast<size_t>(at + i)]);
            s += c == '\r' ? '\n' : c;
        }
        return UTF8::repaired(s);
    };
    // The blocks begin after the signature, the 0x1A byte and the two version bytes.
    int64_t at = 10;
    while (at < size) {
        TapeBlock b;
        b.id = static_cast<uint8_t>(byte(at));
        // The distance from this block's id to the next one's. It is at least 1 in every case, so
        // the loop always moves on and ends.
        int64_t next = 1;
        bool data = false;
        switch (b.id) {
        case 0x10:
            b.pause = word(at + 1);
            b.length = word(at + 3);
            b.offset = at + 5;
            b.pilotCount = (b.offset >= size || image[static_cast<size_t>(b.offset)] < 0x80) ? 8063 : 3223;
            next = 5 + b.length;
            data = true;
            break;
        case 0x11:
            b.pilot = word(at + 1);
            b.sync1 = word(at + 3);
            b.sync2 = word(at + 5);
            b.zero = word(at + 7);
            b.one = word(at + 9);
            b.pilotCount = word(at + 11);
            // How many bits of the last data byte are played; the player holds it to 1 to 8.
            b.usedBits = byte(at + 13);
            b.pause = word(at + 14);
            b.length = triple(at + 16);
            b.offset = at + 19;
            next = 19 + b.length;
            data = true;
            break;
        case 0x12:
            b.pilot = word(at + 1);
            b.count = word(at + 3);
            next = 5;
            break;
        case 0x13: {
            int64_t n = byte(at + 1);
            b.list.reserve(static_cast<size_t>(n));
            for (int64_t i = 0; i < n; ++i) b.list.push_back(word(at + 2 + 2 * i));
            next = 2 + 2 * n;
            break;
        }
        case 0x14:
            b.zero = word(at + 1);
            b.one = word(at + 3);
            b.usedBits = byte(at + 5);
            b.pause = word(at + 6);
            b.length = triple(at + 8);
            b.offset = at + 11;
            next = 11 + b.length;
            data = true;
            break;
        case 0x15:
            b.period = word(at + 1);
            b.pause = word(at + 3);
            b.usedBits = byte(at + 5);
            b.length = triple(at + 6);
            b.offset = at + 9;
            next = 9 + b.length;
            data = true;
            break;
        case 0x20:
            b.pause = word(at + 1);
            next = 3;
            break;
        case 0x21: {
            int64_t n = byte(at + 1);
            std::string name = text(at + 2, n);
            if (title.empty()) title = name;
            next = 2 + n;
            break;
        }
        case 0x22:
        case 0x25:
        case 0x27: next = 1; break;
        case 0x23:
            // The word is signed: 0xFFFF becomes -1, a jump to the block before.
            b.value = static_cast<int16_t>(word(at + 1));
            next = 3;
            break;
        case 0x24:
            b.count = word(at + 1);
            next = 3;
            break;
        case 0x26: {
            int64_t n = word(at + 1);
            // Offsets past the image's end read as 0: all of them set at once, and only
            // those within it read.
            b.list.assign(static_cast<size_t>(n), 0);
            for (int64_t i = 0; i < n && at + 3 + 2 * i < size; ++i)
                b.list[static_cast<size_t>(i)] = static_cast<int16_t>(word(at + 3 + 2 * i));
            next = 3 + 2 * n;
            break;
        }
        case 0x28: next = 3 + word(at + 1); break;
        case 0x2A: next = 5; break;
        case 0x2B:
            b.value = byte(at + 5);
            next = 6;
            break;
        case 0x30: {
            int64_t n = byte(at + 1);
            comments.push_back(text(at + 2, n));
            next = 2 + n;
            break;
        }
        // The byte after the id is passed over; the text's length comes second.
        case 0x31: {
            int64_t n = byte(at + 2);
            comments.push_back(text(at + 3, n));
            next = 3 + n;
            break;
        }
        case 0x32: {
            int64_t total = word(at + 1);
            int64_t entries = byte(at + 3);
            int64_t p = at + 4;
            // Entries end with the block's own length as well as the image's: past it lie
            // the next blocks' bytes, which are no archive text.
            const int64_t end = std::min(at + 3 + total, size);
            for (int64_t e = 0; e < entries && p + 2 <= end; ++e) {
                int64_t type = byte(p), n = byte(p + 1);
                // The entry's own length is cut to what is left of the archive block, which the
                // loop's condition keeps from being negative.
                std::string s = text(p + 2, std::min(n, end - (p + 2)));
                comments.push_back(s);
                if (type == 0 && title.empty()) title = s;
                p += 2 + n;
            }
            next = 3 + total;
            break;
        }
        case 0x33: {
            int64_t n = byte(at + 1);
            for (int64_t i = 0; i < n; ++i) {
                int64_t p = at + 2 + 3 * i;
                hardware.push_back({static_cast<uint8_t>(byte(p)), static_cast<uint8_t>(byte(p + 1)),
                                    static_cast<uint8_t>(byte(p + 2))});
            }
            next = 2 + 3 * n;
            break;
        }
        case 0x34: next = 9; break;
        // Sixteen bytes of identification lie between the id and the four-byte length, hence the
        // length at 17 and the contents at 21.
        case 0x35: next = 21 + quad(at + 17); break;
        case 0x40: next = 5 + triple(at + 2); break;
        case 0x5A: next = 10; break;
        // Ids without a case of their own are taken to carry a four-byte length after the id, the
        // format's rule for extensions, which lets the reader step over them.
        default: next = 5 + quad(at + 1); break;
        }
        bool cut = false;
        // Data running past the image is shortened to the bytes present: 1000 bytes declared at
        // offset 500 of a 900-byte image become 400. The player indexes image by offset and length
        // without a check of its own, so this bound has to hold. Nothing can follow such a block,
        // so reading ends with it.
        if (data && b.length > 0 && b.offset + b.length > size) {
            b.length = std::max<int64_t>(size - b.offset, 0);
            cut = true;
        }
        // Blocks without a signal are kept as well, since jumps and calls count their offsets in
        // blocks and would land elsewhere if any were left out.
        blocks.push_back(std::move(b));
        if (cut) break;
        at += next;
    }
}

}  // namespace vantile::zx
