// The 68000 single-step vectors of the shared test folder run on the 68020: for the
// instructions both processors define alike, vectors that end without an exception
// are run (the prefetch words placed at the instruction's address) and the final
// registers and memory compared; cycles are not. Prints a table per file.

#include "emukit/testing/Gunzip.hpp"
#include "cpu/m68020/M68020.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace vantile::m68020;
using nlohmann::json;

// Runs single-step vectors on a 68020 and sorts how each one ends. The test at the bottom passes
// each vector through three filters (differsByDesign, tookException, usesScaleOrFullFormat), and
// what is left goes to compare, which builds a fresh CPU on a MapBus, a sparse byte memory,
// executes one instruction and lists the differences. knownReason then decides whether a mismatch
// is explained. Counts gather per file in FileResult and across files by reason, and the test
// fails on unexplained mismatches alone.
class MapBus final : public M68020Bus {
public:
    // Keyed by 24-bit address. compare fills it directly, without the mask that byte and write8
    // apply, so the vector's addresses must already lie below 0x1000000 to be found again.
    std::unordered_map<uint32_t, uint8_t> memory;
    // An address with no entry reads as 0. The mask makes 0x01000010 and 0x00000010 the same byte,
    // as on the 68000's 24-bit address bus, and find keeps a read from adding entries.
    uint8_t byte(uint32_t a) {
        auto it = memory.find(a & 0xFFFFFF);
        return it == memory.end() ? 0 : it->second;
    }
    uint8_t read8(uint32_t a) override { return byte(a); }
    // Two byte lookups, high byte first, so an odd address works too, and a word at 0xFFFFFF takes
    // its low byte from address 0.
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(byte(a) << 8 | byte(a + 1)); }
    void write8(uint32_t a, uint8_t v) override { memory[a & 0xFFFFFF] = v; }
    void write16(uint32_t a, uint16_t v) override {
        write8(a, static_cast<uint8_t>(v >> 8));
        write8(a + 1, static_cast<uint8_t>(v));
    }
    // The autovector number: 25 for level 1 up to 31 for level 7.
    int interruptAcknowledge(int level) override { return 24 + level; }
    void resetInstruction() override {}
};

using vantile::testing::gunzip;

// Serve both as JSON keys and as labels in the diff text; the position is the register number.
const char* const dataNames[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
// Seven names, because the vectors give A7 as usp and ssp, which compare handles apart.
const char* const addressNames[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};

// The 68000 took an exception: the vector read (two words at 4n, 4n + 2 below 0x400)
// after the frame writes.
bool tookException(const json& t) {
    // Set by the first write and not cleared again, so a pair of low reads before any write is not
    // taken for a vector fetch.
    bool wrote = false;
    const json& xs = t["transactions"];
    // Stops one short of the end because the body looks at xs[i + 1]; an empty list runs no round.
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const json& x = xs[i];
        std::string kind = x[0].get<std::string>();
        if (kind == "w") wrote = true;
        if (kind != "r" || !wrote) continue;
        uint32_t a = x[3].get<uint32_t>() & 0xFFFFFF;
        const json& y = xs[i + 1];
        // Vector 8, for example, is read as words at 0x20 and 0x22. The test on the low two bits
        // keeps a pair starting at 0x22 from matching.
        if (a < 0x400 && (a & 3) == 0 && y[0] == "r" && (y[3].get<uint32_t>() & 0xFFFFFF) == a + 2) return true;
    }
    return false;
}

// Forms the two processors define differently by design.
const char* differsByDesign(uint16_t op, uint16_t mask, uint16_t sr) {
    // The mask leaves out bit 10 (direction) and bit 6 (size); mode 4 is the predecrement form. In
    // that form the register list runs backwards, bit 0 for A7 and bit 7 for A0, so A2 is looked
    // up at bit 7 - 2 = 5.
    if ((op & 0xFB80) == 0x4880 && ((op >> 3) & 7) == 4 && ((mask >> (7 - (op & 7))) & 1))
        return "MOVEM -(An) with An in the list";
    // The 68020 makes this instruction privileged, so with S (0x2000) clear it would trap where
    // the 68000 just stores SR.
    if ((op & 0xFFC0) == 0x40C0 && !(sr & 0x2000)) return "MOVE from SR in user mode";
    // A displacement byte of 0xFF means -1 to the 68000, while the 68020 takes it as the sign that
    // a 32-bit displacement follows.
    if ((op & 0xF000) == 0x6000 && (op & 0xFF) == 0xFF) return "32-bit branch displacement";
    return nullptr;
}

