// The tape player: the blocks' pulses timed in T-states, the position and its state, the
// automatic start and stop, and the ROM trap's whole blocks. The images' readers that
// make the blocks are TapeImages.cpp.
#include "systems/zxspectrum/TapePlayer.hpp"

#include "systems/zxspectrum/SpectrumDiagnostics.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vantile::zx {

namespace {

// Bounds for what a saved state may hold. Times within 2^62 leave room to add intervals without
// overflowing, and the running counters stop at 2^40 so that a state saved from them passes the
// same check.
constexpr int64_t timeLimit = int64_t(1) << 62;
constexpr int64_t countLimit = int64_t(1) << 40;

}  // namespace

TapePlayer::TapePlayer() { rewind(); }

// ------------------------------------------------------------------ position

void TapePlayer::rewind() {
    // Back to the first block and stopped; the blocks and the image stay. Both ways of resuming
    // inside a pulse, resumePoint and pendingRemaining, are dropped, or the next play would go on
    // from the old place.
    playing = false;
    started = false;
    loaderSeenThisFrame = false;
    autoPlaying = false;
    blockStarting = false;
    lastActivityFrame = -1000000;
    fastRun = 0;
    lastLoaderT = farPast;
    resumePoint.reset();
    pendingRemaining.reset();
    block = 0;
    phase = Phase::start;
    counter = byteIndex = bitIndex = 0;
    secondHalf = false;
    loops.clear();
    calls.clear();
    edgeLog.clear();
    level = false;
    levelIsSet = true;
    // No block's first pulse has been recorded yet; -1 matches no index in the list.
    levelBlock = -1;
}

// Copies the place on the tape but no times. remaining stays empty here; endFrame fills it in for
// the resume point.
TapePlayer::Position TapePlayer::position() const {
    Position p;
    p.block = block;
    p.phase = phase;
    p.counter = counter;
    p.byteIndex = byteIndex;
    p.bitIndex = bitIndex;
    p.secondHalf = secondHalf;
    p.loops = loops;
    p.calls = calls;
    p.level = level;
    p.pulseIsPause = pulseIsPause;
    p.inPause = inPause;
    p.blockStarting = blockStarting;
    p.levelIsSet = levelIsSet;
    p.levelFirstPulse = levelFirstPulse;
    p.levelBlock = levelBlock;
    return p;
}

void TapePlayer::restore(const Position& p) {
    block = p.block;
    phase = p.phase;
    counter = p.counter;
    byteIndex = p.byteIndex;
    bitIndex = p.bitIndex;
    secondHalf = p.secondHalf;
    loops = p.loops;
    calls = p.calls;
    level = p.level;
    pulseIsPause = p.pulseIsPause;
    inPause = p.inPause;
    blockStarting = p.blockStarting;
    levelIsSet = p.levelIsSet;
    levelFirstPulse = p.levelFirstPulse;
    levelBlock = p.levelBlock;
    // The unplayed part of the pulse goes with the position: play takes it up instead of producing
    // a new pulse. A position without one clears whatever was pending.
    pendingRemaining = p.remaining;
}

// A full list drops its oldest tenth at once, so that a list kept full stays cheap.
template <class Entry>
static void pushHeld(NestingList<Entry>& list, Entry entry) {
    if (list.size() >= TapePlayer::maxNesting) list.dropOldest(list.size() - TapePlayer::maxNesting + TapePlayer::maxNesting / 10);
    list.push_back(entry);
}

void TapePlayer::pushCapped(Loops& list, Loop entry) { pushHeld(list, entry); }
void TapePlayer::pushCapped(Calls& list, Call entry) { pushHeld(list, entry); }

// Jumps before the first block land on it; past the end, on the end.
int64_t TapePlayer::clampBlock(int64_t index) const {
    // Compared by value: std::clamp's references put the bounds in memory the fuzz build
    // checks, on every jump and call.
    const auto count = static_cast<int64_t>(blocks.size());
    return index < 0 ? 0 : index > count ? count : index;
}

// The byte and bit indexes are left alone, since the phases that use them set them on entry.
void TapePlayer::nextBlock() {
    block += 1;
    phase = Phase::start;
    counter = 0;
}

// ------------------------------------------------------------------ the generator

TapePlayer::Produced TapePlayer::produce() {
    int64_t passes = maxPasses;
    return produceWithin(passes);
}

