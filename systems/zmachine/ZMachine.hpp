#pragma once
// The Z-machine interpreter: story memory and
// header, instruction decoding and the instruction set of versions 1 to 8, variables,
// calls, frames and the stack, input requests and output streams, random numbers, text
// and dictionary, the object tree and Quetzal saves. It never draws, reads keys or
// keeps time: it reaches its host only through ZMachineHost, held as a non-owning
// pointer that the host clears when it goes.
//
// Its code is split by topic: ZMachine.cpp (memory, header, decoding), ZInstructions.cpp,
// ZCalls.cpp, ZStreams.cpp, ZRandom.cpp, ZText.cpp, ZObjects.cpp, ZQuetzal.cpp.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vantile::zmachine {

// What the machine is doing. Two halted values are equal when their texts are.
struct ZState {
    enum class Kind { halted, running, readingLine, readingChar, quit };
    Kind kind = Kind::running;
    std::string message;  // only for halted

    static ZState halted(std::string text) { return {Kind::halted, std::move(text)}; }
    static ZState running() { return {Kind::running, {}}; }
    static ZState readingLine() { return {Kind::readingLine, {}}; }
    static ZState readingChar() { return {Kind::readingChar, {}}; }
    static ZState quit() { return {Kind::quit, {}}; }
    bool is(Kind k) const { return kind == k; }
    bool operator==(const ZState&) const = default;
};

// Thrown only by ZMachine's constructor for a file that is no story.
struct ZError {
    enum class Kind { notAStory };
    Kind kind = Kind::notAStory;
};

// A routine's local variables, at most 15, kept in the frame (no allocation per call).
// The slots past the count stay 0: the run loop reads a local without testing the count.
class ZLocals {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint16_t& operator[](size_t i) { return values_[i]; }
    uint16_t operator[](size_t i) const { return values_[i]; }
    void assign(size_t n, uint16_t v) {
        count_ = static_cast<uint8_t>(n < 15 ? n : 15);
        for (size_t i = 0; i < count_; ++i) values_[i] = v;
    }
    void push_back(uint16_t v) {
        if (count_ < 15) values_[count_++] = v;
    }
    const uint16_t* begin() const { return values_.data(); }
    const uint16_t* end() const { return values_.data() + count_; }

private:
    std::array<uint16_t, 15> values_{};
    uint8_t count_ = 0;
};

// The evaluation stack of all routines: a vector-like array whose storage only grows,
// so a push is a store and an increment.
class ZStack {
public:
    ZStack() = default;
    ZStack(std::initializer_list<uint16_t> values) : data_(values), top_(values.size()) {}
    ZStack& operator=(std::vector<uint16_t> values) {
        top_ = values.size();
        data_ = std::move(values);
        return *this;
    }
    size_t size() const { return top_; }
    bool empty() const { return top_ == 0; }
    uint16_t& back() { return data_[top_ - 1]; }
    uint16_t operator[](size_t i) const { return data_[i]; }
    void push_back(uint16_t v) {
        if (top_ == data_.size()) grow();
        data_[top_++] = v;
    }
    void pop_back() { --top_; }
    void resize(size_t n) {
        if (n > data_.size()) data_.resize(n, 0);
        for (size_t i = top_; i < n; ++i) data_[i] = 0;
        top_ = n;
    }
    void clear() { top_ = 0; }
    // For the run loop, which keeps the top in a register: the storage, its room, and
    // the new top (at most the room) when the loop hands the stack back.
    uint16_t* data() { return data_.data(); }
    size_t room() const { return data_.size(); }
    void setTop(size_t n) { top_ = n; }
    std::vector<uint16_t> values() const { return {data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(top_)}; }
    bool operator==(const ZStack& o) const { return values() == o.values(); }
    bool operator==(const std::vector<uint16_t>& o) const { return values() == o; }
    friend std::ostream& operator<<(std::ostream& out, const ZStack& s) {
        for (uint16_t v : s.values()) out << v << ' ';
        return out;
    }

private:
    [[gnu::noinline]] void grow() { data_.resize(top_ < 64 ? 64 : 2 * top_); }
    std::vector<uint16_t> data_;
    size_t top_ = 0;
};

