/*
 * Gives the DSP core its external memory and its two FIFOs through C callbacks that get the board
 * object as context. The board loads the program and pushes input, run() lets the core take and
 * give words, and popOutput() collects the results. An empty input FIFO or an output overflow
 * stops further runs until the board pushes or drains.
 */
#include "systems/model2/board/Model2TGPx4.hpp"

namespace vantile::model2 {

namespace {

Model2TGPx4& self(void* c) { return *static_cast<Model2TGPx4*>(c); }

uint64_t readMemory(void* c, uint32_t address, uint32_t) { return self(c).memoryRead(address); }
uint64_t writeMemory(void* c, uint32_t address, uint32_t value, uint32_t)
{
    self(c).memoryWrite(address, value);
    return 0;
}

uint64_t take(void* c, uint32_t* empty)
{
    auto& t = self(c);
    if (auto w = t.input.pop()) {
        *empty = 0;
        return *w;
    }
    *empty = 1;
    // run() refuses to go on from here until pushInput() clears the flag.
    t.waitingForInput = true;
    return 0;
}
// 0 means the word went to the overflow list, and runnable() stays false until that list is empty.
uint32_t give(void* c, uint64_t value) { return self(c).output.push(uint32_t(value)) ? 1 : 0; }
bool inFull(void* c) { return self(c).input.full(); }
bool inEmpty(void* c) { return self(c).input.empty(); }
bool outFull(void* c) { return self(c).output.full(); }
bool outEmpty(void* c) { return self(c).output.empty(); }
void clearIn(void* c) { self(c).input.clear(); }
void clearOut(void* c) { self(c).output.clear(); }

}  // namespace

Model2TGPx4::Model2TGPx4(const std::vector<uint8_t>& data) : coproData(model2Words(data)), x_(nullptr, m2_tgpx4_destroy)
{
    const m2_tgpx4_fifo_ops ops{this, take, give, inFull, inEmpty, outFull, outEmpty, clearIn, clearOut};
    // The core gets the address of the program's storage, so the vector must keep its size;
    // loadProgram() changes it in place.
    x_.reset(m2_tgpx4_create(this, readMemory, writeMemory, program.data(), &ops));
}

void Model2TGPx4::reset()
{
    input.clear();
    output.clear();
    m2_tgpx4_reset(x_.get());
    halted = true;
    waitingForInput = false;
}

void Model2TGPx4::loadProgram(uint32_t word, uint32_t at)
{
    if (at >= 8192) return;
    uint64_t& w = program[at / 2];
    // Each half is replaced alone, so they may come in either order: word 5 is the high half of
    // instruction 2.
    if (at & 1) w = (w & 0xFFFFFFFFull) | uint64_t(word) << 32;
    else w = (w & ~0xFFFFFFFFull) | word;
}

uint32_t Model2TGPx4::run(uint32_t cycles)
{
    if (!runnable() || cycles < 1) return 0;
    return m2_tgpx4_run(x_.get(), cycles);
}

uint32_t Model2TGPx4::memoryRead(uint32_t byteAddress) const
{
    const uint32_t w = (byteAddress >> 2) & 0x3FFFFFFF;
    // The window repeats every 0x8000 words: word 0x408001 is buffer word 1.
    if (w >= 0x400000 && w <= 0x7FFFFF) return bufferRAM ? bufferRAM->read32(size_t(w & 0x7FFF) * 4) : 0;
    if (w >= 0x800000 && w <= 0x9FFFFF) {
        const size_t i = w - 0x800000;
        // Past the ROM's end the window reads 0 and doesn't wrap.
        return i < coproData.size() ? coproData[i] : 0;
    }
    return 0;
}

void Model2TGPx4::memoryWrite(uint32_t byteAddress, uint32_t value)
{
    const uint32_t w = (byteAddress >> 2) & 0x3FFFFFFF;
    if (w >= 0x400000 && w <= 0x7FFFFF && bufferRAM) bufferRAM->write32(size_t(w & 0x7FFF) * 4, value);
}

}  // namespace vantile::model2
