#include "app/screens/ShelfPicture.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace vantile::screens {
namespace {

using library::PicturePtr;
using shell::Shelf;

// Picture services that answer only when the test releases a request; a picture
// carries its request's name in its bytes.
class SlowPictures {
public:
    PictureSources sources() {
        PictureSources s;
        s.boxArt = [this](const library::Game& game, library::ArtKind kind) {
            return answer(game.id + (kind == library::ArtKind::box ? ":box" : ":snap"));
        };
        s.systemArt = [this](const library::GameSystem& system, library::SystemArtKind kind) {
            return answer(system.id + ":" + library::kindName(kind));
        };
        s.showcase = [this](const library::GameSystem& system) { return answer(system.id + ":showcase"); };
        return s;
    }
    void release(const std::string& name, bool exists = true) {
        std::lock_guard guard(lock_);
        gate(name).set_value(exists);
    }
    std::vector<std::string> asked() {
        std::lock_guard guard(lock_);
        return asked_;
    }

private:
    std::promise<bool>& gate(const std::string& name) {
        auto& entry = gates_[name];
        if (!entry.second.valid()) entry.second = entry.first.get_future().share();
        return entry.first;
    }
    PicturePtr answer(const std::string& name) {
        std::shared_future<bool> wait;
        {
            std::lock_guard guard(lock_);
            asked_.push_back(name);
            gate(name);
            wait = gates_[name].second;
        }
        if (!wait.get()) return nullptr;
        auto picture = std::make_shared<library::Picture>();
        picture->rgba.assign(name.begin(), name.end());
        return picture;
    }

