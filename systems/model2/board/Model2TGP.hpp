#pragma once
// The board's side of the TGP (MB86234) of the 2A board: its program and data RAM, the
// two word queues to and from the i960, and its I/O space, where the function units
// (sine and cosine, reciprocal, inverse square root, arctangent) read the set's table
// ROM and two windows show the data ROM and the board's buffer RAM.
#include "systems/model2/board/Model2Memory.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::model2 {

// A queue read through a head index and compacted in bulk, so a take costs constant time.
struct Model2WordQueue {
    std::vector<uint32_t> words;
    size_t head = 0;

    size_t waiting() const { return words.size() - head; }
    bool empty() const { return head >= words.size(); }
    void push(uint32_t w) { words.push_back(w); }
    std::optional<uint32_t> take()
    {
        if (empty()) return std::nullopt;
        const size_t h = head++;
        const uint32_t w = words[h];
        if (h >= 256 && words.size() < 2 * (h + 1)) dropTaken();
        return w;
    }
    // Out of line, so taking a word stays a few instructions.
    [[gnu::noinline]] void dropTaken()
    {
        words.erase(words.begin(), words.begin() + ptrdiff_t(head));
        head = 0;
    }
    void clear()
    {
        words.clear();
        head = 0;
    }
};

class Model2TGP {
public:
    Model2TGP(const std::vector<uint8_t>& tables, const std::vector<uint8_t>& data);
    Model2TGP(const Model2TGP&) = delete;
    Model2TGP& operator=(const Model2TGP&) = delete;

    // Runs the DSP unless it is held or waits for input; returns the cycles it used.
    uint32_t run(uint32_t cycles);
    void boot();
    void reset();  // empties the queues and holds the DSP
    void loadProgram(uint32_t word, uint32_t at);
    void pushInput(uint32_t word)
    {
        input.push(word);
        waitingForInput = false;
    }
    std::optional<uint32_t> popOutput() { return output.take(); }

    const char* error() const { return m2_tgp_error(tgp_.get()); }
    uint32_t pc() const { return m2_tgp_pc(tgp_.get()); }
    vantile_tgp* device() { return tgp_.get(); }

    // The I/O space (word addresses), also reached by tests.
    uint32_t ioRead(uint32_t word);
    void ioWrite(uint32_t word, uint32_t value);

    // For the buffer RAM window; set by the board.
    Model2Memory* bufferRAM = nullptr;

    Model2Memory program{0x4000};
    Model2Memory dataLow{0x400};
    Model2Memory dataHigh{0x800};
    std::vector<uint32_t> tables;
    std::vector<uint32_t> coproData;
    Model2WordQueue input, output;
    bool halted = true;
    bool waitingForInput = false;
    uint32_t bankReg = 0;
    uint32_t sincosBase = 0, invBase = 0, isqrtBase = 0;
    std::array<uint32_t, 4> atanBase{};

    // SM2_TGPTRACE (runs to print, and 20 DSP instructions each from the boot) and
    // SM2_TGPDUMP (a file for the program RAM at boot), read once.
    struct Diagnostics {
        int32_t trace = 0;
        std::string dump;
    };
    static Diagnostics& diagnostics();

    static uint64_t readCallback(void* context, uint32_t address, uint32_t size);
    static uint64_t writeCallback(void* context, uint32_t address, uint32_t value, uint32_t size);
    // Everything but the FIFO words, kept out of the callbacks' quick path.
    uint64_t readOther(uint32_t address);
    void writeOther(uint32_t address, uint32_t value);

private:
    uint32_t table(uint32_t index) const { return index < tables.size() ? tables[index] : 0; }
    uint32_t sincos(uint32_t word) const;
    uint32_t reciprocal(uint32_t word) const;
    uint32_t inverseRoot(uint32_t word) const;
    uint32_t arctangent() const;

    std::unique_ptr<vantile_tgp, void (*)(vantile_tgp*)> tgp_;
    int32_t traceLeft_ = diagnostics().trace;
};

}  // namespace vantile::model2
