// Slots, the output stage and the effect DSP of the SCSP.
#include "chips/scsp/SCSPSound.hpp"

#include "chips/scsp/SCSPTables.hpp"

#include <bit>
#include <cmath>

namespace vantile::chips {

namespace {

// Moves the field's top bit up to bit 31 so that the arithmetic shift back copies it downwards:
// sext(0xF, 4) is -1. The width must be 1 to 32.
inline int32_t sext(uint32_t v, int bits) {
    return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
}
// Multiplies in 64 bits and shifts arithmetically, so negative results round down; the low 32 bits
// are kept, which wraps instead of saturating.
inline int32_t mulShift(int64_t a, int64_t b, int shift) { return static_cast<int32_t>(static_cast<uint64_t>((a * b) >> shift)); }

// Slot word fields.
inline uint32_t KYONB(const SCSPSound::Slot& s) { return (s.data[0] >> 11) & 1; }
inline uint32_t SBCTL(const SCSPSound::Slot& s) { return (s.data[0] >> 9) & 3; }
inline uint32_t SSCTL(const SCSPSound::Slot& s) { return (s.data[0] >> 7) & 3; }
inline uint32_t LPCTL(const SCSPSound::Slot& s) { return (s.data[0] >> 5) & 3; }
inline uint32_t PCM8B(const SCSPSound::Slot& s) { return (s.data[0] >> 4) & 1; }
// A 20-bit byte address, with the low four bits of word 0 on top. The loop bounds in words 2 and 3
// count samples instead.
inline uint32_t SA(const SCSPSound::Slot& s) { return (static_cast<uint32_t>(s.data[0] & 0xF) << 16) | s.data[1]; }
inline uint32_t LSA(const SCSPSound::Slot& s) { return s.data[2]; }
inline uint32_t LEA(const SCSPSound::Slot& s) { return s.data[3]; }
inline uint32_t D2R(const SCSPSound::Slot& s) { return (s.data[4] >> 11) & 0x1F; }
inline uint32_t D1R(const SCSPSound::Slot& s) { return (s.data[4] >> 6) & 0x1F; }
inline uint32_t EGHOLD(const SCSPSound::Slot& s) { return (s.data[4] >> 5) & 1; }
inline uint32_t AR(const SCSPSound::Slot& s) { return s.data[4] & 0x1F; }
inline uint32_t LPSLNK(const SCSPSound::Slot& s) { return (s.data[5] >> 14) & 1; }
inline uint32_t KRS(const SCSPSound::Slot& s) { return (s.data[5] >> 10) & 0xF; }
inline uint32_t DL(const SCSPSound::Slot& s) { return (s.data[5] >> 5) & 0x1F; }
inline uint32_t RR(const SCSPSound::Slot& s) { return s.data[5] & 0x1F; }
inline uint32_t STWINH(const SCSPSound::Slot& s) { return (s.data[6] >> 9) & 1; }
inline uint32_t SDIR(const SCSPSound::Slot& s) { return (s.data[6] >> 8) & 1; }
inline uint32_t TL(const SCSPSound::Slot& s) { return s.data[6] & 0xFF; }
inline uint32_t MDL(const SCSPSound::Slot& s) { return (s.data[7] >> 12) & 0xF; }
inline uint32_t MDXSL(const SCSPSound::Slot& s) { return (s.data[7] >> 6) & 0x3F; }
inline uint32_t MDYSL(const SCSPSound::Slot& s) { return s.data[7] & 0x3F; }
inline int32_t OCT(const SCSPSound::Slot& s) { return sext((s.data[8] >> 11) & 0xF, 4); }
inline uint32_t FNS(const SCSPSound::Slot& s) { return s.data[8] & 0x3FF; }
inline uint32_t LFOF(const SCSPSound::Slot& s) { return (s.data[9] >> 10) & 0x1F; }
inline uint32_t PLFOWS(const SCSPSound::Slot& s) { return (s.data[9] >> 8) & 3; }
inline uint32_t PLFOS(const SCSPSound::Slot& s) { return (s.data[9] >> 5) & 7; }
inline uint32_t ALFOWS(const SCSPSound::Slot& s) { return (s.data[9] >> 3) & 3; }
inline uint32_t ALFOS(const SCSPSound::Slot& s) { return s.data[9] & 7; }
inline uint32_t ISEL(const SCSPSound::Slot& s) { return (s.data[10] >> 3) & 0xF; }
inline uint32_t EFSDL(const SCSPSound::Slot& s) { return (s.data[11] >> 5) & 7; }

uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// Flipping bit 3 turns the signed octave -8 to 7 into 0 to 15. The result has 12 fraction bits:
// octave 0 with FNS 0 gives 0x400 << 2 = 0x1000, one sample per output. Below octave -2 the right
// shift drops low FNS bits.
uint32_t SCSPSound::step(const Slot& slot) {
    uint32_t o = static_cast<uint32_t>((slot.data[8] >> 11) & 0xF) ^ 8;
    uint32_t m = 0x400 | FNS(slot);
    return o < 6 ? m >> (6 - o) : m << (o - 6);
}

// The step has 8 fraction bits over a 256-entry waveform: a frequency of 10 gives 10 * 65536 /
// 44100, cut to 14. A zero depth leaves that LFO's old settings in place, and slotPass does not
// read them while the depth field is zero. The phases are not reset.
void SCSPSound::computeLFO(Slot& slot) {
    float f = scspTables().lfoFrequency[LFOF(slot)];
    uint32_t phaseStep = static_cast<uint32_t>(std::trunc(f * 256.0f / 44100.0f * 256.0f));
    if (PLFOS(slot) != 0) {
        slot.plfo.phaseStep = phaseStep;
        slot.plfo.table = PLFOWS(slot);
        slot.plfo.scale = PLFOS(slot);
    }
    if (ALFOS(slot) != 0) {
        slot.alfo.phaseStep = phaseStep;
        slot.alfo.table = ALFOWS(slot);
        slot.alfo.scale = ALFOS(slot);
    }
}

// Applies the key bits of all slots at once. A cleared bit moves the slot to release and slotPass
// fades it out; a set bit restarts the slot only from release, so a note still held is not
// retriggered.
void SCSPSound::keyScan() {
    const SCSPTables& t = scspTables();
    for (Slot& s : slots) {
        if (!KYONB(s)) {
            s.eg.state = EGState::release;
            continue;
        }
        if (s.eg.state != EGState::release) continue;
        s.active = true;
        s.curAddr = 0;
        // The second address runs one sample ahead (12 fraction bits) and supplies the other end
        // of the interpolation.
        s.nxtAddr = 0x1000;
        s.step = step(s);
        // KRS 15 turns key scaling off, octave included. Otherwise higher notes get higher rate
        // indices: KRS 2, FNS 0x200 and octave 1 give 4 + 1 + 1 = 6.
        int32_t r = KRS(s) == 15 ? 0 : static_cast<int32_t>(2 * KRS(s) + ((FNS(s) >> 9) & 1)) + OCT(s);
        // A low octave can make the sum negative and a high rate can pass the table, so both ends
        // are clamped: 6 + 2 * 31 = 68 becomes 63.
        auto c = [r](uint32_t x) { return std::clamp(r + static_cast<int32_t>(x), 0, 63); };
        s.eg.ar = t.ar[c(2 * AR(s))];
        s.eg.d1r = t.dr[c(2 * D1R(s))];
        s.eg.d2r = t.dr[c(2 * D2R(s))];
        s.eg.rr = t.dr[c(2 * RR(s))];
        // Inverted to compare directly with the top five bits of the volume. DL 0 gives 31, which
        // even full volume meets, so decay1 then ends on its first sample.
        s.eg.dl = 31 - static_cast<int32_t>(DL(s));
        s.eg.eghold = EGHOLD(s) != 0;
        s.eg.state = EGState::attack;
        // Volume is a 10-bit level with 16 fraction bits. The attack starts at level 0x17F of
        // 0x3FF, not at silence.
        s.eg.volume = 0x17F0000;
        s.backwards = false;
        computeLFO(s);
    }
}

uint32_t SCSPSound::noise(int slot) const {
    // No generator in the state: each value follows from the sample time and the slot,
    // so a loaded state replays the same noise.
    return static_cast<uint32_t>(mix64(static_cast<uint64_t>(cpuCycles) * 32 + static_cast<uint64_t>(slot)));
}

// Renders one sample of all 32 slots, adding to left, right and the DSP's mixs. Nothing here
// clears mixs; dspRun does, so a run has to come between two passes or the sends pile up. Slot
// order matters, because a slot can be modulated by entries written earlier in the same pass.
void SCSPSound::slotPass(int64_t& left, int64_t& right) {
    const SCSPTables& t = scspTables();
    for (int n = 0; n < 32; ++n) {
        Slot& s = slots[n];
        if (!s.active || SSCTL(s) == 3) {
            // Silent slots must still use up their history entry. With 32 advances a pass, the 64
            // entries hold two passes, and a modulation offset keeps pointing at the same slot: 63
            // is the previous slot, 32 this slot one sample ago.
            bufPtr = (bufPtr + 1) & 63;
            continue;
        }
        // 1. pitch
        uint32_t stepNow = s.step;
        if (PLFOS(s) != 0) {
            s.plfo.phase += s.plfo.phaseStep;
            // Adding 128 recentres the signed waveform value as an index, so 0 reads scale entry
            // 128.
            int32_t v = t.plfo[static_cast<size_t>(s.plfo.table & 3)][(s.plfo.phase >> 8) & 0xFF] + 128;
            v = std::clamp(v, 0, 255);
            // A scale entry of 256 leaves the pitch unchanged, as 256 * 16 is 4096. Only the local
            // step changes; s.step keeps the unmodulated pitch.
            stepNow = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t.pscales[static_cast<size_t>(s.plfo.scale & 7)][v]) * 16 *
                                                                  static_cast<int64_t>(stepNow)) >> 12);
        }
        // 2. byte offsets
        uint32_t p0, p1;
        if (PCM8B(s)) {
            p0 = s.curAddr >> 12;
            p1 = s.nxtAddr >> 12;
        } else {
            // Shifting by 11 doubles the sample index into a byte offset, and the mask clears the
            // half-sample bit: 0x3800, sample 3.5, gives 7 and then 6.
            p0 = (s.curAddr >> 11) & 0x1FFFFE;
            p1 = (s.nxtAddr >> 11) & 0x1FFFFE;
        }
        // 3. modulation from the history
        if (MDL(s) || MDXSL(s) || MDYSL(s)) {
            // The additions are done unsigned so that large history values wrap instead of
            // overflowing a signed integer.
            int32_t m = static_cast<int32_t>(static_cast<uint32_t>(ringBuffer[static_cast<size_t>((bufPtr + MDXSL(s)) & 63)]) +
                                             static_cast<uint32_t>(ringBuffer[static_cast<size_t>((bufPtr + MDYSL(s)) & 63)]));
            m = static_cast<int32_t>(static_cast<uint32_t>(m / 2) << 10);
            // Together the two shifts divide the average by 2^(16 - MDL). Two entries of 4096 at
            // MDL 10 give an offset of 64 samples, or 128 bytes once doubled for 16-bit data.
            m >>= (26 - static_cast<int32_t>(MDL(s))) & 31;
            if (!PCM8B(s)) m = static_cast<int32_t>(static_cast<uint32_t>(m) << 1);
            p0 += static_cast<uint32_t>(m);
            p1 += static_cast<uint32_t>(m);
        }
        // 4. source
        int32_t sample = 0;
        switch (SSCTL(s)) {
        case 1: sample = static_cast<int16_t>(noise(n)); break;
        case 2: sample = 0; break;
        default: {
            uint32_t sa = SA(s);
            int32_t f = static_cast<int32_t>(s.curAddr & 0xFFF);
            if (PCM8B(s)) {
                int32_t a = static_cast<int8_t>(ram[(sa + p0) & 0x7FFFF]);
                int32_t b = static_cast<int8_t>(ram[(sa + p1) & 0x7FFFF]);
                // Shifting by 4 instead of 12 also widens the 8-bit sample to 16 bits: 127 at
                // fraction 0 becomes 32512.
                sample = ((4096 - f) * a + f * b) >> 4;
            } else {
                int32_t a = static_cast<int16_t>(ramRead16((sa + p0) & 0x7FFFE));
                int32_t b = static_cast<int16_t>(ramRead16((sa + p1) & 0x7FFFE));
                sample = static_cast<int32_t>((static_cast<int64_t>(4096 - f) * a + static_cast<int64_t>(f) * b) >> 12);
            }
            break;
        }
        }
        // 5. format
        if (SBCTL(s) & 1) sample ^= 0x7FFF;
        // Flips the sign bit and narrows again so the result stays a signed 16-bit value: 0
        // becomes -32768. With both bits of SBCTL set, the whole sample is inverted.
        if (SBCTL(s) & 2) sample = static_cast<int16_t>(sample ^ 0x8000);
        // 6. advance
        s.curAddr = s.backwards ? s.curAddr - stepNow : s.curAddr + stepNow;
        s.nxtAddr = s.curAddr + 0x1000;
        uint32_t nextIndex = s.nxtAddr >> 12;
        // 7. loop start reached in attack
        if ((s.curAddr >> 12) >= LSA(s) && !s.backwards && LPSLNK(s) && s.eg.state == EGState::attack) s.eg.state = EGState::decay1;
        // 8. loops
        auto loop = [&](uint32_t& a, uint32_t i) {
            uint32_t lsa = LSA(s), lea = LEA(s);
            switch (LPCTL(s)) {
            case 0:
                if (i >= std::max(lsa, lea)) {
                    // The look-ahead address usually arrives first and ends the slot. The current
                    // sample is still finished below; clearing the key bit keeps the next keyScan
                    // from starting the slot again.
                    s.active = false;
                    s.data[0] &= ~0x800;
                }
                break;
            case 1:
                // Goes back by one loop length in wrapping unsigned arithmetic, keeping the
                // fraction: with LSA 100 and LEA 300, 300.25 becomes 100.25.
                if (i >= lea) a += (lsa - lea) << 12;
                break;
            case 2:
                if (i < lsa) {
                    if (s.backwards) a += (lea - lsa) << 12;
                } else if (!s.backwards) {
                    s.backwards = true;
                    // On reaching the loop start going forward, the position is mirrored to the
                    // loop's far end and runs down from there: with bounds 100 and 300, 100.25
                    // becomes 299.75.
                    a = ((lea + lsa) << 12) - a;
                } else if (a & 0x80000000u) {
                    a += (lea - lsa) << 12;
                }
                break;
            default:
                if (i >= lea) {
                    s.backwards = true;
                    // Reflects about the loop end, since lea << 13 is twice the end address: with
                    // LEA 300, 301 becomes 299.
                    a = (lea << 13) - a;
                } else if ((i < lsa || (a & 0x80000000u)) && s.backwards) {
                    s.backwards = false;
                    // Reflects about the loop start in the same way. The test for backwards lets
                    // the first run from address 0 up to the loop start pass untouched.
                    a = (lsa << 13) - a;
                }
                break;
            }
        };
        // Both addresses are looped separately, so interpolation can span the seam. They share the
        // direction flag, so a turn made for curAddr is already visible to the nxtAddr call.
        loop(s.curAddr, s.curAddr >> 12);
        loop(s.nxtAddr, nextIndex);

