/*
 * Runs a byte-driven set of bitmap and integer operations: writeData collects a command and its
 * data, execute computes the result, and readData returns it byte by byte. Bitmap commands 0x05,
 * 0x06 and 0x0D take two rounds, first the lengths and then as much data as those lengths call
 * for. The transparent colour set by 0x03 persists and affects later 0x05 commands.
 */
#include "systems/snes/coprocessors/DSP2.hpp"

namespace vantile::snes {

namespace {

std::vector<uint8_t> bytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

uint32_t word32(const std::vector<uint8_t>& p, size_t at) {
    return p[at] | (uint32_t{p[at + 1]} << 8) | (uint32_t{p[at + 2]} << 16) | (uint32_t{p[at + 3]} << 24);
}

}  // namespace

void DSP2::power() {
    command = -1;
    parameters.clear();
    output.clear();
    wanted = 0;
    lengthsRead = false;
    outputIndex = 0;
    transparent = 0;
}

uint8_t DSP2::readData() {
    if (outputIndex < 0 || outputIndex >= static_cast<int64_t>(output.size())) return 0xFF;
    return output[static_cast<size_t>(outputIndex++)];
}

void DSP2::writeData(uint8_t b) {
    // With nothing outstanding the byte is a command. An unknown one leaves wanted at 0, so the
    // following byte is again a command; output from an earlier command stays readable until
    // execute replaces it.
    if (wanted == 0) {
        command = b;
        parameters.clear();
        lengthsRead = false;
        switch (b) {
        case 0x01: wanted = 32; break;
        case 0x03: case 0x05: case 0x06: wanted = 1; break;
        case 0x07: case 0x08: wanted = 8; break;
        case 0x09: wanted = 4; break;
        case 0x0D: wanted = 2; break;
        default: wanted = 0; break;
        }
        return;
    }
    parameters.push_back(b);
    if (static_cast<int64_t>(parameters.size()) < wanted) return;
    wanted = 0;
    // First round of the commands with lengths. The data size then depends on the command: 0x05
    // needs two bitmaps of lengthIn bytes, and 0x0D packs two pixels per byte, so a lengthIn of 7
    // asks for 4 bytes.
    if ((command == 0x05 || command == 0x06 || command == 0x0D) && !lengthsRead) {
        lengthIn = parameters[0];
        lengthOut = command == 0x0D ? (parameters.size() > 1 ? parameters[1] : 0) : lengthIn;
        lengthsRead = true;
        const uint8_t last = parameters.back();
        parameters.clear();
        // wanted is already 0 here, so a zero length ends the command without touching the output.
        if (last == 0) return;
        wanted = command == 0x05 ? 2 * lengthIn : (command == 0x06 ? lengthIn : (lengthIn + 1) / 2);
        // Reached by 0x0D with a zero input length and a nonzero output length: no data byte will
        // follow to trigger execute.
        if (wanted == 0) execute();
        return;
    }
    execute();
}

void DSP2::execute() {
    const auto& p = parameters;
    // A restored state may pair a command with fewer bytes than it reads.
    size_t need = 0;
    switch (command) {
    case 0x01: need = 32; break;
    case 0x03: need = 1; break;
    case 0x05: need = static_cast<size_t>(2 * lengthIn); break;
    case 0x06: need = static_cast<size_t>(lengthIn); break;
    case 0x07: case 0x08: need = 8; break;
    case 0x09: need = 4; break;
    default: break;
    }
    if (p.size() < need) return;
    switch (command) {
    case 0x01: {
        output.assign(32, 0);
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x) {
                // Source bytes hold two pixels, the left one in the high nibble. Planes 0 and 1
                // interleave in the first 16 output bytes, planes 2 and 3 in the last 16, so pixel
                // 9 at the top left sets bit 7 of output[0] and output[17].
                const uint8_t byte = p[4 * r + x / 2];
                const int pixel = (x & 1) ? (byte & 0xF) : (byte >> 4);
                const uint8_t bit = static_cast<uint8_t>(0x80 >> x);
                if (pixel & 1) output[2 * r] |= bit;
                if (pixel & 2) output[2 * r + 1] |= bit;
                if (pixel & 4) output[16 + 2 * r] |= bit;
                if (pixel & 8) output[17 + 2 * r] |= bit;
            }
        break;
    }
    case 0x03: transparent = p[0] & 0xF; return;
    case 0x05: {
        const size_t n = static_cast<size_t>(lengthIn);
        output.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t a = p[i], f = p[n + i];
            uint8_t v = f;
            // Nibbles of f equal to the transparent colour let a show through, tested separately.
            // With transparent 0, a = 0x12 and f = 0x30 give 0x32.
            if ((f >> 4) == transparent) v = static_cast<uint8_t>((v & 0x0F) | (a & 0xF0));
            if ((f & 0xF) == transparent) v = static_cast<uint8_t>((v & 0xF0) | (a & 0x0F));
            output[i] = v;
        }
        break;
    }
    case 0x06: {
        const size_t n = static_cast<size_t>(lengthIn);
        output.assign(n, 0);
        for (size_t j = 0; j < n; ++j) {
            // Mirrors a row of pixels, which takes both the reversed byte order and the nibble
            // swap: 0x12 0x34 becomes 0x43 0x21.
            const uint8_t b = p[n - 1 - j];
            output[j] = static_cast<uint8_t>((b << 4) | (b >> 4));
        }
        break;
    }
    case 0x07: output = bytes(word32(p, 0) + word32(p, 4)); break;
    case 0x08: output = bytes(word32(p, 0) - word32(p, 4)); break;
    case 0x09: {
        const int32_t a = static_cast<int16_t>(p[0] | (p[1] << 8)), b = static_cast<int16_t>(p[2] | (p[3] << 8));
        output = bytes(static_cast<uint32_t>(a * b));
        break;
    }
    case 0x0D: {
        const int64_t inLength = lengthIn, outLength = lengthOut;
        // Positions count nibbles in units of 65536. An output at least as long as the input steps
        // one nibble at a time, with no stretching. Lengths 8 and 4 give 1048576 / 9 = 116508.
        const int64_t step = outLength >= inLength ? 0x10000 : (inLength * 131072) / ((2 * outLength) | 1);
        std::vector<uint8_t> pixels(static_cast<size_t>(2 * outLength), 0);
        for (int64_t k = 0; k < 2 * outLength; ++k) {
            const int64_t pos = k * step;
            // Bits from 17 up select the byte and bit 16 its low nibble: with step 116508, k = 2
            // lands at 233016, the low nibble of byte 1. Positions past the data stay 0.
            const int64_t i = pos >> 17;
            if (i < static_cast<int64_t>(p.size()))
                pixels[static_cast<size_t>(k)] = (pos & 0x10000) ? (p[static_cast<size_t>(i)] & 0xF) : (p[static_cast<size_t>(i)] >> 4);
        }
        output.assign(static_cast<size_t>(outLength), 0);
        for (int64_t j = 0; j < outLength; ++j)
            output[static_cast<size_t>(j)] = static_cast<uint8_t>((pixels[2 * j] << 4) | pixels[2 * j + 1]);
        break;
    }
    default: return;
    }
    // Rewinds reading to the new result. 0x03 returns earlier and so leaves the previous output
    // and read position alone.
    outputIndex = 0;
}

