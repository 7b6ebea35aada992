// input requests and output streams.
#include "systems/zmachine/ZMachine.hpp"

#include <algorithm>
#include <iterator>

namespace vantile::zmachine {

// Suspends the story for keyboard input and routes what it prints. A begin method stores a
// request, sets the reading state and flushes the host; the matching finish method takes the
// request back, writes the answer into story memory or a result, and sets the machine running
// again. Printed text goes to the newest open memory stream and nowhere else; with none open it
// goes to the host if the screen stream is on. printTable() sends its rows through the same
// printing methods.
void ZMachine::beginRead(uint16_t text, uint16_t parse, uint16_t time, uint16_t routine) {
    if (version <= 3) showStatus();
    ZLineRequest request;
    request.textAddress = text;
    request.parseAddress = parse;
    if (inMemory(text)) {
        const int64_t size = readByte(text);
        if (version <= 4) {
            // One byte is kept for the closing zero: a size byte of 80 allows 79 letters, and the
            // zero then lands at text + 80.
            request.maxLength = size - 1;
        } else {
            request.maxLength = size;
            // From version 5 the buffer can already hold text, counted at text + 1. It is clipped
            // to the size and becomes the start of the line.
            const int64_t already = std::min<int64_t>(size, readByte(text + 1));
            for (int64_t i = 0; i < already; ++i) request.initial.push_back(readByte(text + 2 + i));
        }
    }
    // A size byte of 0 gives -1 in the early versions, and finishRead() converts this limit to an
    // unsigned size.
    if (request.maxLength < 0) request.maxLength = 0;
    if (version >= 5) {
        const int64_t table = readWord(0x2E);
        if (table != 0 && inMemory(table)) {
            // The list ends at a zero byte; the other two conditions bound a list that has none.
            for (int64_t a = table; inMemory(a) && request.terminators.size() < 64; ++a) {
                const uint8_t code = readByte(a);
                if (code == 0) break;
                request.terminators.insert(code);
            }
        }
    }
    request.timeout = version >= 4 ? time : 0;
    request.routine = routine;
    lineRequest = std::move(request);
    state = ZState::readingLine();
    if (host) host->zFlush();
}

void ZMachine::finishRead(const std::vector<uint8_t>& typed, int terminator) {
    if (!lineRequest) return;
    // Taken out and cleared first, so a second call for the same read finds no request and does
    // nothing.
    const ZLineRequest request = std::move(*lineRequest);
    lineRequest.reset();
    std::vector<uint8_t> chars = request.initial;
    chars.insert(chars.end(), typed.begin(), typed.end());
    // Text already in the buffer counts toward the limit, so it is the end of the typed part that
    // is lost.
    if (static_cast<int64_t>(chars.size()) > request.maxLength) chars.resize(static_cast<size_t>(request.maxLength));
    for (auto& c : chars)
        if (c >= 65 && c <= 90) c = static_cast<uint8_t>(c + 32);
    const int64_t text = request.textAddress;
    // Two layouts: up to version 4 the letters start at text + 1 and end with a zero; later a
    // count is at text + 1 and the letters follow without a zero. tokenise() reads the same two.
    if (version <= 4) {
        for (size_t i = 0; i < chars.size(); ++i) writeByte(text + 1 + static_cast<int64_t>(i), chars[i]);
        writeByte(text + 1 + static_cast<int64_t>(chars.size()), 0);
    } else {
        writeByte(text + 1, static_cast<uint8_t>(chars.size()));
        for (size_t i = 0; i < chars.size(); ++i) writeByte(text + 2 + static_cast<int64_t>(i), chars[i]);
    }
    // Only a line ended by code 13 is split into words; any other terminator leaves the parse
    // buffer as it was.
    if (request.parseAddress != 0 && terminator == 13) tokenise(text, request.parseAddress, 0, false);
    state = ZState::running();
    if (version >= 5) storeResult(static_cast<uint16_t>(terminator));
}

void ZMachine::beginReadChar(uint16_t time, uint16_t routine) {
    charRequest = ZCharRequest{time, routine};
    state = ZState::readingChar();
    if (host) host->zFlush();
}

// Without a pending request, nothing is stored. Unlike finishRead(), this stores a result in every
// version.
void ZMachine::finishReadChar(int code) {
    if (!charRequest) return;
    charRequest.reset();
    state = ZState::running();
    storeResult(static_cast<uint16_t>(code));
}

void ZMachine::showStatus() {
    // Global 0 names the object whose short name is shown; globals 1 and 2 are read as signed, so
    // 0xFFFF is passed on as -1.
    const std::u32string location = string(shortName(readGlobal(0)));
    const bool isTime = version == 3 && (readByte(0x01) & 0x02) != 0;
    if (host)
        host->zShowStatus(location, static_cast<int16_t>(readGlobal(1)), static_cast<int16_t>(readGlobal(2)), isTime);
}

// Needs an open memory stream. The first two bytes of the table are left for the count written on
// closing, so with a table at 100 the third byte goes to 104. At or above staticBase nothing is
// written, but the count still grows.
void ZMachine::writeToMemoryStream(uint8_t byte) {
    MemoryStream& top = memoryStreams.back();
    const int64_t address = top.table + 2 + top.count;
    if (address < staticBase) writeByte(address, byte);
    ++top.count;
}

void ZMachine::printZSCII(const std::vector<uint16_t>& codes) {
    printedCharacters += static_cast<int64_t>(codes.size());
    if (!memoryStreams.empty()) {
        // Line breaks are stored as 13, whichever of the two codes was printed.
        for (uint16_t c : codes)
            if (c != 0) writeToMemoryStream(c == 10 ? 13 : static_cast<uint8_t>(c));  // ZSCII 0 (null) goes nowhere
        return;
    }
    if (!screenStream || !host) return;
    // The usual case has no zeros and is printed without copying the codes.
    if (std::find(codes.begin(), codes.end(), 0) == codes.end()) {
        host->zPrint(string(codes));
        return;
    }
    std::vector<uint16_t> shown;
    std::copy_if(codes.begin(), codes.end(), std::back_inserter(shown), [](uint16_t c) { return c != 0; });
    host->zPrint(string(shown));
}

void ZMachine::printUnicode(const std::u32string& text) {
    printedCharacters += static_cast<int64_t>(text.size());
    if (memoryStreams.empty()) {
        if (screenStream && host) host->zPrint(text);
        return;
    }
    for (char32_t ch : text) {
        const uint32_t u = static_cast<uint32_t>(ch);
        // 63 is a question mark, kept when the character has no ZSCII code. A match at index 1 of
        // the Unicode table gives 156.
        uint8_t code = 63;
        if (u == 10 || u == 13) {
            code = 13;
        } else if (u >= 32 && u <= 126) {
            code = static_cast<uint8_t>(u);
        } else {
            for (size_t i = 0; i < unicodeTable.size(); ++i)
                if (unicodeTable[i] == u) {
                    code = static_cast<uint8_t>(155 + i);
                    break;
                }
        }
        writeToMemoryStream(code);
    }
}

void ZMachine::selectOutputStream(int stream, uint16_t table) {
    switch (stream) {
    case 1: screenStream = true; return;
    case -1: screenStream = false; return;
    // Stream 2 has no member of its own: its state is the lowest bit of the header word at 0x10,
    // and the other bits are kept.
    case 2: setWordRaw(0x10, static_cast<uint16_t>(readWord(0x10) | 1)); return;
    case -2: setWordRaw(0x10, static_cast<uint16_t>(readWord(0x10) & ~1)); return;
    case 3:
        // Memory streams nest up to 16 deep; closing one makes the stream below it current again.
        if (memoryStreams.size() < 16) memoryStreams.push_back({table, 0});
        return;
    case -3:
        if (!memoryStreams.empty()) {
            // Copied because the pop destroys the element, while its table and count are still
            // needed.
            const MemoryStream top = memoryStreams.back();
            memoryStreams.pop_back();
            writeWord(top.table, static_cast<uint16_t>(top.count));
        }
        return;
    default: return;
    }
}

void ZMachine::printTable(uint16_t table, uint16_t width, uint16_t height, uint16_t skip) {
    // The starting column is remembered so that every row lines up under the first.
    auto [line, column] = host ? host->zGetCursor() : std::pair<int, int>{1, 1};
    const int rows = std::min<int>(std::max<int>(height, 1), maxTableRows);
    int64_t start = table;
    // This interpreter's bound: a table of up to 65,535 x 65,535 bytes would hold one
    // instruction for seconds; printing stops after maxTableCharacters (line breaks and
    // empty rows counted too) or maxTableRows, more than any window or memory stream holds.
    int64_t printed = 0;
    for (int r = 0; r < rows && printed < maxTableCharacters; ++r, printed += std::max<int64_t>(width, 1)) {
        if (r > 0) {
            // The blanks that may lead up to the column count toward the limit too, so narrow rows
            // far to the right cannot run on.
            printed += std::max(column, 1);
            bool moved = false;
            if (host) {
                host->zSetCursor(line + r, column);
                // Reading the cursor back shows whether the move took effect. If not, a line break
                // and spaces do the same job: for column 5, four spaces.
                moved = host->zGetCursor().first == line + r;
            }
            if (!moved) {
                std::u32string breakText(1, U'\n');
                breakText.append(static_cast<size_t>(std::max(column - 1, 0)), U' ');
                printUnicode(breakText);
            }
        }
        std::vector<uint16_t> row;
        row.reserve(width);
        for (int64_t i = 0; i < width; ++i) row.push_back(readByte(start + i));
        printZSCII(row);
        // With width 10 and skip 2, rows start at table, table + 12 and table + 24.
        start += static_cast<int64_t>(width) + skip;
    }
}

}  // namespace vantile::zmachine
