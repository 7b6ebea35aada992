/*
 * Turns calls named after instructions into halfwords written at a moving image offset. The
 * instruction helpers go through the format methods, and those end in half(), which stores the
 * bytes and advances the offset. Branches to labels go out with displacement zero and a note of
 * where they stand; finish() patches them once the labels are known and returns a copy of the
 * image, so call it after the last label is placed.
 */
#pragma once
// A small V810 assembler for the tests: the seven instruction formats, the bit-string and
// floating-point sub-operations, labels for branches, and a 64 KiB cartridge image whose
// reset entry jumps to offset 0. Code at image offset o runs at 0xFFFF0000 + o.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::vb::testing {

// The value is the four-bit condition field of a branch or SETF. Adding 8 gives the opposite
// condition, as with T = 5 and F = 13.
enum Cond : uint32_t { V = 0, C = 1, E = 2, NH = 3, N = 4, T = 5, LT = 6, LE = 7, NV = 8, NC = 9, NE = 10, H = 11, P = 12, F = 13, GE = 14, GT = 15 };

class V810Encoder {
public:
    static constexpr uint32_t base = 0xFFFF0000;
    static constexpr uint32_t imageSize = 0x10000;

    std::vector<uint8_t> image = std::vector<uint8_t>(imageSize, 0);
    uint32_t at = 0;  // image offset of the next halfword

    V810Encoder() {
        // Reset entry: JR to the image start.
        const uint32_t save = at;
        // jrTo() measures from the current offset, so the offset must stand at the entry first: 0
        // - 0xFFF0 becomes the halfwords 0xABFF and 0x0010.
        at = 0xFFF0;
        jrTo(0);
        at = save;
    }

    uint32_t address() const { return base + at; }
    void org(uint32_t offset) { at = offset; }
    void half(uint32_t h) {
        if (at + 2 > imageSize) throw std::runtime_error("program too large");
        // Low byte first: 0x8A00 is stored as 0x00, 0x8A.
        image[at] = static_cast<uint8_t>(h);
        image[at + 1] = static_cast<uint8_t>(h >> 8);
        at += 2;
    }
    void word(uint32_t w) {
        half(w & 0xFFFF);
        half(w >> 16);
    }

    // Formats.
    void I(uint32_t op, uint32_t r1, uint32_t r2) { half(op << 10 | (r2 & 31) << 5 | (r1 & 31)); }
    // Five bits of the immediate are kept, so -1 and 0x1F encode alike.
    void II(uint32_t op, int32_t imm5, uint32_t r2) { half(op << 10 | (r2 & 31) << 5 | (static_cast<uint32_t>(imm5) & 31)); }
    void III(uint32_t cond, int32_t disp) { half(0x8000 | (cond & 15) << 9 | (static_cast<uint32_t>(disp) & 0x1FF)); }
    // The top ten of the 26 displacement bits share the first halfword with the opcode; the low
    // sixteen fill the second.
    void IV(uint32_t op, int32_t disp) {
        const uint32_t d = static_cast<uint32_t>(disp) & 0x3FFFFFF;
        half(op << 10 | d >> 16);
        half(d & 0xFFFF);
    }
    void V_(uint32_t op, uint32_t imm16, uint32_t r1, uint32_t r2) {
        half(op << 10 | (r2 & 31) << 5 | (r1 & 31));
        half(imm16 & 0xFFFF);
    }
    void VII(uint32_t subop, uint32_t r1, uint32_t r2) {
        half(0x3Eu << 10 | (r2 & 31) << 5 | (r1 & 31));
        half((subop & 63) << 10);
    }

