#pragma once
// GLSL 330 sources of the game view: "videoVertex"/"videoFragment" draw the picture
// with its sampling mode and period look ("plainFragment" without a look, one program a
// sampling mode); "accumulateVertex"/"accumulateFragment" blend each new picture into
// the afterglow.

#include "app/session/VideoFrameSource.hpp"

#include <string>

namespace vantile::session::GameShaders {

extern const char* const videoVertex;
extern const char* const videoFragment;
std::string plainFragment(VideoSmoothing smoothing);  // the picture without a look
extern const char* const accumulateVertex;
extern const char* const accumulateFragment;

}  // namespace vantile::session::GameShaders
