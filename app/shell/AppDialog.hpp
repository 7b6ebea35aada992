#pragma once
// The one dialog the app model shows over everything: a message, a list of choices or
// a name entry. Every dialog value carries a serial number of its own, so that a view
// knows when a new dialog replaced the one it shows (its view state starts afresh).

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vantile::shell {

struct Choice {
    uint64_t id = 0;  // new for every choice made
    std::string label;
    std::string detail;  // shown at the right end; none when empty
    bool enabled = true;
    std::function<void()> action;

    Choice() = default;
    Choice(std::string label, std::function<void()> action, std::string detail = "", bool enabled = true);
};

struct AppDialog {
    struct Message {
        std::string title, text;
    };
    struct Choices {
        std::string title, subtitle;
        std::vector<Choice> choices;
    };
    struct Name {
        std::string title, note, initial;
        std::function<void(const std::string&)> onDone;
        // The initial text is a suggestion ("Playlist 1"), not a value to edit: the
        // field shows it selected, and the first key typed replaces it.
        bool suggested = false;
    };

    std::variant<Message, Choices, Name> kind;
    uint64_t serial = 0;

    static AppDialog message(std::string title, std::string text);
    static AppDialog choices(std::string title, std::string subtitle, std::vector<Choice> choices);
    static AppDialog name(std::string title, std::string note, std::string initial,
                          std::function<void(const std::string&)> onDone);
    // A name entry offering `suggestion`, which typing replaces.
    static AppDialog suggestedName(std::string title, std::string note, std::string suggestion,
                                   std::function<void(const std::string&)> onDone);

    const Message* asMessage() const { return std::get_if<Message>(&kind); }
    const Choices* asChoices() const { return std::get_if<Choices>(&kind); }
    const Name* asName() const { return std::get_if<Name>(&kind); }
};

}  // namespace vantile::shell