// Operands of the vector's name ("ADD.b D1, (d8, A4, Xn) d334"), split at the commas
// outside parentheses.
std::vector<std::string> operands(const std::string& name) {
    std::vector<std::string> out;
    // For "1 ADD.b D1, (d8, A4, Xn) d334" the second space is the one before D1, and the result is
    // "D1" and "(d8, A4, Xn)". A name without operands would leave its opcode as the one entry;
    // the caller has already made sure of a "(d8".
    size_t space = name.find(' ', name.find(' ') + 1);  // after the number and mnemonic
    std::string rest = name.substr(space + 1);
    rest = rest.substr(0, rest.rfind(' '));  // drop the opcode
    int depth = 0;
    std::string cur;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            // Skips the blank after the comma so that each operand starts with its own first
            // character, which the prefix tests in wordsOf and usesScaleOrFullFormat depend on.
            if (i + 1 < rest.size() && rest[i + 1] == ' ') ++i;
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Counts the extension words an operand takes up, so the caller can step to the next operand's
// words. rfind with position 0 is a starts-with test, so the PC-relative forms match as well;
// registers and plain indirect forms take none.
int wordsOf(const std::string& operand, bool longSize) {
    if (operand == "#") return longSize ? 2 : 1;
    if (operand.rfind("(d16", 0) == 0 || operand.rfind("(d8", 0) == 0 || operand == "(xxx).w") return 1;
    if (operand == "(xxx).l") return 2;
    return 0;
}

// The 68000 ignores bits 10-8 of a brief extension word; the 68020 reads the scale and
// the full-format bit there. True when a brief word of this vector has any of them set.
bool usesScaleOrFullFormat(const json& t) {
    std::string name = t["name"].get<std::string>();
    if (name.find("(d8") == std::string::npos) return false;
    std::vector<std::string> ops = operands(name);
    std::string mnemonic = name.substr(name.find(' ') + 1);
    mnemonic = mnemonic.substr(0, mnemonic.find(' '));
    bool longSize = mnemonic.size() > 2 && mnemonic.substr(mnemonic.size() - 2) == ".l";
    bool movem = mnemonic.rfind("MOVEM", 0) == 0;
    // These take a one-word immediate whatever the size suffix says: the MOVEM mask, the LINK
    // displacement and the bit number of the bit instructions. Without this a ".l" suffix would
    // count two words and the brief word would be looked for too far on.
    bool oneWordImmediate = movem || mnemonic.rfind("LINK", 0) == 0 || mnemonic.rfind("B", 0) == 0;
    int index = movem ? 2 : 1;  // words after the opcode; the MOVEM mask comes first
    // The vector's pc is two words past the opcode.
    uint32_t at = t["initial"]["pc"].get<uint32_t>() - 4;
    // Fetches word i of the instruction. Word 1 comes from the prefetch queue, as it does in
    // compare; later words are put together from the RAM list, where -1 marks a byte not listed,
    // which then counts as 0.
    auto word = [&](int i) -> uint16_t {
        if (i == 1) return t["initial"]["prefetch"][1].get<uint16_t>();
        uint32_t a = at + 2u * static_cast<uint32_t>(i);
        int hi = -1, lo = -1;
        for (const json& b : t["initial"]["ram"]) {
            if (b[0].get<uint32_t>() == a) hi = b[1].get<int>();
            if (b[0].get<uint32_t>() == a + 1) lo = b[1].get<int>();
        }
        return static_cast<uint16_t>(((hi < 0 ? 0 : hi) << 8) | (lo < 0 ? 0 : lo));
    };
    for (const std::string& op : ops) {
        // The mask is already covered by starting at index 2.
        if (op == "#" && movem) continue;
        // For "MOVE.l #, (d8, A0, Xn)" the immediate fills words 1 and 2, so index is 3 by the
        // time the second operand is tested.
        if (op.rfind("(d8", 0) == 0 && (word(index) & 0x0700)) return true;
        index += op == "#" && oneWordImmediate ? 1 : wordsOf(op, longSize);
    }
    return false;
}

// vectors equals skipped plus compared, and mismatches includes the unexplained ones.
struct FileResult {
    int vectors = 0, skipped = 0, compared = 0, mismatches = 0, unexplained = 0;
    // A set, so a reason shared by many vectors is printed once.
    std::set<std::string> reasons;
    std::vector<std::string> examples;
};

// onlySR and onlyRAM exclude each other. Both stay false when a register, a stack pointer or the
// pc differs, so such a mismatch cannot match any reason in knownReason.
struct Outcome {
    std::string diff;  // empty when the 68020 ends as the vector does
    bool onlySR = false;
    bool onlyRAM = false;
    uint16_t gotSR = 0, wantSR = 0;
};

Outcome compare(const json& t) {
    MapBus bus;
    M68020 cpu(bus);
    const json& in = t["initial"];
    // RAM goes in first so that the two prefetch words written below win at the instruction's
    // address.
    for (const json& b : in["ram"]) bus.memory[b[0].get<uint32_t>()] = b[1].get<uint8_t>();
    uint32_t at = in["pc"].get<uint32_t>() - 4;
    bus.write16(at, in["prefetch"][0].get<uint16_t>());
    bus.write16(at + 2, in["prefetch"][1].get<uint16_t>());
    for (int i = 0; i < 8; ++i) cpu.regs[i] = in[dataNames[i]].get<uint32_t>();
    for (int i = 0; i < 7; ++i) cpu.regs[8 + i] = in[addressNames[i]].get<uint32_t>();
    // Keeps T1, S, the interrupt mask and XNZVC, and drops bits 14 and 12, which the 68000 lacks.
    // With M (bit 12) clear, supervisor mode uses the interrupt stack, which is why ssp goes into
    // spInterrupt.
    uint16_t sr = in["sr"].get<uint16_t>() & 0xA71F;
    cpu.storeSRBits(sr);
    cpu.stackSel = (sr & 0x2000) ? 1 : 0;
    cpu.spUser = in["usp"].get<uint32_t>();
    cpu.spInterrupt = in["ssp"].get<uint32_t>();
    // regs[15] is the working copy of whichever stack pointer is active, so it has to agree with S
    // and stackSel before the instruction runs.
    cpu.regs[15] = (sr & 0x2000) ? cpu.spInterrupt : cpu.spUser;
    cpu.setPC(at);
    // One instruction, with no trace exception after it (the vectors leave it out).
    cpu.instrPC = cpu.pc;
    uint16_t op = cpu.fetchWord();
    cpu.ird = op;
    cpu.execute(op);

    std::string diff;
    char text[160];
    const json& out = t["final"];
    int registerDiffs = 0, ramDiffs = 0;
    bool srDiffers = false;
    // Appends one difference to the text and counts it. The name "sr" goes to its own flag, and
    // anything else, pc and the stack pointers included, counts as a register.
    auto check = [&](const char* name, uint32_t got, uint32_t want) {
        if (got != want) {
            std::snprintf(text, sizeof text, "%s=%08X want %08X; ", name, got, want);
            diff += text;
            if (std::string(name) == "sr")
                srDiffers = true;
            else
                ++registerDiffs;
        }
    };
    for (int i = 0; i < 8; ++i) check(dataNames[i], cpu.regs[i], out[dataNames[i]].get<uint32_t>());
    for (int i = 0; i < 7; ++i) check(addressNames[i], cpu.regs[8 + i], out[addressNames[i]].get<uint32_t>());
    check("usp", cpu.usp(), out["usp"].get<uint32_t>());
    check("ssp", cpu.isp(), out["ssp"].get<uint32_t>());
    check("sr", cpu.sr(), out["sr"].get<uint32_t>());
    // The vectors' pc is the prefetch address, two words on; STOP leaves its queue.
    uint32_t wantPC = out["pc"].get<uint32_t>() - (op == 0x4E72 ? 0 : 4);
    // Compared in 24 bits because the 68020's pc is 32 bits wide.
    check("pc", cpu.pc & 0xFFFFFF, wantPC & 0xFFFFFF);
    for (const json& b : out["ram"]) {
        uint32_t a = b[0].get<uint32_t>();
        if (bus.byte(a) != b[1].get<uint8_t>()) {
            std::snprintf(text, sizeof text, "ram[%06X]=%02X want %02X; ", a, bus.byte(a), b[1].get<unsigned>());
            diff += text;
            ++ramDiffs;
        }
    }
    Outcome o;
    o.diff = diff;
    o.onlySR = srDiffers && registerDiffs == 0 && ramDiffs == 0;
    o.onlyRAM = !srDiffers && registerDiffs == 0 && ramDiffs > 0;
    o.gotSR = cpu.sr();
    o.wantSR = out["sr"].get<uint16_t>();
    return o;
}

// A mismatch of a known kind: the reason, or null.
const char* knownReason(const std::string& file, uint16_t op, const Outcome& o) {
    // Has a 1 for each SR bit that differs; the tests below accept a mismatch if no bit outside
    // the listed ones is set.
    const uint16_t flips = o.gotSR ^ o.wantSR;
    // The vector must have V set (bit 1), and the differences must lie in N and Z. Got 0x270A
    // against want 0x2702 flips 0x08 and is explained; a differing carry would not be.
    if ((file == "DIVU" || file == "DIVS") && o.onlySR && (o.wantSR & 2) && !(flips & ~0x0Cu))
        return "on overflow the 68020 keeps N and Z; the 68000 sets them its own way";
    // Allows N, Z, V and C to differ but not X.
    if (file == "CHK" && o.onlySR && !(flips & ~0x0Fu))
        return "in bounds the 68020 keeps N, sets Z from the register and clears V and C; the 68000 differs";
    if ((file == "MOVEtoSR" || file == "ANDItoSR" || file == "EORItoSR" || file == "ORItoSR" || file == "STOP") &&
        o.onlySR && !(flips & ~0x5000u))
        return "SR bits 14 (T0) and 12 (M) exist on the 68020 only";
    // The final A7 is the same on both, so the saved long word in memory is the one difference;
    // hence onlyRAM.
    if (file == "LINK" && op == 0x4E57 && o.onlyRAM) return "LINK A7 saves A7 - 4 on the 68020; the 68000 the old A7";
    return nullptr;
}

}  // namespace

