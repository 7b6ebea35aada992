#include "app/session/ui/GameScreen.hpp"

namespace vantile::session {

GameScreenParts standardScreenParts() {
    GameScreenParts parts;
    return parts;
}

}  // namespace vantile::session
