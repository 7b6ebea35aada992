#pragma once
// The Digital Video Cartridge's MPEG video chip. The processor programs it through
// 16-bit registers, feeds it a system stream byte by byte and is interrupted by it. The
// chip picks its video stream out of the system stream, decodes pictures into three
// planar stores, converts each finished picture to 32-bit colour and queues it; at
// vertical sync one queued picture a frame period goes to the display, which the video
// decoder shows as external video through `externalPixel`.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "systems/cdi/AttoTime.hpp"
#include "systems/cdi/CDiScheduler.hpp"
#include "systems/cdi/mpeg/MPEGDemux.hpp"
#include "systems/cdi/mpeg/mpeg_video.hpp"

namespace vantile::cdi {

class MCD251 {
public:
    static constexpr int maxWidth = 768, maxHeight = 576;
    static constexpr uint32_t storeBytes = 663'552;  // 768 × 576 × 1.5
    static constexpr uint32_t dramBytes = 524'288;
    // The input and the stamp queue are bounded so that a stream fed while decoding is
    // off (or the queue is full) cannot exhaust memory; bytes and stamps beyond are dropped.
    static constexpr size_t maxVideoES = 4u << 20;
    static constexpr size_t maxStamps = 4096;
    static constexpr size_t maxQueuedPictures = 9;  // 8 plus one a flush may add

    struct PictureInfo {
        uint16_t width = 0, height = 0;
        uint8_t videoStatus = 0;
        uint32_t timecode = 0;
        uint8_t framePeriodRawHeader = 0;
        bool firstIntraOfGOP = false, firstIntraOfSequence = false;
        bool operator==(const PictureInfo&) const = default;
    };
    struct Picture {
        std::vector<uint32_t> rgb;
        PictureInfo info;
    };

    std::function<void(bool)> interrupt = [](bool) {};
    std::function<void()> transferRequest = [] {};
    std::function<void()> timerTick = [] {};
    std::function<AttoTime()> now = [] { return AttoTime::zero(); };
    // Arms a machine timer after the delay, repeating at the period when not zero; no
    // delay cancels it.
    std::function<void(Timer, std::optional<AttoTime>, AttoTime)> schedule = [](Timer, std::optional<AttoTime>, AttoTime) {};

    MCD251();
    ~MCD251();
    MCD251(const MCD251&) = delete;
    MCD251& operator=(const MCD251&) = delete;

    void reset();
    uint16_t readRegister(int index);
    void writeRegister(int index, uint16_t value);
    void writeData(uint8_t value);
    void decodePending();
    void vblank(bool start);
    void timTick();
    void framePeriodTick();
    void restartFrameTimer();
    // The machine's dvcStartVideo and dvcPauseVideo timers fired.
    void startVideo();
    void pauseTookEffect();
    uint32_t rawDCLK() const;
    // The displayed picture's pixel under an output column (two per picture pixel) and
    // display line, or nullopt where no video shows.
    std::optional<uint32_t> externalPixel(int column, int line) const;

    void save(StateWriter& w) const;
    // Refuses a state no chip reaches (queued pictures whose pixels are not width ×
    // height within 768 × 576, more than 9 of them, store indices outside −1…2, stored
    // sizes beyond 768 × 576, an input or stamp queue past its bound, a damaged decoder
    // state); a refused load leaves the chip as it was. With `heldMemories` (fuzz-only)
    // the caller knows the chip's RAM, three stores and its decoder's planes already hold
    // the state's bytes, and they are not copied.
    bool load(StateReader& r, bool heldMemories = false);
    // Whether load would take the state, reading past the chip's block as load does but
    // writing nothing.
    bool check(StateReader& r) const;
    // The decoder's planes (as they lie in its state), for a fuzz program's watch.
    const uint8_t* decoderPlane(int index, size_t& bytes) const { return cmpeg_video_plane(video_, index, &bytes); }

    static uint32_t convertPixel(int y, int cb, int cr);
    static uint16_t periodTicks90kHz(unsigned code);
    static uint32_t periodTicks30MHz(unsigned code);

    // Visible for the cartridge and the tests.
    std::vector<uint8_t> dram;
    bool pal = true;
    uint16_t isr = 0, ier = 0, ivec = 0, syscmd = 0, vidcmd = 0, sysscr = 0, decCmd = 0, vdiCmd = 0, frameRate = 0;
    uint16_t tcnt = 55;
    uint8_t stream = 0;
    bool dspEnable = false, playbackActive = false, decoderActive = false;
    uint8_t slowMotion = 0;
    uint16_t imageWidth = 0, imageHeight = 0, imageRT = 0;
    uint16_t yOffset = 0, xOffset = 0, yActive = 0, xActive = 0, yDisplay = 0, xDisplay = 0;
    uint16_t windowWidth = 0, windowHeight = 0, decoderOffsetY = 0, decoderOffsetX = 0;
    uint16_t latchedDisplayOffsetX = 0, latchedDisplayOffsetY = 0, latchedWindowOffsetX = 0, latchedWindowOffsetY = 0;
    uint16_t latchedWindowWidth = 0, latchedWindowHeight = 0;
    bool registerUpdateLatch = false, registerUpdateScroll = false, showVideo = false;
    AttoTime dclkOrigin{};
    int32_t dclkOffset = 0;
    bool syscrWritten = false;
    MPEGDemux demux;
    int64_t nextPictureDTS = 0;
    std::deque<int64_t> dtsFIFO;
    std::deque<Picture> pictureFIFO;
    Picture display;
    bool displayValid = false;
    PictureInfo displayInfo;
    uint16_t decoderWidth = 0, decoderHeight = 0;
    uint32_t decoderTimecode = 0;
    uint16_t decoderFramePeriod90kHz = 0;
    uint8_t decoderFramePeriodRawHeader = 0;
    uint32_t framePeriod30MHz = 1'200'000;
    int32_t displayDTSDesync = 0;
    bool desyncSatisfied = false, latchUntilVsync = false, latchUntilVblank = false, singleStepLatch = false;
    uint32_t picturesInInputFIFO = 0;
    bool displayStarved = false;
    uint32_t startCodeShift = 0;
    std::vector<uint8_t> videoES;
    bool videoNeedsData = false;
    int64_t storeNewest = -1, storeOlder = -1;
    bool referenceHeld = false;
    int64_t storeDecoding = -1, storeForward = -1, storeBackward = -1;
    bool pendingSequence = false, pendingGroup = false;
    bool irqState = false;
    std::vector<uint8_t> stores[3];
    PictureInfo storeInfo[3];

private:
    void updateInterrupt();
    void systemCommand(uint16_t value);
    void latchWindow();
    void latchDisplayFrame();
    void armTick();
    void clearVideoFIFO();
    void resetDecoder();
    void pictureHeader(int width, int height);
    void pictureDecoded();
    void queuePicture(int64_t store);
    void flushHeld();
    uint16_t displayClock() const;
    bool readFields(StateReader& r, bool heldMemories);

    cmpeg_video_handle* video_ = nullptr;
    // Pixel storage of pictures a load took off the queue (at most a queue's worth).
    std::vector<std::vector<uint32_t>> spareRGB_;
};

}  // namespace vantile::cdi
