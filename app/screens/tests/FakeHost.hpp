#pragma once
// A screen host over a real library store on a scratch folder, whose games are laid
// down as a library file before the store opens. It records navigation, launches and
// manuals, keeps the dialog, and runs on a clock the test moves.

#include "app/library/tests/StoreFixture.hpp"
#include "app/screens/ScreenHost.hpp"

#include "Fixtures.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <vector>

namespace vantile::screens::testing {

class FakeHost : public ScreenHost {
public:
    explicit FakeHost(const std::vector<Game>& games, std::optional<int> recentCount = std::nullopt)
        : fixture_("screens") {
        if (recentCount) fixture_.defaults.set("Last Played Count", *recentCount);
        auto folder = fixture_.environment().folder;
        std::filesystem::create_directories(folder);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& g : games) list.push_back(g.toJSON());
        std::ofstream(folder / "library.json") << list.dump();
        fixture_.open();
        cache_ = std::make_unique<ShelfCache>(*fixture_.store);
    }

    library::LibraryStore& library() override { return *fixture_.store; }
    ShelfCache& shelves() override { return *cache_; }
    int gamesLayout() const override { return layout; }
    void setGamesLayout(int l) override { layout = l; }
    int gamesGridColumns() const override { return columns; }
    void setGamesGridColumns(int n) override { columns = n; }
    void setSelectedShelfID(const std::string& id) override { selectedShelf = id; }
    void push(shell::Screen s) override { stack.push_back(s); }
    void pop() override {
        if (stack.size() > 1) stack.pop_back();
    }
    void replaceTop(shell::Screen s) override { stack.back() = s; }
    const std::optional<shell::AppDialog>& dialog() const override { return dialog_; }
    void setDialog(std::optional<shell::AppDialog> d) override { dialog_ = std::move(d); }
    void launch(const library::Game& g) override { launched.push_back(g.id); }
    void openManual(const library::Game& g) override { manuals.push_back(g.id); }
    double now() const override { return clock; }

    // Chooses the entry with this label of the choices dialog on show.
    void choose(const std::string& label) {
        ASSERT_TRUE(dialog_ && dialog_->asChoices()) << "no choices dialog for " << label;
        auto choices = dialog_->asChoices()->choices;  // the action may replace the dialog
        for (auto& c : choices)
            if (c.label == label) {
                c.action();
                return;
            }
        FAIL() << "no entry " << label;
    }
    // Answers the name dialog on show as the dialog host does: closes it, then hands
    // over the trimmed text when it is not empty.
    void enterName(const std::string& text) {
        ASSERT_TRUE(dialog_ && dialog_->asName());
        auto done = dialog_->asName()->onDone;
        dialog_.reset();
        auto t = text;
        t.erase(0, t.find_first_not_of(" \t\n"));
        t.erase(t.find_last_not_of(" \t\n") + 1);
        if (!t.empty()) done(t);
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        if (dialog_ && dialog_->asChoices())
            for (const auto& c : dialog_->asChoices()->choices) out.push_back(c.label);
        return out;
    }

    int layout = -1;
    int columns = 3;
    double clock = 100;
    std::optional<std::string> selectedShelf;
    std::vector<shell::Screen> stack{shell::Screen::systems()};
    std::vector<std::string> launched, manuals;

private:
    library::libtest::StoreFixture fixture_;
    std::unique_ptr<ShelfCache> cache_;
    std::optional<shell::AppDialog> dialog_;
};

}  // namespace vantile::screens::testing