void DSP2::saveState(StateWriter& w) const {
    w.integer(command);
    w.integer(wanted);
    w.boolean(lengthsRead);
    for (int64_t v : {lengthIn, lengthOut, transparent, outputIndex}) w.integer(v);
    w.integer(static_cast<int64_t>(parameters.size()));
    for (uint8_t b : parameters) w.integer(b);
    w.integer(static_cast<int64_t>(output.size()));
    for (uint8_t b : output) w.integer(b);
}

void DSP2::loadState(StateReader& r) {
    command = r.integer();
    wanted = r.integer();
    lengthsRead = r.boolean();
    lengthIn = r.integer();
    lengthOut = r.integer();
    transparent = r.integer() & 15;
    outputIndex = r.integer();
    const int64_t np = r.integer();
    // The longest data round is two bitmaps of 255 bytes, 510 in total, which fits under this
    // bound.
    if (np < 0 || np > 512) {
        r.fail();
        return;
    }
    parameters.assign(static_cast<size_t>(np), 0);
    for (auto& b : parameters) b = static_cast<uint8_t>(r.integer());
    const int64_t no = r.integer();
    if (no < 0 || no > 512) {
        r.fail();
        return;
    }
    output.assign(static_cast<size_t>(no), 0);
    for (auto& b : output) b = static_cast<uint8_t>(r.integer());
    // The command must be idle or one this chip serves; lengths size the next output.
    const bool served = command == -1 || (command >= 0 && command <= 0xFF);
    // Lengths come from single bytes, hence the 255 limit, and execute uses them to size its
    // buffers.
    if (outputIndex < 0 || outputIndex > no || wanted < 0 || wanted > 512 || !served || lengthIn < 0 ||
        lengthIn > 255 || lengthOut < 0 || lengthOut > 255)
        r.fail();
}

}  // namespace vantile::snes
