#pragma once
// How a state load treats the bytes of the machine's large memories (the RAM, the VIDC's
// picture, the disc): copied (every load the app makes), or, for the fuzz program's
// loads over a state the machine already holds, viewed in place and copied afterwards
// only where they changed (held), or not in the state at all (a snapshot taken before
// such a load, which never writes them when it is refused).
#include <cstdint>

namespace vantile::arc {

enum class StateMemories : uint8_t { copied, held, absent };

}  // namespace vantile::arc
