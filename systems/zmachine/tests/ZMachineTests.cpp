// The interpreter on small stories made in memory: loading and the header, decoding
// forms, halt texts, calls and the stack, random numbers, text and the dictionary,
// memory streams, and Quetzal chunks.
#include "systems/zmachine/tests/ZTestSupport.hpp"

using namespace vantile;
using namespace vantile::zmachine;
using namespace vantile::zmachine::testing;

namespace {
bool refused(const std::vector<uint8_t>& story) {
    try {
        ZMachine m(story);
    } catch (const ZError&) {
        return true;
    }
    return false;
}
uint16_t word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
}  // namespace

TEST(ZMachineTest, LoadingRefusesWhatIsNoStory) {
    EXPECT_TRUE(refused(std::vector<uint8_t>(63, 3)));
    auto s = makeStory(3);
    s[0] = 0;
    EXPECT_TRUE(refused(s));
    s[0] = 9;
    EXPECT_TRUE(refused(s));
    s = makeStory(3);
    s[0x0E] = 0, s[0x0F] = 63;
    EXPECT_TRUE(refused(s));
    s[0x0E] = 0x10, s[0x0F] = 0x01;  // beyond the file
    EXPECT_TRUE(refused(s));
    EXPECT_FALSE(refused(makeStory(3)));
    s = makeStory(5);
    s[0x1B] = 0x40;  // claims 0x40 x 4 = 256 bytes: the file is longer, so kept
    EXPECT_EQ(ZMachine(s).fileLength, 256);
    s[0x1A] = 0x10, s[0x1B] = 0;  // claims more than the file
    EXPECT_EQ(ZMachine(s).fileLength, 0x1000);
    s[0x1A] = 0;
    EXPECT_EQ(ZMachine(s).fileLength, 0x1000);
}

TEST(ZMachineTest, HeaderFieldsWritten) {
    auto s3 = makeStory(3);
    s3[0x01] = 0x50;
    Bench v3(s3);
    EXPECT_EQ(v3->readByte(0x01), 0x20);
    EXPECT_EQ(v3->readByte(0x32), 1);
    EXPECT_EQ(v3->readByte(0x33), 1);
    EXPECT_EQ(v3->readByte(0x20), 0);  // left as the file has it
    auto s5 = makeStory(5);
    s5[0x10] = 0x01, s5[0x11] = 0xFF;
    Bench v5(s5);
    EXPECT_EQ(v5->readWord(0x10), 0x0057);
    EXPECT_EQ(v5->readByte(0x20), 25);
    EXPECT_EQ(v5->readByte(0x21), 80);
    EXPECT_EQ(v5->readWord(0x22), 80);
    EXPECT_EQ(v5->readWord(0x24), 25);
    EXPECT_EQ(v5->readByte(0x1E), 3);
    EXPECT_EQ(v5->readByte(0x1F), 'G');
    EXPECT_EQ(v5->readByte(0x01) & 0xBD, 0x9D);
    // Restart keeps only bits 0 and 1 of Flags 2.
    v5->writeWord(0x10, 0x0107);
    v5->writeByte(0x40, 9);
    v5->restart();
    EXPECT_EQ(v5->readWord(0x10), 0x0003);
    EXPECT_EQ(v5->readByte(0x40), 0);
    EXPECT_EQ(v5.host.restarts, 1);
}

TEST(ZMachineTest, MemoryRules) {
    Bench m(makeStory(5));
    m->writeWord(0x7FF, 0xABCD);  // static memory starts at 0x800
    EXPECT_EQ(m->readByte(0x7FF), 0xAB);
    EXPECT_EQ(m->readByte(0x800), 0);
    m->writeByte(0x800, 1);
    EXPECT_EQ(m->readByte(0x800), 0);
    const int64_t end = static_cast<int64_t>(m->story.size());
    EXPECT_EQ(m->readByte(end + 65535), 0);
    EXPECT_EQ(m->readByte(end + 65536), 0);
    EXPECT_EQ(m->readWord(-1), 5);  // two byte reads: 0, then byte 0
    EXPECT_EQ(m->routineAddress(0x100), 0x400);
}

// One instruction at 0x400 and what follows from it.
struct DecodeCase {
    const char* what;
    int version;
    std::vector<uint8_t> code;
    int64_t pc;          // after one step
    size_t stackDepth;   // after one step
};

