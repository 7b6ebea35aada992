#pragma once
// A small 8048 assembler for the test programs: each instruction is a call that lays
// its bytes, jumps take labels that are resolved at the end. Addresses are program
// addresses as the processor sees them (the cartridge window starts at 0x400).

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::odyssey2::testing {

class O2Asm {
public:
    // Assembles into an image covering [base, base + size).
    O2Asm(int base, int size) : base_(base), image_(size, 0x00), pc_(base) {}

    void org(int address) { pc_ = address; }
    int here() const { return pc_; }
    void label(const std::string& name) { labels_[name] = pc_; }

    void db(std::initializer_list<int> bytes) {
        for (int b : bytes) put(b);
    }

    // Registers and accumulator.
    void movA(int imm) { db({0x23, imm}); }               // MOV A,#imm
    void movR(int r, int imm) { db({0xB8 + r, imm}); }    // MOV Rr,#imm
    void movRA(int r) { db({0xA8 + r}); }                  // MOV Rr,A
    void movAR(int r) { db({0xF8 + r}); }                  // MOV A,Rr
    void movxW(int r) { db({0x90 + r}); }                  // MOVX @Rr,A
    void movxR(int r) { db({0x80 + r}); }                  // MOVX A,@Rr
    void incR(int r) { db({0x18 + r}); }                   // INC Rr
    void addA(int imm) { db({0x03, imm}); }               // ADD A,#imm
    void anlA(int imm) { db({0x53, imm}); }               // ANL A,#imm
    void outP1() { db({0x39}); }                           // OUTL P1,A
    void outP2() { db({0x3A}); }                           // OUTL P2,A
    void inP2() { db({0x0A}); }                            // IN A,P2
    void insBus() { db({0x08}); }                          // INS A,BUS
    void orlP1(int imm) { db({0x89, imm}); }              // ORL P1,#imm
    void anlP1(int imm) { db({0x99, imm}); }              // ANL P1,#imm
    // The 8244 register `reg` = value, through R0 (MOV R0,#reg; MOV A,#v; MOVX @R0,A).
    void vdc(int reg, int value) {
        movR(0, reg);
        movA(value);
        movxW(0);
    }

    // Jumps to labels.
    void jmp(const std::string& l) { far(0x04, l); }
    void call(const std::string& l) { far(0x14, l); }
    void djnz(int r, const std::string& l) { near(0xE8 + r, l); }
    void jnz(const std::string& l) { near(0x96, l); }
    void jz(const std::string& l) { near(0xC6, l); }
    void jb(int bit, const std::string& l) { near(0x12 + (bit << 5), l); }
    void jnt1(const std::string& l) { near(0x46, l); }
    void jt1(const std::string& l) { near(0x56, l); }
    void ret() { db({0x83}); }
    void retr() { db({0x93}); }
    void enI() { db({0x05}); }
    void disI() { db({0x15}); }

    // The image, with every label resolved.
    std::vector<uint8_t> build() {
        for (const auto& [at, l] : fixups_) {
            auto it = labels_.find(l.name);
            if (it == labels_.end()) throw std::runtime_error("no label " + l.name);
            const int target = it->second;
            if (l.isFar) {
                image_[at - base_] = static_cast<uint8_t>(l.opcode | ((target >> 3) & 0xE0));
                image_[at + 1 - base_] = static_cast<uint8_t>(target);
            } else {
                if ((target & 0xF00) != ((at + 1) & 0xF00)) throw std::runtime_error("jump out of page to " + l.name);
                image_[at + 1 - base_] = static_cast<uint8_t>(target);
            }
        }
        return image_;
    }

private:
    struct Fixup {
        std::string name;
        int opcode;
        bool isFar;
    };
    void put(int b) {
        if (pc_ < base_ || pc_ >= base_ + static_cast<int>(image_.size())) throw std::runtime_error("outside the image");
        image_[pc_ - base_] = static_cast<uint8_t>(b);
        ++pc_;
    }
    void far(int opcode, const std::string& l) {
        fixups_.push_back({pc_, Fixup{l, opcode, true}});
        db({opcode, 0});
    }
    void near(int opcode, const std::string& l) {
        fixups_.push_back({pc_, Fixup{l, opcode, false}});
        db({opcode, 0});
    }

    int base_;
    std::vector<uint8_t> image_;
    int pc_;
    std::map<std::string, int> labels_;
    std::vector<std::pair<int, Fixup>> fixups_;
};

// The stand-in BIOS: sets port 1 (8244, RAM and keys selected, no luminance), clears the
// chip's control and colour registers, and enters the cartridge at 0x400; the interrupt
// vectors at 3 and 7 pass on to 0x403 and 0x407.
inline std::vector<uint8_t> standInBIOS() {
    O2Asm a(0, 1024);
    a.jmp("init");
    a.org(0x003);
    a.db({0x84, 0x03});  // JMP 403
    a.org(0x007);
    a.db({0x84, 0x07});  // JMP 407
    a.org(0x010);
    a.label("init");
    a.movA(0x80);
    a.outP1();
    a.vdc(0xA0, 0x00);
    a.vdc(0xA3, 0x00);
    a.db({0x84, 0x00});  // JMP 400
    return a.build();
}

// The stand-in character ROM: 64 eight-row glyphs of boxes with a varying inside.
inline std::vector<uint8_t> standInCharset() {
    std::vector<uint8_t> rom(512);
    for (int g = 0; g < 64; ++g)
        for (int r = 0; r < 8; ++r) {
            uint8_t row = (r == 0 || r == 6) ? 0x7E : static_cast<uint8_t>(0x42 | ((g * 0x1D >> (r & 3)) & 0x3C));
            rom[g * 8 + r] = r == 7 ? 0 : row;
        }
    return rom;
}

}  // namespace vantile::odyssey2::testing
