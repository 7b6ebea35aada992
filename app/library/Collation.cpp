/*
 * Keeps a pair of ICU collators for each thread and rebuilds it when its generation number no
 * longer matches the global one, which setLocale raises. The locale name is shared under a mutex,
 * but once a thread has its pair, a comparison reads only an atomic counter and its own collators,
 * so comparisons do not wait for each other. The two orders and the sort key use those collators;
 * folding, lower-casing, filtering and trimming ignore the chosen locale.
 */
#include "app/library/Collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantile::library::collation {

namespace {
std::mutex localeLock;
std::string localeName;
std::atomic<int> localeGeneration{0};

icu::Locale currentLocale() {
    std::lock_guard<std::mutex> guard(localeLock);
    if (localeName.empty()) {
        // The C locale's collation orders capitals apart from small letters; the
        // locale-neutral order serves there.
        icu::Locale fallback = icu::Locale::getDefault();
        if (std::string(fallback.getVariant()) == "POSIX") return icu::Locale::getRoot();
        return fallback;
    }
    if (localeName == "root") return icu::Locale::getRoot();
    return icu::Locale(localeName.c_str());
}

// Collators are cloned per thread: comparisons run on the main thread and on the
// scan's background task at once.
struct Collators {
    // Starts at -1, while the global counter starts at 0, so a thread's first use builds its pair.
    int generation = -1;
    std::unique_ptr<icu::Collator> standard;
    std::unique_ptr<icu::Collator> caseless;
};

Collators& collators() {
    thread_local Collators c;
    int generation = localeGeneration.load();
    if (c.generation != generation) {
        icu::Locale locale = currentLocale();
        UErrorCode status = U_ZERO_ERROR;
        c.standard.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c.standard) {
            // ICU calls return at once when handed a failed status, so it is cleared before the
            // root order is tried instead.
            status = U_ZERO_ERROR;
            c.standard.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        // Secondary strength: accents count, letter case does not.
        c.standard->setStrength(icu::Collator::SECONDARY);
        status = U_ZERO_ERROR;
        c.standard->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Cloned after the strength is set, so both orders ignore case; only the numeric attribute
        // is then turned off in the copy.
        c.caseless.reset(c.standard->clone());
        status = U_ZERO_ERROR;
        c.caseless->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
        c.generation = generation;
    }
    return c;
}

int compareWith(icu::Collator& collator, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    if (r == UCOL_EQUAL) return 0;
    return r == UCOL_LESS ? -1 : 1;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}
}  // namespace

void setLocale(const std::string& name) {
    {
        std::lock_guard<std::mutex> guard(localeLock);
        localeName = name;
    }
    // Raised after the name is stored, so a thread that sees the new number also reads the new
    // name. The other way round, it could build with the old locale and record that as current.
    ++localeGeneration;
}

int generation() { return localeGeneration.load(); }

int standardCompare(std::string_view a, std::string_view b) { return compareWith(*collators().standard, a, b); }

std::string standardSortKey(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    auto& collator = *collators().standard;
    std::string key(64, '\0');
    int32_t n = collator.getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // The returned length is that of the whole key even if it did not fit: a 90-byte key gives 90
    // against the 64 provided, so the buffer grows and the key is made again.
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(n));
        n = collator.getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return key;
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compareWith(*collators().caseless, a, b);
}

bool caseFoldedEqual(std::string_view a, std::string_view b) {
    // Full folding may change the length: "Straße" and "STRASSE" both fold to "strasse" and count
    // as equal.
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string lowercased(std::string_view text) {
    // Plain ASCII needs no trip through UTF-16.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = unicode(text);
    // The root locale turns "I" into "i" even on a Turkish system, in line with the ASCII path
    // above.
    u.toLower(icu::Locale::getRoot());
    return utf8(u);
}

std::string lettersAndDigits(std::string_view text) {
    std::string out;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // malformed byte: dropped like punctuation
        // Combining marks are neither letters nor numbers and go with the punctuation. "Mega Man
        // 2!" gives "MegaMan2"; case is kept.
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) out.append(text.substr(start, i - start));
    }
    return out;
}

std::string trimmedWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0, end = length;
    // From the front: stop at the first code point that is not white space.
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    // Skipped for text that is all white space, as begin has then reached the end and the result
    // is empty. A malformed byte stops the trimming and stays.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

}  // namespace vantile::library::collation
