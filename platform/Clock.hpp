#pragma once
// The host clock the session paces with: monotonic seconds (the media clock) and
// absolute waits on it.

namespace vantile::platform {

// Seconds on the monotonic clock; only differences are meaningful.
double mediaTime();

// Sleeps until the monotonic clock reaches `deadline` (an absolute wait, so a late
// wake-up does not accumulate error). Returns at once when the deadline has passed.
void sleepUntil(double deadline);

}  // namespace vantile::platform
