#pragma once
// Picture and information services that answer only when the test lets a game's
// answer through, so that answers can be made to arrive late.

#include "app/screens/GameArt.hpp"
#include "app/screens/InfoPanelModel.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vantile::screens::testing {

class Gate {
public:
    void open(const std::string& id) {
        std::lock_guard<std::mutex> g(lock_);
        open_.insert(id);
        wake_.notify_all();
    }
    // Blocks until `id` is let through or the request is stopped.
    bool pass(const std::string& id, std::stop_token stop) {
        // Registered before taking the lock: it runs at once when already stopped.
        std::stop_callback wake(stop, [this] {
            std::lock_guard<std::mutex> l(lock_);
            wake_.notify_all();
        });
        std::unique_lock<std::mutex> g(lock_);
        asked_.push_back(id);
        asking_.notify_all();
        wake_.wait(g, [&] { return open_.count(id) || stop.stop_requested(); });
        done_.push_back(id);
        asking_.notify_all();
        return open_.count(id) > 0;
    }
    // Blocks until a request for `id` has passed the gate (answered or stopped).
    void waitDone(const std::string& id) {
        std::unique_lock<std::mutex> g(lock_);
        asking_.wait(g, [&] { return std::find(done_.begin(), done_.end(), id) != done_.end(); });
    }
    void waitAsked(size_t n) {
        std::unique_lock<std::mutex> g(lock_);
        asking_.wait(g, [&] { return asked_.size() >= n; });
    }
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> g(lock_);
        return asked_;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_, asking_;
    std::set<std::string> open_;
    std::vector<std::string> asked_, done_;
};

inline PicturePtr pictureNamed(const std::string& name) {
    auto p = std::make_shared<library::Picture>();
    p->width = static_cast<int>(name.size());
    p->height = 1;
    p->rgba.assign(name.begin(), name.end());
    return p;
}

// Every picture is a 1-pixel-high "picture" spelling its kind and game id, answered
// once the gate lets that game through. The 3-D box exists for the games listed.
class SlowPictures : public PictureServices {
public:
    Gate gate;
    std::set<std::string> with3D;

    PicturePtr boxArt(const library::Game& game, ArtKind kind, std::stop_token stop) override {
        if (!gate.pass(game.id, stop)) return nullptr;
        return pictureNamed(std::string(library::rawValue(kind)) + ":" + game.id);
    }
    std::optional<GameInfo> info(const library::Game& game) override {
        if (!with3D.count(game.id)) return std::nullopt;
        GameInfo i;
        i.box3d = "box3d";
        return i;
    }
    PicturePtr box3D(const library::Game& game, const GameInfo&, std::stop_token stop) override {
        if (!gate.pass(game.id, stop)) return nullptr;
        return pictureNamed("3D:" + game.id);
    }
};

inline std::string nameOf(const PicturePtr& p) {
    return p ? std::string(p->rgba.begin(), p->rgba.end()) : std::string("(none)");
}

}  // namespace vantile::screens::testing
