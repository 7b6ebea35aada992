#pragma once
// MPEG-1 audio layer I and II decoder of the Digital Video Cartridge's audio chip. It
// decodes one frame at a time out of a memory area addressed in bits and keeps nothing
// between frames but the synthesis filter history, which is all it saves.
//
// The chip reaches it only through the flat cmpeg_audio_ functions below: no exception
// leaves them, failures come back as false.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantile {
class StateWriter;
class StateReader;
}  // namespace vantile

namespace vantile::cdi {

class mpeg_audio {
public:
    // Frame kinds for `accepted`.
    static constexpr uint32_t acceptLayer1 = 1;
    static constexpr uint32_t acceptLayer2 = 2;
    static constexpr uint32_t acceptLayer2Id0 = 4;  // layer II headers with the ID bit 0 too
    static constexpr uint32_t acceptAMM = 16;       // the AMM header variant for the layer II frames left over

    static constexpr int historyLength = 1024;
    static constexpr int stateBytes = 2 * historyLength * 8 + 2 * 4;  // 16,392
    static constexpr int maxSamplesPerChannel = 1152;

    mpeg_audio(const uint8_t* base, uint32_t accepted, bool lsbFirst, int positionAlign);

    // Zeroes the history; both positions back to 512.
    void clear();

    // Decodes the first accepted frame found in [position, limit) (bits from base) into
    // `output`, which holds 1,152 × channels values. On success position moves past the
    // frame's data; on failure nothing but the output may have changed.
    bool decode_buffer(int& position, int limit, int16_t* output, int& samples, int& rate, int& channels,
                       int defaultIndex);

    // The saved state: both channels' histories (1,024 doubles each), then both positions.
    void save(StateWriter& w) const;
    // Reads a saved state, refusing values no decoding reaches; a refused state leaves
    // the decoder unchanged.
    bool load(StateReader& r);

private:
    struct Header {
        int kind = 0;  // 1 layer I, 2 layer II
        int sampleRateIndex = 0;
        int channels = 0;
        int mode = 0;
        int modeExtension = 0;
        int paramIndex = 0;
        int steps = 0;
    };
    struct Bits;

    bool readStandardHeader(Bits& bits, Header& h, bool layer2) const;
    bool readAMMHeader(Bits& bits, Header& h, bool id0, int defaultIndex) const;
    bool decodeLayer1(Bits& bits, const Header& h, int16_t* output);
    bool decodeLayer2(Bits& bits, const Header& h, int16_t* output);
    void synthesise(int channel, const double* bands, int16_t* output, int stride);

    const uint8_t* base_;
    uint32_t accepted_;
    bool lsbFirst_;
    int positionAlign_;

    std::array<std::array<double, historyLength>, 2> history_{};
    std::array<int32_t, 2> historyPosition_{512, 512};
};

struct cmpeg_audio_t;

cmpeg_audio_t* cmpeg_audio_create(const uint8_t* base, uint32_t accepted, bool lsb_first, int position_align) noexcept;
void cmpeg_audio_destroy(cmpeg_audio_t* handle) noexcept;
// `output` must hold 2,304 values (1,152 per channel, interleaved).
bool cmpeg_audio_decode_buffer(cmpeg_audio_t* handle, int* position, int limit, int16_t* output, int* samples,
                               int* rate, int* channels, int default_index) noexcept;
void cmpeg_audio_clear(cmpeg_audio_t* handle) noexcept;
int cmpeg_audio_state_bytes(const cmpeg_audio_t* handle) noexcept;
// Writes cmpeg_audio_state_bytes() bytes.
void cmpeg_audio_save(const cmpeg_audio_t* handle, uint8_t* destination) noexcept;
// Takes the bytes only when `length` is the state's size and every value is one a
// decoder can reach; otherwise false and the decoder keeps its state.
bool cmpeg_audio_load(cmpeg_audio_t* handle, const uint8_t* source, size_t length) noexcept;

}  // namespace vantile::cdi