    // Instructions.
    void mov(uint32_t r1, uint32_t r2) { I(0x00, r1, r2); }
    void add(uint32_t r1, uint32_t r2) { I(0x01, r1, r2); }
    void sub(uint32_t r1, uint32_t r2) { I(0x02, r1, r2); }
    void cmp(uint32_t r1, uint32_t r2) { I(0x03, r1, r2); }
    void jmp(uint32_t r1) { I(0x06, r1, 0); }
    void movi(int32_t imm5, uint32_t r2) { II(0x10, imm5, r2); }
    void addi5(int32_t imm5, uint32_t r2) { II(0x11, imm5, r2); }
    void setf(uint32_t cond, uint32_t r2) { II(0x12, static_cast<int32_t>(cond), r2); }
    void cli() { II(0x16, 0, 0); }
    void sei() { II(0x1E, 0, 0); }
    void trap(int32_t v) { II(0x18, v, 0); }
    void reti() { II(0x19, 0, 0); }
    void halt() { II(0x1A, 0, 0); }
    // LDSR and STSR both hold the system register's number in the immediate field; their arguments
    // run source first, then destination.
    void ldsr(uint32_t r2, uint32_t id) { II(0x1C, static_cast<int32_t>(id), r2); }
    void stsr(uint32_t id, uint32_t r2) { II(0x1D, static_cast<int32_t>(id), r2); }
    void bitString(uint32_t subop) { II(0x1F, static_cast<int32_t>(subop), 0); }
    void movea(int32_t imm, uint32_t r1, uint32_t r2) { V_(0x28, static_cast<uint32_t>(imm), r1, r2); }
    void addi(int32_t imm, uint32_t r1, uint32_t r2) { V_(0x29, static_cast<uint32_t>(imm), r1, r2); }
    void ori(uint32_t imm, uint32_t r1, uint32_t r2) { V_(0x2C, imm, r1, r2); }
    void andi(uint32_t imm, uint32_t r1, uint32_t r2) { V_(0x2D, imm, r1, r2); }
    void movhi(uint32_t imm, uint32_t r1, uint32_t r2) { V_(0x2F, imm, r1, r2); }
    // Any 32-bit constant into a register (MOVHI then MOVEA, correcting for the sign).
    void li(uint32_t value, uint32_t r2) {
        const uint32_t low = value & 0xFFFF;
        // MOVEA sign-extends its immediate, so a low half with bit 15 set takes one off the upper
        // half, made up for here: 0x8765ABCD loads 0x8766 first, then adds 0xFFFFABCD.
        const uint32_t high = ((value >> 16) + ((low & 0x8000) ? 1 : 0)) & 0xFFFF;
        movhi(high, 0, r2);
        movea(static_cast<int32_t>(static_cast<int16_t>(low)), r2, r2);
    }
    void mem(uint32_t op, int32_t disp, uint32_t r1, uint32_t r2) { V_(op, static_cast<uint32_t>(disp), r1, r2); }
    void ldb(int32_t d, uint32_t r1, uint32_t r2) { mem(0x30, d, r1, r2); }
    void ldh(int32_t d, uint32_t r1, uint32_t r2) { mem(0x31, d, r1, r2); }
    void ldw(int32_t d, uint32_t r1, uint32_t r2) { mem(0x33, d, r1, r2); }
    // Stores take the value first, then displacement and base; the base still goes in the r1
    // field, as for loads.
    void stb(uint32_t r2, int32_t d, uint32_t r1) { mem(0x34, d, r1, r2); }
    void sth(uint32_t r2, int32_t d, uint32_t r1) { mem(0x35, d, r1, r2); }
    void stw(uint32_t r2, int32_t d, uint32_t r1) { mem(0x37, d, r1, r2); }
    void caxi(int32_t d, uint32_t r1, uint32_t r2) { mem(0x3A, d, r1, r2); }

    // Branches to labels, resolved by finish().
    void label(const std::string& name) { labels_[name] = at; }
    void b(uint32_t cond, const std::string& target) {
        // Noted before III() advances the offset, so the fixup holds the branch's own position.
        fixups_.push_back({at, target, 9});
        III(cond, 0);
    }
    void jr(const std::string& target) {
        fixups_.push_back({at, target, 26});
        IV(0x2A, 0);
    }
    void jal(const std::string& target) {
        fixups_.push_back({at, target, 26});
        IV(0x2B, 0);
    }
    void jrTo(uint32_t offset) { IV(0x2A, static_cast<int32_t>(offset) - static_cast<int32_t>(at)); }

    std::vector<uint8_t> finish() {
        for (const auto& f : fixups_) {
            const auto it = labels_.find(f.target);
            if (it == labels_.end()) throw std::runtime_error("no label " + f.target);
            // Displacements count from the start of the branch itself. A 9-bit branch keeps only
            // the low nine bits, so its label must lie within -256 to 254 bytes.
            const int32_t disp = static_cast<int32_t>(it->second) - static_cast<int32_t>(f.at);
            const uint32_t save = at;
            at = f.at;
            // The condition or opcode is read back from the placeholder, so one fixup kind serves
            // both JR and JAL.
            const uint32_t first = static_cast<uint32_t>(image[f.at] | image[f.at + 1] << 8);
            if (f.bits == 9) III((first >> 9) & 15, disp);
            else IV(first >> 10, disp);
            at = save;
        }
        return image;
    }

private:
    // A width of 9 means a conditional branch of one halfword; 26 means a JR or JAL of two.
    struct Fixup {
        uint32_t at;
        std::string target;
        int bits;
    };
    std::map<std::string, uint32_t> labels_;
    std::vector<Fixup> fixups_;
};

}  // namespace vantile::vb::testing