TEST(ZMachineTest, DecodingForms) {
    const DecodeCase cases[] = {
        {"types 0x33: one large operand", 5, {0xE8, 0x33, 0x12, 0x34, 0x56, 0x78}, 0x404, 1},
        {"types 0xCF: no operand", 5, {0xE8, 0xCF, 0x01}, 0x402, 1},
        {"types 0xFF: no operand", 5, {0xE8, 0xFF}, 0x402, 1},
        {"long form, variable and constant", 5, {0x54, 0x10, 0x02, 0x00}, 0x404, 1},  // add g0 2 -> sp
        {"long branch back on false", 5, {0x90, 0x01, 0x3F, 0xFF}, 0x401, 0},          // jz 1 ?~(-1)
        {"short branch on true not taken", 5, {0x90, 0x01, 0xC5}, 0x403, 0},
        {"call_vs2 has two types bytes", 5, {0xEC, 0x3F, 0xFF, 0x00, 0x00, 0x00}, 0x406, 1},
    };
    for (const auto& c : cases) {
        Bench m(makeStory(c.version, c.code));
        m->step();
        EXPECT_TRUE(m->state.is(ZState::Kind::running)) << c.what << ": " << m->state.message;
        EXPECT_EQ(m->pc, c.pc) << c.what;
        EXPECT_EQ(m->stack.size(), c.stackDepth) << c.what;
    }
    Bench one(makeStory(5, {0xE8, 0x33, 0x12, 0x34}));
    one->step();
    EXPECT_EQ(one->stack.back(), 0x1234);
}

TEST(ZMachineTest, HaltTexts) {
    struct Case {
        int version;
        std::vector<uint8_t> code;
        std::string text;
    };
    const Case cases[] = {
        {3, {0xBE}, "Unknown 0OP opcode 14 at 00400."},
        {5, {0x00, 0x01, 0x02}, "Unknown 2OP opcode 0 at 00400."},
        {5, {0xDD, 0xFF}, "Unknown 2OP opcode 29 at 00400."},
        {5, {0xBE, 0x05, 0xFF}, "Unknown extended opcode 5 at 00400."},
        {5, {0xBE, 0x20, 0xFF}, "Unknown extended opcode 32 at 00400."},
        {5, {0x17, 0x01, 0x00, 0x00}, "The game divided by zero."},
        {5, {0x18, 0x01, 0x00, 0x00}, "The game divided by zero."},
        {5, {0x1C, 0x01, 0x05}, "The game threw to a frame that doesn't exist."},
        {5, {0xB0}, "The game returned from its main routine."},
        {5, {0x8C, 0x70, 0x00}, "Unknown 2OP opcode 0 at 0"},  // jump far beyond the story
    };
    for (const auto& c : cases) {
        Bench m(makeStory(c.version, c.code));
        m.run(10);
        ASSERT_TRUE(m->state.is(ZState::Kind::halted)) << c.text;
        EXPECT_EQ(m->state.message.substr(0, c.text.size()), c.text);
    }
}

TEST(ZMachineTest, EndlessRecursionHaltsAtTheDepthBound) {
    // A routine at 0x500 (packed 0x140) with no locals that calls itself (call_vn).
    auto s = makeStory(5, {0xF9, 0x3F, 0x01, 0x40});
    s[0x500] = 0;
    s[0x501] = 0xF9, s[0x502] = 0x3F, s[0x503] = 0x01, s[0x504] = 0x40;
    Bench m(s);
    m.run(200000);
    ASSERT_TRUE(m->state.is(ZState::Kind::halted));
    EXPECT_EQ(m->state.message, ZMachine::depthText);
    EXPECT_EQ(static_cast<int64_t>(m->frames.size()), ZMachine::maxFrames);
    // Endless pushes: push 1; jump back.
    Bench p(makeStory(5, {0xE8, 0x7F, 0x01, 0x8C, 0xFF, 0xFC}));
    p.run(3000000);
    ASSERT_TRUE(p->state.is(ZState::Kind::halted));
    EXPECT_EQ(static_cast<int64_t>(p->stack.size()), ZMachine::maxStackWords);
}