// Runs the tape as a state machine, one step a pass, until a step gives a level, a stop or the
// end. phase and the counters are moved on before a result is returned, so the stored position
// always describes what comes next. passes is the caller's budget, shared over several calls; the
// pass that gives a result is not charged to it.
TapePlayer::Produced TapePlayer::produceWithin(int64_t& passes) {
    using K = Produced::Kind;
    const int64_t count = static_cast<int64_t>(blocks.size());
    // A long run of passes without a result is watched for its position coming round
    // again (Brent's way: the position held at each doubling of the passes since, and
    // compared on every pass). Come round once, it comes round for ever without a result,
    // so whole rounds of the passes left change nothing: only the rest are taken. A tape
    // of control blocks alone, or of a block calling itself, then ends as soon as it
    // would after its bound, at the same position.
    // The round is counted in passes, which a step of many passes at once (a loop's end
    // that jumps back to itself) counts in full.
    int64_t streak = 0, span = 0, since = 0, heldAt = 0;
    for (; passes > 0; --passes) {
        if (++streak >= repeatWatchFrom && span >= 0) {
            if (streak > repeatWatchFrom && (++since, atHeldPosition())) {
                // heldAt - passes is the round's length. A position held with 1000 passes left and
                // met again with 993 has a round of 7, so 993 % 7 = 6 passes remain to be taken.
                passes %= heldAt - passes;
                span = -1;  // the rest taken as they come
                if (passes == 0) break;
            } else if (since == span) {
                holdPosition();
                heldAt = passes;
                span = span == 0 ? 1 : span * 2;
                since = 0;
            }
        }
        // A block index equal to the count is the end of the tape, reached by running off the last
        // block or by a jump there.
        if (block < 0 || block >= count) return {K::end, 0};
        const TapeBlock& b = blocks[static_cast<size_t>(block)];
        switch (phase) {
        case Phase::start:
            switch (b.id) {
            case 0x10:
            case 0x11:
                // Tells apply that the next level is this block's first pulse, which it records
                // for the ROM trap's level questions.
                blockStarting = true;
                phase = Phase::pilot;
                counter = b.pilotCount;
                break;
            case 0x12:
                phase = Phase::tone;
                counter = b.count;
                break;
            case 0x13:
                phase = Phase::pulses;
                counter = 0;
                break;
            case 0x14:
                phase = Phase::data;
                byteIndex = bitIndex = 0;
                secondHalf = false;
                break;
            case 0x15:
                phase = Phase::direct;
                counter = byteIndex = 0;
                break;
            case 0x20:
                if (b.pause == 0) {
                    // The position moves past the stop before it is reported; otherwise the next
                    // start would meet the same stop again.
                    nextBlock();
                    return {K::stop, 0};
                }
                phase = Phase::pause;
                break;
            case 0x23:
                // An offset of 0 would jump to this very block for ever, so it goes on to the next
                // instead.
                block = b.value != 0 ? clampBlock(block + b.value) : block + 1;
                counter = 0;
                break;
            case 0x24:
                pushCapped(loops, {block, b.count});
                nextBlock();
                break;
            case 0x25:
                if (loops.empty()) {
                    // The count is the number of times the body plays: with 3, the loop's end
                    // jumps back at 3 and at 2, and at 1 the entry is dropped. Counts of 0 and 1
                    // both play it once.
                    nextBlock();
                } else if (Loop& l = loops.back(); l.remaining < 2) {
                    loops.pop_back();
                    nextBlock();
                } else if (l.start + 1 == block) {
                    // A loop of nothing: this block again each pass, one repetition fewer,
                    // up to the last one or the last pass, taken at once.
                    const int64_t n = std::min(l.remaining - 1, passes);
                    l.remaining -= n;
                    // One of the n repetitions is paid by the for statement itself. With 1000
                    // remaining and 5000 passes, n is 999, remaining falls to 1 and the passes end
                    // at 4001.
                    passes -= n - 1;
                    counter = 0;
                } else {
                    l.remaining -= 1;
                    block = l.start + 1;
                    counter = 0;
                }
                break;
            case 0x26:
                if (b.list.empty()) {
                    nextBlock();
                } else {
                    // The entry keeps the call block's own index, because all offsets of the
                    // sequence count from there and not from where a called part returned. The
                    // second number is the offset now being played.
                    pushCapped(calls, {block, 0});
                    block = clampBlock(block + b.list[0]);
                    counter = 0;
                }
                break;
            case 0x27:
                if (calls.empty()) {
                    nextBlock();
                } else {
                    // The entry stays for the sequence's next call, or goes.
                    Call& c = calls.back();
                    const auto& list = blocks[static_cast<size_t>(c.block)].list;
                    if (c.index + 1 < static_cast<int64_t>(list.size())) {
                        c.index += 1;
                        block = clampBlock(c.block + list[static_cast<size_t>(c.index)]);
                    } else {
                        // c refers to the entry about to go, so its block is read before the pop.
                        block = c.block + 1;
                        calls.pop_back();
                    }
                    counter = 0;
                }
                break;
            case 0x2A:
                // Moved on first, so that a start after the stop goes to the block behind it.
                nextBlock();
                if (is48K) return {K::stop, 0};
                break;
            case 0x2B:
                level = b.value != 0;
                levelIsSet = true;
                nextBlock();
                break;
            default: nextBlock(); break;
            }
            break;
        case Phase::pilot:
            // A count of 0 gives no pilot pulse and leads straight to the sync pulses.
            if (counter >= 1) {
                counter -= 1;
                return {K::edge, b.pilot};
            }
            phase = Phase::sync1;
            break;
        case Phase::sync1: phase = Phase::sync2; return {K::edge, b.sync1};
        case Phase::sync2:
            phase = Phase::data;
            byteIndex = bitIndex = 0;
            secondHalf = false;
            return {K::edge, b.sync2};
        case Phase::data: {
            // Also catches a block without data, so that image is not read for it.
            if (byteIndex >= b.length) {
                if (b.pause >= 1)
                    phase = Phase::pause;
                else
                    nextBlock();
                break;
            }
            int bit = (image[static_cast<size_t>(b.offset + byteIndex)] >> (7 - bitIndex)) & 1;
            int64_t d = bit ? b.one : b.zero;
            // A bit is two pulses of the same length. The first returns with the indexes unmoved,
            // so the second reads the same bit again; only then does the position go on.
            if (!secondHalf) {
                secondHalf = true;
                return {K::edge, d};
            }
            secondHalf = false;
            bitIndex += 1;
            // Only the last byte may be played in part: with usedBits 3 its top three bits are
            // sent. The clamp keeps a count of 0 or above 8 from stalling or running past the
            // byte.
            int64_t bits = byteIndex == b.length - 1 ? std::clamp<int64_t>(b.usedBits, 1, 8) : 8;
            if (bitIndex >= bits) {
                byteIndex += 1;
                bitIndex = 0;
            }
            return {K::edge, d};
        }
        case Phase::tone:
            if (counter >= 1) {
                counter -= 1;
                return {K::edge, b.pilot};
            }
            nextBlock();
            break;
        case Phase::pulses:
            if (counter < static_cast<int64_t>(b.list.size())) {
                int64_t d = b.list[static_cast<size_t>(counter)];
                counter += 1;
                return {K::edge, d};
            }
            nextBlock();
            break;
        case Phase::direct: {
            // The number of samples: 3 bytes with 4 bits used in the last make 2 * 8 + 4 = 20.
            int64_t total = b.length == 0 ? 0 : (b.length - 1) * 8 + std::clamp<int64_t>(b.usedBits, 1, 8);
            if (counter < total) {
                auto sample = [&](int64_t i) {
                    return (image[static_cast<size_t>(b.offset + i / 8)] >> (7 - i % 8)) & 1;
                };
                int v = sample(counter);
                int64_t run = 1;
                while (counter + run < total && sample(counter + run) == v) ++run;
                // Equal samples are joined into one level: five of them at 79 T-states give one
                // result of 395. The kind names the level itself, high or low, so nothing here
                // depends on the level before.
                counter += run;
                return {v ? K::high : K::low, run * b.period};
            }
            if (b.pause >= 1)
                phase = Phase::pause;
            else
                nextBlock();
            break;
        }
        case Phase::pause: {
            int64_t total = ticksPerMs * b.pause;
            inPause = true;
            // A pause begins with an edge lasting a millisecond, which closes the last data pulse
            // for a loader still waiting on it, and then stays low for the rest: 1000 ms make 1
            // and 999.
            int64_t first = std::min(ticksPerMs, total);
            phase = Phase::pauseLow;
            counter = total - first;
            return {K::edge, first};
        }
        case Phase::pauseLow: {
            int64_t rest = counter;
            nextBlock();
            // Set again after apply cleared it for the first part. The position already names the
            // next block, so this mark alone tells that the level now sounding is still a pause.
            inPause = true;
            return {K::low, rest};
        }
        }
    }
    // The bound spent on control blocks without a level to give (jumps, loops or calls
    // round and round): the tape has ended. Left where it was, every start would spend
    // the bound again, and a loader starts the tape on each of its reads.
    endTape();
    return {K::end, 0};
}