        // SDIR sends the sample straight out: total level, amplitude LFO and envelope are all
        // bypassed.
        uint32_t tl = SDIR(s) ? 0 : TL(s);
        if (!SDIR(s)) {
            // 9.1 amplitude LFO
            if (ALFOS(s) != 0) {
                s.alfo.phase += s.alfo.phaseStep;
                int32_t v = t.alfo[static_cast<size_t>(s.alfo.table & 3)][(s.alfo.phase >> 8) & 0xFF];
                sample = mulShift(static_cast<int64_t>(sample) * t.ascales[static_cast<size_t>(s.alfo.scale & 7)][static_cast<size_t>(v & 0xFF)], 16, 12);
            }
            // 9.2 envelope
            EG& eg = s.eg;
            // Held in 64 bits so that adding or subtracting a large rate cannot overflow before
            // the clamp.
            int64_t volume = eg.volume;
            int32_t level = 0;
            switch (eg.state) {
            case EGState::attack:
                volume += eg.ar;
                if (volume >= 0x3FF0000) {
                    volume = 0x3FF0000;
                    // With LPSLNK set the slot stays in attack at full volume until step 7 sees
                    // the loop start. A decay rate beyond full scale skips decay1.
                    if (!LPSLNK(s)) eg.state = eg.d1r > 0x3FFFFFF ? EGState::decay2 : EGState::decay1;
                }
                break;
            case EGState::decay1:
                volume = std::max<int64_t>(volume - eg.d1r, 0);
                if ((volume >> 21) <= eg.dl) eg.state = EGState::decay2;
                break;
            case EGState::decay2:
                // With D2R 0 the level holds until key off.
                if (D2R(s) != 0) volume = std::max<int64_t>(volume - eg.d2r, 0);
                break;
            case EGState::release:
                volume -= eg.rr;
                if (volume <= 0) {
                    volume = 0;
                    s.active = false;
                    // The faded-out slot also drops its key bit, so a later keyScan does not
                    // restart it by itself.
                    s.data[0] &= ~0x800;
                }
                break;
            }
            eg.volume = static_cast<int32_t>(std::clamp<int64_t>(volume, 0, 0x3FF0000));
            // EGHOLD puts out full level during the attack while the volume underneath keeps
            // climbing, so the attack's length is unchanged. Full volume gives the same 4092:
            // 0x3FF0000 >> 14. The attack applies the level linearly; other states go through the
            // eg table.
            if (eg.state == EGState::attack && eg.eghold)
                level = 4092;
            else
                level = static_cast<int32_t>((eg.volume >> 14) & ~3);
            // 9.3 gain
            if (eg.state == EGState::attack)
                sample = mulShift(sample, level, 12);
            else
                sample = mulShift(sample, t.eg[static_cast<size_t>((level >> 2) & 0x3FF)], 12);
        }
        // 10. history
        if (!STWINH(s)) ringBuffer[static_cast<size_t>(bufPtr)] = mulShift(t.lpan[0xE000 | tl], sample, 13);
        // 11. effect send
        dsp.mixs[ISEL(s)] += mulShift(t.lpan[(tl | (static_cast<uint32_t>(s.data[10]) << 13)) & 0xFFFF], sample, 10);
        // 12. direct output
        uint32_t index = tl | (static_cast<uint32_t>(s.data[11] >> 8) << 8);
        // The high byte of word 11 sets direct level and pan, with tl in the low index byte. The
        // low byte of that word belongs to the effect return in outputStage.
        left += (static_cast<int64_t>(t.lpan[index]) * sample) >> 12;
        right += (static_cast<int64_t>(t.rpan[index]) * sample) >> 12;
        bufPtr = (bufPtr + 1) & 63;
    }
}

