// The log, transport, token store, settings, sounds and pending submissions.
#include "app/achievements/Support.hpp"

#include <charconv>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <SDL.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>

#include "achievements/api/Api.hpp"
#include "platform/Files.hpp"
#include "platform/HTTPClient.hpp"
#include "platform/Threads.hpp"
#include "platform/UserDefaults.hpp"

#if __has_include(<SDL2/SDL_mixer.h>)
#include <SDL2/SDL_mixer.h>
// Set where the SDL_mixer header is found. Without it play() compiles to a branch that prints one
// notice and returns false, and playing() returns 0, so callers need no conditional code of their
// own.
#define VANTILE_HAVE_MIXER 1
#endif

namespace achievements {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which plain
// char yields for bytes above 127. Token stores and pending submissions compare user names in this
// form, so "Ann" and "ANN" both become "ann".
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ---- log state ----
struct LogState {
    std::mutex lock;
    bool loaded = false;
    bool enabled = false;
    int fd = -1;
};

LogState& logState()
{
    static LogState s;
    return s;
}

// The caller must hold s.lock. An earlier descriptor is closed first, so reloading does not leak
// one. Any value turns the log on, even an empty one, but just a value starting with "/" opens a
// file. If the open fails, fd is -1 and lines go to stderr alone.
void loadLog(LogState& s)
{
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    const char* setting = std::getenv("VANTILE_RA_LOG");
    s.enabled = setting != nullptr;
    if (setting && setting[0] == '/') {
        // Only the user may read what the log holds.
        s.fd = ::open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    s.loaded = true;
}

}  // namespace

bool RALog::enabled()
{
    LogState& s = logState();
    std::lock_guard lock(s.lock);
    // The environment is read on first use and then kept, so a later change of the variable has no
    // effect until reload().
    if (!s.loaded)
        loadLog(s);
    return s.enabled;
}

void RALog::reload()
{
    LogState& s = logState();
    std::lock_guard lock(s.lock);
    loadLog(s);
}

// The message is a function so that its text, often redacted or joined from parts, is built when
// the log is on and costs nothing otherwise. It runs with the lock free: enabled() has released it
// and it is taken again below, so a message may itself call into the log without deadlock.
void RALog::verbose(const std::function<std::string()>& message)
{
    if (!enabled())
        return;
    std::string text = message();
    std::fprintf(stderr, "RA %s\n", text.c_str());
    LogState& s = logState();
    std::lock_guard lock(s.lock);
    if (s.fd < 0)
        return;
    // The stamp is the clock's seconds modulo 1000, with milliseconds: 1700000123.456 gives
    // "123.456 ". It starts over every 1000 seconds, so it suits measuring short gaps and not
    // telling the time of day.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%.3f ", std::fmod(now, 1000.0));
    // Stamp, text and newline are joined first, so the line goes out in one write to a descriptor
    // opened for appending and is not mixed with lines of other threads.
    std::string line = stamp + text + "\n";
    ssize_t ignored = ::write(s.fd, line.data(), line.size());
    (void)ignored;
}

std::string RALog::decimal(double value)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof(text), value);
    // When to_chars reports an error, std::to_string stands in. The added ".0" marks a whole
    // number as a double: 4 prints as "4" and becomes "4.0", while "0.7" and "1e+20" already hold
    // a point or an exponent. Infinity and NaN are left as they are.
    std::string out = ec == std::errc() ? std::string(text, end) : std::to_string(value);
    if (std::isfinite(value) && out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string RALog::redacted(const std::string& text)
{
    // Each key as a whole field name: form and URL fields (start, "?", "&") and JSON
    // members ("Token":"..."); every occurrence is masked.
    static const std::regex form(R"((^|[?&])(t|p|Token)=[^&"]*)");
    static const std::regex json(R"re(("(?:t|p|Token)"\s*:\s*")[^"]*")re");
    // The first group puts back the separator and the second the field name, so "?u=ann&t=abc&m=5"
    // becomes "?u=ann&t=…&m=5". The JSON pass then works on that result. A field such as "points"
    // is untouched, since the name must directly follow a separator or quote and end there.
    std::string out = std::regex_replace(text, form, "$1$2=\xE2\x80\xA6");
    return std::regex_replace(out, json, "$1\xE2\x80\xA6\"");
}

// ---------------------------------------------------------------- transport

