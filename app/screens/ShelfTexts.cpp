/*
 * Writes the sentences shown beside a shelf, choosing them by the shelf's kind. For a single game,
 * detailLine asks playedText for the phrase, which converts 2001-based seconds to ICU dates and
 * picks its wording by the calendar days between. For a system, aboutText looks up a history in a
 * table shared by the whole process. That table is loaded from disk under a lock on first use,
 * unless setTexts has supplied one before.
 */
#include "app/screens/ShelfTexts.hpp"

#include "app/session/MenuInput.hpp"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/utf8.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace vantile::screens {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceEpoch = 978307200.0;

// ICU counts milliseconds since 1970, so a reference time of 0 becomes 978307200000.
UDate toUDate(double reference) { return (reference + kReferenceEpoch) * 1000.0; }

icu::Locale localeOf(const TextCalendar& calendar) {
    return calendar.locale.empty() ? icu::Locale::getDefault() : icu::Locale(calendar.locale.c_str());
}

// The caller owns the returned zone; playedText puts it straight into a unique_ptr.
icu::TimeZone* zoneOf(const TextCalendar& calendar) {
    if (calendar.zone.empty()) return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.zone));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The day start of `when` in `cal`'s zone, as a UDate.
UDate dayStart(icu::Calendar& cal, UDate when, UErrorCode& status) {
    // Besides returning the midnight, this leaves `cal` standing on it, and playedText relies on
    // that when it reads the year and the day difference afterwards.
    cal.setTime(when, status);
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    return cal.getTime(status);
}

std::string format(const icu::UnicodeString& pattern, const icu::Locale& locale, const icu::TimeZone& zone,
                   UDate when) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    formatter.setTimeZone(zone);
    icu::UnicodeString out;
    formatter.format(when, out);
    return utf8(out);
}

bool validUTF8(std::string_view bytes) {
    int32_t i = 0, n = static_cast<int32_t>(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves `i` past the sequence it read and sets `c` negative when that sequence is
        // malformed or cut short.
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::mutex historyLock;
// No value means not loaded yet. A loaded but empty table counts as loaded, so a missing file is
// not looked for again on each call.
std::optional<std::map<std::string, std::string>> historyTable;

}  // namespace

double referenceNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceEpoch;
}

std::string playedText(double played, double now, const TextCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = localeOf(calendar);
    std::unique_ptr<icu::TimeZone> zone(zoneOf(calendar));
    // The calendar takes ownership of the zone it is given, hence the clone; the original is still
    // needed by the formatters below.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(zone->clone(), locale, status));
    if (U_FAILURE(status)) return "last played";

    UDate playedDate = toUDate(played), nowDate = toUDate(now);
    UDate nowStart = dayStart(*cal, nowDate, status);
    int nowYear = cal->get(UCAL_YEAR, status);
    // The played day has to come second: fieldDifference counts from wherever `cal` stands.
    // Comparing day starts makes this a count of calendar days, so a game played at 23:50 and
    // looked at 00:10 gives 1, "yesterday", after only twenty minutes.
    dayStart(*cal, playedDate, status);
    int playedYear = cal->get(UCAL_YEAR, status);
    // fieldDifference walks the calendar from the played day to today's start.
    int32_t days = U_SUCCESS(status) ? cal->fieldDifference(nowStart, UCAL_DATE, status) : 0;
    if (U_FAILURE(status)) days = 0;

    std::string phrase;
    // A difference that could not be computed was set to 0, and a played time after `now` gives 0
    // or less; both read as "today".
    if (days <= 1) {
        std::unique_ptr<icu::DateFormat> clock(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        icu::UnicodeString clockText;
        if (clock) {
            clock->setTimeZone(*zone);
            clock->format(playedDate, clockText);
        }
        phrase = (days <= 0 ? "today, " : "yesterday, ") + utf8(clockText);
    } else if (days <= 6) {
        // Weekday names stop at six days, since at seven the name would be that of today.
        phrase = format("EEEE", locale, *zone, playedDate);
    } else {
        UErrorCode genStatus = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, genStatus));
        // The skeleton only names the fields wanted; the generator arranges them as the locale
        // does. The year is included when the two calendar years differ, even if the dates are
        // just days apart.
        icu::UnicodeString skeleton = playedYear != nowYear ? "yMMMMd" : "MMMMd";
        icu::UnicodeString pattern =
            U_SUCCESS(genStatus) ? generator->getBestPattern(skeleton, genStatus) : icu::UnicodeString();
        // Without a generator or a usable pattern, a fixed day-month order is used, with month
        // names still taken from the locale.
        if (U_FAILURE(genStatus) || pattern.isEmpty()) pattern = playedYear != nowYear ? "d MMMM y" : "d MMMM";
        phrase = format(pattern, locale, *zone, playedDate);
    }
    return "last played " + phrase;
}

