/*
 * Turns command-line words into Options, builds the core they name, runs it for a set number of
 * frames without waiting for real time, and writes the sound, picture and battery RAM asked for.
 * parseArguments has to come first, because the later steps rely on its checks: makeCore reads the
 * system without testing it when no stub is given, and run uses the script's ports as array
 * indexes. run also walks the script just once, so the entries must be in frame order, as
 * parseInputScript leaves them. Bad arguments throw std::invalid_argument, unreadable files
 * std::runtime_error.
 */
#include "tools/HeadlessRunner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/library/BIOSLibrary.hpp"
#include "app/library/SevenZipGames.hpp"
#include "emukit/InputSpec.hpp"
#include "emukit/PNG.hpp"
#include "emukit/StubCore.hpp"
#include "emulation/Emulation.hpp"
#include "platform/Files.hpp"

namespace vantile::headless {

namespace {

// Whole-string unsigned number in decimal or 0x hex, at most `limit`.
std::optional<uint64_t> number(const std::string& text, uint64_t limit) {
    // 20 characters hold the largest 64-bit number in decimal; longer text is refused even if it
    // is only leading zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    int base = 10;
    size_t start = 0;
    // The prefix needs a digit behind it. A bare "0x" stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Tests before multiplying, so the value can't overflow. With limit 31 and value 3, digit
        // 1 passes as 30 / 10 = 3, but digit 2 gives 29 / 10 = 2 and is refused. The limit must
        // not be below the largest digit, 15 in hex, or the subtraction wraps.
        if (value > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return value;
}

std::vector<uint8_t> readFile(const std::string& path, uint64_t limit) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) throw std::runtime_error("Couldn't read " + path + ".");
    // The size is checked before the buffer is made, so a huge file costs no memory.
    if (size > limit) throw std::runtime_error(path + " is too large.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Couldn't read " + path + ".");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw std::runtime_error("Couldn't read " + path + ".");
    return bytes;
}

}  // namespace

std::vector<InputEvent> parseInputScript(const std::string& text) {
    std::vector<InputEvent> events;
    std::string cleaned;
    bool comment = false;
    for (char c : text) {
        if (c == '#') comment = true;
        if (c == '\n') comment = false;
        // Separators and comments become spaces, so the stream below splits on blanks alone. A
        // comma inside a comment doesn't end it; the newline does, and is itself turned into a
        // space so the words around it stay apart.
        cleaned += comment || c == ',' || c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    }
    std::istringstream words(cleaned);
    std::string entry;
    while (words >> entry) {
        auto first = entry.find(':');
        auto second = first == std::string::npos ? std::string::npos : entry.find(':', first + 1);
        // Exactly two colons are wanted: a missing second one and a present third one are both
        // errors.
        if (second == std::string::npos || entry.find(':', second + 1) != std::string::npos)
            throw std::invalid_argument("The input entry \"" + entry + "\" is not frame:port:mask.");
        auto frame = number(entry.substr(0, first), uint64_t(1) << 40);
        // The limit is the highest index of the port arrays in run, which doesn't check again.
        auto port = number(entry.substr(first + 1, second - first - 1), maxPorts - 1);
        auto mask = number(entry.substr(second + 1), 0xFFFFFFFFu);
        if (!frame || !port || !mask)
            throw std::invalid_argument("The input entry \"" + entry + "\" has a bad frame, port (0 to 31) or mask.");
        events.push_back({static_cast<int64_t>(*frame), static_cast<int>(*port), static_cast<uint32_t>(*mask)});
    }
    // Entries may be written in any order. Those for the same frame keep the script's order, so
    // for one port the last one written wins.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return events;
}

// Names of built-in systems go first; what they don't know is tried as a Vantile system name.
std::optional<BuiltInSystem> systemNamed(const std::string& name) {
    if (auto s = builtInSystem(name)) return s;
    return forVantileSystem(name);
}

std::string usage() {
    return "usage: vantile-run (--stub SYSTEM [--size WxH] [--fps F] | --system SYSTEM --rom PATH [--bios DIR])\n"
           "                   [--frames N] [--input SCRIPT|@FILE] [--png OUT.png] [--wav OUT.wav] [--save OUT.sav]\n"
           "  SCRIPT: frame:port:mask entries, e.g. \"0:0:0x10,30:0:0\" (mask held from that frame on)\n"
           "  --save: the game's battery RAM after the last frame, as the app keeps it (for programs\n"
           "  that leave their verdict in cartridge RAM).\n"
           "  Prints: frames, emulated seconds, wall seconds and speed as a multiple of real time.\n";
}

