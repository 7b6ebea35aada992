// Quetzal save and restore. A saved game is outside data: every chunk
// length and count is checked against the bytes there are, and a refused file leaves
// the machine exactly as it was.
#include "systems/zmachine/ZMachine.hpp"

#include <cstring>
#include <map>
#include <string>

namespace vantile::zmachine {

namespace {
void appendBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// `id` must hold at least four characters. The length written leaves out the padding byte that
// brings odd data to an even size.
void appendChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}
}  // namespace

// Packs the machine into an IFZS form of three chunks: identity and resume address, changed
// memory, and the call frames with their stack. `storePC` is the address restore will put in pc,
// cut to 24 bits.
std::vector<uint8_t> ZMachine::snapshot(int64_t storePC) const {
    // Release, serial number, checksum and pc: 2 + 6 + 2 + 3 = 13 bytes, the least restore
    // accepts. The identity comes from the story as loaded, not from memory the game may have
    // changed.
    std::vector<uint8_t> ifhd;
    ifhd.push_back(story[2]);
    ifhd.push_back(story[3]);
    for (int i = 0x12; i <= 0x17; ++i) ifhd.push_back(story[static_cast<size_t>(i)]);
    ifhd.push_back(story[0x1C]);
    ifhd.push_back(story[0x1D]);
    ifhd.push_back(static_cast<uint8_t>(storePC >> 16));
    ifhd.push_back(static_cast<uint8_t>(storePC >> 8));
    ifhd.push_back(static_cast<uint8_t>(storePC));

    // Runs of unchanged bytes are written when a changed byte follows them, cut at 256;
    // unchanged bytes at the end are not written at all.
    std::vector<uint8_t> cmem;
    int64_t run = 0;
    for (int64_t i = 0; i < staticBase; ++i) {
        // Each byte is stored as its difference from the story, so an unchanged one is zero and
        // joins a run.
        const uint8_t x = memory[static_cast<size_t>(i)] ^ story[static_cast<size_t>(i)];
        if (x == 0) {
            ++run;
            continue;
        }
        // A run is a zero and its length less one: 300 unchanged bytes become 0, 255, 0, 43.
        while (run > 0) {
            const int64_t part = std::min<int64_t>(run, 256);
            cmem.push_back(0);
            cmem.push_back(static_cast<uint8_t>(part - 1));
            run -= part;
        }
        cmem.push_back(x);
    }

    std::vector<uint8_t> stks;
    for (size_t f = 0; f < frames.size(); ++f) {
        const ZFrame& frame = frames[f];
        // Frames share one stack: each owns the words from its base up to the next frame's base,
        // and the last one up to the top.
        const int64_t end = f + 1 < frames.size() ? frames[f + 1].stackBase : static_cast<int64_t>(stack.size());
        const int64_t start = std::min(frame.stackBase, end);
        const int64_t words = end - start;
        // The first frame was not called by anything, so it has no return address, locals or store
        // variable, only its stack words.
        if (f == 0) {
            for (int i = 0; i < 6; ++i) stks.push_back(0);
        } else {
            stks.push_back(static_cast<uint8_t>(frame.returnPC >> 16));
            stks.push_back(static_cast<uint8_t>(frame.returnPC >> 8));
            stks.push_back(static_cast<uint8_t>(frame.returnPC));
            // The low four bits count the locals and 16 marks a call whose result is dropped: 3
            // locals and no result give 19.
            stks.push_back(static_cast<uint8_t>((frame.locals.size() & 15) | (frame.storeVariable < 0 ? 16 : 0)));
            stks.push_back(frame.storeVariable < 0 ? 0 : static_cast<uint8_t>(frame.storeVariable));
            // One bit per argument supplied, from the lowest: 3 arguments give 7.
            stks.push_back(frame.argumentCount >= 8 ? 0x7F : static_cast<uint8_t>((1 << frame.argumentCount) - 1));
        }
        stks.push_back(static_cast<uint8_t>(words >> 8));
        stks.push_back(static_cast<uint8_t>(words));
        if (f != 0)
            for (uint16_t l : frame.locals) {
                stks.push_back(static_cast<uint8_t>(l >> 8));
                stks.push_back(static_cast<uint8_t>(l));
            }
        for (int64_t i = start; i < end; ++i) {
            stks.push_back(static_cast<uint8_t>(stack[static_cast<size_t>(i)] >> 8));
            stks.push_back(static_cast<uint8_t>(stack[static_cast<size_t>(i)]));
        }
    }

    std::vector<uint8_t> body{'I', 'F', 'Z', 'S'};
    appendChunk(body, "IFhd", ifhd);
    appendChunk(body, "CMem", cmem);
    appendChunk(body, "Stks", stks);
    std::vector<uint8_t> file{'F', 'O', 'R', 'M'};
    // The form's length covers the IFZS mark and the chunks, but not the 8 bytes of FORM and the
    // length itself.
    appendBigEndian(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    // A story saving for undo at every instruction costs its whole memory each time.
    snapshotBytes += static_cast<int64_t>(file.size());
    return file;
}

// Memory, frames, stack and pc are all built in locals first. The machine is written only after
// the last check, so a new check belongs above that point.
bool ZMachine::restore(const std::vector<uint8_t>& q) {
    const size_t size = q.size();
    if (size < 12 || std::memcmp(q.data(), "FORM", 4) != 0 || std::memcmp(q.data() + 8, "IFZS", 4) != 0) return false;
    struct Span {
        size_t offset = 0, length = 0;
    };
    std::map<std::string, Span> chunks;
    size_t at = 12;
    // `at` never passes `size`, which keeps this unsigned subtraction from wrapping; the length
    // and padding tests below hold it there.
    while (size - at >= 8) {
        const std::string id(reinterpret_cast<const char*>(q.data() + at), 4);
        const uint64_t length = static_cast<uint64_t>(q[at + 4]) << 24 | static_cast<uint64_t>(q[at + 5]) << 16 |
                                static_cast<uint64_t>(q[at + 6]) << 8 | q[at + 7];
        const size_t data = at + 8;
        if (length > size - data) break;
        // When an id occurs twice, the later chunk replaces the earlier.
        chunks[id] = Span{data, static_cast<size_t>(length)};
        at = data + static_cast<size_t>(length);
        if (length & 1) {
            if (at >= size) break;
            ++at;
        }
    }
    if (chunks.empty()) return false;
    auto ifhd = chunks.find("IFhd");
    if (ifhd == chunks.end() || ifhd->second.length < 13 || !chunks.count("Stks")) return false;
    const uint8_t* h = q.data() + ifhd->second.offset;
    if (h[0] != story[2] || h[1] != story[3]) return false;
    for (int i = 0; i < 6; ++i)
        if (h[2 + i] != story[static_cast<size_t>(0x12 + i)]) return false;
    if (h[8] != story[0x1C] || h[9] != story[0x1D]) return false;
    const int64_t newPC = static_cast<int64_t>(h[10]) << 16 | static_cast<int64_t>(h[11]) << 8 | h[12];

    const size_t dynamicSize = static_cast<size_t>(staticBase);
    // Starts from the story's own bytes, since the compressed form holds only differences and
    // leaves out an unchanged tail.
    std::vector<uint8_t> dynamic(story.begin(), story.begin() + static_cast<std::ptrdiff_t>(dynamicSize));
    if (auto cmem = chunks.find("CMem"); cmem != chunks.end()) {
        const uint8_t* c = q.data() + cmem->second.offset;
        const size_t n = cmem->second.length;
        size_t p = 0;
        for (size_t i = 0; i < n && p < dynamicSize; ++i) {
            if (c[i] != 0) {
                dynamic[p++] ^= c[i];
            } else {
                if (i + 1 >= n) break;
                // The reverse of the writer's runs: 0, 43 skips 44 bytes. A skip may carry p past
                // the end, which the loop condition catches before the next write.
                p += static_cast<size_t>(c[++i]) + 1;
            }
        }
    } else if (auto umem = chunks.find("UMem"); umem != chunks.end()) {
        // The uncompressed form must match the size of dynamic memory exactly, as it is copied
        // whole.
        if (umem->second.length != dynamicSize) return false;
        std::memcpy(dynamic.data(), q.data() + umem->second.offset, dynamicSize);
    } else {
        return false;
    }

    const Span stksSpan = chunks["Stks"];
    const uint8_t* s = q.data() + stksSpan.offset;
    const size_t n = stksSpan.length;
    auto byteAt = [&](size_t i) -> uint8_t { return i < n ? s[i] : 0; };
    auto wordAt = [&](size_t i) -> uint16_t { return static_cast<uint16_t>(byteAt(i) << 8 | byteAt(i + 1)); };
    std::vector<ZFrame> newFrames;
    std::vector<uint16_t> newStack;
    size_t pos = 0;
    while (n - pos >= 8) {
        if (static_cast<int64_t>(newFrames.size()) >= maxFrames) return false;
        ZFrame frame;
        frame.returnPC = static_cast<int64_t>(s[pos]) << 16 | static_cast<int64_t>(s[pos + 1]) << 8 | s[pos + 2];
        const uint8_t flags = s[pos + 3], variable = s[pos + 4], arguments = s[pos + 5];
        const size_t words = wordAt(pos + 6);
        pos += 8;
        const int locals = flags & 15;
        for (int i = 0; i < locals; ++i, pos += 2) frame.locals.push_back(wordAt(pos));
        // Counts the unbroken low bits: 7 is three arguments, while 5 counts as one because the
        // second bit is missing.
        int count = 0;
        while (count < 7 && (arguments >> count) & 1) ++count;
        frame.argumentCount = count;
        // The first frame's stored variable is 0, which would mean the stack, so it is forced to
        // -1, no result.
        frame.storeVariable = ((flags & 16) || newFrames.empty()) ? -1 : variable;
        // The base is not in the file; it follows from the words of the frames read before.
        frame.stackBase = static_cast<int64_t>(newStack.size());
        // Tested before the words are pushed, so a large count cannot grow the stack past its
        // limit.
        if (static_cast<int64_t>(newStack.size() + words) > maxStackWords) return false;
        for (size_t i = 0; i < words; ++i, pos += 2) newStack.push_back(wordAt(pos));
        newFrames.push_back(std::move(frame));
        // Past the end, n - pos would wrap to a huge value and the loop would go on.
        if (pos > n) break;
    }
    if (newFrames.empty()) return false;

    // This header word belongs to the current session, so it is taken before the copy overwrites
    // it and put back after.
    const uint16_t flags2 = readWord(0x10);
    std::memcpy(memory.data(), dynamic.data(), dynamicSize);
    setWordRaw(0x10, flags2);
    frames = std::move(newFrames);
    stack = std::move(newStack);
    pc = newPC;
    resetHeader();
    return true;
}

// A restored game resumes inside the instruction that saved it, with pc at that instruction's
// store or branch data. False means there was no host, no saved game or a refused one.
bool ZMachine::restoreGame() {
    if (!host) return false;
    auto saved = host->zSavedGame();
    if (!saved || !restore(*saved)) return false;
    // The snapshot does not carry the memory streams, so those open before the restore are
    // dropped.
    memoryStreams.clear();
    if (version >= 4) {
        // From version 4 saving stores a result, and 2 tells the story it has come back from a
        // restore. Variable 0 pushes it onto the restored stack.
        const int variable = readByte(pc++);
        if (variable == 0) {
            stack.push_back(2);
        } else {
            writeVariable(variable, 2);
        }
    } else {
        if (host) host->zSplitWindow(0);
        // Up to version 3 saving is a branch instruction, so a restore continues as if the save
        // had just succeeded.
        branch(true);
    }
    return true;
}

}  // namespace vantile::zmachine
