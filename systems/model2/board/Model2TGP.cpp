/*
 * Connects the DSP core to its RAM, its two word queues and its table-driven function units. RAM
 * is mapped into the core once, while the queues and the I/O space are served by two callbacks
 * that get this object as their context. In I/O space a write latches an operand and a later read
 * computes from it, unless the bank register has put a memory window there. reset() holds the DSP,
 * boot() releases it, and reading an empty input queue parks it until pushInput().
 */
#include "systems/model2/board/Model2TGP.hpp"

#include "systems/model2/board/Model2SHARC.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vantile::model2 {

Model2TGP::Model2TGP(const std::vector<uint8_t>& tableBytes, const std::vector<uint8_t>& data)
    : tables(model2Words(tableBytes)), coproData(model2Words(data)),
      tgp_(m2_tgp_create(this, readCallback, writeCallback), m2_tgp_destroy)
{
    m2_tgp_map(tgp_.get(), 0, 0, 16383, program.data(), 16383, 1);
    m2_tgp_map(tgp_.get(), 1, 0, 1023, dataLow.data(), 1023, 1);
    m2_tgp_map(tgp_.get(), 1, 2048, 4095, dataHigh.data(), 2047, 1);
}

Model2TGP::Diagnostics& Model2TGP::diagnostics()
{
    static Diagnostics d = [] {
        Diagnostics v;
        v.trace = model2SignedSwitch(std::getenv("SM2_TGPTRACE"));
        if (const char* path = std::getenv("SM2_TGPDUMP")) v.dump = path;
        return v;
    }();
    return d;
}

uint32_t Model2TGP::run(uint32_t cycles)
{
    if (halted || waitingForInput || cycles < 1) return 0;
    const uint32_t before = traceLeft_ > 0 ? pc() : 0;  // for the trace line only
    const uint32_t used = m2_tgp_run(tgp_.get(), cycles);
    if (traceLeft_ > 0) {
        --traceLeft_;
        const char* e = error();
        std::printf("TGP run %u: pc %04X -> %04X, used %u, in %zu/%zu out %zu%s%s%s\n", cycles, before, pc(), used, input.head,
                    input.words.size(), output.words.size(), e ? " (" : "", e ? e : "", e ? ")" : "");
    }
    return used;
}

void Model2TGP::boot()
{
    halted = false;
    waitingForInput = false;
    // Words the i960 sent before the boot stay: the program reads them first.
    m2_tgp_reset(tgp_.get());
    const auto& d = diagnostics();
    if (!d.dump.empty())
        std::ofstream(d.dump, std::ios::binary).write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
    if (d.trace >= 1) {
        std::printf("TGP boot, input %zu waiting\n", input.waiting());
        m2_tgp_trace(tgp_.get(), uint32_t(20 * d.trace));
    }
}

void Model2TGP::reset()
{
    input.clear();
    output.clear();
    halted = true;
    waitingForInput = false;
    m2_tgp_reset(tgp_.get());
}

void Model2TGP::loadProgram(uint32_t word, uint32_t at)
{
    // The 4,096 words fill the 0x4000 bytes of program RAM; a word past them is dropped.
    if (at < 4096) program.write32(size_t(at) * 4, word);
}

// The FIFO words (input at word 1, output at word 2 of space 3) are nearly every call:
// they are served here, the rest below.
constexpr uint32_t inputPort = 0x30000004, outputPort = 0x30000008;

uint64_t Model2TGP::readCallback(void* context, uint32_t address, uint32_t)
{
    auto& t = *static_cast<Model2TGP*>(context);
    if ((address & ~3u) == inputPort && !t.input.empty()) return *t.input.take();
    return t.readOther(address);
}

uint64_t Model2TGP::writeCallback(void* context, uint32_t address, uint32_t value, uint32_t)
{
    auto& t = *static_cast<Model2TGP*>(context);
    // Below capacity the append can't reallocate. A full vector takes the slower way through
    // writeOther(), whose push grows it.
    if ((address & ~3u) == outputPort && t.output.words.size() < t.output.words.capacity()) {
        t.output.words.push_back(value);
        return 0;
    }
    t.writeOther(address, value);
    return 0;
}

[[gnu::noinline]] uint64_t Model2TGP::readOther(uint32_t address)
{
    const uint32_t word = (address >> 2) & 0x3FFFFFF;
    switch (address >> 28) {
    case 3:
        if (word == 1) {
            if (auto w = input.take()) return *w;
            // The 0 returned below is no input word: run() uses no more cycles until pushInput()
            // clears this flag.
            waitingForInput = true;
            m2_tgp_stall(tgp_.get());
        }
        return 0;
    case 2: return ioRead(word);
    default: return 0;
    }
}

[[gnu::noinline]] void Model2TGP::writeOther(uint32_t address, uint32_t value)
{
    const uint32_t word = (address >> 2) & 0x3FFFFFF;
    switch (address >> 28) {
    case 3:
        if (word == 2) output.push(value);
        if (word == 3) bankReg = value;
        break;
    case 2: ioWrite(word, value); break;
    default: break;
    }
}

