/*
 * Ties the DSP core to the board: it creates the core with bus callbacks, resets it to a halted
 * state, forwards uploads and IOP writes, and serves the bus addresses outside the queues. Each
 * forwarded call refreshes the stored failure state, so failed() needs no call into the core.
 */
#include "systems/model2/board/Model2SHARC.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace vantile::model2 {

namespace {
uint64_t readBus(void* c, uint32_t address, uint32_t) { return static_cast<Model2SHARC*>(c)->busRead(address); }
uint64_t writeBus(void* c, uint32_t address, uint32_t value, uint32_t)
{
    static_cast<Model2SHARC*>(c)->busWrite(address, value);
    return 0;
}
}  // namespace

int32_t model2SignedSwitch(const char* text)
{
    if (!text || !*text) return 0;
    const char* p = text;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over here. Trailing text
    // or an overflow gives 0, as in "12x".
    if (*p == '+') ++p;
    int32_t v = 0;
    const char* end = text + std::strlen(text);
    auto [q, ec] = std::from_chars(p, end, v);
    return ec == std::errc() && q == end ? v : 0;
}

int32_t Model2SHARC::traceCount()
{
    static const int32_t n = model2SignedSwitch(std::getenv("SM2_SHARCTRACE"));
    return n;
}

// The core keeps this as its callback context, so the object must not move. dsp_ is declared last
// and therefore destroyed first, while the queues and data still exist.
Model2SHARC::Model2SHARC(const std::vector<uint8_t>& data)
    : coproData(model2Words(data)), dsp_(m2_sharc_create(this, readBus, writeBus), m2_sharc_destroy)
{
}

void Model2SHARC::reset()
{
    input.clear();
    output.clear();
    m2_sharc_reset(dsp_.get());
    halted = true;
    // Driven directly because setFlag skips a level that flags_ already records. The levels match
    // the queues just emptied: no input waiting, output not full.
    m2_sharc_set_flag(dsp_.get(), 0, 1);
    m2_sharc_set_flag(dsp_.get(), 1, 0);
    flags_[0] = true;
    flags_[1] = false;
    failed_ = error() != nullptr;
}

void Model2SHARC::upload(uint32_t index, uint32_t value)
{
    m2_sharc_dma_write(dsp_.get(), index, value);
    failed_ = error() != nullptr;
}

void Model2SHARC::iopWrite(uint32_t address, uint32_t value)
{
    m2_sharc_iop_write(dsp_.get(), address, value);
    failed_ = error() != nullptr;
}

uint32_t Model2SHARC::busReadOther(uint32_t a)
{
    // The buffer RAM repeats every 0x8000 words: 0x01408000 reads word 0 again. The factor 4 turns
    // a word index into a byte offset.
    if (a >= 0x01400000 && a <= 0x01BFFFFF) return bufferRAM ? bufferRAM->read32(size_t(a & 0x7FFF) * 4) : 0;
    if (a >= 0x01C00000 && a <= 0x01DFFFFF) {
        const size_t i = a - 0x01C00000;
        return i < coproData.size() ? coproData[i] : 0;
    }
    return 0;
}

void Model2SHARC::busWriteOther(uint32_t a, uint32_t value)
{
    if (a >= 0x01400000 && a <= 0x01BFFFFF && bufferRAM) {
        bufferRAM->write32(size_t(a & 0x7FFF) * 4, value);
    }
}

}  // namespace vantile::model2
