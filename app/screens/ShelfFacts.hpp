#pragma once
// What the home screen asks about each shelf on every frame (its count, its cover
// games, its texts), kept until the library changes. The library's revision decides:
// a new revision drops everything kept.

#include "app/library/Game.hpp"
#include "app/shell/Screen.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantile::screens {

class ShelfFacts {
public:
    struct Sources {
        std::function<int(const shell::Shelf&)> count;
        std::function<std::vector<library::Game>(const std::string& shelfID)> covers;
    };
    explicit ShelfFacts(Sources sources) : sources_(std::move(sources)) {}

    // Called once per frame with the library's change counter.
    void revise(uint64_t revision);

    int count(const shell::Shelf& shelf);
    const std::vector<library::Game>& covers(const shell::Shelf& shelf);
    // countText of the shelf (the grid's badge); none for a single game.
    const std::optional<std::string>& badge(const shell::Shelf& shelf);
    const std::string& detail(const shell::Shelf& shelf);

private:
    struct Entry {
        std::optional<int> count;
        std::optional<std::vector<library::Game>> covers;
        std::optional<std::optional<std::string>> badge;
        std::optional<std::string> detail;
    };
    Entry& entry(const shell::Shelf& shelf) { return entries_[shelf.id]; }

    Sources sources_;
    std::optional<uint64_t> revision_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vantile::screens