uint32_t Model2TGP::ioRead(uint32_t word)
{
    if (bankReg & 0x00C00000) {
        if (bankReg & 0x00800000) {
            if (coproData.empty()) return 0;
            // The bank gives index bits 16 to 23, its select bit included, and the mask folds the
            // index into a ROM whose word count is a power of two. With bank 0x810000, word 0x0123
            // and 0x100000 ROM words, 0x810123 becomes 0x10123.
            return coproData[(((bankReg & 0xFF0000) | (word & 0xFFFF)) & uint32_t(coproData.size() - 1))];
        }
        return bufferRAM ? bufferRAM->read32(size_t(word & 0x7FFF) * 4) : 0;
    }
    if (word >= 0x20 && word <= 0x23) return sincos(word);
    if (word >= 0x24 && word <= 0x27) return arctangent();
    if (word == 0x28 || word == 0x29) return reciprocal(word);
    if (word == 0x2A || word == 0x2B) return inverseRoot(word);
    return 0;
}

void Model2TGP::ioWrite(uint32_t word, uint32_t value)
{
    if (bankReg & 0x00C00000) {
        if ((bankReg & 0x00400000) && bufferRAM) bufferRAM->write32(size_t(word & 0x7FFF) * 4, value);
        return;
    }
    if (word >= 0x20 && word <= 0x23) sincosBase = value;
    else if (word >= 0x24 && word <= 0x27) {
        atanBase[word - 0x24] = value;
        // Without their signs, float bit patterns order by magnitude, so the pin tells whether |y|
        // >= |x|, the same test as `steep` in arctangent().
        m2_tgp_gpio0(tgp_.get(), (atanBase[1] & 0x7FFFFFFF) >= (atanBase[0] & 0x7FFFFFFF) ? 1 : 0);
    } else if (word == 0x28 || word == 0x29) invBase = value;
    else if (word == 0x2A || word == 0x2B) isqrtBase = value;
}

uint32_t Model2TGP::sincos(uint32_t word) const
{
    // A full turn is 0x10000, and each word above 0x20 adds a quarter. Bit 14 mirrors the index,
    // bit 15 flips the sign: base 0x1000 at word 0x21 gives 0x5000, so entry 0x3000, and at word
    // 0x22 gives 0x9000, so entry 0x1000 negated.
    const uint32_t a = sincosBase + (word << 14) - 0x80000;
    const uint32_t i = sincosBase & 0x3FFF;
    const uint32_t index = (a & 0x4000) ? std::min<uint32_t>(0x4000 - i, 0x3FFF) : i;
    uint32_t r = table(index);
    if (a & 0x8000) r ^= 0x80000000u;
    return r;
}

uint32_t Model2TGP::reciprocal(uint32_t word) const
{
    const uint32_t v = invBase;
    // The top 13 mantissa bits pick a pair of entries, the word's low bit one of the two. The
    // operand's exponent then comes off the entry's: 2.0 lowers it by one, halving the entry.
    const uint32_t index = 0x8000 | ((v >> 10) & 0x1FFF) * 2 | (word & 1);
    const uint32_t t = table(index);
    uint32_t r = ((t - (v & 0x7F800000) + 0x3F800000) & 0x7F800000) | (t & 0x7FFFFF);
    if (word == 0x29 && (v & 0x80000000u)) r |= 0x80000000u;
    return r;
}

uint32_t Model2TGP::inverseRoot(uint32_t word) const
{
    const uint32_t v = isqrtBase;
    // The lowest exponent bit joins the index, so odd and even exponents use separate halves of
    // the table, and half the exponent comes off the entry's. At word 0x2A, 1.0 and 4.0 both read
    // entry 0xC000, but 4.0 subtracts 64 instead of 63 and gets half the result.
    const uint32_t index = ((word & 1) | ((v >> 11) & 0x1FFF) * 2) ^ 0xE000;
    const uint32_t t = table(index);
    const uint32_t r = (t & 0x807FFFFF) | ((((t - ((v >> 1) & 0x3F800000) + 0x1F800000) >> 23) & 0xFF) << 23);
    return word == 0x2A ? r & 0x7FFFFFFF : r;
}

uint32_t Model2TGP::arctangent() const
{
    const uint32_t x = atanBase[0], y = atanBase[1], r = atanBase[3];
    const uint32_t e = r >> 23;
    // The shift that turns the ratio into a fraction of 0x4000. For 0.5 the exponent is 126, so k
    // = 10, v = 0x2000 and the index 0x6000. For 1.0, v is 0x4000, which the OR would turn into
    // the entry for zero, so it takes 0x7FFF.
    const uint32_t k = (uint32_t(-120) - e) & 0xFF;
    uint32_t index = 0x4000;
    if (k < 24) {
        const uint32_t v = (0x800000 | (r & 0x7FFFFF)) >> k;
        index = v == 0x4000 ? 0x7FFF : (v | 0x4000);
    }
    const bool sx = x >> 31, sy = y >> 31;
    const bool steep = (y & 0x7FFFFFFF) >= (x & 0x7FFFFFFF);
    const bool odd = (sx != sy) != steep;
    uint32_t t;
    if (index >= tables.size()) {
        if (!odd) return steep ? (sy ? 0xC000 : 0x4000) : (sx ? 0x8000 : 0);
        t = 0;
    } else {
        t = tables[index];
        if (odd) t >>= 16;
    }
    uint32_t result = steep ? t + 0x4000 + (sy ? 0x8000 : 0) : t + (sx ? 0x8000 : 0);
    // When `odd` is false, t still carries the entry's high half; the mask drops it.
    return result & 0xFFFF;
}

}  // namespace vantile::model2