// One active routine.
struct ZFrame {
    int64_t returnPC = 0;
    int storeVariable = -1;  // 0..255, -1 discarded, -2 interrupt routine
    ZLocals locals;
    int argumentCount = 0;
    int64_t stackBase = 0;
};

// The pending read.
struct ZLineRequest {
    int64_t textAddress = 0;
    int64_t parseAddress = 0;
    int64_t maxLength = 0;
    std::vector<uint8_t> initial;
    int64_t timeout = 0;
    int64_t routine = 0;
    std::set<int> terminators;
};

// The pending read_char.
struct ZCharRequest {
    int64_t timeout = 0;
    int64_t routine = 0;
};

// The random number generator.
struct ZRandom {
    uint64_t state = 1;
    int64_t countingTo = 0;
    int64_t counter = 0;

    int64_t next(int64_t range);
    void seed(int64_t n);
    // A number from the system's random source below 4,294,967,295, plus 1 (getrandom(2)).
    static uint64_t systemSeed();
};

// The interpreter's host: 17 operations.
class ZMachineHost {
public:
    virtual ~ZMachineHost() = default;
    virtual void zPrint(const std::u32string& text) = 0;
    virtual void zSplitWindow(int lines) = 0;
    virtual void zSetWindow(int window) = 0;
    virtual void zEraseWindow(int window) = 0;
    virtual void zEraseLine() = 0;
    virtual void zSetCursor(int line, int column) = 0;
    virtual std::pair<int, int> zGetCursor() = 0;
    virtual void zSetTextStyle(int style) = 0;
    virtual void zSetBufferMode(bool on) = 0;
    virtual void zSoundEffect(int number) = 0;
    virtual void zSetColour(int foreground, int background) = 0;
    // 15-bit colours (blue, green, red, five bits each from the top); -1 the default, -2 unchanged.
    virtual void zSetTrueColour(int foreground, int background) = 0;
    virtual int zSetFont(int font) = 0;
    virtual void zShowStatus(const std::u32string& location, int first, int second, bool isTime) = 0;
    virtual void zRestarted() = 0;
    virtual void zSaveGame(const std::vector<uint8_t>& quetzal) = 0;
    virtual std::optional<std::vector<uint8_t>> zSavedGame() = 0;
    virtual void zFlush() = 0;
};

// A dictionary's header.
struct DictionaryInfo {
    std::set<int> separators;
    int64_t entryLength = 0;
    int64_t count = 0;
    bool sorted = false;
    int64_t entries = 0;
};

class ZMachine {
public:
    // Bounds of this interpreter (a story that recurses without end would otherwise
    // grow them until memory runs out): beyond them the story halts with depthText.
    static constexpr int64_t maxFrames = 65536;
    static constexpr int64_t maxStackWords = 1048576;
    static constexpr const char* depthText =
        "The game called routines or pushed values too deeply (over 65,536 calls or 1,048,576 stack values).";

    // Throws ZError for a story under 64 bytes, a version byte of 0 or over 8, or a
    // static memory base below 64 or beyond the story's end.
    // print_table stops after this many characters, and a decoded string (with its
    // abbreviations) after maxDecodedCharacters: a story cannot hold one instruction for
    // seconds or fill memory with one string.
    // A window holds at most 255 x 255 characters and a memory stream 65,535 bytes.
    static constexpr int64_t maxTableCharacters = 65536;
    static constexpr int maxTableRows = 1024;
    static constexpr size_t maxDecodedCharacters = 1 << 20;

