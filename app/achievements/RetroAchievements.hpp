/*
 * Connects a running emulator core and a user account to a C-style achievements client. A session
 * or the service holds the client through a shared host; static callbacks carry memory reads,
 * server requests and client events into that host, which passes events on as RAEvent values to
 * whichever sink is set. Asynchronous calls come back through a Completion, whose signature the
 * session's sign-in and load handlers share. The service keeps the account state and credentials
 * and makes game sessions, each with its own token, ROM bytes and phase. Mutexes in all three
 * classes guard state that can be reached from more than one thread.
 */
#pragma once
// The app side of achievements: the host that owns one client, the per-game session the
// play session drives, and the account service.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/achievements/Support.hpp"
#include "achievements/client/Client.hpp"
#include "app/achievements/AchievementSession.hpp"
#include "emukit/EmulatorCore.hpp"

namespace achievements {

// Clients made from now on run retries, pings and timers on this clock (tests).
void setClientClockForTesting(vantile::ach::ach_client_get_time_millisecs_t clock);

using vantile::session::RAEvent;

// Owns one client: feeds it the core's memory and the transport, and turns its events
// into RAEvent values. Shared: every transfer in flight holds the host, so a client
// outlives its last transfer.
class RAClientHost : public std::enable_shared_from_this<RAClientHost> {
public:
    // The constructor is private, so hosts are made here and owned by a shared_ptr from the start;
    // shared_from_this throws on an object that no shared_ptr owns.
    static std::shared_ptr<RAClientHost> make(const std::optional<std::string>& host);
    ~RAClientHost();

    // A borrowed pointer: keep the host's shared_ptr for as long as the client is in use.
    vantile::ach::ach_client_t* client() const { return client_; }
    // The core whose memory the client reads; cleared before the core goes away.
    void setCore(vantile::AchievementCore* core);
    void setEventSink(std::function<void(const RAEvent&)> sink);
    // A callable, so the percentage can be looked up at the time of use instead of being fixed
    // when the host is made. Calling it while empty throws std::bad_function_call.
    std::function<double()> rarePercent;
    int pending() const;

    // Completion of one asynchronous client call, handed over as its user data.
    using Completion = std::function<void(int result, std::optional<std::string> message)>;
    // Turns a Completion into the void* that a C interface can carry. Pass the result as user data
    // together with completionCallback, which expects a pointer of this kind and no other.
    static void* hold(Completion completion);
    // The message arrives as a C string but is handed on as an optional, because a std::string
    // cannot be built from a null pointer.
    static void completionCallback(int result, const char* message, vantile::ach::ach_client_t*, void* userdata);

private:
    RAClientHost() = default;
    // Static, like the callbacks below, because a C interface takes plain function pointers
    // without a this; the client argument is the link back to the host.
    static uint32_t readMemory(uint32_t address, uint8_t* buffer, uint32_t count, vantile::ach::ach_client_t* c);
    static void serverCall(const vantile::ach::ach_api_request_t* request,
                           vantile::ach::ach_client_server_callback_t callback, void* data,
                           vantile::ach::ach_client_t* c);
    static void log(const char* message, const vantile::ach::ach_client_t* c);
    static void event(const vantile::ach::ach_client_event_t* event, vantile::ach::ach_client_t* c);
    static void submission(int phase, int kind, uint32_t id, int32_t score, int hardcore, const char* hash,
                           vantile::ach::ach_client_t* c);
    void translate(const vantile::ach::ach_client_event_t& e);