// Adds the effect returns and the two external inputs to the slot sums, then appends exactly one
// stereo sample. It reads efreg as the last dspRun left it.
void SCSPSound::outputStage(int64_t left, int64_t right) {
    const SCSPTables& t = scspTables();
    for (int e = 0; e < 16; ++e) {
        uint16_t w = slots[e].data[11];
        if (EFSDL(slots[e]) == 0) continue;
        uint32_t index = static_cast<uint32_t>(w & 0xFF) << 8;
        left += (static_cast<int64_t>(t.lpan[index]) * dsp.efreg[e]) >> 12;
        right += (static_cast<int64_t>(t.rpan[index]) * dsp.efreg[e]) >> 12;
    }
    for (int k = 0; k < 2; ++k) {
        const Slot& s = slots[16 + k];
        uint16_t w = s.data[11];
        // Slots 16 and 17 also carry the external inputs. Without an effect level they fall back
        // to the direct level and pan byte.
        uint32_t index = EFSDL(s) != 0 ? static_cast<uint32_t>(w & 0xFF) << 8 : static_cast<uint32_t>(w & 0xFF00);
        left += (static_cast<int64_t>(t.lpan[index]) * dsp.exts[k]) >> 12;
        right += (static_cast<int64_t>(t.rpan[index]) * dsp.exts[k]) >> 12;
    }
    // The tables carry a gain of four that the shift removes: an entry of 16384 turns 8000 into
    // 32000, and >> 2 gives 8000 again. Clamping waits until the 64-bit sum is complete.
    int32_t l = static_cast<int32_t>(std::clamp<int64_t>(left >> 2, -32768, 32767));
    int32_t r = static_cast<int32_t>(std::clamp<int64_t>(right >> 2, -32768, 32767));
    // Master volume: 0 is silent, 15 is unity.
    float g = static_cast<float>(common[0] & 0xF) / 15.0f;
    samples.emplace_back(g * (static_cast<float>(l) / 32768.0f), g * (static_cast<float>(r) / 32768.0f));
}