Options parseArguments(const std::vector<std::string>& args) {
    Options o;
    // Moves the caller's index on to the value, so the main loop doesn't take it for an option.
    // The next word is used whatever it looks like, even with leading dashes.
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value.");
        return args[++i];
    };
    auto system = [](const std::string& name) {
        auto s = systemNamed(name);
        if (!s) throw std::invalid_argument("\"" + name + "\" is no system Vantile knows.");
        return *s;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--stub") {
            o.stub = system(value(i));
        } else if (a == "--system") {
            o.system = system(value(i));
        } else if (a == "--rom") {
            o.romPath = value(i);
        } else if (a == "--bios") {
            o.biosDirectory = value(i);
        } else if (a == "--frames") {
            auto n = number(value(i), uint64_t(1) << 40);
            if (!n) throw std::invalid_argument("--frames needs a whole number.");
            o.frames = static_cast<int64_t>(*n);
        } else if (a == "--input") {
            std::string script = value(i);
            // With @ the rest is a file name, and the file's text, at most 16 MB, takes the place
            // of the script.
            if (!script.empty() && script[0] == '@') {
                auto bytes = readFile(script.substr(1), 16u << 20);
                script.assign(bytes.begin(), bytes.end());
            }
            o.input = parseInputScript(script);
        } else if (a == "--png") {
            o.pngPath = value(i);
        } else if (a == "--wav") {
            o.wavPath = value(i);
        } else if (a == "--save") {
            o.savePath = value(i);
        } else if (a == "--size") {
            const std::string& s = value(i);
            auto x = s.find('x');
            // Without an x both numbers stay empty and end in the same message as a bad one.
            // "256x192" splits into 256 and 192.
            auto w = x == std::string::npos ? std::nullopt : number(s.substr(0, x), 4096);
            auto h = x == std::string::npos ? std::nullopt : number(s.substr(x + 1), 4096);
            if (!w || !h || *w == 0 || *h == 0) throw std::invalid_argument("--size needs WxH, each 1 to 4096.");
            o.stubWidth = static_cast<int>(*w);
            o.stubHeight = static_cast<int>(*h);
        } else if (a == "--fps") {
            const std::string& s = value(i);
            char* end = nullptr;
            double f = std::strtod(s.c_str(), &end);
            // Refuses text without a number, text with something behind it, and values out of
            // range. The range test is negated so that NaN, for which both comparisons are false,
            // is refused too.
            if (end == s.c_str() || *end || !(f >= 1.0 && f <= 1000.0))
                throw std::invalid_argument("--fps needs a number from 1 to 1000.");
            o.stubFrameRate = f;
        } else {
            throw std::invalid_argument("Unknown option " + a + ".");
        }
    }
    // Help needs no system, so it returns before the checks that would demand one.
    if (o.help) return o;
    // Equal means both or neither were given, and exactly one is wanted.
    if (o.stub.has_value() == o.system.has_value())
        throw std::invalid_argument("Give either --stub SYSTEM or --system SYSTEM --rom PATH.");
    if (o.system && o.romPath.empty()) throw std::invalid_argument("--system needs --rom PATH.");
    return o;
}

// Expects options that passed parseArguments: with no stub set, the system is read without a
// check.
std::unique_ptr<EmulatorCore> makeCore(const Options& options) {
    if (options.stub)
        return std::make_unique<StubCore>(*options.stub, displayName(*options.stub), options.stubWidth,
                                          options.stubHeight, options.stubFrameRate, 1.0);
    // Games in 7z archives are read as the app reads them, by the library's reader.
    if (!ROMLoader::sevenZipLoader) library::SevenZipGames::install();
    // Firmware comes from the app's firmware library; "--bios DIR" names its folder for
    // the run (the program's main hands its arguments to LaunchArguments).
    return Emulation::makeCore(*options.system, options.romPath, [](const std::vector<std::string>& names) {
        return library::BIOSLibrary::shared().load(names);
    });
}

// Messages about missing firmware send the user to the app's settings, which a command-line run
// doesn't have, so that wording is turned into the --bios option. Other errors pass unchanged.
std::string describe(const EmulatorError& error) {
    std::string text = error.description();
    if (error.kind() != EmulatorError::Kind::missingBIOS) return text;
    const std::string settings = "Settings \u25B8 BIOS";
    // "Choose the folder it is in in Settings > BIOS." and the like.
    const std::string choose = "Choose the folder ";
    for (size_t at = text.find(choose); at != std::string::npos; at = text.find(choose, at + 1)) {
        const size_t in = text.find(" in " + settings, at);
        if (in == std::string::npos) break;
        // The folder's description lies between the two fixed parts. In "Choose the folder it is
        // in in Settings" it is "it is in", as the search finds the " in " directly before the
        // menu's name, giving "Give the folder it is in with --bios DIR".
        const std::string what = text.substr(at + choose.size(), in - at - choose.size());
        text.replace(at, in + 4 + settings.size() - at, "Give the folder " + what + " with --bios DIR");
    }
    // The bare menu name must come last. Replaced first, it would leave "in --bios DIR" where
    // "with --bios DIR" is meant.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"(" + settings + ")", "(--bios DIR)"},
                                   {"in " + settings, "with --bios DIR"},
                                   {settings, "--bios DIR"}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

std::vector<uint8_t> wavHeader(int rate, int64_t frames) {
    uint64_t data = static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * 4;
    // The RIFF size is this plus 36 and must fit 32 bits too, so longer sound gets the largest
    // size that does. That happens beyond about 1.07 billion frames.
    uint32_t dataSize = data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(data);
    // The fields below fill exactly these 44 bytes; tag and le write without a bounds check, so
    // another field needs a larger buffer.
    std::vector<uint8_t> h(44);
    size_t at = 0;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) h[at++] = static_cast<uint8_t>(t[i]);
    };
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at++] = static_cast<uint8_t>(v >> (8 * i));
    };
    tag("RIFF");
    // Counts what follows the first 8 bytes: the other 36 of the header and the samples.
    le(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);  // PCM
    le(2, 2);  // stereo
    le(static_cast<uint32_t>(rate), 4);
    // Bytes per second: two channels of two bytes make 4 per frame.
    le(static_cast<uint32_t>(rate) * 4, 4);
    le(4, 2);
    le(16, 2);
    tag("data");
    le(dataSize, 4);
    return h;
}

