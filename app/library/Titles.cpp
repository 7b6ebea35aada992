/*
 * Turns a raw game name into the title shown, its region tag and a key for matching. display()
 * cuts the bracketed tags first and then moves the article, since an article counts only at the
 * end of the text or before " - ". titleKey() builds on display(), so a change there also changes
 * which names meet.
 */
#include "app/library/Titles.hpp"

#include "app/library/Collation.hpp"

#include <array>
#include <string_view>

namespace vantile::library::Titles {

namespace {
bool isLineBreak(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || isLineBreak(c); }

bool hasLineBreak(std::string_view s) {
    for (char c : s)
        if (isLineBreak(c)) return true;
    return false;
}

// "Name, The - Subtitle" to "The Name - Subtitle"; the article is matched with its case.
std::string articleToFront(const std::string& s) {
    if (hasLineBreak(s)) return s;
    static const std::array<std::string_view, 3> articles{"The", "A", "An"};
    // Each ", " is tried in turn: in "Lion, The Witch, The" the first "The" is followed by "
    // Witch" and is refused, the second ends the text, giving "The Lion, The Witch".
    for (size_t comma = s.find(", "); comma != std::string::npos; comma = s.find(", ", comma + 1)) {
        std::string_view rest = std::string_view(s).substr(comma + 2);
        for (auto article : articles) {
            if (rest.substr(0, article.size()) != article) continue;
            std::string_view tail = rest.substr(article.size());
            if (tail.empty() || tail.substr(0, 3) == " - ")
                return std::string(article) + " " + s.substr(0, comma) + std::string(tail);
        }
    }
    return s;
}
}  // namespace

std::string display(const std::string& name) {
    std::string cut = name;
    // The leftmost "(" or "[" from which the rest of the text holds no line break.
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '(' && name[i] != '[') continue;
        // In "A (x)\nB (USA)" the first bracket is skipped because a line break follows it, so the
        // cut falls before "(USA)".
        if (hasLineBreak(std::string_view(name).substr(i))) continue;
        size_t start = i;
        while (start > 0 && isSpace(name[start - 1])) --start;
        cut = name.substr(0, start);
        break;
    }
    size_t b = 0, e = cut.size();
    while (b < e && (cut[b] == ' ' || cut[b] == '\t')) ++b;
    while (e > b && (cut[e - 1] == ' ' || cut[e - 1] == '\t')) --e;
    // A name that is all tags, such as "(USA)", would be left empty, so it is kept whole.
    std::string trimmed = b == e ? name : cut.substr(b, e - b);
    return articleToFront(trimmed);
}

std::optional<std::string> region(const std::optional<std::string>& name) {
    static const std::array<std::string_view, 19> words{
        "USA",   "Europe", "Japan",   "World",       "Asia",  "Australia", "Brazil", "Canada", "China", "France",
        "Germany", "Italy", "Korea", "Netherlands", "Spain", "Sweden",    "Taiwan", "UK",     "Russia"};
    if (!name) return std::nullopt;
    const std::string& s = *name;
    size_t at = 0;
    while (true) {
        size_t open = s.find('(', at);
        if (open == std::string::npos) return std::nullopt;
        size_t close = s.find(')', open + 1);
        if (close == std::string::npos) return std::nullopt;
        std::string_view inside = std::string_view(s).substr(open + 1, close - open - 1);
        for (auto word : words)
            if (inside.substr(0, word.size()) == word) return std::string(inside);
        // "Tetris (Rev 1) (USA)" fails on "Rev 1" and goes on after its bracket to find "USA".
        at = close + 1;
    }
}

std::string titleKey(const std::string& name) {
    // Lower-casing comes after display(), which matches articles by case. "Rock & Roll, The (USA)"
    // ends as "therockandroll".
    std::string lower = collation::lowercased(display(name));
    std::string expanded;
    expanded.reserve(lower.size() + 8);
    for (char c : lower) {
        if (c == '&') expanded += "and";
        else expanded += c;
    }
    return collation::lettersAndDigits(expanded);
}

}  // namespace vantile::library::Titles