// What passes without a result change: the position and the level control blocks set.
void TapePlayer::holdPosition() {
    // Must cover the same fields that atHeldPosition compares. A field left out of both would make
    // two different positions look like a round and end a tape that still had pulses to give.
    Position& h = heldPosition;
    h.block = block;
    h.phase = phase;
    h.counter = counter;
    h.byteIndex = byteIndex;
    h.bitIndex = bitIndex;
    h.secondHalf = secondHalf;
    h.loops = loops;
    h.calls = calls;
    h.level = level;
    h.levelIsSet = levelIsSet;
    h.blockStarting = blockStarting;
}

// The plain numbers are compared first, so the loop and call lists, which can be long, are gone
// through only when all else agrees.
bool TapePlayer::atHeldPosition() const {
    const Position& h = heldPosition;
    return h.block == block && h.phase == phase && h.counter == counter && h.byteIndex == byteIndex &&
           h.bitIndex == bitIndex && h.secondHalf == secondHalf && h.level == level && h.levelIsSet == levelIsSet &&
           h.blockStarting == blockStarting && h.loops == loops && h.calls == calls;
}

// The block count with the start phase is the one form of the end that validPosition accepts, so a
// tape that ended this way can be saved and loaded.
void TapePlayer::endTape() {
    block = static_cast<int64_t>(blocks.size());
    phase = Phase::start;
    counter = 0;
}

// Makes a produced result the level that begins at time t and sets nextEdge to when it ends. The
// caller must have dealt with stop and end results already, as a kind other than edge and high is
// taken as low.
void TapePlayer::apply(const Produced& p, int64_t t) {
    using K = Produced::Kind;
    // produceWithin marks the result it has just made through inPause. The mark moves over to the
    // level now starting and is cleared for the next one.
    pulseIsPause = inPause;
    inPause = false;
    bool old = level;
    if (p.kind == K::edge) {
        level = !level;
        levelIsSet = false;
    } else {
        level = p.kind == K::high;
        levelIsSet = true;
    }
    if (blockStarting) {
        blockStarting = false;
        // Recorded after the level has changed, so it is the level of the pulse itself and not the
        // one before it.
        levelFirstPulse = level;
        levelBlock = block;
        if (diagnostics::traceBlocks())
            std::printf("tape: block %lld first pulse at T %lld level %d\n", static_cast<long long>(block),
                        static_cast<long long>(t), level ? 1 : 0);
    }
    // Field by field: a copy of the whole entry is a memcpy call that the fuzz build
    // checks, once per level.
    if (level != old) {
        Edge& e = edgeLog.emplace_back();
        e.time = t;
        e.high = level;
    }
    // Every level lasts at least one T-state, so the signal always moves on in time.
    nextEdge = t + std::max<int64_t>(p.duration, 1);
}

