/*
 * Runs one game at a time from its own copy of the package. Opening starts the game twice: a
 * probing run collects the touch zones it declares, then the real run begins. Each frame passes
 * buttons and pointer to the script, ticks it, draws the sprites and mixes the sound. The field
 * `opened` tells how far a start got (0 nothing, 1 package, 2 script running), and closing
 * releases accordingly. Values saved by scripts sit in a fixed-size registry, which is exchanged
 * with the outside as lines of tab-separated text.
 */
#include "systems/gameandwatch/gwhost.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::gw {

namespace {

// GW_FIXED_TIME: a clock that always answers this many seconds (when at least 0).
int64_t fixedTime() {
    // The environment is read once, at the first call. Text that is no number parses as 0 and so
    // fixes the clock at 0.
    static const int64_t value = [] {
        const char* text = std::getenv("GW_FIXED_TIME");
        if (!text) return int64_t(-1);
        return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    }();
    return value;
}

// The variable only has to exist; even an empty one turns logging on.
bool logToStderr() {
    static const bool on = std::getenv("GW_LOG") != nullptr;
    return on;
}

// Keeps at most room - 1 bytes and always terminates, so room must be at least 1. The source needs
// no terminator, which lets the registry loader pass slices of a line.
void copyCut(char* to, size_t room, const char* from, size_t length) {
    length = std::min(length, room - 1);
    std::memcpy(to, from, length);
    to[length] = 0;
}

}  // namespace

GameAndWatchHost::GameAndWatchHost() { gwhost_reset_channels(); }

GameAndWatchHost::~GameAndWatchHost() { gwhost_close(); }

// -1 marks a channel as free; any other value is taken as a voice to stop.
void GameAndWatchHost::gwhost_reset_channels() {
    for (int& c : channels) c = -1;
}

// Returns 0, or -1 with the reason in errorText. The previous game is closed first, so it is gone
// even if this open fails.
int GameAndWatchHost::gwhost_open(const void* bytes, size_t size, int64_t clock) {
    gwhost_close();
    try {
        romCopy.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    } catch (const std::bad_alloc&) {
        haveRom = false;
        std::snprintf(errorText, sizeof errorText, "Out of memory.");
        return -1;
    }
    haveRom = true;
    // Cleared only here: gwhost_reset does not probe again and relies on the zones found at
    // opening.
    zoneCount = 0;
    probing = true;
    // A failed probe is not reported; start has already released what it took, and the second
    // start decides the result.
    if (start(clock) == 0) gwhost_close();  // the probing run pressed every button
    probing = false;
    // Drops what the probing run saved. Values loaded into the registry beforehand are lost too,
    // while gwhost_reset keeps them.
    registryCount = 0;
    pointerRelease = pointerFresh = pointerDown = false;
    pointerButton = 0;
    return start(clock);
}

// Expects everything closed, and on failure releases what it acquired before returning -1.
int GameAndWatchHost::start(int64_t clock) {
    clockBase = clock;
    frames = 0;
    // Must be emptied before the script starts: messages logged during gwlua_create land here, and
    // the general text below is used only if there were none.
    errorText[0] = 0;
    notAPackage = false;
    packageDetail = "";
    rl_sound_init(rl);
    rl_sprite_init(rl);
    gwhost_reset_channels();
    lastAudio = nullptr;
    viewX0 = viewY0 = viewWidth = viewHeight = 0;
    int code = gwrom_init(&rom, romCopy.data(), romCopy.size(), GWROM_COPY_ALWAYS);
    if (code != GWROM_OK) {
        std::snprintf(errorText, sizeof errorText, "This is not a Game & Watch package (%s).",
                      gwrom_error_message(code));
        notAPackage = code == GWROM_INVALID_ROM;
        if (notAPackage) packageDetail = gwrom_error_message(code);
        return -1;
    }
    // A package without its main program is no game (a zip or tar of something else).
    gwrom_entry main;
    if (rom.find(&main, &rom, "main.bs") != GWROM_OK) {
        std::snprintf(errorText, sizeof errorText, "This is not a Game & Watch package (it has no main.bs).");
        notAPackage = true;
        packageDetail = "it has no main.bs";
        gwrom_destroy(&rom);
        return -1;
    }
    // The package is open but the script is not ready, so gwhost_frame and gwhost_screen still
    // refuse.
    opened = 1;
    // A fresh state drops the buttons, pointer and zoom of the previous run. The host pointer must
    // be set before gwlua_create, since the script functions reach the host through it.
    state = gwlua_state{};
    state.host = this;
    if (gwlua_create(&state, &rom) != 0) {
        if (!errorText[0]) std::snprintf(errorText, sizeof errorText, "The game's program did not start.");
        rl_sound_stop_all(rl);
        gwrom_destroy(&rom);
        opened = 0;
        rl_sound_init(rl);
        rl_sprite_init(rl);
        // The background's memory goes with releaseAll, so the pointer is cleared first.
        rl.backgrnd = nullptr;
        rl.width = rl.height = 0;
        alloc.releaseAll();
        return -1;
    }
    opened = 2;
    return 0;
}