RANetwork& RANetwork::shared()
{
    static RANetwork network;
    return network;
}

const std::string& RANetwork::userAgent()
{
    // Built on the first call and kept, as none of its parts changes while the program runs. If
    // uname fails, or no version was defined for the build, "0" takes that place so the string
    // keeps its shape.
    static const std::string agent = [] {
        utsname u{};
        std::string release = uname(&u) == 0 ? u.release : "0";
#ifdef VANTILE_VERSION
        std::string version = VANTILE_VERSION;
#else
        std::string version = "0";
#endif
        return "Vantile/" + version + " (Linux " + release + ") achruntime/" + vantile::ach::ach_version_string();
    }();
    return agent;
}

// The completion gets an HTTP status with the body, or -2 with a reason in place of a body. For a
// bad address it runs inside this call, on the caller's thread; otherwise the HTTP client calls
// it. A caller must therefore not hold a lock that its completion also takes.
void RANetwork::send(const std::string& url, std::optional<std::string> post, std::optional<std::string> contentType,
                     Completion completion)
{
    // An address that does not parse is answered at once, unsent and unlogged: nothing
    // went over the network, so the log has no request line or failure to tell of.
    if (auto parts = vantile::platform::parseURL(url); !parts || parts->host.empty()) {
        static const std::string bad = "Bad address";
        completion(-2, std::vector<uint8_t>(bad.begin(), bad.end()));
        return;
    }
    vantile::platform::HTTPRequest request;
    request.url = url;
    request.post = post;
    if (contentType) request.headers.emplace_back("Content-Type", *contentType);
    request.headers.emplace_back("User-Agent", userAgent());
    request.timeout = 60;
    request.stallSeconds = 30;
    request.maxBody = 64ull << 20;    // a game's whole achievement set stays well under this
    request.allowLoopbackHTTP = true;  // a self-hosted or test server on this machine
    // Both the address and the body pass through the redaction, as a token can travel in either.
    RALog::verbose([&] {
        return std::string("HTTP ") + (post ? "POST" : "GET") + " " + RALog::redacted(url) +
               (post ? " " + RALog::redacted(*post) : std::string());
    });
    vantile::platform::HTTPClient::shared().send(std::move(request), [completion](vantile::platform::HTTPResponse reply) {
        if (!reply.ok()) {
            // No HTTP answer: -2, with the reason as the body.
            RALog::verbose([&] { return "HTTP failed: " + (reply.error.empty() ? std::string("No answer") : reply.error); });
            // The body is the bare error text and may be empty here; "No answer" goes to the log
            // alone. Callers should go by the status -2 and not by the body.
            completion(-2, std::vector<uint8_t>(reply.error.begin(), reply.error.end()));
            return;
        }
        completion(reply.status, std::move(reply.body));
    });
}

// Turns send() into a blocking call. The completion refers to locals of this frame, which is sound
// because the function cannot return before done is set. It must not be called on the thread that
// would deliver the completion, or it would wait for itself.
std::pair<int, std::vector<uint8_t>> RANetwork::sendAndWait(const std::string& url, std::optional<std::string> post,
                                                            std::optional<std::string> contentType)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::pair<int, std::vector<uint8_t>> box{-2, {}};
    send(url, std::move(post), std::move(contentType), [&](int status, std::vector<uint8_t> body) {
        std::lock_guard lock(m);
        box = {status, std::move(body)};
        done = true;
        cv.notify_all();
    });
    // The lock is taken after send(), since a bad address runs the completion within send() and
    // that locks m too. In that case done is already true and the predicate lets the wait return
    // at once, though the notification came earlier.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    return box;
}

// ---------------------------------------------------------------- token store

std::optional<std::string> MemoryTokenStore::token(const std::string& user)
{
    std::lock_guard lock(lock_);
    for (auto& [name, token] : tokens_)
        if (name == lower(user))
            return token;
    return std::nullopt;
}

bool MemoryTokenStore::setToken(const std::string& token, const std::string& user)
{
    // Removing first keeps one entry for each name, so a second sign-in replaces the token. It
    // must come before the lock below: removeToken() takes the same mutex, which is not recursive.
    removeToken(user);
    std::lock_guard lock(lock_);
    tokens_.push_back({lower(user), token});
    return true;
}

