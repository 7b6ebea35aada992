#include "systems/model2/board/Model1Sound.hpp"

#include "cpu/m68000/M68000Execute.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

template class vantile::m68000::BasicM68000<vantile::model2::Model1SoundBus>;

namespace vantile::model2 {

namespace {
constexpr double pcmClock = 10'000'000.0;
constexpr double cyclesPerOutput = 10'000'000.0 / 44'100.0;
}  // namespace

Model1Sound::Model1Sound(std::vector<uint8_t> program, std::vector<uint8_t> pcm1, std::vector<uint8_t> pcm2)
    : program_(std::move(program)), pcmROM_{std::move(pcm1), std::move(pcm2)} {
    SpareBuffers<uint8_t>::zeroed(ram_, 0x10000);
    for (int c = 0; c < 2; ++c)
        pcm_[static_cast<size_t>(c)] = std::make_unique<Model1PCM>(pcmClock, Model1PCM::SampleROM{&pcmROM_[static_cast<size_t>(c)], &pcmBank_[static_cast<size_t>(c)]});
    ym_.reset(copfm_opn2_create());
    cpu_ = std::make_unique<m68000::BasicM68000<Model1SoundBus>>(bus_);
    reset();
}

Model1Sound::~Model1Sound() { SpareBuffers<uint8_t>::shared().give(std::move(ram_)); }

uint8_t Model1SoundBus::read8(uint32_t address) { return board->read8(address); }
uint16_t Model1SoundBus::read16(uint32_t address) { return board->read16(address); }
void Model1SoundBus::write8(uint32_t address, uint8_t value) { board->write8(address, value); }
void Model1SoundBus::write16(uint32_t address, uint16_t value) { board->write16(address, value); }
uint8_t Model1SoundBus::tas(uint32_t address) { return board->tas(address); }

void Model1Sound::reset() {
    std::memset(ram_.data(), 0, ram_.size());
    pcmBank_ = {0, 0};
    for (auto& p : pcm_) p->stopAll();
    copfm_opn2_reset(ym_.get());
    next_ = Next::mode;
    command_ = 0;
    status_ = 0x05;
    rxData_ = 0;
    txQueue_.clear();
    cycles_ = 0;
    nextPCM_ = 224;
    nextYM_ = 180.0;
    nextOut_ = 0.0;
    cpu_->reset();
    cpu_->cycles = 0;
    cpu_->setIRQ(0);
}

// The byte the chip would read there (the fixed part and the chosen bank).
uint8_t Model1Sound::pcmRead(int chip, uint32_t address) const {
    return model1SampleByte(pcmROM_[static_cast<size_t>(chip)], pcmBank_[static_cast<size_t>(chip)], address);
}

uint8_t Model1Sound::read8(uint32_t address) {
    address &= 0xFFFFFF;
    auto rom = [this](uint32_t offset) -> uint8_t { return offset < program_.size() ? program_[offset] : 0xFF; };
    if (address < 0x40000) return rom(address);
    if (address >= 0x80000 && address < 0xA0000) return rom(address - 0x60000);
    if (address >= 0xF00000 && address < 0xF10000) return ram_[address - 0xF00000];
    switch (address) {
    case 0xC20001:
        status_ &= static_cast<uint8_t>(~0x02);
        cpu_->setIRQ(0);
        return rxData_;
    case 0xC20003: return static_cast<uint8_t>(status_ | 0x80);
    case 0xD00001:
    case 0xD00003:
    case 0xD00005:
    case 0xD00007: return copfm_opn2_read(ym_.get(), (address >> 1) & 3);
    default: break;
    }
    if ((address >= 0xC40000 && address < 0xC40008) || (address >= 0xC60000 && address < 0xC60008)) return 0;
    return 0xFF;
}

uint16_t Model1Sound::read16(uint32_t address) {
    address &= 0xFFFFFE;
    // Program and RAM words straight from their bytes: the 68000 fetches every
    // instruction through here.
    if (address < 0x40000 || (address >= 0x80000 && address < 0xA0000)) {
        const uint32_t o = address < 0x40000 ? address : address - 0x60000;
        if (o + 1 < program_.size()) return static_cast<uint16_t>(program_[o] << 8 | program_[o + 1]);
        return static_cast<uint16_t>(read8(address) << 8 | read8(address + 1));
    }
    if (address >= 0xF00000 && address < 0xF10000) {
        const uint32_t o = address - 0xF00000;
        return static_cast<uint16_t>(ram_[o] << 8 | ram_[o + 1]);
    }
    return static_cast<uint16_t>(0xFF00 | read8(address + 1));
}

void Model1Sound::write8(uint32_t address, uint8_t value) {
    address &= 0xFFFFFF;
    if (address >= 0xF00000 && address < 0xF10000) {
        ram_[address - 0xF00000] = value;
        return;
    }
    if (address >= 0xC40000 && address < 0xC40008) {
        if (address & 1) pcm_[0]->write(static_cast<int>((address - 0xC40000) >> 1), value);
        return;
    }
    if (address >= 0xC60000 && address < 0xC60008) {
        if (address & 1) pcm_[1]->write(static_cast<int>((address - 0xC60000) >> 1), value);
        return;
    }
    if (address == 0xC50000 || address == 0xC50001) pcmBank_[0] = value & 3;
    else if (address == 0xC70000 || address == 0xC70001) pcmBank_[1] = value & 3;
    else if (address == 0xC20001) transmit(value);
    else if (address == 0xC20003) serialControl(value);
    else if (address >= 0xD00001 && address <= 0xD00007 && (address & 1)) copfm_opn2_write(ym_.get(), (address >> 1) & 3, value);
}

void Model1Sound::write16(uint32_t address, uint16_t value) {
    address &= 0xFFFFFE;
    if (address >= 0xF00000 && address < 0xF10000) {
        ram_[address - 0xF00000] = static_cast<uint8_t>(value >> 8);
        ram_[address - 0xF00000 + 1] = static_cast<uint8_t>(value);
        return;
    }
    if (address == 0xC50000) pcmBank_[0] = value & 3;
    else if (address == 0xC70000) pcmBank_[1] = value & 3;
    else write8(address + 1, static_cast<uint8_t>(value));
}

uint8_t Model1Sound::tas(uint32_t address) {
    const uint8_t v = read8(address);
    write8(address, static_cast<uint8_t>(v | 0x80));
    return v;
}

void Model1Sound::updateInterrupt() { cpu_->setIRQ((command_ & 4) && (status_ & 2) ? 2 : 0); }

void Model1Sound::serialControl(uint8_t value) {
    switch (next_) {
    case Next::mode:
        if (value & 3) next_ = Next::command;
        else next_ = (value & 0x80) ? Next::sync2 : Next::sync1;
        break;
    case Next::sync1: next_ = Next::sync2; break;
    case Next::sync2: next_ = Next::command; break;
    case Next::command:
        command_ = value;
        if (value & 0x10) status_ &= static_cast<uint8_t>(~0x38);
        if (value & 0x40) next_ = Next::mode;
        updateInterrupt();
        break;
    }
}

void Model1Sound::transmit(uint8_t value) {
    if (!(command_ & 1)) return;
    const bool wasEmpty = txQueue_.empty();
    if (wasEmpty) txDone_ = cycles_ + byteCycles;
    txQueue_.push_back(value);
    status_ &= static_cast<uint8_t>(~0x05);
    if (wasEmpty) status_ |= 0x01;  // straight into the shifter: room for one more
}

void Model1Sound::receive(uint8_t byte) {
    if (!(command_ & 4)) return;
    rxData_ = byte;
    if (status_ & 2) status_ |= 0x10;
    status_ |= 0x02;
    cpu_->setIRQ(2);
}

void Model1Sound::runLine() {
    sampleFraction_ += 410.0;
    const double whole = std::floor(sampleFraction_);
    const int64_t target = cycles_ + static_cast<int64_t>(whole);
    sampleFraction_ -= whole;
    while (cycles_ < target) {
        int64_t stop = std::min({nextPCM_, target, static_cast<int64_t>(std::ceil(nextYM_)), static_cast<int64_t>(std::ceil(nextOut_))});
        if (!txQueue_.empty()) stop = std::min(stop, txDone_);
        if (cycles_ < stop) {
            cpu_->run(stop);
            cycles_ = std::max(cpu_->cycles, stop);
        }
        if (cycles_ >= nextPCM_) {
            prevPCM_ = lastPCM_;
            const auto a = pcm_[0]->generate(), b = pcm_[1]->generate();
            lastPCM_ = {(a.first + b.first) * 0.5f, (a.second + b.second) * 0.5f};
            nextPCM_ += 224;
        }
        while (nextYM_ <= static_cast<double>(cycles_)) {
            int32_t l = 0, r = 0;
            copfm_opn2_generate(ym_.get(), &l, &r);
            copfm_opn2_clock_timers(ym_.get(), 144);
            constexpr float scale = 0.3f / 32768.f;
            lastYM_ = {static_cast<float>(l) * scale, static_cast<float>(r) * scale};
            nextYM_ += 180.0;
        }
        while (nextOut_ <= static_cast<double>(cycles_)) {
            const float t = std::clamp(static_cast<float>(1.0 - (static_cast<double>(nextPCM_) - nextOut_) / 224.0), 0.f, 1.f);
            samples.emplace_back(lastYM_.first + prevPCM_.first + (lastPCM_.first - prevPCM_.first) * t,
                                 lastYM_.second + prevPCM_.second + (lastPCM_.second - prevPCM_.second) * t);
            nextOut_ += cyclesPerOutput;
        }
        if (!txQueue_.empty() && cycles_ >= txDone_) {
            const uint8_t byte = txQueue_.front();
            txQueue_.pop_front();
            if (reply) reply(byte);
            if (!txQueue_.empty()) txDone_ = cycles_ + byteCycles;
            else status_ |= 0x05;
            updateInterrupt();
        }
    }
}

}  // namespace vantile::model2