    explicit ZMachine(std::vector<uint8_t> story);
    // The memory goes back to the spare buffers (emukit/SpareBuffers.hpp) for the next
    // machine of the same story: a load builds a machine each time.
    ~ZMachine();
    ZMachine(const ZMachine&) = default;
    ZMachine(ZMachine&&) = default;
    ZMachine& operator=(const ZMachine&) = default;
    ZMachine& operator=(ZMachine&&) = default;

    // --- memory, header, decoding ---
    void start();
    void restart();
    void resetHeader();
    void setWordRaw(int64_t address, uint16_t value);
    void step();
    // Up to maxSteps steps, stopping after one that leaves the machine not running or
    // ends an interrupt routine (an interrupted state and its result both held); returns
    // the steps taken.
    int run(int maxSteps);
    int64_t routineAddress(uint16_t packed) const;
    int64_t stringAddress(uint16_t packed) const;
    uint16_t readGlobal(int n) const { return readWord(globals + 2 * n); }

    uint8_t readByte(int64_t address) const {
        return static_cast<uint64_t>(address) < memory.size() ? memory[static_cast<size_t>(address)] : 0;
    }
    uint16_t readWord(int64_t address) const {
        if (address >= 0 && static_cast<uint64_t>(address) + 1 < memory.size()) {
            const uint8_t* p = memory.data() + address;
            return static_cast<uint16_t>(p[0] << 8 | p[1]);
        }
        return static_cast<uint16_t>(readByte(address) << 8 | readByte(address + 1));
    }
    void writeByte(int64_t address, uint8_t value) {
        if (address >= 0 && address < staticBase) memory[static_cast<size_t>(address)] = value;
    }
    void writeWord(int64_t address, uint16_t value) {
        writeByte(address, static_cast<uint8_t>(value >> 8));
        writeByte(address + 1, static_cast<uint8_t>(value));
    }
    bool inMemory(int64_t address) const { return address >= 0 && static_cast<uint64_t>(address) < memory.size(); }

    void halt(std::string text) { state = ZState::halted(std::move(text)); }
    // The byte at pc, and pc past it.
    uint8_t fetch() {
        const int64_t at = pc++;
        return static_cast<uint64_t>(at) < memory.size() ? memory[static_cast<size_t>(at)] : 0;
    }
    void branch(bool condition);
    void storeResult(uint16_t value);

    // --- instruction set ---
    void execute0OP(int number, int64_t at);
    void execute1OP(int number, uint16_t a, int64_t at);
    void execute2OP(int number, const uint16_t* ops, int count, int64_t at);
    void executeVAR(int number, const uint16_t* ops, int count, int64_t at);
    void executeEXT(int number, const uint16_t* ops, int count, int64_t at);
    bool verifyChecksum() const;
    int64_t scanTable(uint16_t x, int64_t table, int64_t length, int form) const;
    void copyTable(uint16_t from, uint16_t to, int64_t size);

    // --- variables, calls, frames and the stack ---
    uint16_t readVariable(int variable);
    void writeVariable(int variable, uint16_t value);
    uint16_t readVariableInPlace(int variable);
    void writeVariableInPlace(int variable, uint16_t value);
    void push(uint16_t value);
    uint16_t pop();
    void call(int64_t address, const uint16_t* arguments, int count, int store);
    void call(int64_t address, const std::vector<uint16_t>& arguments, int store) {
        call(address, arguments.data(), static_cast<int>(arguments.size()), store);
    }
    void returnFromRoutine(uint16_t value);
    void throwTo(int64_t frame, uint16_t value);

    // --- input requests and output streams ---
    void beginRead(uint16_t text, uint16_t parse, uint16_t time, uint16_t routine);
    void finishRead(const std::vector<uint8_t>& typed, int terminator);
    void beginReadChar(uint16_t time, uint16_t routine);
    void finishReadChar(int code);
    void showStatus();
    void printZSCII(const std::vector<uint16_t>& codes);
    void printUnicode(const std::u32string& text);
    void selectOutputStream(int stream, uint16_t table);
    void printTable(uint16_t table, uint16_t width, uint16_t height, uint16_t skip);