    std::mutex lock_;
    std::map<std::string, std::pair<std::promise<bool>, std::shared_future<bool>>> gates_;
    std::vector<std::string> asked_;
};

std::string nameOf(const PicturePtr& picture) {
    return picture ? std::string(picture->rgba.begin(), picture->rgba.end()) : "none";
}

Shelf systemShelf(const char* id) { return Shelf::forSystem(*library::GameSystem::named(id)); }

library::Game game(const char* path) {
    library::Game g;
    g.systemID = "nes";
    g.path = path;
    g.id = std::string("nes/") + path;
    g.title = path;
    return g;
}

struct PictureFixture : ::testing::Test {
    shell::WorkPool pool{6};
    platform::Executor main;
    SlowPictures slow;
    void settle() {
        pool.waitIdle();
        main.drain();
    }
    // Drains the main executor until `done` holds, while other work may still be held.
    template <typename F>
    void drainUntil(F done) {
        while (!done()) {
            main.drain();
            std::this_thread::yield();
        }
    }
};

TEST_F(PictureFixture, MovingAcrossSystemsShowsOnlyTheLast) {
    ShelfPicture picture(slow.sources(), pool, main);
    KeyedPicture photo(pool, main);
    for (const char* id : {"nes", "snes", "megadrive"}) {
        Shelf shelf = systemShelf(id);
        picture.show(shelf);
        showPhoto(photo, &shelf, slow.sources());
    }
    // Answers arrive newest first, then the stale ones.
    for (const char* id : {"megadrive", "snes", "nes"}) {
        slow.release(std::string(id) + ":background");
        slow.release(std::string(id) + ":photo");
    }
    settle();
    EXPECT_EQ(nameOf(picture.pictures().background), "megadrive:background");
    EXPECT_EQ(nameOf(picture.pictures().photo), "megadrive:photo");
    EXPECT_EQ(nameOf(picture.pictures().showcase), "none");
    EXPECT_EQ(nameOf(photo.picture()), "megadrive:photo");
    // A background was found, so no showcase search was made.
    for (const auto& name : slow.asked()) EXPECT_EQ(name.find(":showcase"), std::string::npos) << name;
}

// A system without a background picture shows its photo as soon as the photo is here,
// over the system colour, while the search for its showcase snapshot still runs; the
// snapshot joins when it comes.
TEST_F(PictureFixture, ThePhotoShowsBeforeTheShowcaseSearchEnds) {
    ShelfPicture picture(slow.sources(), pool, main);
    picture.show(systemShelf("nes"));
    slow.release("nes:background", false);
    slow.release("nes:photo");
    drainUntil([&] { return picture.pictures().photo != nullptr; });
    EXPECT_EQ(nameOf(picture.pictures().background), "none");
    EXPECT_EQ(nameOf(picture.pictures().showcase), "none") << "the search is still held";
    slow.release("nes:showcase");
    drainUntil([&] { return picture.pictures().showcase != nullptr; });
    EXPECT_EQ(nameOf(picture.pictures().showcase), "nes:showcase");
    EXPECT_EQ(nameOf(picture.pictures().photo), "nes:photo");
    settle();
}

TEST_F(PictureFixture, AnotherShelfNeverShowsThePreviousPictures) {
    ShelfPicture picture(slow.sources(), pool, main);
    picture.show(systemShelf("nes"));
    slow.release("nes:background");
    slow.release("nes:photo");
    settle();
    ASSERT_EQ(nameOf(picture.pictures().background), "nes:background");

    // The same shelf again keeps its pictures and asks nothing more.
    picture.show(systemShelf("nes"));
    EXPECT_EQ(nameOf(picture.pictures().background), "nes:background");
    EXPECT_EQ(slow.asked().size(), 2u);

    // Another system: cleared at once, then its showcase fills in for a missing background.
    picture.show(systemShelf("snes"));
    EXPECT_EQ(nameOf(picture.pictures().background), "none");
    EXPECT_EQ(nameOf(picture.pictures().photo), "none");
    slow.release("snes:background", false);
    slow.release("snes:photo");
    slow.release("snes:showcase");
    settle();
    EXPECT_EQ(nameOf(picture.pictures().background), "none");
    EXPECT_EQ(nameOf(picture.pictures().photo), "snes:photo");
    EXPECT_EQ(nameOf(picture.pictures().showcase), "snes:showcase");

    // A game shelf wins over its system and shows the snapshot; a collage shelf clears.
    picture.show(Shelf::forGame(game("Demo.nes")));
    EXPECT_EQ(ShelfPicture::kind(Shelf::forGame(game("Demo.nes"))), ShelfPicture::Case::game);
    slow.release("nes/Demo.nes:snap");
    settle();
    EXPECT_EQ(nameOf(picture.pictures().showcase), "nes/Demo.nes:snap");
    picture.show(Shelf::all());
    EXPECT_EQ(nameOf(picture.pictures().showcase), "none");
    EXPECT_EQ(ShelfPicture::kind(Shelf::favorites()), ShelfPicture::Case::collage);
}

TEST_F(PictureFixture, CellGivenAnotherGameNeverShowsTheOld) {
    KeyedPicture cell(pool, main);
    showCover(cell, game("A.nes"), slow.sources());
    showCover(cell, game("B.nes"), slow.sources());
    EXPECT_EQ(nameOf(cell.picture()), "none");
    slow.release("nes/B.nes:box");
    drainUntil([&] { return cell.picture() != nullptr; });
    EXPECT_EQ(nameOf(cell.picture()), "nes/B.nes:box");
    // A's cover answers late and is dropped.
    slow.release("nes/A.nes:box");
    settle();
    EXPECT_EQ(nameOf(cell.picture()), "nes/B.nes:box");

    // Back to A: B's cover goes at once, A's arrives.
    showCover(cell, game("A.nes"), slow.sources());
    EXPECT_EQ(nameOf(cell.picture()), "none");
    settle();
    EXPECT_EQ(nameOf(cell.picture()), "nes/A.nes:box");
}

TEST_F(PictureFixture, PhotoOnlyForSystemShelves) {
    KeyedPicture photo(pool, main);
    Shelf nes = systemShelf("nes");
    showPhoto(photo, &nes, slow.sources());
    slow.release("nes:photo");
    settle();
    ASSERT_EQ(nameOf(photo.picture()), "nes:photo");
    for (const Shelf& shelf : {Shelf::all(), Shelf::playlists(), Shelf::forGame(game("Demo.nes"))}) {
        showPhoto(photo, &shelf, slow.sources());
        EXPECT_EQ(nameOf(photo.picture()), "none") << shelf.id;
    }
    showPhoto(photo, nullptr, slow.sources());
    settle();
    EXPECT_EQ(slow.asked(), std::vector<std::string>{"nes:photo"});
}

}  // namespace
}  // namespace vantile::screens