// Can be called in any state; with nothing open it only resets fields. The script goes before the
// package because its script readers point into the package's bytes.
void GameAndWatchHost::gwhost_close() {
    if (opened == 2) {
        rl_sound_stop_all(rl);
        gwlua_destroy(&state);
        if (rl.backgrnd) rl_backgrnd_destroy(rl);
        state.screen = nullptr;
    }
    if (opened >= 1) gwrom_destroy(&rom);
    opened = 0;
    rl_sound_init(rl);
    rl_sprite_init(rl);
    gwhost_reset_channels();
    lastAudio = nullptr;
    viewX0 = viewY0 = viewWidth = viewHeight = 0;
    rl.backgrnd = nullptr;
    rl.width = rl.height = 0;
    alloc.releaseAll();
}

// Restarts from the kept copy of the package, with registry and zones untouched. Fails if no
// package was ever opened.
int GameAndWatchHost::gwhost_reset(int64_t clock) {
    if (!haveRom) return -1;
    gwhost_close();
    return start(clock);
}

void GameAndWatchHost::gwhost_frame(uint32_t buttons0, uint32_t buttons1) {
    if (opened != 2) return;
    // Takes last frame's sprites off the background before the script can move them or change the
    // picture; they are drawn again after the tick, so the screen is complete between frames.
    rl_sprites_unblit(rl);
    // Bit k stands for button k and bit 0 is unused. A touched zone counts as the first player's
    // button: button 5 sets 0x20.
    const uint32_t touched = buttons0 | (pointerButton ? 1u << pointerButton : 0u);
    for (int k = 1; k <= 16; ++k) {
        gwlua_set_button(&state, 0, k, (touched >> k) & 1);
        gwlua_set_button(&state, 1, k, (buttons1 >> k) & 1);
    }
    int nx = 0, ny = 0;
    // Scales a position in the view to -32767 to 32767. In a view 320 wide, x = 160 gives 160 *
    // 65534 / 320 = 32767, less 32767 is 0, the centre. Without a view the pointer stays centred.
    if (viewWidth >= 1 && viewHeight >= 1) {
        // 64 bits: pointers reach 100,000, and 100,000 x 65534 does not fit in 32.
        nx = static_cast<int>(std::clamp<int64_t>(int64_t(pointerX) * 65534 / viewWidth, 0, 65534)) - 32767;
        ny = static_cast<int>(std::clamp<int64_t>(int64_t(pointerY) * 65534 / viewHeight, 0, 65534)) - 32767;
    }
    gwlua_set_pointer(&state, nx, ny, pointerDown || pointerRelease);
    gwlua_tick(&state);
    rl_sprites_blit(rl);
    lastAudio = rl_sound_mix(rl);
    ++frames;
    // The tick has now seen the press, so a later lift may release the button at once.
    pointerFresh = false;
    if (pointerRelease) {
        pointerButton = 0;
        pointerRelease = false;
    }
}

// Coordinates are relative to the view, while zones use background coordinates, hence the added
// offset. The button is chosen when the pointer goes down and stays the same while it is dragged.
void GameAndWatchHost::gwhost_pointer(int x, int y, bool down) {
    pointerX = x;
    pointerY = y;
    if (down && !pointerDown) {
        pointerButton = findZone(viewX0 + x, viewY0 + y);
        pointerFresh = true;
        pointerRelease = false;
    } else if (!down && pointerDown) {
        // A tap shorter than a tick still presses the button for one tick.
        if (pointerFresh) pointerRelease = true;
        else pointerButton = 0;
    }
    pointerDown = down;
}

int GameAndWatchHost::gwhost_button_at(int x, int y) const { return findZone(viewX0 + x, viewY0 + y); }