namespace SystemHistory {

std::map<std::string, std::string> parse(std::string_view bytes) {
    std::map<std::string, std::string> table;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        // Moved on before any `continue` below, so that a skipped line cannot stall the loop.
        start = end + 1;
        // Tabs before the key are skipped; the key ends at the next tab.
        size_t keyStart = line.find_first_not_of('\t');
        if (keyStart == std::string_view::npos) continue;
        size_t tab = line.find('\t', keyStart);
        // A key with no tab after it, or with nothing after that tab, is dropped. A text made only
        // of blanks passes this test and is stored as an empty string.
        if (tab == std::string_view::npos || tab + 1 >= line.size()) continue;
        std::string_view text = line.substr(tab + 1);
        size_t first = 0, last = text.size();
        while (first < last && isBlank(text[first])) ++first;
        while (last > first && isBlank(text[last - 1])) --last;
        // Assignment lets a later line with the same key replace an earlier one. Only the text is
        // trimmed; spaces around the key remain part of it.
        table[std::string(line.substr(keyStart, tab - keyStart))] = std::string(text.substr(first, last - first));
    }
    return table;
}

std::map<std::string, std::string> load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string bytes = buffer.str();
    // One malformed sequence rejects the whole file, not just the line it is in.
    if (!validUTF8(bytes)) return {};
    return parse(bytes);
}

std::filesystem::path defaultFile() {
    std::error_code ec;
    // This link is how Linux exposes the running program's path. If it cannot be read, or neither
    // folder holds the file, the build-time directory or the relative path is returned without
    // checking that it exists.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (auto folder : {exe.parent_path() / "systems", exe.parent_path() / ".." / "share" / "vantile" / "systems"})
            if (std::filesystem::is_regular_file(folder / "history.tsv", ec)) return folder / "history.tsv";
    }
#ifdef VANTILE_SYSTEMS_DIR
    return std::filesystem::path(VANTILE_SYSTEMS_DIR) / "history.tsv";
#else
    return "systems/history.tsv";
#endif
}

const std::map<std::string, std::string>& texts() {
    std::lock_guard guard(historyLock);
    if (!historyTable) historyTable = load(defaultFile());
    return *historyTable;
}

// Called before the first texts(), this also keeps the file from being read at all.
void setTexts(std::map<std::string, std::string> table) {
    std::lock_guard guard(historyLock);
    historyTable = std::move(table);
}

}  // namespace SystemHistory

std::string aboutText(const shell::Shelf& shelf) {
    // Tested first because a single-game shelf may also have a system, and would otherwise show
    // that system's history.
    if (shelf.game) return session::touchScreenPresent() ? "Tap to carry on where you left off." : "Click to carry on where you left off.";
    if (shelf.id == "lastplayed") return "The games you played last, the latest first.";
    if (shelf.id == "all") return "Every game in your library, from every system, in one list.";
    if (shelf.id == "favorites") return "The games you have starred: the star on a game adds it here, or takes it away.";
    if (shelf.id == "playlists") return "Lists of your own: a game's Options adds it to one.";
    if (shelf.system) {
        const auto& table = SystemHistory::texts();
        auto found = table.find(shelf.system->id);
        return found == table.end() ? std::string() : found->second;
    }
    return {};
}

std::string detailLine(const shell::Shelf& shelf, int count, double now, const TextCalendar& calendar) {
    if (shelf.game) {
        std::string line;
        if (shelf.system) line = shelf.system->name;
        if (shelf.game->lastPlayed) {
            // The separator is added only after a system name. A game with neither a system nor a
            // played time gives an empty line, and `count` plays no part for a single game.
            if (!line.empty()) line += " \u00B7 ";
            line += playedText(*shelf.game->lastPlayed, now, calendar);
        }
        return line;
    }
    if (shelf.id == "playlists") return count == 1 ? "1 playlist" : std::to_string(count) + " playlists";
    std::string line;
    if (shelf.system) line = shelf.system->maker + " \u00B7 ";
    return line + (count == 1 ? "1 game" : std::to_string(count) + " games");
}

}  // namespace vantile::screens