void MemoryTokenStore::removeToken(const std::string& user)
{
    std::lock_guard lock(lock_);
    tokens_.erase(std::remove_if(tokens_.begin(), tokens_.end(), [&](auto& e) { return e.first == lower(user); }),
                  tokens_.end());
}

namespace {
const SecretSchema* secretSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "Vantile RetroAchievements";
        // With this flag libsecret matches items by their attributes and not by the schema name,
        // so "account" is what a lookup goes by. The entry with a null name ends the attribute
        // list.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}
}  // namespace

std::optional<std::string> SecretServiceTokenStore::token(const std::string& user)
{
    GError* error = nullptr;
    // Blocks until the secret service answers. An error and a missing item both come out as no
    // token, so the caller cannot tell a locked or absent service from a user who has not signed
    // in. The trailing null ends the attribute arguments.
    gchar* value = secret_password_lookup_sync(secretSchema(), nullptr, &error, "account", lower(user).c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!value)
        return std::nullopt;
    // The value is copied before it is released, and released with libsecret's own function, which
    // clears the memory of a password as it frees it.
    std::string token = value;
    secret_password_free(value);
    return token;
}

bool SecretServiceTokenStore::setToken(const std::string& token, const std::string& user)
{
    // The old token is cleared before the new one is stored, so when the store fails and false is
    // returned, the user has no saved token left.
    removeToken(user);
    GError* error = nullptr;
    std::string label = "Vantile: RetroAchievements token for " + user;
    gboolean ok = secret_password_store_sync(secretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(),
                                             nullptr, &error, "account", lower(user).c_str(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

void SecretServiceTokenStore::removeToken(const std::string& user)
{
    GError* error = nullptr;
    secret_password_clear_sync(secretSchema(), nullptr, &error, "account", lower(user).c_str(), nullptr);
    if (error)
        g_error_free(error);
}

namespace {
std::mutex storeLock;
std::shared_ptr<TokenStore>& currentStore()
{
    static std::shared_ptr<TokenStore> store;
    return store;
}
}  // namespace

// The store is made on first request, so setStore() called earlier prevents the default from being
// created, and setting null brings it back at the next call. The reference is used after the lock
// is released and is good until setStore() replaces the store.
TokenStore& RAKeychain::store()
{
    std::lock_guard lock(storeLock);
    auto& store = currentStore();
    if (!store) {
        // Without the secret service the token is kept for this run only, never in a file.
        if (std::getenv("VANTILE_RA_NO_KEYCHAIN"))
            store = std::make_shared<MemoryTokenStore>();
        else
            store = std::make_shared<SecretServiceTokenStore>();
    }
    return *store;
}

void RAKeychain::setStore(std::shared_ptr<TokenStore> store)
{
    std::lock_guard lock(storeLock);
    currentStore() = std::move(store);
}

// ---------------------------------------------------------------- settings

namespace {
// A borrowed pointer: whoever sets it must keep the object alive until it is set back to null.
std::atomic<vantile::platform::UserDefaults*> overrideDefaults{nullptr};
std::mutex observersLock;
std::map<int, std::function<void()>>& observers()
{
    static std::map<int, std::function<void()>> o;
    return o;
}
// Guarded by observersLock. Counting starts at 1 and goes up, so 0 is not handed out and a caller
// may use it for "not observing".
int nextObserver = 1;

std::string key(const char* name) { return std::string("RetroAchievements ") + name; }

// The functions are copied under the lock and called without it, so an observer may add or remove
// observers, itself included. One removed after the copy was made can still be called one more
// time.
void notifyObservers()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(observersLock);
        for (auto& [id, fn] : observers())
            calls.push_back(fn);
    }
    for (auto& fn : calls)
        fn();
}

// Observers hear of a change on the UI thread: at once when the write happens there,
// else on its next pass.
void changed()
{
    // In the posted case the list of observers is read when the task runs, not now, and observers
    // read the settings as they stand then. Several quick writes give one notice each.
    if (vantile::platform::mainExecutor().onDrainingThread())
        notifyObservers();
    else
        vantile::platform::mainExecutor().post(notifyObservers);
}

// Numbers are taken as well as booleans, so a stored 1 or 0 reads as true or false. A missing
// value or one of another type, such as a string, gives the fallback.
bool readBool(const char* name, bool fallback)
{
    auto v = RetroAchievementsSettings::defaults().value(key(name));
    if (v && v->is_boolean())
        return v->get<bool>();
    if (v && v->is_number())
        return v->get<double>() != 0;
    return fallback;
}

double readNumber(const char* name, double fallback)
{
    auto v = RetroAchievementsSettings::defaults().value(key(name));
    if (v && v->is_number())
        return v->get<double>();
    if (v && v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    return fallback;
}

// The value is stored before the notice goes out, so an observer called at once already reads the
// new one.
void write(const char* name, nlohmann::json value)
{
    RetroAchievementsSettings::defaults().set(key(name), std::move(value));
    changed();
}

// Both arrays are indexed by the value of RAPopupPosition and must keep its order and length, as
// must the count of 6 in popupPosition(). These names are what is saved: after a rename, a saved
// old name would no longer match and would read as topCenter.
const char* positionNames[] = {"topLeft", "topCenter", "topRight", "bottomLeft", "bottomCenter", "bottomRight"};
const char* positionTitles[] = {"Top Left", "Top Center", "Top Right", "Bottom Left", "Bottom Center", "Bottom Right"};
}  // namespace

const char* rawValue(RAPopupPosition position) { return positionNames[static_cast<int>(position)]; }
const char* title(RAPopupPosition position) { return positionTitles[static_cast<int>(position)]; }

vantile::platform::UserDefaults& RetroAchievementsSettings::defaults()
{
    if (auto* d = overrideDefaults.load())
        return *d;
    return vantile::platform::UserDefaults::standard();
}
void RetroAchievementsSettings::setDefaults(vantile::platform::UserDefaults* d) { overrideDefaults = d; }
std::optional<std::string> RetroAchievementsSettings::username() { return defaults().string(key("Username")); }
void RetroAchievementsSettings::setUsername(const std::optional<std::string>& name)
{
    if (name)
        defaults().set(key("Username"), *name);
    else
        defaults().remove(key("Username"));
    changed();
}
bool RetroAchievementsSettings::enabled() { return readBool("Enabled", true); }
void RetroAchievementsSettings::setEnabled(bool on) { write("Enabled", on); }
bool RetroAchievementsSettings::hardcore() { return readBool("Hardcore", false); }
void RetroAchievementsSettings::setHardcore(bool on) { write("Hardcore", on); }
bool RetroAchievementsSettings::encore() { return readBool("Encore", false); }
void RetroAchievementsSettings::setEncore(bool on) { write("Encore", on); }
bool RetroAchievementsSettings::popups() { return readBool("Popups", true); }
void RetroAchievementsSettings::setPopups(bool on) { write("Popups", on); }
bool RetroAchievementsSettings::gameMessage() { return readBool("Game Message", true); }
void RetroAchievementsSettings::setGameMessage(bool on) { write("Game Message", on); }
bool RetroAchievementsSettings::indicators() { return readBool("Indicators", true); }
void RetroAchievementsSettings::setIndicators(bool on) { write("Indicators", on); }
bool RetroAchievementsSettings::leaderboardMessages() { return readBool("Leaderboard Messages", true); }
void RetroAchievementsSettings::setLeaderboardMessages(bool on) { write("Leaderboard Messages", on); }
bool RetroAchievementsSettings::showInfoPanel() { return readBool("Info Panel", true); }
void RetroAchievementsSettings::setShowInfoPanel(bool on) { write("Info Panel", on); }
bool RetroAchievementsSettings::sounds() { return readBool("Sounds", true); }
void RetroAchievementsSettings::setSounds(bool on) { write("Sounds", on); }
// Clamped on reading, not on writing, so a stored 1.5 stays in the defaults but is heard as 1.0.
double RetroAchievementsSettings::soundVolume() { return std::clamp(readNumber("Sound Volume", 0.7), 0.0, 1.0); }
void RetroAchievementsSettings::setSoundVolume(double v) { write("Sound Volume", v); }
double RetroAchievementsSettings::rarePercent() { return readNumber("Rare Percent", 10.0); }
void RetroAchievementsSettings::setRarePercent(double p) { write("Rare Percent", p); }
RAPopupPosition RetroAchievementsSettings::popupPosition()
{
    auto text = defaults().string(key("Popup Position"));
    for (int i = 0; i < 6; ++i)
        if (text && *text == positionNames[i])
            return static_cast<RAPopupPosition>(i);
    return RAPopupPosition::topCenter;
}
void RetroAchievementsSettings::setPopupPosition(RAPopupPosition p)
{
    write("Popup Position", positionNames[static_cast<int>(p)]);
}
int RetroAchievementsSettings::observeChanges(std::function<void()> observer)
{
    std::lock_guard lock(observersLock);
    observers()[nextObserver] = std::move(observer);
    return nextObserver++;
}
void RetroAchievementsSettings::stopObserving(int token)
{
    std::lock_guard lock(observersLock);
    observers().erase(token);
}

// ---------------------------------------------------------------- sounds

RASounds& RASounds::shared()
{
    static RASounds sounds;
    return sounds;
}

void RASounds::setBundleFolder(std::filesystem::path folder)
{
    std::lock_guard lock(lock_);
    bundle_ = std::move(folder);
    // A new folder gets its own chance to report a missing sound. Chunks from the old folder stay
    // in memory, but are not mixed up with the new ones because they are kept by full path.
    missingLogged_ = false;
}

namespace {
const char* soundName(vantile::session::RASound s)
{
    switch (s) {
    case vantile::session::RASound::rare: return "rare";
    case vantile::session::RASound::mastery: return "mastery";
    default: return "achievement";
    }
}

std::filesystem::path programFolder()
{
    std::error_code ec;
    // This link names the running executable, so the bundle is found beside the program whatever
    // folder it was started from. If the link cannot be read, the working directory is used.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}
}  // namespace

// A volume given by the caller replaces the setting altogether. Zero or less returns before the
// lock, the audio device and the file are touched, so a muted program does not open audio here.
bool RASounds::play(vantile::session::RASound sound, std::optional<double> volume)
{
    double v = volume ? *volume : RetroAchievementsSettings::soundVolume();
    if (v <= 0)
        return false;
    const char* name = soundName(sound);
    std::lock_guard lock(lock_);
    std::filesystem::path folder = bundle_.empty() ? programFolder() / "Achievements.bundle" : bundle_;
    std::filesystem::path file = folder / "Sounds" / (std::string(name) + ".wav");
#ifdef VANTILE_HAVE_MIXER
    // The device is opened at the first audible play. If that fails, opened_ stays false and the
    // next play tries again.
    if (!opened_) {
        if (!SDL_WasInit(SDL_INIT_AUDIO))
            SDL_InitSubSystem(SDL_INIT_AUDIO);
        opened_ = Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
        if (opened_)
            Mix_AllocateChannels(16);
    }
    // One copy of each file for every time it plays: a chunk loaded per play would stay
    // in memory for the rest of the run, as a sound may still be playing it.
    Mix_Chunk* chunk = nullptr;
    if (opened_) {
        // The reference is to the map's own slot, so a loaded chunk is kept by the assignment
        // below. A failed load leaves null there, and the file is tried again at the next play.
        Mix_Chunk*& kept = chunks_[file.string()];
        if (!kept)
            kept = Mix_LoadWAV(file.string().c_str());
        chunk = kept;
    }
    if (!chunk) {
        // A missing bundle is no reason to stop the game: say so once and stay quiet.
        if (!missingLogged_) {
            missingLogged_ = true;
            std::fprintf(stderr, "achievement sound %s could not be loaded: %s\n", file.string().c_str(), Mix_GetError());
        }
        RALog::verbose([&] { return std::string("sound ") + name + ": could not be loaded"; });
        return false;
    }
    // The volume goes on the channel, so a sound still playing keeps its own.
    int channel = Mix_GroupAvailable(-1);
    if (channel < 0) {
        // Passing -1 asks for the number of channels without changing it, so with all 16 busy this
        // makes 24. New sounds thus get a channel of their own instead of cutting off one that is
        // playing.
        Mix_AllocateChannels(Mix_AllocateChannels(-1) + 8);
        channel = Mix_GroupAvailable(-1);
    }
    if (channel >= 0) {
        // The channel's volume is set before the sound starts, so its first samples are at the
        // right level. The default 0.7 gives 0.7 * 128 = 89.6, cut to 89; a volume above 1 counts
        // as 1.
        Mix_Volume(channel, static_cast<int>(std::min(v, 1.0) * MIX_MAX_VOLUME));
        channel = Mix_PlayChannel(channel, chunk, 0);
    }
    RALog::verbose([&] {
        return std::string("sound ") + name + " at volume " + RALog::decimal(v) + ": " +
               (channel >= 0 ? "playing" : "refused");
    });
    return channel >= 0;
#else
    if (!missingLogged_) {
        missingLogged_ = true;
        std::fprintf(stderr, "achievement sounds are not available\n");
    }
    return false;
#endif
}

int RASounds::loaded() const
{
    std::lock_guard lock(lock_);
    int n = 0;
    // Slots left null by a failed load are in the map too, hence the test instead of the map's
    // size.
    for (const auto& [file, chunk] : chunks_)
        n += chunk != nullptr;
    return n;
}

int RASounds::playing() const
{
#ifdef VANTILE_HAVE_MIXER
    std::lock_guard lock(lock_);
    return opened_ ? Mix_Playing(-1) : 0;
#else
    return 0;
#endif
}

// ---------------------------------------------------------------- pending submissions

namespace {
std::mutex pendingLock;
std::optional<std::filesystem::path> pendingOverride;

// The keys must match those in readPending(), which drops an entry that lacks one of them. A new
// field therefore needs a fallback there, or entries saved before it was added would be lost.
nlohmann::json toJson(const PendingSubmission& p)
{
    return {{"user", p.user}, {"kind", p.kind}, {"id", p.id}, {"score", p.score},
            {"hardcore", p.hardcore}, {"hash", p.hash}, {"when", p.when}};
}

std::vector<PendingSubmission> readPending(const std::filesystem::path& path)
{
    std::vector<PendingSubmission> out;
    auto bytes = vantile::platform::readFile(path);
    if (!bytes)
        return out;
    // With exceptions turned off, broken text gives a discarded value that is not an array, so it
    // reads as an empty list, just as a missing file does.
    auto j = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!j.is_array())
        return out;
    for (auto& e : j) {
        if (!e.is_object())
            continue;
        try {
            PendingSubmission p;
            p.user = e.at("user").get<std::string>();
            p.kind = e.at("kind").get<int>();
            p.id = e.at("id").get<uint32_t>();
            p.score = e.at("score").get<int32_t>();
            p.hardcore = e.at("hardcore").get<bool>();
            p.hash = e.at("hash").get<std::string>();
            p.when = e.at("when").get<int64_t>();
            if (p.kind == 0 || p.kind == 1)
                out.push_back(p);
        } catch (const std::exception&) {
            // A damaged entry is dropped; the others stay.
        }
    }
    return out;
}

// The caller must hold pendingLock, since the temporary name is the same for every write.
bool writePending(const std::filesystem::path& path, const std::vector<PendingSubmission>& list)
{
    nlohmann::json j = nlohmann::json::array();
    for (auto& p : list)
        j.push_back(toJson(p));
    std::string text = j.dump();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Written beside the file with owner-only rights, then renamed over it.
    std::string temp = path.string() + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    // A short write counts as a failure. The data is synced before the rename, so a crash leaves
    // the old list or the complete new one under the real name, not a half-written file.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
}  // namespace

// Takes no lock itself: all(), add() and remove() call it while holding pendingLock, which is not
// recursive. An empty XDG_DATA_HOME counts as unset and leads to .local/share under HOME, then to
// the temporary folder.
std::filesystem::path PendingSubmissions::file()
{
    if (pendingOverride)
        return *pendingOverride;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::temp_directory_path();
    return base / "vantile" / "RetroAchievements" / "pending.json";
}

void PendingSubmissions::setFile(std::optional<std::filesystem::path> path)
{
    std::lock_guard lock(pendingLock);
    pendingOverride = std::move(path);
}

std::vector<PendingSubmission> PendingSubmissions::all()
{
    std::lock_guard lock(pendingLock);
    return readPending(file());
}

void PendingSubmissions::add(const PendingSubmission& entry)
{
    std::lock_guard lock(pendingLock);
    auto list = readPending(file());
    // The comparison covers every field, the time included, so the same unlock with another time
    // is a second entry. The user must already be in lower case here, or remove() and flush() will
    // not find the entry.
    if (std::find(list.begin(), list.end(), entry) == list.end())
        list.push_back(entry);
    writePending(file(), list);
}

void PendingSubmissions::remove(const std::string& user, int kind, uint32_t id, const std::string& hash)
{
    std::lock_guard lock(pendingLock);
    auto list = readPending(file());
    auto size = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const PendingSubmission& p) {
                                  // Score, time and the hardcore flag are not compared, so one
                                  // call drops all entries that share these four values. The file
                                  // is rewritten just when something was dropped.
                                  return p.user == lower(user) && p.kind == kind && p.id == id && p.hash == hash;
                              }),
               list.end());
    if (list.size() != size)
        writePending(file(), list);
}

