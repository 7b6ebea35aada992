#pragma once
// What the play session needs of the achievement client: a per-game session it drives
// from the emulation loop. The client itself lives elsewhere; a session works without one.

#include <functional>

namespace vantile::session {

class RAGameSession {
public:
    virtual ~RAGameSession() = default;
    virtual void begin() = 0;
    virtual void doFrame() = 0;  // after every emulated frame, emulation thread
    virtual void idle() = 0;     // about once a second while the game does not run
    virtual void reset() = 0;    // after the core was reset
    virtual void end() = 0;
    // True when hardcore mode is on and tracking: loads and rewinds are refused.
    virtual bool hardcoreRestricted() const = 0;
};

}  // namespace vantile::session
