/*
 * Lets the user walk the folders of the disk and pick one. open() rebuilds the whole row list for
 * a folder: the parent first, then the visible subfolders in order. hear() and tap() move through
 * it by calling open() again, until choose() or cancel() reports through finish(), which passes on
 * a result once and ends all further input. Rows carry a cleaned label for drawing and the
 * untouched path for opening, so a name that is not valid UTF-8 can still be entered.
 */
#include "app/shell/FolderBrowser.hpp"

#include "app/shell/ListMoves.hpp"

#include <algorithm>
#include <cstdlib>

namespace vantile::shell {

using session::MenuCommand;

std::string safeDisplayName(const std::string& raw) {
    std::string out;
    size_t i = 0, n = raw.size();
    auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(raw[k]) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        size_t len = 0;
        uint32_t min = 0;
        // The first byte gives the length and the smallest code point that needs it. Stray
        // continuation bytes, C0, C1 and F5 upwards match no branch and keep len 0, which marks
        // them bad.
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, min = 0x10000;
        bool ok = len > 0;
        // Keeps the payload bits of the first byte; each later byte adds six. For C3 A9 that is 3,
        // then (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; ok && k < len; ++k) {
            if (!cont(i + k)) ok = false;
            else cp = (cp << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3F);
        }
        // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates, and values past
        // the end of Unicode.
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && c < 0x20) ok = false;  // control characters are not shown either
        if (ok) {
            out.append(raw, i, len);
            i += len;
        } else {
            out += "\uFFFD";
            // Only one byte is skipped, so a valid character right after a broken one is not lost.
            // E0 80 80 gives three replacement marks.
            ++i;
        }
    }
    return out;
}

FolderBrowser::FolderBrowser(std::string title, std::filesystem::path start, std::vector<Place> places, Done done)
    : title_(std::move(title)), places_(std::move(places)), done_(std::move(done)) {
    open(start);
}

std::vector<FolderBrowser::Place> FolderBrowser::standardPlaces(const std::filesystem::path& documents) {
    std::vector<Place> places;
    // Home is left out when HOME is unset or empty. The order here is the order in which next and
    // previous go round.
    if (const char* home = std::getenv("HOME"); home && *home) places.push_back({"Home", home});
    places.push_back({"Documents", documents});
    places.push_back({"Drives", "/media"});
    places.push_back({"Computer", "/"});
    return places;
}

void FolderBrowser::open(const std::filesystem::path& folder) {
    // The argument may be a path inside rows_, so it has to be read before the rows are cleared.
    folder_ = folder.lexically_normal();
    // A trailing slash leaves an empty file name: "/media/disk/" becomes "/media/disk". The root
    // has no relative part and stays as it is.
    if (folder_.has_relative_path() && folder_.filename().empty()) folder_ = folder_.parent_path();
    rows_.clear();
    selected_ = 0;
    // The root is its own parent and gets no row for going up. From "/media" the label shows "/",
    // as the root has no file name; from "/media/disk" it shows "media".
    if (folder_.has_parent_path() && folder_.parent_path() != folder_)
        rows_.push_back({"\u2039 " + safeDisplayName(folder_.parent_path().filename().string().empty()
                                                         ? folder_.parent_path().string()
                                                         : folder_.parent_path().filename().string()),
                         folder_.parent_path(), true});
    std::vector<Row> subfolders;
    std::error_code ec;
    // With an error code nothing is thrown: a folder that cannot be read shows no subfolders, and
    // the way up remains.
    std::filesystem::directory_iterator it(folder_, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // loop.
        std::error_code typeError;
        if (!it->is_directory(typeError) || typeError) continue;
        std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') continue;  // hidden folders stay hidden
        subfolders.push_back({safeDisplayName(name), it->path(), false});
    }
    std::sort(subfolders.begin(), subfolders.end(), [](const Row& a, const Row& b) {
        auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        auto la = lower(a.label), lb = lower(b.label);
        // Labels that differ only in case fall back to the path, so the order does not depend on
        // how the disk lists them.
        return la != lb ? la < lb : a.path < b.path;
    });
    rows_.insert(rows_.end(), subfolders.begin(), subfolders.end());
}

void FolderBrowser::hear(MenuCommand command) {
    if (finished_) return;
    // -1 when there are no rows, which makes the range test under confirm fail.
    int last = static_cast<int>(rows_.size()) - 1;
    if (auto to = listMove(command, selected_, last + 1, pageRows_)) {
        selected_ = *to;
        return;
    }
    switch (command) {
        case MenuCommand::confirm:
            if (selected_ >= 0 && selected_ <= last) open(rows_[selected_].path);
            break;
        case MenuCommand::options: choose(); break;
        case MenuCommand::back: cancel(); break;
        case MenuCommand::previous:
        case MenuCommand::next:
            if (!places_.empty()) {
                int n = static_cast<int>(places_.size());
                // A negative place_ means none visited yet: next starts at the first, previous at
                // the last. Adding n keeps the remainder positive, so with 4 places previous from
                // 0 gives (-1 + 4) % 4 = 3.
                place_ = place_ < 0 ? (command == MenuCommand::next ? 0 : n - 1)
                                    : ((place_ + (command == MenuCommand::next ? 1 : -1)) % n + n) % n;
                open(places_[place_].path);
            }
            break;
        default: break;
    }
}

void FolderBrowser::tap(int index) {
    if (finished_ || index < 0 || index >= static_cast<int>(rows_.size())) return;
    open(rows_[index].path);
}

// Picks the folder that is open, not the highlighted row.
void FolderBrowser::choose() { finish(folder_); }
void FolderBrowser::cancel() { finish(std::nullopt); }

void FolderBrowser::finish(const std::optional<std::filesystem::path>& result) {
    if (finished_) return;
    finished_ = true;
    // finished_ is already set and the function copied, so the callback may call back in or
    // destroy the browser while it runs.
    auto done = done_;
    if (done) done(result);
}

}  // namespace vantile::shell