    // --- text and dictionary ---
    void setUpAlphabets();
    void setUpUnicodeTable();
    struct Decoded {
        std::vector<uint16_t> text;
        int64_t end = 0;
    };
    Decoded decode(int64_t address, bool abbreviationsAllowed) const;
    void decodeInto(int64_t address, bool abbreviationsAllowed, std::vector<uint16_t>& out, int64_t* end) const;
    std::vector<uint16_t> decodeZChars(const std::vector<uint8_t>& zchars, bool abbreviationsAllowed) const;
    std::u32string string(const std::vector<uint16_t>& zscii) const;
    std::optional<int> zscii(uint32_t unicode) const;
    std::vector<uint16_t> encode(const std::vector<uint8_t>& word) const;
    DictionaryInfo dictionaryInfo(int64_t address) const;
    int64_t lookUp(const std::vector<uint16_t>& encoded, const DictionaryInfo& info) const;
    void tokenise(int64_t text, int64_t parse, int64_t dictionaryAddress, bool keepUnknown);

    // --- object tree ---
    bool validObject(int64_t object) const { return object >= 1 && object < (version <= 3 ? 256 : 65536); }
    int64_t objectEntry(int64_t object) const {
        return version <= 3 ? objectTable + 62 + 9 * (object - 1) : objectTable + 126 + 14 * (object - 1);
    }
    bool testAttribute(int64_t object, int64_t attribute) const;
    void setAttribute(int64_t object, int64_t attribute, bool on);
    int64_t relation(int64_t object, int which) const;
    void setRelation(int64_t object, int which, int64_t value);
    void insertObject(int64_t object, int64_t destination);
    void removeObject(int64_t object);
    int64_t propertyTable(int64_t object) const;
    std::vector<uint16_t> shortName(int64_t object) const;
    struct PropertyInfo {
        int number = 0;
        int64_t data = 0;
        int64_t length = 0;
    };
    std::optional<PropertyInfo> property(int64_t address) const;
    std::optional<std::pair<int64_t, int64_t>> findProperty(int64_t object, int64_t number) const;
    uint16_t getProperty(int64_t object, int64_t number) const;
    void putProperty(int64_t object, int64_t number, uint16_t value);
    int64_t nextProperty(int64_t object, int64_t number) const;
    int64_t propertyLength(int64_t dataAddress) const;

    // --- Quetzal saves ---
    std::vector<uint8_t> snapshot(int64_t storePC) const;
    bool restore(const std::vector<uint8_t>& quetzal);
    bool restoreGame();

    // --- fields ---
    std::vector<uint8_t> story;
    std::vector<uint8_t> memory;
    int version = 0;
    int64_t pc = 0;
    ZStack stack;
    std::vector<ZFrame> frames;
    ZState state;
    ZMachineHost* host = nullptr;  // non-owning; the host clears it when it goes
    int64_t staticBase = 0;
    int64_t highBase = 0;
    int64_t globals = 0;
    int64_t objectTable = 0;
    int64_t dictionary = 0;
    int64_t abbreviations = 0;
    int64_t routineOffset = 0;
    int64_t stringOffset = 0;
    int64_t fileLength = 0;
    std::array<std::array<int, 26>, 3> alphabets{};
    std::vector<uint32_t> unicodeTable;
    bool screenStream = true;
    struct MemoryStream {
        int64_t table = 0;
        int64_t count = 0;
    };
    std::vector<MemoryStream> memoryStreams;
    // Characters handed to the output streams since the start, shown or not: the core's
    // frame stops its batches after a bound of them, as it stops for a screen waiting to
    // show more.
    int64_t printedCharacters = 0;
    // Dictionary entries compared since the start: a story with a huge unsorted dictionary
    // makes each word of a line cost thousands of them, so the frame bound counts them too.
    mutable int64_t dictionaryComparisons = 0;
    // Bytes of saved games and undo states made since the start, counted the same way.
    mutable int64_t snapshotBytes = 0;
    int64_t workDone() const { return printedCharacters + dictionaryComparisons + snapshotBytes; }
    std::optional<ZLineRequest> lineRequest;
    std::optional<ZCharRequest> charRequest;
    std::optional<uint16_t> interruptResult;
    ZRandom random;
    // save_undo's snapshots, newest last; restore_undo takes the newest and drops it.
    static constexpr size_t undoLevels = 8;
    std::vector<std::vector<uint8_t>> undoStates;
    int interpreterNumber = 3;
    uint8_t interpreterVersion = 0x47;
    int screenRows = 25;
    int screenColumns = 80;
    std::optional<ZState> interruptedState;

private:
    uint16_t operand(int type);
    void decodeExtended(int64_t at);
    void stepInline();
    void save(bool branchForm);
    void restoreInstruction(bool branchForm);
    void printString(const std::vector<uint16_t>& zscii) { printZSCII(zscii); }
    void writeToMemoryStream(uint8_t byte);
};

