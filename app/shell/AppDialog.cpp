#include "app/shell/AppDialog.hpp"

#include <atomic>

namespace vantile::shell {

namespace {
uint64_t nextNumber() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}
}  // namespace

Choice::Choice(std::string label, std::function<void()> action, std::string detail, bool enabled)
    : id(nextNumber()), label(std::move(label)), detail(std::move(detail)), enabled(enabled), action(std::move(action)) {}

AppDialog AppDialog::message(std::string title, std::string text) {
    return {Message{std::move(title), std::move(text)}, nextNumber()};
}
AppDialog AppDialog::choices(std::string title, std::string subtitle, std::vector<Choice> choices) {
    return {Choices{std::move(title), std::move(subtitle), std::move(choices)}, nextNumber()};
}
AppDialog AppDialog::name(std::string title, std::string note, std::string initial,
                          std::function<void(const std::string&)> onDone) {
    return {Name{std::move(title), std::move(note), std::move(initial), std::move(onDone)}, nextNumber()};
}
AppDialog AppDialog::suggestedName(std::string title, std::string note, std::string suggestion,
                                   std::function<void(const std::string&)> onDone) {
    return {Name{std::move(title), std::move(note), std::move(suggestion), std::move(onDone), true}, nextNumber()};
}

}  // namespace vantile::shell