void PendingSubmissions::flush(const std::string& user, const std::string& token,
                               const std::optional<std::string>& host, std::function<void()> done)
{
    std::vector<PendingSubmission> mine;
    for (auto& p : all())
        if (p.user == lower(user))
            mine.push_back(p);
    if (mine.empty()) {
        if (done)
            done();
        return;
    }
    // The full count is set before the first send, because a reply may come while the loop is
    // still running. Counting up during the loop could reach zero early and run done too soon. The
    // counter and done are shared, as the replies outlive this call.
    auto remaining = std::make_shared<std::atomic<int>>(static_cast<int>(mine.size()));
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    int64_t now = std::time(nullptr);
    using namespace vantile::ach;
    ach_api_host_t apiHost{host && !host->empty() ? host->c_str() : nullptr, nullptr};
    for (const PendingSubmission& p : mine) {
        ach_api_request_t request;
        int result;
        // An entry from 600 seconds ago sends 600. The floor of 1 covers an entry made this very
        // second and a clock that was set back, where the difference would be negative and wrap to
        // a huge unsigned number.
        uint32_t since = static_cast<uint32_t>(std::max<int64_t>(1, now - p.when));
        if (p.kind == 0) {
            ach_api_award_achievement_request_t params{user.c_str(), token.c_str(), p.id, p.hardcore ? 1u : 0u,
                                                       p.hash.c_str(), since};
            result = ach_api_init_award_achievement_request_hosted(&request, &params, &apiHost);
        } else {
            ach_api_submit_lboard_entry_request_t params{user.c_str(), token.c_str(), p.id, p.score, p.hash.c_str(),
                                                         since};
            result = ach_api_init_submit_lboard_entry_request_hosted(&request, &params, &apiHost);
        }
        auto settle = [remaining, finish] {
            if (--*remaining == 0 && *finish)
                (*finish)();
        };
        // An entry whose request cannot be built stays in the file, but it still has to be counted
        // off or done would not run.
        if (result != ACH_OK) {
            ach_api_destroy_request(&request);
            settle();
            continue;
        }
        // Address, body and type are copied into strings of our own because destroying the request
        // releases the memory they point to.
        std::string url = request.url ? request.url : "";
        std::optional<std::string> post;
        if (request.post_data)
            post = request.post_data;
        std::optional<std::string> type;
        if (request.content_type)
            type = request.content_type;
        ach_api_destroy_request(&request);
        RANetwork::shared().send(url, post, type, [p, settle](int status, std::vector<uint8_t> body) {
            // The response structure below points into this copy, so it must live until the reply
            // has been processed.
            std::string text(body.begin(), body.end());
            ach_api_server_response_t s{text.c_str(), text.size(), status};
            ach_api_response_t* response;
            ach_api_award_achievement_response_t award{};
            ach_api_submit_lboard_entry_response_t entry{};
            int r;
            if (p.kind == 0) {
                r = ach_api_process_award_achievement_server_response(&award, &s);
                response = &award.response;
            } else {
                r = ach_api_process_submit_lboard_entry_server_response(&entry, &s);
                response = &entry.response;
            }
            // An accepted entry is dropped, as is one answered 403 with the service's own message.
            // Status -2, 429 or 503 keeps it for a later flush, and so does an answer without a
            // message. Both results are worked out before the response is destroyed, since they
            // read from it.
            bool accepted = r == ACH_OK && response->succeeded;
            // Refused for good: an error of the service's own with a status no retry helps.
            bool refused = !accepted && response->error_message && status != -2 && status != 429 &&
                           !(status >= 502 && status <= 504) && !(status >= 521 && status <= 525) && !body.empty();
            if (accepted || refused)
                PendingSubmissions::remove(p.user, p.kind, p.id, p.hash);
            ach_api_destroy_response(response);
            // Comes after the removal, so when done runs the file already reflects every settled
            // entry.
            settle();
        });
    }
}

}  // namespace achievements
