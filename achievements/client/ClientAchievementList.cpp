// The achievement client's achievement list: the user's game summary and the list
// grouped into buckets.
#include "achievements/client/Client.hpp"

#include "achievements/client/ClientInternals.hpp"

namespace vantile::ach {

using namespace detail;

namespace {
// Sums one set for the signed-in user in the current mode; the caller holds the lock.
void summarise(const ach_client_t* client, const Subset& set, ach_client_game_summary_t* summary)
{
    // Only adds to the summary, so callers zero it first. The mode picks both the unlocked bit
    // tested and the unlock time read, so an achievement earned only in softcore still counts as
    // locked in hardcore.
    const bool hardcore = client->hardcore;
    uint8_t bit = hardcore ? ACH_CLIENT_ACHIEVEMENT_UNLOCKED_HARDCORE : ACH_CLIENT_ACHIEVEMENT_UNLOCKED_SOFTCORE;
    constexpr uint8_t progression = 2, winCondition = 3;  // the achievement types that beat a game
    uint32_t progressionTotal = 0, progressionUnlocked = 0, winTotal = 0;
    time_t latestUnlock = 0, latestProgression = 0, earliestWin = 0;
    for (auto& a : set.achievements) {
        if (a->pub.category == ACH_CLIENT_ACHIEVEMENT_CATEGORY_UNOFFICIAL) {
            summary->num_unofficial_achievements++;
            continue;
        }
        if (a->pub.category != ACH_CLIENT_ACHIEVEMENT_CATEGORY_CORE || a->pub.id > 101000000u)
            continue;  // warnings carry ids above every real achievement's
        summary->num_core_achievements++;
        summary->points_core += a->pub.points;
        if (a->pub.type == progression)
            progressionTotal++;
        else if (a->pub.type == winCondition)
            winTotal++;
        // Unsupported achievements stay in the core count and points, so one that is not unlocked
        // keeps the set from counting as completed.
        if (a->pub.bucket == ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED)
            summary->num_unsupported_achievements++;
        if (!(a->pub.unlocked & bit))
            continue;
        time_t when = hardcore ? a->hardcoreTime : a->softcoreTime;
        summary->num_unlocked_achievements++;
        summary->points_unlocked += a->pub.points;
        latestUnlock = std::max(latestUnlock, when);
        if (a->pub.type == progression) {
            progressionUnlocked++;
            latestProgression = std::max(latestProgression, when);
        } else if (a->pub.type == winCondition && when != 0 && (earliestWin == 0 || when < earliestWin)) {
            earliestWin = when;
        }
    }
    bool anyWin = winTotal == 0 || earliestWin != 0;
    // Beating a set takes every progression achievement plus one win condition, where the set has
    // them; a set with neither kind is never beaten. With progression unlocked at 100 and 200 and
    // wins at 150 and 300, the time is max(150, 200) = 200, the moment the last requirement was
    // met.
    if ((progressionTotal != 0 || winTotal != 0) && progressionUnlocked == progressionTotal && anyWin)
        summary->beaten_time = std::max(earliestWin, latestProgression);
    // The zero check keeps a set without core achievements from passing as completed through 0 ==
    // 0.
    if (summary->num_core_achievements != 0 && summary->num_unlocked_achievements == summary->num_core_achievements)
        summary->completed_time = latestUnlock;
}
}  // namespace

// The game's summary is its core set's (the first): bonus sets have their own.
void ach_client_get_user_game_summary(const ach_client_t* client, ach_client_game_summary_t* summary)
{
    *summary = {};
    if (!client)
        return;
    // Locking changes the mutex, hence the cast on a client that is otherwise only read.
    std::lock_guard lock(const_cast<ach_client_t*>(client)->mutex);
    if (!client->game || client->game->pub.id == 0 || client->game->subsets.empty())
        return;
    summarise(client, *client->game->subsets.front(), summary);
}

// The set is recognised by address, not by id: it has to be a pointer into the loaded game, such
// as ach_client_get_subset_info returns. A copy, or a pointer kept from an earlier game, is only
// compared and normally leaves the summary zeroed.
void ach_client_subset_get_user_game_summary(const ach_client_t* client, const ach_client_subset_t* set,
                                             ach_client_game_summary_t* summary)
{
    *summary = {};
    if (!client || !set)
        return;
    std::lock_guard lock(const_cast<ach_client_t*>(client)->mutex);
    if (!client->game)
        return;
    for (auto& s : client->game->subsets)
        if (&s->pub == set) {
            summarise(client, *s, summary);
            return;
        }
}

// The result points into the loaded game and the lock is gone on return, so it is good only as
// long as that game exists.
const ach_client_subset_t* ach_client_get_subset_info(ach_client_t* client, uint32_t subset_id)
{
    if (!client)
        return nullptr;
    std::lock_guard lock(client->mutex);
    if (!client->game)
        return nullptr;
    for (auto& s : client->game->subsets)
        if (s->pub.id == subset_id)
            return &s->pub;
    return nullptr;
}

// Counts entries of every category, so a set holding nothing but unofficial achievements also
// answers 1.
int ach_client_has_achievements(ach_client_t* client)
{
    if (!client)
        return 0;
    std::lock_guard lock(client->mutex);
    if (!client->game)
        return 0;
    for (auto& s : client->game->subsets)
        if (!s->achievements.empty())
            return 1;
    return 0;
}

namespace {
// Backs one returned list. `list` has to stay the first member, because destroying casts its
// address back to the holder. The holder owns the bucket and pointer arrays, while the
// achievements pointed to belong to the game.
struct ListHolder {
    ach_client_achievement_list_t list{};
    std::vector<ach_client_achievement_bucket_t> buckets;
    std::vector<std::vector<ach_client_achievement_t*>> entries;
};

// Returns string literals, so a bucket can keep the pointer without copying the text.
const char* bucketLabel(uint8_t bucket)
{
    switch (bucket) {
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED: return "Locked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED: return "Unlocked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED: return "Unsupported";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL: return "Unofficial";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED: return "Recently Unlocked";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE: return "Active Challenges";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE: return "Almost There";
    case ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED: return "Unlocks Not Synced to Server";
    default: return "Unknown";
    }
}
}  // namespace

ach_client_achievement_list_t* ach_client_create_achievement_list(ach_client_t* client, int category, int grouping)
{
    // Allocated before any check: with no client or no game the caller still gets an empty list,
    // never null, and destroys it the same way.
    auto* holder = new ListHolder;
    if (!client)
        return &holder->list;
    // Unlocks from the last 600 seconds (ten minutes) count as recent.
    time_t recent = wallNow() - 600;
    std::lock_guard lock(client->mutex);
    if (!client->game)
        return &holder->list;
    ach_client_t* c = client;
    // Every set built here is active.
    auto& sets = client->game->subsets;
    auto wanted = [&](const Achievement& a) { return (a.pub.category & category) != 0; };
    // Grouping by lock state folds the four progress buckets into plain locked or unlocked.
    // Otherwise the bucket stands as it is, and since an achievement has just one, it cannot show
    // up both in a game-wide bucket and under its set.
    auto listBucket = [&](const Achievement& a) -> uint8_t {
        uint8_t b = a.pub.bucket;
        if (grouping == ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_LOCK_STATE) {
            if (b == ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED || b == ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED)
                return ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED;
            if (b == ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE || b == ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE)
                return ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED;
        }
        return b;
    };
    // Buckets depend on the time, so they are refreshed before anything is picked by bucket; a
    // "recently unlocked" one may have aged since the last frame that touched it.
    for (auto& set : sets)
        for (auto& a : set->achievements)
            if (wanted(*a))
                updateBucket(c, *a, recent);
    // Appends to entries and buckets in step, so index i means the same bucket in both. Empty
    // buckets are dropped, and the array pointers are filled in at the end.
    auto emit = [&](std::vector<ach_client_achievement_t*> items, const char* label, uint32_t subset, uint8_t type) {
        if (items.empty())
            return;
        holder->entries.push_back(std::move(items));
        ach_client_achievement_bucket_t b{};
        b.label = label;
        b.subset_id = subset;
        b.bucket_type = type;
        holder->buckets.push_back(b);
    };
    if (grouping == ACH_CLIENT_ACHIEVEMENT_LIST_GROUPING_PROGRESS) {
        for (uint8_t type : {ACH_CLIENT_ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE, ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED,
                             ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE, ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSYNCED}) {
            std::vector<ach_client_achievement_t*> items;
            for (auto& set : sets)
                for (auto& a : set->achievements)
                    if (wanted(*a) && listBucket(*a) == type)
                        items.push_back(&a->pub);
            // Newest first; the stable sort keeps set order among equal times.
            if (type == ACH_CLIENT_ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED)
                std::stable_sort(items.begin(), items.end(),
                                 [](auto* x, auto* y) { return x->unlock_time > y->unlock_time; });
            // Closest to done first, with the id breaking ties so that the order is the same on
            // each call: 90% id 7, 90% id 3 and 95% id 9 come out as 9, 3, 7.
            if (type == ACH_CLIENT_ACHIEVEMENT_BUCKET_ALMOST_THERE)
                std::sort(items.begin(), items.end(), [](auto* x, auto* y) {
                    return x->measured_percent != y->measured_percent ? x->measured_percent > y->measured_percent
                                                                      : x->id < y->id;
                });
            emit(std::move(items), bucketLabel(type), 0, type);
        }
    }
    // The position in this table is also the index into each set's cached labels, so the two have
    // to change together.
    static const uint8_t perSet[4] = {ACH_CLIENT_ACHIEVEMENT_BUCKET_LOCKED, ACH_CLIENT_ACHIEVEMENT_BUCKET_UNOFFICIAL,
                                      ACH_CLIENT_ACHIEVEMENT_BUCKET_UNSUPPORTED,
                                      ACH_CLIENT_ACHIEVEMENT_BUCKET_UNLOCKED};
    // With a single set the labels stay plain and the subset id is 0; only several sets need
    // telling apart.
    bool several = sets.size() > 1;
    for (auto& set : sets)
        for (int k = 0; k < 4; ++k) {
            std::vector<ach_client_achievement_t*> items;
            for (auto& a : set->achievements)
                if (wanted(*a) && listBucket(*a) == perSet[k])
                    items.push_back(&a->pub);
            if (items.empty())
                continue;
            const char* label = bucketLabel(perSet[k]);
            if (several) {
                // The joined text, such as "Bonus - Locked", is built once and kept in the set,
                // because the list stores only a pointer to it. Such a label therefore lives as
                // long as the set, not the list.
                if (set->labels[k].empty())
                    set->labels[k] = set->title + " - " + label;
                label = set->labels[k].c_str();
            }
            emit(std::move(items), label, several ? set->pub.id : 0, perSet[k]);
        }
    // Pointers are taken only now that both vectors have stopped growing; growth could move the
    // bucket array and leave list.buckets dangling.
    for (size_t i = 0; i < holder->buckets.size(); ++i) {
        holder->buckets[i].achievements = holder->entries[i].data();
        holder->buckets[i].num_achievements = static_cast<uint32_t>(holder->entries[i].size());
    }
    holder->list.buckets = holder->buckets.data();
    holder->list.num_buckets = static_cast<uint32_t>(holder->buckets.size());
    return &holder->list;
}

// Frees the holder with its arrays but neither achievements nor set labels. Null is harmless, as
// deleting a null pointer does nothing.
void ach_client_destroy_achievement_list(ach_client_achievement_list_t* list)
{
    delete reinterpret_cast<ListHolder*>(list);
}

}  // namespace vantile::ach