    vantile::ach::ach_client_t* client_ = nullptr;
    // Core, sink and pending count have separate mutexes, so a memory read need not wait for event
    // delivery.
    std::mutex coreLock_;
    vantile::AchievementCore* core_ = nullptr;
    std::mutex sinkLock_;
    std::function<void(const RAEvent&)> sink_;
    mutable std::mutex pendingLock_;
    int pending_ = 0;
};

class RAGameSession : public vantile::session::RAGameSession,
                      public std::enable_shared_from_this<RAGameSession> {
public:
    // The core is taken by reference and stays the caller's, so it must outlive its use here. The
    // ROM is taken by value, so a caller can move its buffer in.
    static std::shared_ptr<RAGameSession> make(vantile::AchievementCore& core, std::vector<uint8_t> rom,
                                               std::string fileName, std::string username, std::string token,
                                               bool hardcore, bool encore, std::optional<std::string> host);
    ~RAGameSession() override;

    void begin() override;
    void doFrame() override;
    void idle() override;
    void reset() override;
    void end() override;
    bool hardcoreRestricted() const override;
    Phase phase() const override;
    std::vector<vantile::session::RAListGroup> achievementList() const override;
    // An empty optional differs from a vector of zero bytes. restoreProgress takes the same type,
    // so a saved result can be passed back unchanged, including the empty case.
    std::optional<std::vector<uint8_t>> progress() override;
    void restoreProgress(const std::optional<std::vector<uint8_t>>& bytes) override;
    PauseAnswer canPause() override;
    void turnHardcoreOff() override;
    bool hardcoreEnabled() const override;
    int64_t gameID() const override;

    const std::vector<uint8_t>& romForTesting() const { return rom_; }
    // Called when end()'s background drain finished (tests wait for it).
    static void setDrainObserver(std::function<void()> observer);

private:
    RAGameSession() = default;
    void deliver(const RAEvent& event);
    // Has the parameters of RAClientHost::Completion, as loaded does, so either can finish an
    // asynchronous client call.
    void signedIn(int result, std::optional<std::string> message);
    void loaded(int result, std::optional<std::string> message);

    int consoleID_ = 0;
    std::shared_ptr<RAClientHost> host_;
    std::vector<uint8_t> rom_;
    std::string fileName_, username_, token_;
    std::optional<std::string> serverHost_;
    // Mutable so that const queries such as phase() can lock it.
    mutable std::mutex lock_;
    Phase phase_ = Phase::loading;
    bool hardcoreWanted_ = false;
    int64_t gameID_ = 0;
    bool earnedSomething_ = false;
    mutable std::mutex frameLock_;
    bool ended_ = false;
};

class RetroAchievementsService {
public:
    // Equality covers every field: the same user with score 10 and then 20 compares unequal, and
    // so do two SignedIn states holding them.
    struct User {
        std::string username, displayName;
        int64_t score = 0, softcoreScore = 0;
        std::optional<std::string> avatarURL;
        bool operator==(const User&) const = default;
    };
    struct SignedIn { User user; bool operator==(const SignedIn&) const = default; };
    struct Failed { std::string text; bool operator==(const Failed&) const = default; };
    struct Expired { std::string username; bool operator==(const Expired&) const = default; };
    // Carries no data but still needs operator==, since comparing two SignInState variants
    // requires it of every alternative. Variants holding different alternatives are unequal
    // without their contents being compared.
    struct SignedOut { bool operator==(const SignedOut&) const = default; };
    struct SigningIn { bool operator==(const SigningIn&) const = default; };
    using SignInState = std::variant<SignedOut, SignedIn, Failed, Expired, SigningIn>;

    static RetroAchievementsService& shared();

    // Returns a copy, so the caller's value does not follow later changes.
    SignInState state() const;
    bool isSignedIn() const;
    // Observers are called on the UI executor after every change of state.
    int observeState(std::function<void(const SignInState&)> observer);
    // Holds a token, not the password given to signIn; a game session is made from this same pair.
    struct Credentials {
        std::string username, token;
    };
    std::optional<Credentials> credentials() const;
    std::optional<std::string> serverHost() const;
    void setServerHost(std::optional<std::string> host);

    void restore();
    void signIn(const std::string& username, std::string password);
    void signOut();
    // Takes the ROM by const reference while RAGameSession::make takes it by value, so passing it
    // on copies the bytes and leaves the caller's buffer untouched.
    std::shared_ptr<RAGameSession> makeSession(vantile::EmulatorCore& core, const std::vector<uint8_t>& rom,
                                               const std::string& fileName);

private:
    void setState(SignInState state);
    void signInFinished(const std::shared_ptr<RAClientHost>& host, const std::string& typedName, int result,
                        std::optional<std::string> message);
    static User userOf(const RAClientHost& host, const std::string& fallback);

    mutable std::mutex lock_;
    SignInState state_ = SignedOut{};
    std::optional<std::string> serverHost_;
    std::shared_ptr<RAClientHost> accountHost_;
    std::vector<std::function<void(const SignInState&)>> observers_;
};

}  // namespace achievements