TEST(M68020CrossCheck, Against68000Vectors) {
    // The environment variable, when set, takes precedence over the path compiled in under the
    // same name.
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "cpu" / "m68000";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (no ../shared); skipped";
    // RTE: the frame formats differ (the 68020 reads a format word).
    const std::set<std::string> leftOut{"RTE"};
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".gz") files.push_back(e.path());
    // directory_iterator gives no fixed order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    std::map<std::string, FileResult> results;
    std::map<std::string, int> skippedByDesign;
    int unexplained = 0;
    for (const auto& path : files) {
        std::string name = path.filename().string();
        // Cuts eight characters without looking at them, so each .gz name here must end in
        // .json.gz: ADD.b.json.gz becomes ADD.b, the form that leftOut and knownReason compare
        // with.
        name.resize(name.size() - std::string(".json.gz").size());
        if (leftOut.count(name)) continue;
        FileResult& r = results[name];
        json tests = json::parse(gunzip(path));
        for (const json& t : tests) {
            ++r.vectors;
            uint16_t op = t["initial"]["prefetch"][0].get<uint16_t>();
            // Comes before the exception test, so a vector that meets both conditions is counted
            // under its design reason.
            if (const char* why = differsByDesign(op, t["initial"]["prefetch"][1].get<uint16_t>(), t["initial"]["sr"].get<uint16_t>())) {
                ++r.skipped;
                ++skippedByDesign[why];
                continue;
            }
            if (tookException(t)) {
                // Counted as skipped without a reason, so the totals printed by reason can add up
                // to less than the skipped vectors.
                ++r.skipped;
                continue;
            }
            if (usesScaleOrFullFormat(t)) {
                ++r.skipped;
                ++skippedByDesign["brief extension word with scale or full-format bits set"];
                continue;
            }
            ++r.compared;
            Outcome o = compare(t);
            if (o.diff.empty()) continue;
            ++r.mismatches;
            if (const char* why = knownReason(name, op, o)) {
                r.reasons.insert(why);
            } else {
                ++r.unexplained;
                ++unexplained;
            }
            // Keeps the first two mismatches of the file, explained or not.
            if (r.examples.size() < 2) r.examples.push_back(t["name"].get<std::string>() + ": " + o.diff);
        }
    }
    std::printf("| File | Vectors | Compared | Mismatches | Reason |\n|---|---|---|---|---|\n");
    for (const auto& [name, r] : results) {
        std::string why;
        for (const std::string& x : r.reasons) why += x + "; ";
        if (r.unexplained) why += std::to_string(r.unexplained) + " UNEXPLAINED";
        std::printf("| %s | %d | %d | %d | %s |\n", name.c_str(), r.vectors, r.compared, r.mismatches, why.c_str());
    }
    for (const auto& [why, n] : skippedByDesign) std::printf("left out by design: %s: %d vectors\n", why.c_str(), n);
    for (const auto& [name, r] : results)
        if (r.unexplained)
            for (const std::string& e : r.examples) std::printf("  %s: %s\n", name.c_str(), e.c_str());
    // Explained mismatches appear in the table and do not fail the test.
    EXPECT_EQ(unexplained, 0);
}
