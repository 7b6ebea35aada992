#pragma once
// GLSL 330 sources of the game view: "videoVertex"/"videoFragment" draw the picture
// with its sampling mode and period look; "accumulateVertex"/"accumulateFragment"
// blend each new picture into the afterglow.

namespace vantile::session::GameShaders {

extern const char* const videoVertex;
extern const char* const videoFragment;
extern const char* const accumulateVertex;
extern const char* const accumulateFragment;

}  // namespace vantile::session::GameShaders
