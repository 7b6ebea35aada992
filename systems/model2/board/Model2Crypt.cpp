#include "systems/model2/board/Model2Crypt.hpp"

namespace vantile::model2 {

namespace {
uint16_t fetch(void* context, uint32_t w) { return static_cast<Model2Crypt*>(context)->sourceWord(w); }
}  // namespace

Model2Crypt::Model2Crypt(uint32_t key) : chip_(m2_5881_create(this, fetch, key), m2_5881_destroy) {}

uint16_t Model2Crypt::sourceWord(uint32_t w) const
{
    const uint64_t at = uint64_t(w) * 2;
    if (at + 1 >= ram.size()) return 0;
    return uint16_t(ram.bytes[at] << 8 | ram.bytes[at + 1]);
}

void Model2Crypt::write(uint32_t offset, uint32_t value, uint32_t mask)
{
    if (!chip_) return;
    switch (offset & 0xFFFC) {
    case 0x0008:
        if (mask & 0xFFFF) m2_5881_addrlo_w(chip_.get(), uint16_t(value));
        if (mask & 0xFFFF0000u) m2_5881_addrhi_w(chip_.get(), uint16_t(value >> 16));
        break;
    case 0x000C:
        if (mask & 0xFFFF) m2_5881_subkey_w(chip_.get(), uint16_t(value));
        break;
    default: break;
    }
}

uint16_t Model2Crypt::decrypt() { return chip_ ? m2_5881_decrypt_r(chip_.get()) : 0; }

void Model2Crypt::reset()
{
    if (chip_) m2_5881_reset(chip_.get());
}

}  // namespace vantile::model2
