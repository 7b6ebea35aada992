/*
 * Translates source text into machine words by reading the lines twice: the first pass gives
 * labels their addresses, the second encodes with those addresses known. run() feeds lines to
 * statement(), which peels off labels and hands the rest to directive() or instruction(). These
 * parse operands through small helpers and write through emit8(), where the output and the address
 * counter advance together. Both passes must lay out the same sizes, so an instruction's length
 * does not depend on the value of a label. A syntax error is thrown as AsmError from any depth and
 * gets its line number in run().
 */
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace vantile::jaguar {
namespace {

// How an instruction's operands are written and encoded.
enum class Form {
    RR,       // op Rn, Rd
    R,        // op Rd
    Quick,    // op #1..32, Rd (32 encoded as 0)
    ShlQuick, // shlq #1..32, Rd (encoded as 32 - count)
    Imm5,     // op #0..31, Rd
    Signed5,  // cmpq #-16..15, Rd
    MoveI,    // movei #expr, Rd (two more words, low first)
    Load,     // loadX (Rn), Rd
    Store,    // storeX Rd, (Rn)
    LoadAny,  // load with its indexed forms
    StoreAny, // store with its indexed forms
    MovePC,   // move pc, Rd (move itself is RR)
    Jump,     // jump [cc,] (Rn)
    Jr,       // jr [cc,] label
    None,     // nop
    Unpack,   // unpack Rd (n = 1)
};

// For LoadAny and StoreAny the opcode in the table is that of the plain (Rn) form; instruction()
// picks the final code from its own list, by address form.
struct Op {
    int opcode;
    Form form;
};

// Mnemonics shared by both processors.
const std::map<std::string, Op>& commonOps() {
    static const std::map<std::string, Op> ops = {
        {"add", {0, Form::RR}},      {"addc", {1, Form::RR}},    {"addq", {2, Form::Quick}},
        {"addqt", {3, Form::Quick}}, {"sub", {4, Form::RR}},     {"subc", {5, Form::RR}},
        {"subq", {6, Form::Quick}},  {"subqt", {7, Form::Quick}}, {"neg", {8, Form::R}},
        {"and", {9, Form::RR}},      {"or", {10, Form::RR}},     {"xor", {11, Form::RR}},
        {"not", {12, Form::R}},      {"btst", {13, Form::Imm5}}, {"bset", {14, Form::Imm5}},
        {"bclr", {15, Form::Imm5}},  {"mult", {16, Form::RR}},   {"imult", {17, Form::RR}},
        {"imultn", {18, Form::RR}},  {"resmac", {19, Form::R}},  {"imacn", {20, Form::RR}},
        {"div", {21, Form::RR}},     {"abs", {22, Form::R}},     {"sh", {23, Form::RR}},
        {"shlq", {24, Form::ShlQuick}}, {"shrq", {25, Form::Quick}}, {"sha", {26, Form::RR}},
        {"sharq", {27, Form::Quick}}, {"ror", {28, Form::RR}},   {"rorq", {29, Form::Imm5}},
        {"cmp", {30, Form::RR}},     {"cmpq", {31, Form::Signed5}}, {"move", {34, Form::RR}},
        {"moveq", {35, Form::Imm5}}, {"moveta", {36, Form::RR}}, {"movefa", {37, Form::RR}},
        {"movei", {38, Form::MoveI}}, {"loadb", {39, Form::Load}}, {"loadw", {40, Form::Load}},
        {"load", {41, Form::LoadAny}}, {"storeb", {45, Form::Store}}, {"storew", {46, Form::Store}},
        {"store", {47, Form::StoreAny}}, {"jump", {52, Form::Jump}}, {"jr", {53, Form::Jr}},
        {"mmult", {54, Form::RR}},   {"mtoi", {55, Form::RR}},   {"normi", {56, Form::RR}},
        {"nop", {57, Form::None}},
    };
    return ops;
}

const std::map<std::string, Op>& gpuOps() {
    // pack and unpack share opcode 63 and differ in the n field alone: Form::R writes 0 there,
    // Form::Unpack writes 1.
    static const std::map<std::string, Op> ops = {
        {"sat8", {32, Form::R}},  {"sat16", {33, Form::R}},  {"loadp", {42, Form::Load}},
        {"storep", {48, Form::Store}}, {"sat24", {62, Form::R}}, {"pack", {63, Form::R}},
        {"unpack", {63, Form::Unpack}},
    };
    return ops;
}

// Opcodes 32, 33, 42, 48 and 63 also appear in the GPU table under other mnemonics, so the lookup
// has to know which processor is current.
const std::map<std::string, Op>& dspOps() {
    static const std::map<std::string, Op> ops = {
        {"subqmod", {32, Form::Quick}}, {"sat16s", {33, Form::R}}, {"sat32s", {42, Form::R}},
        {"mirror", {48, Form::R}},      {"addqmod", {63, Form::Quick}},
    };
    return ops;
}

// Condition codes: bit 0 needs Z clear, bit 1 Z set, bit 2 the flag clear, bit 3 set,
// bit 4 picks N as that flag instead of C.
const std::map<std::string, int>& conditions() {
    // For example mi is 24 = 16 + 8, N set, and hi is 5 = 4 + 1, C clear and Z clear. 31 asks for
    // Z both clear and set, which cannot hold, hence "never".
    static const std::map<std::string, int> cc = {
        {"t", 0},    {"a", 0},    {"ne", 1},   {"nz", 1},   {"eq", 2},   {"z", 2},
        {"cc", 4},   {"nc", 4},   {"hs", 4},   {"hi", 5},   {"nc_nz", 5}, {"nc_z", 6},
        {"cs", 8},   {"c", 8},    {"lo", 8},   {"c_nz", 9}, {"c_z", 10}, {"pl", 20},
        {"nn", 20},  {"nn_nz", 21}, {"nn_z", 22}, {"mi", 24}, {"n", 24},  {"n_nz", 25},
        {"n_z", 26}, {"f", 31},   {"never", 31},
    };
    return cc;
}

// A type of its own lets run() turn source errors into a result while other exceptions, such as a
// failed allocation, pass through to the caller.
struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can have for non-ASCII bytes.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Splits operands at top-level commas (none sit inside parentheses in this syntax,
// but keep it safe).
std::vector<std::string> splitOperands(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (char c : s) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty text gives no operands, but a trailing comma gives an empty last one: "r1," becomes
    // "r1" and "", so the missing operand is reported and not dropped.
    if (!trim(cur).empty() || !out.empty()) out.push_back(trim(cur));
    return out;
}

class Assembler {
public:
    explicit Assembler(bool dsp) : dsp_(dsp), startDsp_(dsp) {}

    JRiscAssembly run(const std::string& source) {
        JRiscAssembly result;
        std::vector<std::string> lines;
        {
            std::istringstream in(source);
            std::string l;
            while (std::getline(in, l)) lines.push_back(l);
        }
        try {
            for (pass_ = 0; pass_ < 2; ++pass_) {
                // Both passes start from the same state, or the addresses of the second would not
                // match the labels found in the first. Only symbols_ is carried over. The
                // processor is reset too, because a .gpu or .dsp line may have changed it by the
                // end of the first pass.
                pc_ = 0;
                originSet_ = false;
                origin_ = 0;
                out_.clear();
                dsp_ = startDsp_;
                for (size_t i = 0; i < lines.size(); ++i) {
                    line_ = static_cast<int>(i + 1);
                    statement(lines[i]);
                }
            }
        } catch (const AsmError& e) {
            // Only the first error is reported, and bytes stays empty, since out_ is copied into
            // the result on success alone.
            result.error = "line " + std::to_string(line_) + ": " + e.what();
            return result;
        }
        result.ok = true;
        result.bytes = out_;
        result.origin = origin_;
        return result;
    }

private:
    void statement(std::string text) {
        // The syntax has no quoted strings, so the first semicolon always starts a comment.
        if (auto semi = text.find(';'); semi != std::string::npos) text.resize(semi);
        // Trimming also removes the carriage return that std::getline leaves at the end of lines
        // from CRLF files.
        text = trim(text);
        // Labels: leading "name:".
        while (true) {
            size_t colon = text.find(':');
            if (colon == std::string::npos) break;
            std::string name = trim(text.substr(0, colon));
            // Text before a colon that is no identifier is left in place, to be rejected later as
            // a mnemonic or an operand.
            if (name.empty() || !isIdent(name)) break;
            // The label gets the address before the rest of its line is handled, so "x: .org $100"
            // gives x the address from before the move. Several labels may stand on one line.
            defineLabel(name, pc_);
            text = trim(text.substr(colon + 1));
        }
        if (text.empty()) return;
        size_t sp = 0;
        while (sp < text.size() && !std::isspace(static_cast<unsigned char>(text[sp]))) ++sp;
        std::string mnemonic = lower(text.substr(0, sp));
        std::vector<std::string> ops = splitOperands(trim(text.substr(sp)));
        // Labels were removed first, so a name such as ".loop:" is taken as a label although it
        // starts with a dot. The text is not empty here, so mnemonic has a first character.
        if (mnemonic[0] == '.') {
            directive(mnemonic, ops);
            return;
        }
        instruction(mnemonic, ops);
    }

    // An identifier cannot start with a digit, which lets term() tell numbers from labels by the
    // first character.
    static bool isIdent(const std::string& s) {
        if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '.')) return false;
        for (char c : s)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
        return true;
    }

    void defineLabel(const std::string& name, int64_t value) {
        // The second pass meets the same definitions again and must skip them, or every label
        // would count as defined twice. Names are stored in lower case, so Loop and loop are the
        // same label.
        if (pass_ == 0) {
            if (symbols_.count(lower(name))) throw AsmError("label '" + name + "' defined twice");
            symbols_[lower(name)] = value;
        }
    }

    void directive(const std::string& d, const std::vector<std::string>& ops) {
        if (d == ".gpu") { dsp_ = false; return; }
        if (d == ".dsp") { dsp_ = true; return; }
        if (d == ".org") {
            need(ops, 1);
            int64_t a = evaluate(ops[0], true);
            // The first .org before any output only sets the start address and emits nothing. Any
            // other one fills with zeros: after .org $1000 and one nop the address is $1002, and
            // .org $1010 then adds 14 bytes.
            if (!originSet_ && out_.empty()) {
                origin_ = static_cast<uint32_t>(a);
                originSet_ = true;
                pc_ = a;
                return;
            }
            if (a < pc_) throw AsmError(".org moves backwards");
            while (pc_ < a) emit8(0);
            return;
        }
        if (d == ".equ") {
            need(ops, 2);
            if (!isIdent(ops[0])) throw AsmError("bad name for .equ");
            // The value must be known in the first pass, so an .equ can use only names defined
            // above it. A guess of 0 would be stored as the symbol's value and never corrected.
            defineLabel(ops[0], evaluate(ops[1], true));
            return;
        }
        if (d == ".long" || d == ".word") {
            if (ops.empty()) throw AsmError(d + " needs a value");
            for (const auto& o : ops) {
                // Forward labels are fine here: they read as 0 in the first pass, and the value
                // does not change the number of bytes emitted.
                int64_t v = evaluate(o, false);
                if (d == ".long") {
                    emit16(static_cast<uint16_t>(v >> 16));
                    emit16(static_cast<uint16_t>(v));
                } else {
                    // The range takes in both signed and unsigned 16-bit values, so -1 and 65535
                    // are both accepted and both give FFFF.
                    if (v < -32768 || v > 65535) throw AsmError("value out of range for .word");
                    emit16(static_cast<uint16_t>(v));
                }
            }
            return;
        }
        throw AsmError("unknown directive " + d);
    }

    void instruction(const std::string& m, const std::vector<std::string>& ops) {
        // The current processor's own table is searched first, then the common one. The other
        // processor's table serves only to give a clearer message for a mnemonic that exists but
        // not here.
        const std::map<std::string, Op>& own = dsp_ ? dspOps() : gpuOps();
        const std::map<std::string, Op>& other = dsp_ ? gpuOps() : dspOps();
        std::optional<Op> op;
        if (auto it = own.find(m); it != own.end()) op = it->second;
        else if (auto c = commonOps().find(m); c != commonOps().end()) op = c->second;
        else if (other.count(m)) throw AsmError("'" + m + "' is not an instruction of the " + (dsp_ ? "DSP" : "GPU"));
        else throw AsmError("unknown instruction '" + m + "'");

        const int opc = op->opcode;
        const int64_t here = pc_;
        switch (op->form) {
        case Form::RR:
            // "move pc, Rd" looks like a register move but has opcode 51. It must be caught before
            // reg() sees "pc", which would fail as a register name.
            if (m == "move" && ops.size() == 2 && lower(ops[0]) == "pc") {
                word(51, 0, reg(ops[1]));
                return;
            }
            need(ops, 2);
            word(opc, reg(ops[0]), reg(ops[1]));
            return;
        case Form::R:
            need(ops, 1);
            word(opc, 0, reg(ops[0]));
            return;
        case Form::Unpack:
            need(ops, 1);
            word(opc, 1, reg(ops[0]));
            return;
        case Form::Quick: {
            need(ops, 2);
            int64_t q = immediate(ops[0]);
            if (q < 1 || q > 32) throw AsmError("count must be 1..32");
            // Masking with 31 turns 32 into 0 and leaves 1 to 31 alone: addq #32, r0 becomes
            // 0x0800.
            word(opc, static_cast<int>(q & 31), reg(ops[1]));
            return;
        }
        case Form::ShlQuick: {
            need(ops, 2);
            int64_t q = immediate(ops[0]);
            if (q < 1 || q > 32) throw AsmError("count must be 1..32");
            // The field holds 32 minus the count: shlq #1 stores 31, shlq #31 stores 1, and shlq
            // #32 stores 0.
            word(opc, static_cast<int>((32 - q) & 31), reg(ops[1]));
            return;
        }
        case Form::Imm5: {
            need(ops, 2);
            int64_t v = immediate(ops[0]);
            if (v < 0 || v > 31) throw AsmError("value must be 0..31");
            word(opc, static_cast<int>(v), reg(ops[1]));
            return;
        }
        case Form::Signed5: {
            need(ops, 2);
            int64_t v = immediate(ops[0]);
            if (v < -16 || v > 15) throw AsmError("value must be -16..15");
            // The mask keeps the low five bits in two's complement, so -1 is stored as 31 and -16
            // as 16.
            word(opc, static_cast<int>(v & 31), reg(ops[1]));
            return;
        }
        case Form::MoveI: {
            need(ops, 2);
            std::string v = ops[0];
            if (!v.empty() && v[0] == '#') v = v.substr(1);
            int d = reg(ops[1]);
            // Evaluated before anything is emitted, so that '*' still gives the address of this
            // instruction. Forward labels are allowed, since the size is six bytes whatever the
            // value: movei #$12345678, r0 gives 9800 5678 1234.
            int64_t x = evaluate(v, false);
            word(opc, 0, d);
            emit16(static_cast<uint16_t>(x));        // low word first
            emit16(static_cast<uint16_t>(x >> 16));
            return;
        }
        case Form::Load:
            need(ops, 2);
            word(opc, indirect(ops[0]), reg(ops[1]));
            return;
        case Form::Store:
            need(ops, 2);
            // A store names its address second, but the address register still goes in the n field
            // and the data register in the d field, as for a load.
            word(opc, indirect(ops[1]), reg(ops[0]));
            return;
        case Form::LoadAny: {
            need(ops, 2);
            int d = reg(ops[1]);
            auto [kind, n] = address(ops[0]);
            // Indexed by the kind that address() returns, so the two orders must stay in step. For
            // example load (r14+2), r0 has kind 1, opcode 43 and n = 2, giving 0xAC40.
            static const int codes[] = {41, 43, 44, 58, 59};
            word(codes[kind], n, d);
            return;
        }
        case Form::StoreAny: {
            need(ops, 2);
            int d = reg(ops[0]);
            auto [kind, n] = address(ops[1]);
            // The same order of kinds as for loads, with the store opcodes.
            static const int codes[] = {47, 49, 50, 60, 61};
            word(codes[kind], n, d);
            return;
        }
        case Form::MovePC:
            return;
        case Form::Jump: {
            if (ops.size() != 1 && ops.size() != 2) throw AsmError("jump takes [condition,] (Rn)");
            // The condition goes where other instructions have their destination register; without
            // one it is 0, always taken.
            int cc = ops.size() == 2 ? condition(ops[0]) : 0;
            word(opc, indirect(ops.back()), cc);
            return;
        }
        case Form::Jr: {
            if (ops.size() != 1 && ops.size() != 2) throw AsmError("jr takes [condition,] label");
            int cc = ops.size() == 2 ? condition(ops[0]) : 0;
            int64_t target = evaluate(ops.back(), false);
            // Branches count from the instruction after this one. A jr to itself has a delta of -2
            // bytes, or -1 word, stored as 31.
            int64_t delta = target - (here + 2);
            // In the first pass a forward label still reads as 0 and the distance means nothing,
            // so the checks wait for the second. They allow targets from 30 bytes before this
            // instruction to 32 after it.
            if (pass_ == 1) {
                if (delta & 1) throw AsmError("branch target is odd");
                if (delta / 2 < -16 || delta / 2 > 15) throw AsmError("branch target out of range");
            }
            word(opc, static_cast<int>((delta / 2) & 31), cc);
            return;
        }
        case Form::None:
            word(opc, 0, 0);
            return;
        }
    }

    void need(const std::vector<std::string>& ops, size_t n) {
        if (ops.size() != n) throw AsmError("expected " + std::to_string(n) + " operand(s)");
    }

    int reg(const std::string& s) {
        std::string t = lower(trim(s));
        if (t.size() >= 2 && t[0] == 'r') {
            bool digits = true;
            for (size_t i = 1; i < t.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(t[i]));
            // At most two digits are accepted, so std::stoi cannot overflow and "r032" is refused;
            // r32 to r99 fail the test on the number.
            if (digits && t.size() <= 3) {
                int r = std::stoi(t.substr(1));
                if (r <= 31) return r;
            }
        }
        throw AsmError("expected a register r0..r31, got '" + s + "'");
    }

    int64_t immediate(const std::string& s) {
        std::string t = trim(s);
        if (t.empty() || t[0] != '#') throw AsmError("expected an immediate #value, got '" + s + "'");
        // The value must be known at once, because the callers check its range in both passes: a
        // forward label read as 0 would fail the 1..32 test of addq. Long immediates take another
        // way, in the MoveI case.
        return evaluate(t.substr(1), true);
    }

    // "(Rn)"
    int indirect(const std::string& s) {
        std::string t = trim(s);
        if (t.size() < 3 || t.front() != '(' || t.back() != ')') throw AsmError("expected (Rn), got '" + s + "'");
        return reg(t.substr(1, t.size() - 2));
    }

    // Address forms: 0 (Rn); 1/2 (r14+n)/(r15+n) with n in longs; 3/4 (r14+Rn)/(r15+Rn).
    std::pair<int, int> address(const std::string& s) {
        std::string t = lower(trim(s));
        if (t.size() < 3 || t.front() != '(' || t.back() != ')') throw AsmError("expected an address operand, got '" + s + "'");
        std::string in = trim(t.substr(1, t.size() - 2));
        size_t plus = in.find('+');
        if (plus == std::string::npos) return {0, reg(in)};
        int base = reg(in.substr(0, plus));
        if (base != 14 && base != 15) throw AsmError("indexed addressing needs r14 or r15");
        std::string idx = trim(in.substr(plus + 1));
        // An index that starts with r and a digit is always taken as a register, so a label with
        // such a name cannot serve as an offset here.
        if (!idx.empty() && idx[0] == 'r' && idx.size() > 1 && std::isdigit(static_cast<unsigned char>(idx[1])))
            return {base == 14 ? 3 : 4, reg(idx)};
        // The offset may be an expression, as only the first '+' separates it from the base. The
        // operand was put in lower case above, which does no harm because labels are looked up
        // that way.
        int64_t n = evaluate(idx, true);
        if (n < 1 || n > 32) throw AsmError("index must be 1..32 longs");
        // An offset of 32 is stored as 0, like the count of the quick forms.
        return {base == 14 ? 1 : 2, static_cast<int>(n & 31)};
    }

    int condition(const std::string& s) {
        std::string t = lower(trim(s));
        if (auto it = conditions().find(t); it != conditions().end()) return it->second;
        // Names are tried first; a number, or an expression that starts with a digit, is accepted
        // for codes that have no name.
        if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) {
            int64_t v = evaluate(t, true);
            if (v >= 0 && v <= 31) return static_cast<int>(v);
        }
        throw AsmError("unknown condition '" + s + "'");
    }

    // term (('+'|'-') term)*; labels unknown in the first pass count as 0 unless the
    // value must be known now (`definite`).
    int64_t evaluate(const std::string& s, bool definite) {
        // Works strictly from left to right, switching between waiting for a term and waiting for
        // an operator. There is no precedence to keep, as + and - are the only operators.
        std::string t = trim(s);
        if (t.empty()) throw AsmError("missing value");
        int64_t total = 0;
        size_t i = 0;
        int sign = 1;
        bool expectTerm = true;
        while (i < t.size()) {
            char c = t[i];
            if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
            if (expectTerm) {
                // Signs in front of a term add up, so 4--1 is 5: the first minus is the operator,
                // the second flips the sign back.
                if (c == '-') { sign = -sign; ++i; continue; }
                if (c == '+') { ++i; continue; }
                size_t j = i;
                while (j < t.size() && t[j] != '+' && t[j] != '-' && !std::isspace(static_cast<unsigned char>(t[j]))) ++j;
                // A '-' right after "0x"/"$" digits is an operator, so the term ends there.
                total += sign * term(t.substr(i, j - i), definite);
                sign = 1;
                i = j;
                expectTerm = false;
            } else {
                if (c == '+') sign = 1;
                else if (c == '-') sign = -1;
                else throw AsmError("bad expression '" + s + "'");
                ++i;
                expectTerm = true;
            }
        }
        // Reached with a term still expected when the text ends in an operator or holds signs
        // alone, such as "5+".
        if (expectTerm) throw AsmError("bad expression '" + s + "'");
        return total;
    }

    int64_t term(const std::string& t, bool definite) {
        // The term is never empty: evaluate() calls this only at a character that is neither blank
        // nor a sign, so t[0] can be read.
        if (t == "*") return pc_;
        auto number = [&](const std::string& digits, int base) -> int64_t {
            if (digits.empty()) throw AsmError("bad number '" + t + "'");
            size_t used = 0;
            int64_t v = 0;
            // std::stoll stops quietly at the first character it cannot use, so the count of
            // characters read is compared below: "12ab" reads 2 of 4 and is refused. Its
            // exceptions for no digits or overflow end in the same error.
            try { v = std::stoll(digits, &used, base); } catch (...) { used = 0; }
            if (used != digits.size()) throw AsmError("bad number '" + t + "'");
            return v;
        };
        if (t[0] == '$') return number(t.substr(1), 16);
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return number(t.substr(2), 16);
        if (std::isdigit(static_cast<unsigned char>(t[0]))) return number(t, 10);
        if (!isIdent(t)) throw AsmError("bad value '" + t + "'");
        auto it = symbols_.find(lower(t));
        if (it != symbols_.end()) return it->second;
        // Zero is only a placeholder for the first pass. In the second pass all labels are known,
        // so a name still missing is an error.
        if (pass_ == 0 && !definite) return 0;
        throw AsmError("unknown label '" + t + "'");
    }

    // Six bits of opcode, five of n, five of d: moveq #5, r3 is 35 << 10 | 5 << 5 | 3 = 0x8CA3.
    // The masks keep a field from spilling into its neighbour.
    void word(int opcode, int n, int d) {
        emit16(static_cast<uint16_t>((opcode << 10) | ((n & 31) << 5) | (d & 31)));
    }
    void emit16(uint16_t v) {
        emit8(static_cast<uint8_t>(v >> 8));
        emit8(static_cast<uint8_t>(v));
    }
    // All output goes through here, which keeps pc_ in step with the bytes written; adding to out_
    // elsewhere would shift every later label.
    void emit8(uint8_t v) {
        out_.push_back(v);
        ++pc_;
    }

    bool dsp_;
    // The processor asked for by the caller, kept so that each pass can start with it.
    bool startDsp_;
    int pass_ = 0;
    int line_ = 0;
    // Address of the next byte, not an index into out_: it starts at the origin once .org has set
    // one.
    int64_t pc_ = 0;
    uint32_t origin_ = 0;
    bool originSet_ = false;
    std::vector<uint8_t> out_;
    // Labels and .equ names in lower case, filled in the first pass and only read in the second.
    std::map<std::string, int64_t> symbols_;
};

}  // namespace

// Each call builds a new Assembler, so no labels or processor choice carry over from one source to
// the next.
JRiscAssembly assembleJRisc(const std::string& source, bool isDSP) {
    return Assembler(isDSP).run(source);
}

}  // namespace vantile::jaguar
