#pragma once
// The host of one Game & Watch game: keeps the package, starts the game (the first time
// with a probing run that only finds the touch zones), runs ticks, turns touches into
// device buttons, and keeps the registry of values a game saves between plays. One
// instance per core; nothing here is global.

#include "systems/gameandwatch/gwlua.hpp"
#include "systems/gameandwatch/gwrom.hpp"
#include "systems/gameandwatch/rl.hpp"
#include "systems/gameandwatch/tracked.hpp"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::gw {

struct gwhost_zone_t {
    int32_t button, x0, y0, x1, y1, arrows;
};

struct gwhost_registry_entry {
    int8_t type;  // 0 nothing, 1 boolean, 2 number, 3 string
    char key[32];
    char value[64];
};

inline constexpr int GWHOST_MAX_ZONES = 16;
inline constexpr int GWHOST_MAX_REGISTRY = 32;

class GameAndWatchHost {
public:
    GameAndWatchHost();
    ~GameAndWatchHost();
    GameAndWatchHost(const GameAndWatchHost&) = delete;
    GameAndWatchHost& operator=(const GameAndWatchHost&) = delete;

    // For the core.
    int gwhost_open(const void* bytes, size_t size, int64_t clock);
    int gwhost_reset(int64_t clock);
    void gwhost_close();
    void gwhost_frame(uint32_t buttons0, uint32_t buttons1);
    void gwhost_pointer(int x, int y, bool down);
    int gwhost_button_at(int x, int y) const;
    int gwhost_zones(gwhost_zone_t* out, int max) const;
    const uint16_t* gwhost_screen(int* width, int* height, int* pitch) const;
    const int16_t* gwhost_audio() const { return lastAudio; }
    size_t gwhost_registry_save(char* buffer, size_t capacity) const;
    void gwhost_registry_load(const void* bytes, size_t count);
    const char* gwhost_error() const { return errorText; }
    // Set when the last open failed because the bytes are no game package at all; the
    // detail names what is missing (empty when the archive itself did not read).
    bool gwhost_not_a_package() const { return notAPackage; }
    const char* gwhost_package_detail() const { return packageDetail; }

    // For the Lua host.
    int64_t gwhost_time() const;
    bool gwhost_probing() const { return probing; }
    void gwhost_zone(int button, int x0, int y0, int x1, int y1, int arrows);
    const char* gwlua_load_value(const char* key, int* type) const;
    void gwlua_save_value(const char* key, const char* value, int type);
    void gwlua_set_fb(int width, int height);
    void gwlua_zoom(gwlua_state* state, int x0, int y0, int width, int height);
    void gwlua_log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void gwlua_vlog(const char* format, va_list arguments);
    void gwhost_lua_write(const char* bytes, size_t count);
    void gwhost_reset_channels();
    int findZone(int x, int y) const;

    bool running() const { return opened == 2; }
    int64_t tickCount() const { return frames; }

    TrackedAllocator alloc;
    rl_layer rl{alloc};
    gwlua_state state{};
    int channels[8];

private:
    int start(int64_t clock);

    int opened = 0;
    std::vector<uint8_t> romCopy;
    bool haveRom = false;
    gwrom_package rom{};
    char errorText[8192] = {};
    bool notAPackage = false;
    const char* packageDetail = "";
    int64_t clockBase = 0;
    int64_t frames = 0;
    bool probing = false;
    gwhost_zone_t zones[GWHOST_MAX_ZONES]{};
    int zoneCount = 0;
    gwhost_registry_entry registry[GWHOST_MAX_REGISTRY]{};
    int registryCount = 0;
    int viewX0 = 0, viewY0 = 0, viewWidth = 0, viewHeight = 0;
    int pointerX = 0, pointerY = 0;
    bool pointerDown = false;
    int pointerButton = 0;
    bool pointerFresh = false;
    bool pointerRelease = false;
    const int16_t* lastAudio = nullptr;
};

}  // namespace vantile::gw