TEST(ZMachineTest, CallsFramesAndTheStack) {
    // Version 3: a routine header with 20 locals gets 15, their initial values read.
    auto s = makeStory(3);
    s[0x500] = 20;
    for (int i = 0; i < 15; ++i) s[0x501 + 2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(i + 1);
    Bench m(s);
    const uint16_t args[] = {100, 200, 300, 400};
    m->call(0x500, args, 4, 0);
    EXPECT_EQ(m->pc, 0x500 + 31);
    EXPECT_EQ(m->frames.back().locals.size(), 15u);
    EXPECT_EQ(m->frames.back().locals[3], 400);
    EXPECT_EQ(m->frames.back().locals[4], 5);
    m->push(1), m->push(2), m->push(3);
    m->returnFromRoutine(9);
    EXPECT_EQ(m->stack, (std::vector<uint16_t>{9}));
    // Underflow: pops of an empty routine stack give 0 and leave the caller's values.
    m->call(0x500, nullptr, 0, -1);
    EXPECT_EQ(m->pop(), 0);
    EXPECT_EQ(m->readVariableInPlace(0), 0);
    m->writeVariableInPlace(0, 7);  // pushes on an empty routine stack
    EXPECT_EQ(m->stack, (std::vector<uint16_t>{9, 7}));
    EXPECT_EQ(m->readVariable(16), 0);  // a local beyond reads 0 ... globals by the read rule
    // Address 0: no routine runs.
    m->call(0, nullptr, 0, 0);
    EXPECT_EQ(m->stack.back(), 0);
    m->call(0, nullptr, 0, -2);
    EXPECT_EQ(m->interruptResult, 0);
    // Throw back to a frame three calls deeper.
    Bench t(makeStory(5));
    t->call(0x500, nullptr, 0, 0);  // frame 1, result pushed in frame 0
    const int64_t catchFrame = static_cast<int64_t>(t->frames.size()) - 1;
    t->call(0x500, nullptr, 0, -1);
    t->call(0x500, nullptr, 0, -1);
    t->call(0x500, nullptr, 0, -1);
    t->throwTo(catchFrame, 55);
    EXPECT_EQ(t->frames.size(), 1u);
    EXPECT_EQ(t->stack, (std::vector<uint16_t>{55}));
}

TEST(ZMachineTest, RandomNumbers) {
    auto draw = [](int64_t seed, int64_t range, int n) {
        ZRandom r;
        r.seed(seed);
        std::vector<int64_t> out;
        for (int i = 0; i < n; ++i) out.push_back(r.next(range));
        return out;
    };
    EXPECT_EQ(draw(5, 10, 7), (std::vector<int64_t>{1, 2, 3, 4, 5, 1, 2}));
    EXPECT_EQ(draw(5, 3, 5), (std::vector<int64_t>{1, 2, 3, 1, 2}));
    EXPECT_EQ(draw(1000, 100, 5), (std::vector<int64_t>{66, 29, 91, 28, 49}));
    EXPECT_EQ(draw(1001, 100, 5), draw(1000, 100, 5));
    ZRandom r;
    r.seed(5);
    r.next(10);
    r.seed(0);
    EXPECT_EQ(r.countingTo, 0);
    EXPECT_EQ(r.counter, 1);
    EXPECT_GE(r.state, 1u);
}

TEST(ZMachineTest, TextDecodingAndEncoding) {
    auto s3 = makeStory(3);
    s3[0x600] = 0x94, s3[0x601] = 0xA5;
    Bench v3(s3);
    EXPECT_TRUE(v3->decode(0x600, true).text.empty());
    EXPECT_EQ(v3->decode(0x600, true).end, 0x602);
    EXPECT_EQ(v3->encode({'a'}), (std::vector<uint16_t>{0x18A5, 0x94A5}));
    Bench v5(makeStory(5));
    EXPECT_EQ(v5->decodeZChars({5, 6, 4, 1}, true), (std::vector<uint16_t>{129}));
    EXPECT_EQ(v5->encode({'a'}), (std::vector<uint16_t>{0x18A5, 0x14A5, 0x94A5}));
    EXPECT_EQ(utf8(v5->string({13, 10, 9, 'A', 155, 224, 3})), "\n\n A\xC3\xA4?");
    EXPECT_EQ(v5->zscii(0xE4), 155);
    EXPECT_FALSE(v5->zscii(0x20AC));
    // An abbreviation inside an abbreviation prints nothing and uses its index.
    auto sa = makeStory(3);
    sa[0x18] = 0x07, sa[0x19] = 0x00;     // abbreviations at 0x700
    sa[0x700] = 0x03, sa[0x701] = 0x90;   // abbreviation 0: the string at 0x720
    sa[0x720] = 0x84, sa[0x721] = 0x06;   // z-characters 1, 0 (an abbreviation), 6 ("a"), end
    Bench ab(sa);
    EXPECT_EQ(ab->decodeZChars({1, 0}, true), (std::vector<uint16_t>{'a'}));
    // Version 1: z-character 1 is a newline and 7 in A2 is the digit zero.
    Bench v1(makeStory(1));
    EXPECT_EQ(v1->decodeZChars({1, 3, 7}, true), (std::vector<uint16_t>{13, '0'}));
    Bench v2(makeStory(2));
    EXPECT_EQ(v2->decodeZChars({3, 7}, true), (std::vector<uint16_t>{13}));
}

TEST(ZMachineTest, DictionaryAndTokenise) {
    // A dictionary with the comma as separator and two words, in version 3.
    auto s = makeStory(3);
    s[0x300] = 1, s[0x301] = ',', s[0x302] = 7, s[0x303] = 0, s[0x304] = 2;
    ZMachine encoder(makeStory(3));
    const auto look = encoder.encode({'l', 'o', 'o', 'k'}), then = encoder.encode({'t', 'h', 'e', 'n'});
    auto put = [&](size_t at, const std::vector<uint16_t>& w) {
        for (size_t i = 0; i < w.size(); ++i) s[at + 2 * i] = static_cast<uint8_t>(w[i] >> 8), s[at + 2 * i + 1] = static_cast<uint8_t>(w[i]);
    };
    put(0x305, look);
    put(0x30C, then);
    const char typed[] = "look,then";
    for (size_t i = 0; i < 9; ++i) s[0x601 + i] = static_cast<uint8_t>(typed[i]);
    s[0x620] = 2;  // room for two entries only
    Bench m(s);
    m->tokenise(0x600, 0x620, 0, false);
    EXPECT_EQ(m->readByte(0x621), 2);
    EXPECT_EQ(m->readWord(0x622), 0x305);
    EXPECT_EQ(m->readByte(0x624), 4);
    EXPECT_EQ(m->readByte(0x625), 1);
    EXPECT_EQ(m->readWord(0x626), 0);  // the comma is not a word of the dictionary
    EXPECT_EQ(m->readByte(0x629), 5);
    m->writeByte(0x620, 5);
    m->tokenise(0x600, 0x620, 0, false);
    EXPECT_EQ(m->readWord(0x62A), 0x30C);
    EXPECT_EQ(m->readByte(0x62D), 6);
    // Counts 0 and negative: nothing found, or a linear search.
    auto info = m->dictionaryInfo(0x300);
    EXPECT_TRUE(info.sorted);
    EXPECT_EQ(m->lookUp(then, info), 0x30C);
    info.count = 0;
    EXPECT_EQ(m->lookUp(then, info), 0);
    // An unsorted dictionary is searched entry by entry; every entry compared counts toward
    // the core frame's work bound, so a huge one cannot hold a frame for seconds.
    info = m->dictionaryInfo(0x300);
    info.sorted = false;
    info.count = 100;
    const int64_t before = m->workDone();
    EXPECT_EQ(m->lookUp(encoder.encode({'z', 'z', 'z'}), info), 0);
    EXPECT_EQ(m->workDone() - before, 100);
}

TEST(ZMachineTest, ReadRequests) {
    // Version 3, buffer byte 0 = 20: typed capitals land lower-cased with a 0 after them.
    auto s = makeStory(3);
    s[0x600] = 20;
    Bench v3(s);
    v3->beginRead(0x600, 0, 0, 0);
    ASSERT_TRUE(v3->lineRequest);
    EXPECT_EQ(v3->lineRequest->maxLength, 19);
    EXPECT_EQ(v3->lineRequest->timeout, 0);
    v3->finishRead({'H', 'E', 'L', 'L', 'O'}, 13);
    EXPECT_EQ(v3->readByte(0x601), 'h');
    EXPECT_EQ(v3->readByte(0x606), 0);
    EXPECT_TRUE(v3->state.is(ZState::Kind::running));
    v3->finishRead({'x'}, 13);  // no pending read: nothing
    EXPECT_EQ(v3->readByte(0x601), 'h');
    // Version 5: three initial characters, the rest cut at the buffer's size; 70
    // terminators give a set of 64.
    auto s5 = makeStory(5, {0x00});  // the store byte: the stack
    s5[0x600] = 10, s5[0x601] = 3, s5[0x602] = 'a', s5[0x603] = 'b', s5[0x604] = 'c';
    s5[0x2E] = 0x06, s5[0x2F] = 0x80;
    for (int i = 0; i < 70; ++i) s5[0x680 + static_cast<size_t>(i)] = static_cast<uint8_t>(129 + i);
    Bench v5(s5);
    v5->beginRead(0x600, 0, 0, 0);
    EXPECT_EQ(v5->lineRequest->terminators.size(), 64u);
    v5->finishRead({'d', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'}, 13);
    EXPECT_EQ(v5->readByte(0x601), 10);
    EXPECT_EQ(v5->readByte(0x602 + 9), 'j');
    EXPECT_EQ(v5->stack.back(), 13);
}

TEST(ZMachineTest, MemoryStreams) {
    Bench m(makeStory(5));
    for (int i = 0; i < 17; ++i) m->selectOutputStream(3, static_cast<uint16_t>(0x600 + 0x10 * i));
    EXPECT_EQ(m->memoryStreams.size(), 16u);
    m->printUnicode(U"-12");
    m->printZSCII({10});
    for (int i = 0; i < 17; ++i) m->selectOutputStream(-3, 0);
    EXPECT_EQ(m->readWord(0x600 + 0x10 * 15), 4);
    EXPECT_EQ(m->readByte(0x600 + 0x10 * 15 + 2), '-');
    EXPECT_EQ(m->readByte(0x600 + 0x10 * 15 + 5), 13);
    EXPECT_TRUE(m.host.printed.empty());
    // A table at the last byte of dynamic memory counts what it cannot hold.
    m->selectOutputStream(3, 0x7FF);
    m->printUnicode(U"abc");
    m->selectOutputStream(-3, 0);
    EXPECT_EQ(m->readByte(0x7FF), 0);
    m->selectOutputStream(2, 0);
    EXPECT_EQ(m->readWord(0x10), 1);
    // print_table in the lower window: each row on a new line under the first.
    Bench t(makeStory(5));
    t.host.cursorAt = {5, 3};
    for (int i = 0; i < 4; ++i) t->writeByte(0x600 + i, static_cast<uint8_t>('a' + i));
    t->printTable(0x600, 2, 2, 0);
    EXPECT_EQ(utf8(t.host.printed), "ab\n  cd");
    t.host.printed.clear();
    t->printTable(0x600, 2, 0, 0);
    EXPECT_EQ(utf8(t.host.printed), "ab");
    // The largest table prints no more than a window or memory stream can hold, and the
    // characters printed are counted for the core's frame bound.
    t->selectOutputStream(3, 0x600);
    const int64_t before = t->printedCharacters;
    t->printTable(0x600, 0xFFFF, 0xFFFF, 0);
    const int64_t sent = t->printedCharacters - before;
    t->selectOutputStream(-3, 0);
    EXPECT_GE(sent, 0xFFFF);
    EXPECT_LE(sent, ZMachine::maxTableCharacters + 0xFFFF + 1024);
    // Empty rows count too: a table of no width and 65,535 rows stops at the row bound.
    t.host.printed.clear();
    t.host.cursorAt = {1, 1};
    t->printTable(0x600, 0, 0xFFFF, 0);
    EXPECT_LE(t.host.printed.size(), static_cast<size_t>(2 * ZMachine::maxTableRows));
}

TEST(ZMachineTest, QuetzalChunks) {
    Bench m(makeStory(5));
    std::copy(m->story.begin(), m->story.begin() + 0x800, m->memory.begin());  // as the file
    auto q = m->snapshot(0x1234);
    ASSERT_GE(q.size(), 12u);
    EXPECT_EQ(std::string(q.begin() + 8, q.begin() + 12), "IFZS");
    // IFhd has 13 bytes and a pad byte, so CMem's header is 22 bytes after IFhd's.
    EXPECT_EQ(std::string(q.begin() + 12, q.begin() + 16), "IFhd");
    EXPECT_EQ(std::string(q.begin() + 34, q.begin() + 38), "CMem");
    EXPECT_EQ(word(q, 38), 0);
    EXPECT_EQ(word(q, 40), 0);  // unchanged memory: an empty chunk
    EXPECT_EQ(std::string(q.begin() + 42, q.begin() + 46), "Stks");
    // 300 unchanged bytes, then a changed one: a run of 256 and a run of 44.
    m->writeByte(300, 0x5A);
    q = m->snapshot(0);
    EXPECT_EQ(word(q, 40), 5);
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + 42, q.begin() + 47), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x2B, 0x5A}));

    // A frame with 9 arguments comes back with 7; Flags 2 stays the running game's.
    const uint16_t args[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    m->call(0x500, args, 9, 3);
    m->push(77);
    q = m->snapshot(0x777);
    m->returnFromRoutine(0);
    m->writeByte(300, 0);
    m->writeWord(0x10, 1);
    ASSERT_TRUE(m->restore(q));
    EXPECT_EQ(m->readByte(300), 0x5A);
    EXPECT_EQ(m->readWord(0x10), 1);
    EXPECT_EQ(m->pc, 0x777);
    ASSERT_EQ(m->frames.size(), 2u);
    EXPECT_EQ(m->frames[1].argumentCount, 7);
    EXPECT_EQ(m->frames[1].storeVariable, 3);
    EXPECT_EQ(m->stack, (std::vector<uint16_t>{77}));

    // Refusals leave the machine untouched.
    const auto memory = m->memory;
    auto otherSerial = q;
    otherSerial[22] ^= 1;  // IFhd serial
    EXPECT_FALSE(m->restore(otherSerial));
    auto notIFZS = q;
    notIFZS[11] = 'X';
    EXPECT_FALSE(m->restore(notIFZS));
    EXPECT_FALSE(m->restore(std::vector<uint8_t>(q.begin(), q.begin() + 11)));
    // UMem one byte short of dynamic memory: refused; with CMem beside it, CMem is used.
    std::vector<uint8_t> umem(q.begin(), q.begin() + 34);  // FORM header and IFhd
    auto chunk = [](std::vector<uint8_t>& f, const char* id, const std::vector<uint8_t>& data) {
        f.insert(f.end(), id, id + 4);
        for (int sh = 24; sh >= 0; sh -= 8) f.push_back(static_cast<uint8_t>(data.size() >> sh));
        f.insert(f.end(), data.begin(), data.end());
        if (data.size() & 1) f.push_back(0);
    };
    chunk(umem, "UMem", std::vector<uint8_t>(0x7FF, 0));
    chunk(umem, "Stks", std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(m->restore(umem));
    EXPECT_EQ(m->memory, memory);
    auto both = umem;
    chunk(both, "CMem", {});
    both.push_back(0x00);  // a trailing byte shorter than a chunk header
    EXPECT_TRUE(m->restore(both));
    EXPECT_EQ(m->readByte(300), 0);
}

TEST(ZMachineTest, RestoreInstructionByVersion) {
    // Version 3: save ?+5 at 0x400, restore ?+5 at 0x405: the restore collapses the
    // upper window and takes the save's branch again.
    Bench v3(makeStory(3, {0xB5, 0xC5, 0, 0, 0, 0xB6, 0xC5}));
    v3->step();
    ASSERT_TRUE(v3.host.saved);
    EXPECT_EQ(v3->pc, 0x405);
    v3->step();
    EXPECT_EQ(v3.host.splits, (std::vector<int>{0}));
    EXPECT_EQ(v3->pc, 0x405);
    // Version 5: the store byte found at the saved pc receives 2.
    Bench v5(makeStory(5, {0xBE, 0x00, 0xFF, 0x00, 0xBE, 0x01, 0xFF, 0x10}));
    v5->step();
    EXPECT_EQ(v5->stack, (std::vector<uint16_t>{1}));
    v5->step();
    EXPECT_EQ(v5->stack, (std::vector<uint16_t>{2}));
    EXPECT_EQ(v5->pc, 0x404);
    // EXT save with a table stores 0 and hands nothing over; restore_undo before any
    // save_undo stores 0.
    Bench t(makeStory(5, {0xBE, 0x00, 0x7F, 0x10, 0x00, 0xBE, 0x0A, 0xFF, 0x00}));
    t->step();
    t->step();
    EXPECT_FALSE(t.host.saved);
    EXPECT_EQ(t->stack, (std::vector<uint16_t>{0, 0}));
}