// ---------------------------------------------------------------------------
// Effect DSP

void SCSPSound::dspStart() {
    dsp.stopped = false;
    dsp.lastStep = 0;
    // Searches backwards for the last instruction that is not all zero, so dspRun can skip the
    // empty tail. An empty program leaves 0 steps.
    for (int n = 127; n >= 0; --n)
        if (dsp.mpro[4 * n] | dsp.mpro[4 * n + 1] | dsp.mpro[4 * n + 2] | dsp.mpro[4 * n + 3]) {
            dsp.lastStep = n + 1;
            break;
        }
}

namespace {

// Expands sign, 4-bit exponent and 11-bit mantissa to 24 bits. Below exponent 12 bit 22 is implied
// as the inverse of the sign; from 12 on it equals the sign, so small values reach zero. 0x0800
// gives 0x400000 >> 1 = 0x200000, and 0x6000 gives 0.
int32_t floatToInt(uint16_t w) {
    uint32_t s = (w >> 15) & 1, e = (w >> 11) & 0xF, m = w & 0x7FF;
    uint32_t v = (s << 23) | ((e < 12 ? (s ^ 1) : s) << 22) | (m << 11);
    return sext(v, 24) >> std::min<uint32_t>(e, 11);
}

// The reverse of floatToInt, using the low 24 bits and truncating what the mantissa cannot hold.
// For 0x200000 bits 22 and 21 are the first neighbours to differ, so e is 1, the mantissa is 0 and
// the word is 0x0800. Zero becomes 0x6000.
uint16_t intToFloat(int32_t shifted) {
    uint32_t v = static_cast<uint32_t>(shifted);
    // e: the first k (0-11) at which bit 23-k differs from bit 22-k, else 12
    uint32_t differs = ((v ^ (v << 1)) >> 12) & 0xFFF;
    uint32_t e = differs == 0 ? 12 : static_cast<uint32_t>(std::countl_zero(differs << 20));
    uint32_t mantissa = ((v << std::min<uint32_t>(e, 11)) >> 11) & 0x7FF;
    return static_cast<uint16_t>((((v >> 23) & 1) << 15) | (e << 11) | mantissa);
}

}  // namespace