// Works in two passes: the smallest zone containing the point wins, then zones sharing exactly
// that rectangle compete by direction from its centre. Returns 0 when no zone contains the point.
int GameAndWatchHost::findZone(int x, int y) const {
    int picked = -1;
    int64_t pickedArea = 0;
    for (int i = 0; i < zoneCount; ++i) {
        const auto& z = zones[i];
        // The right and bottom edges are exclusive, so two adjoining zones never both claim a
        // point.
        if (x < z.x0 || x >= z.x1 || y < z.y0 || y >= z.y1) continue;
        const int64_t area = int64_t(z.x1 - z.x0) * (z.y1 - z.y0);
        if (picked < 0 || area < pickedArea) {
            picked = i;
            pickedArea = area;
        }
    }
    if (picked < 0) return 0;
    const auto& p = zones[picked];
    const int cx = (p.x0 + p.x1) / 2, cy = (p.y0 + p.y1) / 2;
    int taken = -1;
    int64_t takenScore = 0;
    for (int i = 0; i < zoneCount; ++i) {
        const auto& z = zones[i];
        if (z.x0 != p.x0 || z.y0 != p.y0 || z.x1 != p.x1 || z.y1 != p.y1) continue;
        int64_t score = 0;
        // Arrow bits 1, 2, 4 and 8 mean up, down, left and right. In a rectangle from 0 to 100,
        // the point (80, 20) scores 30 for up alone and 60 for up and right (mask 9), so the
        // diagonal wins. Equal scores go to the lower button number.
        if (z.arrows & 1) score += cy - y;
        if (z.arrows & 2) score += y - cy;
        if (z.arrows & 4) score += cx - x;
        if (z.arrows & 8) score += x - cx;
        if (taken < 0 || score > takenScore || (score == takenScore && z.button < zones[taken].button)) {
            taken = i;
            takenScore = score;
        }
    }
    // The picked zone matches its own rectangle, so taken is always set here.
    return zones[taken].button;
}

// Returns the full count even when max is smaller, so a caller can tell that zones were left out.
int GameAndWatchHost::gwhost_zones(gwhost_zone_t* out, int max) const {
    for (int i = 0; i < std::min(zoneCount, max); ++i) out[i] = zones[i];
    return zoneCount;
}

const uint16_t* GameAndWatchHost::gwhost_screen(int* width, int* height, int* pitch) const {
    if (opened != 2 || !state.screen || viewWidth < 1 || viewHeight < 1) return nullptr;
    *width = viewWidth;
    *height = viewHeight;
    *pitch = state.width;
    // Rows are as wide as the background, not the view: with a width of 480, a view at (10, 2)
    // starts at 2 * 480 + 10 = 970.
    return state.screen + size_t(viewY0) * size_t(state.width) + size_t(viewX0);
}

void GameAndWatchHost::gwhost_zone(int button, int x0, int y0, int x1, int y1, int arrows) {
    // Empty rectangles, unknown buttons, calls outside the probing run and zones beyond the
    // table's capacity are dropped silently.
    if (x1 > x0 && y1 > y0 && button >= 1 && button <= 16 && probing && zoneCount < GWHOST_MAX_ZONES)
        zones[zoneCount++] = {button, x0, y0, x1, y1, arrows};
}

void GameAndWatchHost::gwlua_set_fb(int width, int height) {
    viewX0 = viewY0 = 0;
    viewWidth = width;
    viewHeight = height;
}

// A negative x0 shows the whole background. Clipping example: on a width of 480, x0 = 400 with
// width 200 leaves 80 columns.
void GameAndWatchHost::gwlua_zoom(gwlua_state* s, int x0, int y0, int width, int height) {
    if (x0 >= 0) {
        // The view never leaves the background: the rectangle is clipped to it, and one
        // that misses it entirely shows the whole background.
        const int64_t left = std::max<int64_t>(x0, 0), top = std::max<int64_t>(y0, 0);
        const int64_t right = std::min<int64_t>(int64_t(x0) + width, s->width);
        const int64_t bottom = std::min<int64_t>(int64_t(y0) + height, s->height);
        if (right > left && bottom > top) {
            viewX0 = static_cast<int>(left);
            viewY0 = static_cast<int>(top);
            viewWidth = static_cast<int>(right - left);
            viewHeight = static_cast<int>(bottom - top);
            // The clipped rectangle is written back so that l_inputstate maps the pointer onto
            // what is really shown.
            s->zoom_x0 = viewX0;
            s->zoom_y0 = viewY0;
            s->zoom_width = viewWidth;
            s->zoom_height = viewHeight;
            return;
        }
        // Makes l_iszoomed answer false, in line with the whole background being shown.
        s->zoom_x0 = s->zoom_y0 = s->zoom_width = s->zoom_height = -1;
    }
    viewX0 = viewY0 = 0;
    viewWidth = s->width;
    viewHeight = s->height;
}