// A stop or end result: one last level change, then the tape stands still.
void TapePlayer::stopAt(int64_t t) {
    pulseIsPause = inPause;
    inPause = false;
    // The last pulse is over only when the level changes. Without this a loader would wait for the
    // edge that ends its final bit.
    level = !level;
    levelIsSet = false;
    if (blockStarting) {
        blockStarting = false;
        levelFirstPulse = level;
        levelBlock = block;
        if (diagnostics::traceBlocks())
            std::printf("tape: block %lld first pulse at T %lld level %d\n", static_cast<long long>(block),
                        static_cast<long long>(t), level ? 1 : 0);
    }
    // No comparison with the old level is needed as in apply, because the level has just been
    // inverted.
    Edge& e = edgeLog.emplace_back();
    e.time = t;
    e.high = level;
    playing = false;
}

TapePlayer::Produced TapePlayer::produceSkippingStops() {
    int64_t passes = maxPasses;
    // A stop costs no pass, so the passes alone would bound a run of stops loosely; the count of
    // results bounds it too.
    for (int i = 0; i < maxTimelessResults && passes > 0; ++i) {
        Produced p = produceWithin(passes);
        if (p.kind != Produced::Kind::stop) return p;
    }
    // A tape that only ever stops (pause-0 blocks under a jump back) has ended.
    endTape();
    return {Produced::Kind::end, 0};
}

void TapePlayer::advance(int64_t t) {
    using K = Produced::Kind;
    // One budget for the whole call, however many levels fall due in it. The levels themselves are
    // free, and they end the loop in time, since each puts nextEdge at least one T-state on.
    int64_t passes = maxAdvancePasses;
    while (playing && nextEdge <= t) {
        Produced p = produceWithin(passes);
        if (p.kind == K::stop || p.kind == K::end) {
            stopAt(nextEdge);  // passes spent (control blocks taking ever longer to give a pulse): ended
            return;
        }
        // Applied at the time the last level ended, not at t, so the signal does not drift with
        // the moments at which it is read.
        apply(p, nextEdge);
    }
}

void TapePlayer::play(int64_t t, bool byPlayer) {
    if (playing) return;
    lastReadT = t;
    // Only a tape started by a loader may be stopped again by earLevel; one started by hand plays
    // on. Calling this while the tape plays changes nothing, this mark included.
    autoPlaying = !byPlayer;
    // Starting counts as loader activity, or an automatic start could be followed at once by the
    // automatic stop.
    lastLoaderT = std::max(lastLoaderT, t);
    loaderSeenThisFrame = true;
    if (pendingRemaining) {
        // Goes on inside a pulse: the level is already right, so only its end is set. With 800
        // T-states left at t, the next edge comes at t + 800. At the end of the tape this is done
        // only if some of the last level is left.
        int64_t r = *pendingRemaining;
        pendingRemaining.reset();
        if (block < static_cast<int64_t>(blocks.size()) || r >= 1) {
            playing = true;
            started = true;
            nextEdge = t + r;
            return;
        }
    }
    Produced p = produceSkippingStops();
    // Nothing but stops and control blocks were left, so the tape stays stopped at its end.
    if (p.kind == Produced::Kind::end) return;
    playing = true;
    started = true;
    apply(p, t);
}

// One read of the tape input at time t, with the caller's value b. It gives the level at t, and it
// also judges from the spacing of the reads and the steps of b whether a loader is listening,
// which starts and stops the tape.
bool TapePlayer::earLevel(int64_t t, uint8_t b) {
    readsThisFrame = std::min(readsThisFrame + 1, countLimit);
    int64_t gap = t - lastReadT;
    uint8_t previousB = lastReadB;
    lastReadB = b;
    // A loader's timing loop reads at short intervals and counts by one, up or down. The casts
    // make the count wrap, so 0x00 after 0xFF is a step of one as well.
    bool loaderLike =
        gap <= 500 && (static_cast<uint8_t>(b - previousB) == 1 || static_cast<uint8_t>(previousB - b) == 1);
    fastRun = loaderLike ? std::min(fastRun + 1, countLimit) : 0;
    // Ten such reads in a row are needed, and any other read starts the count again, so single
    // quick reads do not set the tape going.
    if (fastRun >= 10) {
        lastLoaderT = std::max(lastLoaderT, t);
        loaderSeenThisFrame = true;
        if (!playing && block < static_cast<int64_t>(blocks.size())) play(t, false);
    }
    // An automatically started tape stops after 3000 ms without a sign of a loader. It goes back
    // to the resume point, since what has played meanwhile was heard by no one and the next loader
    // may need it.
    if (playing && autoPlaying && t - lastLoaderT > ticksPerMs * 3000 && !diagnostics::noStop()) {
        playing = false;
        fastRun = 0;
        if (resumePoint)
            restore(*resumePoint);
        else
            pendingRemaining.reset();
    }
    if (!playing) {
        lastReadT = t;
        return level;
    }
    // Brings the level up to t before it is compared and returned. lastReadT follows it, which
    // endFrame later takes away from nextEdge.
    advance(t);
    lastReadT = t;
    if (gap >= 1 && gap <= 2000) {
        // A loader does extra work after it finds an edge, so its next read comes later than
        // usual. With a shortest gap of 59, a gap of 66 after an edge counts and one of 65 does
        // not. The test comes before steadyGap takes in this gap.
        if (edgeSeenAtPrevious && gap - 6 > steadyGap) reactionsThisFrame = std::min(reactionsThisFrame + 1, countLimit);
        if (gap < steadyGap) steadyGap = gap;
    }
    // Kept for the next read, whose gap shows whether the program reacted to this change.
    edgeSeenAtPrevious = level != previousReadLevel;
    previousReadLevel = level;
    return level;
}