uint16_t scspFloatEncode(int32_t value) { return intToFloat(value); }
int32_t scspFloatDecode(uint16_t word) { return floatToInt(word); }

void SCSPSound::decodeProgram() {
    for (int n = 0; n < 128; ++n) {
        const uint16_t* ins = &dsp.mpro[static_cast<size_t>(4 * n)];
        DecodedStep& st = decoded_[static_cast<size_t>(n)];
        auto f = [](uint16_t w, int shift, int mask) { return static_cast<uint8_t>((w >> shift) & mask); };
        // The initialisers are positional, so their order must match the members of DecodedStep.
        // No field is wider than 7 bits, so each fits a byte.
        st = DecodedStep{f(ins[0], 8, 0x7F), f(ins[0], 7, 1),  f(ins[0], 0, 0x7F), f(ins[1], 15, 1), f(ins[1], 13, 3),
                         f(ins[1], 6, 0x3F), f(ins[1], 5, 1),  f(ins[1], 0, 0x1F), f(ins[2], 15, 1), f(ins[2], 14, 1),
                         f(ins[2], 13, 1),   f(ins[2], 12, 1), f(ins[2], 8, 0xF),  f(ins[2], 7, 1),  f(ins[2], 6, 1),
                         f(ins[2], 4, 3),    f(ins[2], 3, 1),  f(ins[2], 2, 1),    f(ins[2], 1, 1),  f(ins[2], 0, 1),
                         f(ins[3], 15, 1),   f(ins[3], 9, 0x3F), f(ins[3], 2, 0x1F), f(ins[3], 1, 1), f(ins[3], 0, 1)};
    }
    // dspRun decodes only while this flag is false, so a change to mpro takes effect once the flag
    // is cleared again.
    programDecoded_ = true;
}