std::string Figures::line() const {
    char text[200];
    std::snprintf(text, sizeof text, "frames %lld, emulated %.3f s, wall %.3f s, speed %.2fx real time",
                  static_cast<long long>(frames), emulatedSeconds, wallSeconds, speed());
    return text;
}

Figures run(EmulatorCore& core, const Options& options) {
    std::ofstream wav;
    if (!options.wavPath.empty()) {
        wav.open(options.wavPath, std::ios::binary | std::ios::trunc);
        if (!wav) throw std::runtime_error("Couldn't write " + options.wavPath + ".");
        // The length isn't known yet, so a header for 0 frames holds the place. The final one has
        // the same size and overwrites it without touching the samples.
        auto header = wavHeader(core.audioSampleRate(), 0);
        wav.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    }

    const InputSpec& spec = inputSpec(core.system());
    std::array<uint32_t, maxPorts> masks{};
    std::array<bool, maxPorts> scripted{};
    // A port named anywhere in the script is set from the first frame on, with mask 0 until its
    // first entry is due.
    for (const auto& e : options.input) scripted[static_cast<size_t>(e.port)] = true;

    Figures figures;
    std::vector<int16_t> audio(2 * 4096);
    size_t next = 0;
    auto start = std::chrono::steady_clock::now();
    for (int64_t f = 0; f < options.frames; ++f) {
        // Takes all entries due by this frame. A mask stays until another entry for its port: with
        // "0:0:0x10,30:0:0" port 0 holds 0x10 through frame 29.
        while (next < options.input.size() && options.input[next].frame <= f) {
            masks[static_cast<size_t>(options.input[next].port)] = options.input[next].mask;
            ++next;
        }
        // As the play session does: every player port, then the console port when
        // the system has console buttons; ports the script names besides those too.
        for (int port = 0; port < maxPorts; ++port) {
            bool pad = port < spec.players;
            bool console = port == spec.consolePort() && !spec.console.empty();
            if (pad || console || scripted[static_cast<size_t>(port)]) core.setInput(port, masks[static_cast<size_t>(port)]);
        }
        core.runFrame();
        // Reads until the core has no more, as a frame's sound can exceed one buffer of 4096
        // stereo frames. Left unread, it would be missing from the count and the file.
        while (int n = core.readAudio(audio.data(), 4096)) {
            if (n < 0 || n > 4096) break;
            figures.audioFrames += n;
            if (wav) wav.write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(n) * 4);
        }
        ++figures.frames;
    }
    // Taken before the save and the picture are written, so the speed covers the emulation and the
    // handling of its sound.
    figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A core that gives no frame rate gets 0 seconds rather than a division by zero.
    figures.emulatedSeconds = core.frameRate() > 0 ? static_cast<double>(figures.frames) / core.frameRate() : 0;

    if (wav) {
        auto header = wavHeader(core.audioSampleRate(), figures.audioFrames);
        wav.seekp(0);
        wav.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        wav.close();
        if (!wav) throw std::runtime_error("Couldn't write " + options.wavPath + ".");
    }
    if (!options.savePath.empty()) {
        // The bytes the play session writes to the game's save file.
        auto ram = core.batteryRAM();
        // An empty result means the game has no such memory, which is an error here because the
        // caller asked for the file.
        if (!ram) throw std::runtime_error("The game has no battery-backed memory to write to " + options.savePath + ".");
        std::string why;
        if (!platform::writeFileAtomically(options.savePath, *ram, why))
            throw std::runtime_error("Couldn't write " + options.savePath + ": " + why);
    }
    if (!options.pngPath.empty()) {
        auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
        if (png.empty()) throw std::runtime_error("Couldn't encode the picture.");
        std::ofstream out(options.pngPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        // Closing flushes what is still buffered, so the one check after it covers opening,
        // writing and flushing.
        out.close();
        if (!out) throw std::runtime_error("Couldn't write " + options.pngPath + ".");
    }
    return figures;
}

}  // namespace vantile::headless