// Game time advances with frames run, not with the real clock: 150 frames add 2 seconds.
int64_t GameAndWatchHost::gwhost_time() const {
    const int64_t fixed = fixedTime();
    if (fixed >= 0) return fixed;
    return clockBase + frames / 60;
}

void GameAndWatchHost::gwlua_vlog(const char* format, va_list arguments) {
    va_list copy;
    // vsnprintf uses up the argument list, so the print to stderr needs its own copy.
    va_copy(copy, arguments);
    std::vsnprintf(errorText, sizeof errorText, format, arguments);
    if (logToStderr()) std::vfprintf(stderr, format, copy);
    va_end(copy);
}

void GameAndWatchHost::gwlua_log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    gwlua_vlog(format, arguments);
    va_end(arguments);
}

void GameAndWatchHost::gwhost_lua_write(const char* bytes, size_t count) {
    if (logToStderr()) std::fwrite(bytes, 1, count, stderr);
}

// ---- registry

size_t GameAndWatchHost::gwhost_registry_save(char* buffer, size_t capacity) const {
    // With a null buffer this only measures. A line that does not fit is left out but still
    // counted, so a result above capacity means the text is incomplete.
    size_t total = 0;
    for (int i = 0; i < registryCount; ++i) {
        char line[128];
        const auto& e = registry[i];
        const int length = std::snprintf(line, sizeof line, "%d\t%s\t%s\n", e.type, e.key, e.value);
        if (buffer && total + length <= capacity) std::memcpy(buffer + total, line, size_t(length));
        total += size_t(length);
    }
    return total;
}

// Replaces the whole registry. Lines without two tabs are skipped, and reading stops once the
// registry is full.
void GameAndWatchHost::gwhost_registry_load(const void* bytes, size_t count) {
    registryCount = 0;
    const auto* text = static_cast<const char*>(bytes);
    size_t position = 0;
    while (position < count && registryCount < GWHOST_MAX_REGISTRY) {
        size_t end = position;
        while (end < count && text[end] != '\n') ++end;
        // Longer lines are cut to 127 bytes, so the type text always fits its buffer.
        const size_t length = std::min<size_t>(end - position, 127);
        const char* line = text + position;
        const char* tab1 = static_cast<const char*>(std::memchr(line, '\t', length));
        // Only the first two tabs separate fields; further ones belong to the value.
        const char* tab2 = tab1 ? static_cast<const char*>(std::memchr(tab1 + 1, '\t', size_t(line + length - tab1 - 1))) : nullptr;
        if (tab2) {
            char number[128];
            copyCut(number, sizeof number, line, size_t(tab1 - line));
            auto& e = registry[registryCount++];
            e.type = static_cast<int8_t>(std::strtol(number, nullptr, 10));
            copyCut(e.key, sizeof e.key, tab1 + 1, size_t(tab2 - tab1 - 1));
            copyCut(e.value, sizeof e.value, tab2 + 1, size_t(line + length - tab2 - 1));
        }
        position = end + 1;
    }
}

// The result points into the registry, so a later save or load can change it. For an unknown key,
// type is left unwritten.
const char* GameAndWatchHost::gwlua_load_value(const char* key, int* type) const {
    char cut[32];
    copyCut(cut, sizeof cut, key, std::strlen(key));
    for (int i = 0; i < registryCount; ++i)
        if (std::strcmp(registry[i].key, cut) == 0) {
            *type = registry[i].type;
            return registry[i].value;
        }
    return nullptr;
}

void GameAndWatchHost::gwlua_save_value(const char* key, const char* value, int type) {
    if (!value) value = "";
    // Keys are kept cut to 31 bytes, so they are compared cut: a long key overwrites its
    // entry instead of filling the registry.
    char cut[32];
    copyCut(cut, sizeof cut, key, std::strlen(key));
    gwhost_registry_entry* entry = nullptr;
    for (int i = 0; i < registryCount && !entry; ++i)
        if (std::strcmp(registry[i].key, cut) == 0) entry = &registry[i];
    if (!entry) {
        // Only new keys are refused when full; an existing key can still be overwritten.
        if (registryCount == GWHOST_MAX_REGISTRY) {
            gwlua_log("gwhost: no room left to keep <%s, %s>\n", key, value);
            return;
        }
        entry = &registry[registryCount++];
    }
    entry->type = static_cast<int8_t>(type);
    std::memcpy(entry->key, cut, sizeof cut);
    copyCut(entry->value, sizeof entry->value, value, std::strlen(value));
}

}  // namespace vantile::gw