// Closes the frame's counts. The reactions have to be judged first, as they move lastLoaderT, on
// which framesSinceLoader below depends.
void TapePlayer::endFrame(int64_t now, int64_t frame, int64_t frameLength) {
    int64_t r = readsThisFrame;
    // Many reads, a playing tape that is read inside a block, or a block taken by the ROM trap
    // count as activity.
    if (r > 149 || (playing && r >= 1 && phase != Phase::start) || blockTakenThisFrame) lastActivityFrame = frame;
    blockTakenThisFrame = false;
    readsLastFrame = r;
    readsThisFrame = 0;
    reactionsLastFrame = reactionsThisFrame;
    bool reacted = reactionsThisFrame >= 8;
    if (reacted) lastLoaderT = std::max(lastLoaderT, now);
    if (reacted || loaderSeenThisFrame) {
        loaderSeenThisFrame = false;
        if (playing) {
            // Renewed only in frames that showed a loader, so it stays at the last place one was
            // listening. The rest of the pulse is counted from the last read: an edge due at 5000
            // and a read at 4200 leave 800.
            resumePoint = position();
            resumePoint->remaining = std::max<int64_t>(nextEdge - lastReadT, 0);
        }
    }
    // Counts a frame when the last sign of a loader came no later than its start. The cap of
    // 100000 is also the highest value load accepts.
    if (now - frameLength >= lastLoaderT)
        framesSinceLoader = std::min<int64_t>(framesSinceLoader + 1, 100000);
    else
        framesSinceLoader = 0;
    // The shortest gap is found anew in each frame, so one program's loop does not set the measure
    // for the next.
    steadyGap = largest;
    reactionsThisFrame = 0;
}

// ------------------------------------------------------------------ queries

bool TapePlayer::wantsFastForward() const {
    if (!playing || block >= static_cast<int64_t>(blocks.size())) return false;
    // No reads at all, or 150 and more, fit a program that is busy with a load; a few reads a
    // frame look like ordinary input and keep normal speed.
    if ((readsLastFrame == 0 || readsLastFrame >= 150) && framesSinceLoader <= 100) return true;
    // Inside a pause a program that still reads steadily is given 3000 frames instead of 100.
    return readsLastFrame >= 150 && pulseIsPause && framesSinceLoader <= 3000;
}

bool TapePlayer::atEnd() const {
    const int64_t count = static_cast<int64_t>(blocks.size());
    bool pausing = phase == Phase::pause || phase == Phase::pauseLow;
    // In the middle of a signal the tape is not at its end, but the pause after the last block
    // does count as the end.
    if (phase != Phase::start && !pausing && block < count) return false;
    int64_t from = (pausing && block < count) ? block + 1 : block;
    for (int64_t i = std::max<int64_t>(from, 0); i < count; ++i) {
        uint8_t id = blocks[static_cast<size_t>(i)].id;
        // Ids 0x10 to 0x15 are the ones that give a signal. The blocks are gone through in order,
        // without following jumps or calls.
        if (id >= 0x10 && id <= 0x15) return false;
    }
    return true;
}