void SCSPSound::dspRun() {
    DSP& d = dsp;
    if (d.stopped) {
        // A stopped DSP still discards the slots' sends, while efreg keeps its last values.
        d.mixs.fill(0);
        return;
    }
    if (!programDecoded_) decodeProgram();
    // Cleared first because EWT adds, letting several steps of one run sum into the same output.
    d.efreg.fill(0);
    int32_t ACC = 0, Y_REG = 0, FRC_REG = 0, ADRS_REG = 0, MEMVAL = 0;
    // The cap keeps n inside the 128 decoded steps whatever lastStep holds.
    const int64_t steps = std::min<int64_t>(d.lastStep, 128);
    const uint32_t dec = d.dec;
    for (int64_t n = 0; n < steps; ++n) {
        const DecodedStep& st = decoded_[static_cast<size_t>(n)];
        // 1. input
        int32_t INPUTS;
        const uint32_t IRA = st.IRA;
        if (IRA <= 0x1F)
            INPUTS = sext(static_cast<uint32_t>(d.mems[IRA]), 24);
        else if (IRA <= 0x2F)
            INPUTS = sext(static_cast<uint32_t>(d.mixs[IRA - 0x20]) << 4, 24);
        else if (IRA <= 0x31)
            INPUTS = d.exts[IRA - 0x30] * 256;
        else
            return;  // the run ends here: dec and mixs are left as they are
        // 2. memory latch write
        if (st.IWT) {
            // MEMVAL comes from a memory read in an earlier step, as this step's own read happens
            // further down.
            d.mems[st.IWA] = MEMVAL;
            // Step 1 fetched the old latch value; this lets a step that reads the latch it writes
            // see the new one.
            if (IRA == st.IWA) INPUTS = MEMVAL;
        }
        // 3-5. operands
        const int32_t t = sext(static_cast<uint32_t>(d.temp[(dec + st.TRA) & 0x7F]), 24);
        int32_t B = 0;
        if (!st.ZERO) {
            B = st.BSEL ? ACC : t;
            if (st.NEGB) B = static_cast<int32_t>(0u - static_cast<uint32_t>(B));
        }
        const int32_t X = st.XSEL ? INPUTS : t;
        int32_t Y;
        switch (st.YSEL) {
        case 0: Y = FRC_REG; break;
        case 1: Y = (d.coef[st.COEF] >> 3) & 0xFFFF; break;
        case 2: Y = static_cast<int32_t>(static_cast<uint32_t>(Y_REG) >> 11); break;
        default: Y = (Y_REG >> 4) & 0xFFF; break;
        }
        // 6.
        if (st.YRL) Y_REG = INPUTS;
        // 7. shifter
        int32_t SHIFTED;
        switch (st.SHIFT) {
        // The shifter sees ACC from the previous step. For ACC 0x500000, mode 1 doubles and
        // saturates to 0x7FFFFF, while mode 2 doubles and wraps to -0x600000; modes 0 and 3 do the
        // same without doubling.
        case 0: SHIFTED = std::clamp(ACC, -0x800000, 0x7FFFFF); break;
        case 1: SHIFTED = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(ACC) * 2, -0x800000, 0x7FFFFF)); break;
        case 2: SHIFTED = sext(static_cast<uint32_t>(ACC) << 1, 24); break;
        default: SHIFTED = sext(static_cast<uint32_t>(ACC), 24); break;
        }
        // 8-9.
        if (st.TWT) d.temp[(dec + st.TWA) & 0x7F] = SHIFTED;
        // Mode 3 keeps the low 12 bits as a fraction for interpolation; the other modes keep the
        // upper bits as a 13-bit multiplier.
        if (st.FRCL) FRC_REG = st.SHIFT == 3 ? (SHIFTED & 0xFFF) : static_cast<int32_t>(static_cast<uint32_t>(SHIFTED) >> 11);
        // 10. memory, odd steps only
        if ((n & 1) && (st.MWT | st.MRD)) {
            uint32_t A = d.madrs[st.MASA] + st.NXADR + (st.ADREB ? (static_cast<uint32_t>(ADRS_REG) & 0xFFF) : 0);
            // With TABLE 0 the address moves with dec, which makes a delay line; the mask wraps
            // correctly only if rbl is a power of two. With TABLE 1 the address is fixed.
            A = st.TABLE == 0 ? (A + dec) & (d.rbl - 1) : A & 0xFFFF;
            const uint32_t address = (d.rbp * 8192 + 2 * A) & 0x7FFFE;
            // Reading comes before writing, so a step that does both gets the old word.
            if (st.MRD) {
                const uint16_t w = static_cast<uint16_t>((ram[address] << 8) | ram[address + 1]);
                MEMVAL = st.NOFL ? static_cast<int32_t>(static_cast<uint32_t>(w) << 8) : floatToInt(w);
            }
            if (st.MWT) {
                const uint16_t w = st.NOFL ? static_cast<uint16_t>(static_cast<uint32_t>(SHIFTED) >> 8) : intToFloat(SHIFTED);
                ram[address] = static_cast<uint8_t>(w >> 8);
                ram[address + 1] = static_cast<uint8_t>(w);
                if (watching_) watch(address, 16, w, "main");
            }
        }
        // 11-12.
        if (st.ADRL) ADRS_REG = st.SHIFT == 3 ? static_cast<int32_t>(static_cast<uint32_t>(SHIFTED) >> 12) : (INPUTS >> 16);
        if (st.EWT) d.efreg[st.EWA] = static_cast<int16_t>(d.efreg[st.EWA] + static_cast<int16_t>(static_cast<uint32_t>(SHIFTED) >> 8));
        // 13. multiply-accumulate
        const int32_t product = static_cast<int32_t>(static_cast<uint64_t>((static_cast<int64_t>(X) * sext(static_cast<uint32_t>(Y), 13)) >> 12));
        ACC = static_cast<int32_t>(static_cast<uint32_t>(B) + static_cast<uint32_t>(product));
    }
    // One step down per completed run is what ages the temp ring and the delay lines.
    d.dec -= 1;
    d.mixs.fill(0);
}

}  // namespace vantile::chips
