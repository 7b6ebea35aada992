#pragma once
// The Model 2 as the app sees it: the factory that turns a set's zip archive into a
// running board, and the core adapting the board to EmulatorCore with the analog,
// trigger and light-gun capabilities. The core keeps no saved states; its battery data
// is the cabinet EEPROM followed by the backup RAM. A processor that stops on a fatal
// error ends the game with a message (FinishingCore).
#include "emukit/AudioAccumulator.hpp"
#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"
#include "systems/model2/board/Model2Board.hpp"
#include "systems/model2/video/gl/Model2GL.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantile::model2 {

class Model2Core final : public AnalogCore, public TriggerCore, public LightGunCore, public FinishingCore {
public:
    static constexpr int width = 496, height = 384;
    static constexpr int64_t batterySize = 128 + 0x4000;

    // A board without a picture side gets one drawing at renderScale(); `makeContext`
    // stands in for the headless GL context (tests).
    explicit Model2Core(std::unique_ptr<Model2Board> board, Model2GL::ContextMaker makeContext = {});
    ~Model2Core() override;

    BuiltInSystem system() const override { return BuiltInSystem::model2; }
    std::string title() const override { return title_; }
    double frameRate() const override { return 25000000.0 / (424.0 * 1025.0); }
    int videoWidth() const override { return videoWidth_; }
    int videoHeight() const override { return videoHeight_; }
    double pixelAspectRatio() const override { return 32.0 / 31.0; }
    const uint32_t* framebuffer() const override { return picture_.data(); }
    int audioSampleRate() const override { return 44100; }

    void runFrame() override;
    void reset() override;
    void setInput(int port, uint32_t state) override;
    int readAudio(int16_t* into, int maxFrames) override { return int(audio_.read(into, maxFrames)); }
    std::optional<std::vector<uint8_t>> batteryRAM() const override;
    void setBatteryRAM(std::optional<std::vector<uint8_t>> data) override;

    void setStick(int port, double x, double y) override;
    void setTriggers(int port, double left, double right) override;
    bool hasLightGun() const override { return board_->io.controls.hasLightGun(); }
    void gunAim(std::optional<double> x, std::optional<double> y) override;
    void gunButtons(bool trigger, bool reload) override;

    bool hasFinished() const override { return failure_.has_value(); }
    std::optional<std::string> failureMessage() const override { return failure_; }

    Model2Board& board() { return *board_; }
    // The SM2_MEMSTATS lines of the frame just run (also printed).
    std::string memoryStatistics();
    // Where this core's SM2_RAMDUMP / SM2_TEXDUMP files went (empty before the first).
    const std::string& ramDumpPlace() const { return ramDumpPlace_; }
    const std::string& texDumpPlace() const { return texDumpPlace_; }
    // The render scale asked for (SM2_SCALE, else Model2Settings::enhancedScale): 2, 4 or
    // 8 draw on the GPU when a context can be made; anything else, or no context, gives
    // the software picture at 496 x 384.
    int renderScale() const { return renderScale_; }

    // SM2_DEBUG (status line every N frames; 0 = only the set line) and SM2_REGS,
    // SM2_NOVIDEO, read once.
    struct Diagnostics {
        bool debug = false;
        int64_t debugEvery = 0;
        bool regs = false;
        bool noVideo = false;
        std::optional<int64_t> soundDumpFrame;  // SM2_SNDDUMP frame,folder
        std::string soundDumpFolder;
        int64_t memStatsEvery = 0;  // SM2_MEMSTATS N (0 = off)
        std::string ramDumpFolder;  // SM2_RAMDUMP: beside the statistics, in a fresh folder inside it
        std::string texDumpFolder;  // SM2_TEXDUMP: likewise
    };
    static Diagnostics& diagnostics();

private:
    std::unique_ptr<Model2Board> board_;
    std::string title_;
    std::vector<uint32_t> picture_;
    AudioAccumulator audio_{32768};
    std::optional<std::string> failure_;
    int renderScale_ = 1;
    int videoWidth_ = width, videoHeight_ = height;
    class Model2BoardPicture* boardPicture_ = nullptr;  // the picture side this core made
    std::string ramDumpPlace_, texDumpPlace_;
};

// SM2_SCALE as a decimal number with an optional sign; none when absent or not a number.
std::optional<int> model2ScaleSwitch(const char* text);

// The factory of the emulation row: the set's archive, its file name and the context.
std::unique_ptr<EmulatorCore> makeModel2Core(const std::vector<uint8_t>& archive, const std::string& name,
                                             const CoreContext& context);
// The same over an injected set table (tests).
std::unique_ptr<Model2Core> makeModel2Core(const std::vector<uint8_t>& archive, const std::string& name,
                                           const CoreContext& context, const Model2SetTable& table);

// The first-generation board's I/O firmware: the BIOS folder's archive, then the copy
// beside the game, each tried in turn (a damaged archive or one without the file lets
// the next one be tried); none when neither holds it.
struct Model2IOFirmware {
    std::string archive;  // "model1io.zip" or "model1io2.zip"
    std::string file;
    uint32_t crc = 0;
};
Model2IOFirmware model2IOFirmwareFor(const std::string& config);
std::optional<std::vector<uint8_t>> findModel2IOFirmware(const std::string& config, const CoreContext& context);
// The sentence of a first-generation set whose I/O firmware is found in neither place.
std::string model2MissingIOFirmwareMessage(const std::string& title, const std::string& config);

}  // namespace vantile::model2