std::optional<uint8_t> TapePlayer::firstFileType() const {
    for (const auto& b : blocks) {
        if (b.id >= 0x12 && b.id <= 0x15) return std::nullopt;
        if (b.id == 0x10 || b.id == 0x11) {
            // A standard header is 19 bytes long and starts with flag 0; the byte after the flag
            // is the file type. A first block of another shape gives no answer.
            if (b.length == 19 && image[static_cast<size_t>(b.offset)] == 0)
                return image[static_cast<size_t>(b.offset + 1)];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string TapePlayer::debugPosition() const {
    return "block " + std::to_string(block) + "/" + std::to_string(blocks.size()) + " phase " +
           std::to_string(static_cast<int>(phase)) + " playing " + (playing ? "true" : "false") + " reads " +
           std::to_string(readsLastFrame) + " reactions " + std::to_string(reactionsLastFrame);
}

// ------------------------------------------------------------------ ROM fast path

std::optional<std::vector<uint8_t>> TapePlayer::takeBlockForROM() {
    const int64_t count = static_cast<int64_t>(blocks.size());
    int64_t i = block;
    // The search runs on copies and hands them over only when a block is found. The position
    // itself does not move: romBlock remembers the find, and positionAfterROMRead goes on from
    // there.
    Loops workLoops = loops;
    Calls workCalls = calls;
    // Bounded, because jumps, loops and calls can lead round for ever without reaching a data
    // block.
    for (int steps = 0; steps < 10000 && i >= 0 && i < count; ++steps) {
        const TapeBlock& b = blocks[static_cast<size_t>(i)];
        switch (b.id) {
        case 0x10:
        case 0x11:
            // Only where the search starts: a loop or call that comes back to this
            // block plays it anew.
            if (steps == 0 && static_cast<int>(phase) > static_cast<int>(Phase::pilot)) {
                // This block's pilot is over, or the block is already in its pause, so the ROM
                // loader could no longer catch it and would wait for the next.
                i += 1;
                break;
            }
            if (!b.isStandard()) return std::nullopt;
            blockTakenThisFrame = true;
            loops = std::move(workLoops);
            calls = std::move(workCalls);
            romBlock = i;
            // The copy runs from the flag byte to the parity byte; the reader has kept its range
            // within the image.
            return std::vector<uint8_t>(image.begin() + b.offset, image.begin() + b.offset + b.length);
        case 0x16: case 0x17: case 0x18: case 0x19: case 0x20: case 0x21: case 0x22: case 0x28: case 0x2A:
        case 0x2B: case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x40: case 0x5A:
            // Passed without effect: the pause and stop blocks among these do not hold up the
            // search, and the level block does not change the level.
            i += 1;
            break;
        case 0x23: i = b.value != 0 ? clampBlock(i + b.value) : i + 1; break;
        case 0x24:
            pushCapped(workLoops, {i, b.count});
            i += 1;
            break;
        case 0x25:
            if (workLoops.empty()) {
                i += 1;
            } else if (workLoops.back().remaining < 2) {
                workLoops.pop_back();
                i += 1;
            } else {
                workLoops.back().remaining -= 1;
                i = workLoops.back().start + 1;
            }
            break;
        case 0x26:
            if (b.list.empty()) {
                i += 1;
            } else {
                pushCapped(workCalls, {i, 0});
                i = clampBlock(i + b.list[0]);
            }
            break;
        case 0x27:
            if (workCalls.empty()) {
                i += 1;
            } else {
                // Taken by value, because the entry is popped before its numbers are used; it is
                // pushed again with the next index if the sequence goes on.
                Call c = workCalls.back();
                workCalls.pop_back();
                const auto& list = blocks[static_cast<size_t>(c.block)].list;
                if (c.index + 1 < static_cast<int64_t>(list.size())) {
                    workCalls.push_back({c.block, c.index + 1});
                    i = clampBlock(c.block + list[static_cast<size_t>(c.index + 1)]);
                } else {
                    i = c.block + 1;
                }
            }
            break;
        // What is left includes tones, pulses, and data in other forms, which have to be played as
        // a signal.
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

bool TapePlayer::romFirstLevel() const {
    if (levelBlock == romBlock) return levelFirstPulse;
    return levelIsSet ? level : !level;
}

// First the level as it stands, then the one on which the flag byte's pulses end. The two sync
// pulses and the pulses of whole bytes come in pairs, so only an odd pilot count changes the
// second: a first pulse high with 8063 pulses gives low.
std::pair<bool, bool> TapePlayer::levelsForROMBlock() const {
    bool odd = romBlock >= 0 && romBlock < static_cast<int64_t>(blocks.size()) &&
               (blocks[static_cast<size_t>(romBlock)].pilotCount & 1);
    return {level, romFirstLevel() != odd};
}

// Puts the tape where it would be after takeBlockForROM's block and lets it run on from there.
// romBlock must therefore be the index that call has just set.
void TapePlayer::positionAfterROMRead(int64_t t) {
    started = true;
    blockStarting = false;
    const TapeBlock& b = blocks[static_cast<size_t>(romBlock)];
    bool v = romFirstLevel() != static_cast<bool>(b.pilotCount & 1);
    if (b.pause < 1) {
        level = v;
        levelIsSet = true;
        block = romBlock + 1;
        phase = Phase::start;
    } else {
        // The last data pulse has the opposite level, and the pause's first edge then turns it
        // into v.
        level = !v;
        levelIsSet = false;
        block = romBlock;
        phase = Phase::pause;
    }
    counter = 0;
    pendingRemaining.reset();
    // The following level starts 200 T-states before t, through the apply at the end, as if the
    // block's last edge had been found that much earlier.
    lastReadT = t - 200;
    fastRun = 0;
    lastLoaderT = std::max(lastLoaderT, t);
    // Taken before anything is produced, so an automatic stop returns to the point just behind the
    // block and the next one is played from its beginning.
    resumePoint = position();
    loaderSeenThisFrame = false;
    autoPlaying = true;
    // Stopped first, so that a tape with nothing left stays stopped when the return below is
    // taken.
    playing = false;
    Produced p = produceSkippingStops();
    if (p.kind == Produced::Kind::end) return;
    playing = true;
    started = true;
    apply(p, lastReadT);
}

// ------------------------------------------------------------------ state

namespace {

// Loops first, then calls, each list behind its length, oldest entry first. readLists depends on
// this order, and the same form serves the current position and the resume point.
void writeLists(StateWriter& w, const TapePlayer::Loops& loops, const TapePlayer::Calls& calls) {
    w.u32(static_cast<uint32_t>(loops.size()));
    for (const auto& l : loops) {
        w.integer(l.start);
        w.integer(l.remaining);
    }
    w.u32(static_cast<uint32_t>(calls.size()));
    for (const auto& c : calls) {
        w.integer(c.block);
        w.integer(c.index);
    }
}

void readLists(StateReader& r, TapePlayer::Loops& loops, TapePlayer::Calls& calls) {
    loops.clear();
    calls.clear();
    uint32_t n = r.u32();
    // Checked before any entry is read, so a damaged length cannot make the list grow without
    // bound.
    if (n > TapePlayer::maxNesting) {
        r.fail();
        return;
    }
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        int64_t start = r.integer();
        int64_t remaining = r.integer();
        loops.push_back({start, remaining});
    }
    n = r.u32();
    if (n > TapePlayer::maxNesting) {
        r.fail();
        return;
    }
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        int64_t b = r.integer();
        int64_t index = r.integer();
        calls.push_back({b, index});
    }
}

TapePlayer::Phase phaseOf(int64_t raw) {
    // An unknown number becomes the start phase, so the cast never makes a value outside the ten
    // phases.
    if (raw < 1 || raw > 9) return TapePlayer::Phase::start;
    return static_cast<TapePlayer::Phase>(raw);
}

bool inRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

}  // namespace

// The blocks and the image are not written, so the same tape has to be in place before load. The
// order of the fields is the format, and load reads them in the same order.
void TapePlayer::save(StateWriter& w) const {
    w.integer(block);
    w.integer(static_cast<int64_t>(phase));
    w.integer(counter);
    w.integer(byteIndex);
    w.integer(bitIndex);
    w.boolean(secondHalf);
    writeLists(w, loops, calls);
    w.boolean(playing);
    w.boolean(level);
    w.integer(nextEdge);
    w.integer(lastReadT);
    w.integer(readsThisFrame);
    w.integer(readsLastFrame);
    w.boolean(previousReadLevel);
    w.boolean(edgeSeenAtPrevious);
    w.integer(reactionsThisFrame);
    w.integer(reactionsLastFrame);
    w.integer(framesSinceLoader);
    // The start value, largest, lies above what load accepts, so -1 stands for it.
    w.integer(steadyGap == largest ? -1 : steadyGap);
    w.boolean(started);
    w.integer(lastActivityFrame);
    w.boolean(blockTakenThisFrame);
    w.integer(lastLoaderT);
    w.boolean(levelIsSet);
    w.boolean(levelFirstPulse);
    w.integer(levelBlock);
    w.boolean(blockStarting);
    w.boolean(pulseIsPause);
    w.u8(lastReadB);
    w.integer(fastRun);
    w.boolean(loaderSeenThisFrame);
    w.boolean(autoPlaying);
    // -1 means that no pulse is waiting; 0 is a real value, a pulse that is just over.
    w.integer(pendingRemaining ? *pendingRemaining : -1);
    w.boolean(resumePoint.has_value());
    if (resumePoint) {
        const Position& p = *resumePoint;
        w.integer(p.block);
        w.integer(static_cast<int64_t>(p.phase));
        w.integer(p.counter);
        w.integer(p.byteIndex);
        w.integer(p.bitIndex);
        w.boolean(p.secondHalf);
        writeLists(w, p.loops, p.calls);
        w.boolean(p.level);
        w.boolean(p.pulseIsPause);
        w.boolean(p.inPause);
        w.boolean(p.blockStarting);
        w.boolean(p.levelIsSet);
        w.boolean(p.levelFirstPulse);
        w.integer(p.levelBlock);
        w.integer(p.remaining ? *p.remaining : -1);
    }
}

// Whether a playback position can be played from this tape's blocks: the phase suits
// the block's kind and every counter and index lies within the block and the tape.
bool TapePlayer::validPosition(int64_t at, Phase ph, int64_t count, int64_t byteAt, int64_t bitAt,
                               const Loops& loopList, const Calls& callList) const {
    const int64_t size = static_cast<int64_t>(blocks.size());
    if (at < 0 || at > size) return false;
    // The start has to be a block of the tape, as the end of a loop jumps to the one after it.
    for (const auto& l : loopList)
        if (l.start < 0 || l.start >= size || !inRange(l.remaining, -countLimit, countLimit)) return false;
    for (const auto& c : callList) {
        if (c.block < 0 || c.block >= size) return false;
        // The index has to lie within the call block's list, which also rules out entries that
        // point at a block without one.
        if (c.index < 0 || c.index >= static_cast<int64_t>(blocks[static_cast<size_t>(c.block)].list.size())) return false;
    }
    if (at == size) return ph == Phase::start;
    const TapeBlock& b = blocks[static_cast<size_t>(at)];
    bool pilotBlock = b.id == 0x10 || b.id == 0x11;
    switch (ph) {
    case Phase::start: return true;
    case Phase::pilot: return pilotBlock && inRange(count, 0, b.pilotCount);
    case Phase::sync1:
    case Phase::sync2: return pilotBlock;
    // A byte index equal to the length is valid: the data is finished and the step to the pause or
    // the next block is still to come.
    case Phase::data: return (pilotBlock || b.id == 0x14) && inRange(byteAt, 0, b.length) && inRange(bitAt, 0, 7);
    case Phase::tone: return b.id == 0x12 && inRange(count, 0, b.count);
    case Phase::pulses: return b.id == 0x13 && inRange(count, 0, static_cast<int64_t>(b.list.size()));
    case Phase::direct: return b.id == 0x15 && inRange(count, 0, b.length * 8);
    case Phase::pause:
    case Phase::pauseLow: {
        bool pausing = pilotBlock || b.id == 0x14 || b.id == 0x15 || b.id == 0x20;
        // A block without a pause never enters these phases.
        if (!pausing || b.pause < 1) return false;
        return ph == Phase::pause || inRange(count, 0, ticksPerMs * b.pause);
    }
    }
    return false;
}

// Everything is read into locals and checked against the loaded blocks before the first member is
// set, so a state that fails leaves the player as it was.
void TapePlayer::load(StateReader& r) {
    int64_t newBlock = r.integer();
    Phase newPhase = phaseOf(r.integer());
    int64_t newCounter = r.integer(), newByte = r.integer(), newBit = r.integer();
    bool newSecondHalf = r.boolean();
    Loops newLoops;
    Calls newCalls;
    readLists(r, newLoops, newCalls);
    bool newPlaying = r.boolean();
    bool newLevel = r.boolean();
    int64_t newNextEdge = r.integer();
    int64_t newLastReadT = r.integer();
    int64_t newReadsThis = r.integer();
    int64_t newReadsLast = r.integer();
    bool newPreviousLevel = r.boolean();
    bool newEdgeSeen = r.boolean();
    int64_t newReactionsThis = r.integer();
    int64_t newReactionsLast = r.integer();
    int64_t newFramesSince = r.integer();
    int64_t newSteadyGap = r.integer();
    bool newStarted = r.boolean();
    int64_t newActivity = r.integer();
    bool newBlockTaken = r.boolean();
    int64_t newLoaderT = r.integer();
    bool newLevelIsSet = r.boolean();
    bool newFirstPulse = r.boolean();
    int64_t newLevelBlock = r.integer();
    bool newBlockStarting = r.boolean();
    bool newPulseIsPause = r.boolean();
    uint8_t newLastB = r.u8();
    int64_t newFastRun = r.integer();
    bool newLoaderSeen = r.boolean();
    bool newAutoPlaying = r.boolean();
    int64_t newPending = r.integer();
    std::optional<Position> newResume;
    if (r.boolean()) {
        Position p;
        p.block = r.integer();
        p.phase = phaseOf(r.integer());
        p.counter = r.integer();
        p.byteIndex = r.integer();
        p.bitIndex = r.integer();
        p.secondHalf = r.boolean();
        readLists(r, p.loops, p.calls);
        p.level = r.boolean();
        p.pulseIsPause = r.boolean();
        p.inPause = r.boolean();
        p.blockStarting = r.boolean();
        p.levelIsSet = r.boolean();
        p.levelFirstPulse = r.boolean();
        p.levelBlock = r.integer();
        int64_t remaining = r.integer();
        if (remaining >= 0) p.remaining = remaining;
        // The resume point gets the same test as the main position, because restore puts it in
        // place later without looking at it again.
        if (!validPosition(p.block, p.phase, p.counter, p.byteIndex, p.bitIndex, p.loops, p.calls) ||
            !inRange(p.levelBlock, -1, countLimit) || !inRange(remaining, -countLimit, countLimit))
            r.fail();
        newResume = std::move(p);
    }
    if (r.failed()) return;
    bool valid = validPosition(newBlock, newPhase, newCounter, newByte, newBit, newLoops, newCalls) &&
                 inRange(newNextEdge, -timeLimit, timeLimit) && inRange(newLastReadT, -timeLimit, timeLimit) &&
                 inRange(newLoaderT, -timeLimit, timeLimit) && inRange(newReadsThis, 0, countLimit) &&
                 inRange(newReadsLast, 0, countLimit) && inRange(newReactionsThis, 0, countLimit) &&
                 inRange(newReactionsLast, 0, countLimit) && inRange(newFramesSince, 0, 100000) &&
                 inRange(newSteadyGap, -1, countLimit) && inRange(newActivity, -timeLimit, timeLimit) &&
                 inRange(newLevelBlock, -1, countLimit) && inRange(newFastRun, 0, countLimit) &&
                 inRange(newPending, -countLimit, countLimit);
    if (!valid) {
        r.fail();
        return;
    }
    block = newBlock;
    phase = newPhase;
    counter = newCounter;
    byteIndex = newByte;
    bitIndex = newBit;
    secondHalf = newSecondHalf;
    loops = std::move(newLoops);
    calls = std::move(newCalls);
    playing = newPlaying;
    level = newLevel;
    nextEdge = newNextEdge;
    lastReadT = newLastReadT;
    readsThisFrame = newReadsThis;
    readsLastFrame = newReadsLast;
    previousReadLevel = newPreviousLevel;
    edgeSeenAtPrevious = newEdgeSeen;
    reactionsThisFrame = newReactionsThis;
    reactionsLastFrame = newReactionsLast;
    framesSinceLoader = newFramesSince;
    steadyGap = newSteadyGap < 0 ? largest : newSteadyGap;
    started = newStarted;
    lastActivityFrame = newActivity;
    blockTakenThisFrame = newBlockTaken;
    lastLoaderT = newLoaderT;
    levelIsSet = newLevelIsSet;
    levelFirstPulse = newFirstPulse;
    levelBlock = newLevelBlock;
    blockStarting = newBlockStarting;
    pulseIsPause = newPulseIsPause;
    lastReadB = newLastB;
    fastRun = newFastRun;
    loaderSeenThisFrame = newLoaderSeen;
    autoPlaying = newAutoPlaying;
    pendingRemaining.reset();
    if (newPending >= 0) pendingRemaining = newPending;
    // The logged edges belong to the time before the load and are not part of the state.
    edgeLog.clear();
    resumePoint = std::move(newResume);
    // Only set between producing a result and applying it, so it has no value to restore.
    inPause = false;
}

}  // namespace vantile::zx