// The hot paths of every instruction, inline.
inline bool ZMachine::testAttribute(int64_t object, int64_t attribute) const {
    if (!validObject(object) || attribute < 0 || attribute > (version <= 3 ? 31 : 47)) return false;
    const int64_t address = objectEntry(object) + attribute / 8;
    if (!inMemory(address)) return false;
    return (readByte(address) >> (7 - attribute % 8)) & 1;
}

inline int64_t ZMachine::routineAddress(uint16_t packed) const {
    switch (version) {
    case 1: case 2: case 3: return 2 * static_cast<int64_t>(packed);
    case 4: case 5: return 4 * static_cast<int64_t>(packed);
    case 6: case 7: return 4 * static_cast<int64_t>(packed) + 8 * routineOffset;
    default: return 8 * static_cast<int64_t>(packed);
    }
}

[[gnu::always_inline]] inline void ZMachine::push(uint16_t value) {
    if (static_cast<int64_t>(stack.size()) >= maxStackWords) {
        halt(depthText);
        return;
    }
    stack.push_back(value);
}

[[gnu::always_inline]] inline uint16_t ZMachine::pop() {
    if (static_cast<int64_t>(stack.size()) > frames.back().stackBase) {
        uint16_t v = stack.back();
        stack.pop_back();
        return v;
    }
    return 0;
}

[[gnu::always_inline]] inline uint16_t ZMachine::readVariable(int variable) {
    if (variable == 0) return pop();
    if (variable < 16) {
        const auto& locals = frames.back().locals;
        return variable <= static_cast<int>(locals.size()) ? locals[static_cast<size_t>(variable - 1)] : 0;
    }
    return readWord(globals + 2 * (variable - 16));
}

[[gnu::always_inline]] inline void ZMachine::writeVariable(int variable, uint16_t value) {
    if (variable == 0) {
        push(value);
    } else if (variable < 16) {
        auto& locals = frames.back().locals;
        if (variable <= static_cast<int>(locals.size())) locals[static_cast<size_t>(variable - 1)] = value;
    } else {
        writeWord(globals + 2 * (variable - 16), value);
    }
}

[[gnu::always_inline]] inline void ZMachine::storeResult(uint16_t value) { writeVariable(fetch(), value); }

[[gnu::always_inline]] inline void ZMachine::branch(bool condition) {
    const uint8_t b1 = fetch();
    int64_t offset;
    if (b1 & 0x40) {
        offset = b1 & 0x3F;
    } else {
        const uint8_t b2 = fetch();
        offset = ((b1 & 0x3F) << 8) | b2;
        if (b1 & 0x20) offset -= 0x4000;
    }
    if (condition != ((b1 & 0x80) != 0)) return;
    if (offset == 0 || offset == 1) {
        returnFromRoutine(static_cast<uint16_t>(offset));
        return;
    }
    pc = pc + offset - 2;
}

}  // namespace vantile::zmachine
