/*
 * Queries the ScreenScraper web service and turns its JSON replies into game information, manual
 * addresses and system pictures. A game lookup passes through gameQuery, jeuInfos and interpret;
 * parse or findManual then reads the game object that came back. interpret also sets the pause
 * between requests, held in the client, from the limit stated in the reply. Login parameters are
 * stripped from media addresses taken out of replies, and mediaURL adds them again only for
 * configured https hosts. JSON that is malformed or has unexpected types yields empty or absent
 * values instead of exceptions.
 */
#include "app/library/ScreenScraper.hpp"

#include "platform/Files.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace vantile::library {

using nlohmann::json;
using platform::HTTPResponse;

namespace {

// The parameters that withoutLogins removes. They have to cover what credentials and userLogin
// add; a login parameter missing here would stay in the addresses kept in GameInfo.
const std::set<std::string> loginKeys = {"devid", "devpassword", "softname", "ssid", "sspassword"};

std::string enc(const std::string& value) {
    return platform::percentEncode(value, ScreenScraper::queryValueAllowed);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a.tar.gz" gives "gz"; a name whose only dot comes first, such as ".nes", has no extension.
std::string extensionOf(const std::string& path) {
    std::string name = lastComponent(path);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

// The result points into `object` and lives only as long as it does. A key holding JSON null is
// found, so callers still check the type.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const json* objectAt(const json& object, const char* key) {
    const json* v = member(object, key);
    return v && v->is_object() ? v : nullptr;
}

// An array whose every element is an object, else absent.
const json* objectArrayAt(const json& object, const char* key) {
    // One element of another type rejects the whole list, which lets the loops over it treat each
    // element as an object.
    const json* v = member(object, key);
    if (!v || !v->is_array()) return nullptr;
    for (const auto& e : *v)
        if (!e.is_object()) return nullptr;
    return v;
}

// A missing key, a value of another type and an empty string all come back as ""; numbers are not
// converted.
std::string stringAt(const json& object, const char* key) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Lower is better. With {"us", "wor", "eu"}, "wor" gives 1, and an unlisted or missing region
// gives 3, behind all listed ones.
size_t rank(const json& object, const std::vector<std::string>& order) {
    std::string region = stringAt(object, "region");
    auto it = std::find(order.begin(), order.end(), region);
    return size_t(it - order.begin());
}

// An unlisted region is still taken when nothing better exists, and the first of equals wins. For
// regions "fr", "eu", "wor" in that order, with the list {"us", "wor", "eu"}, the ranks are 3, 2,
// 1 and "wor" is chosen.
const json* best(const json* medias, const std::string& type, const std::vector<std::string>& order) {
    if (!medias) return nullptr;
    const json* chosen = nullptr;
    size_t chosenRank = 0;
    for (const auto& m : *medias) {
        if (stringAt(m, "type") != type) continue;
        const json* url = member(m, "url");
        // Entries without a usable address drop out before ranking, so an empty "us" entry cannot
        // displace a good "eu" one.
        if (!url || !url->is_string() || url->get<std::string>().empty()) continue;
        size_t r = rank(m, order);
        if (!chosen || r < chosenRank) {
            chosen = &m;
            chosenRank = r;
        }
    }
    return chosen;
}

std::string byRegion(const json* list, const std::vector<std::string>& order) {
    if (!list || list->empty()) return "";
    const json* chosen = nullptr;
    size_t chosenRank = 0;
    for (const auto& e : *list) {
        size_t r = rank(e, order);
        if (!chosen || r < chosenRank) {
            chosen = &e;
            chosenRank = r;
        }
    }
    // The list is not empty here and the first element is always taken, so chosen is set.
    return ScreenScraper::clean(stringAt(*chosen, "text"));
}

// Takes the first English entry and falls back to no other language: a list with only French text
// gives "".
std::string byLanguage(const json* list) {
    if (!list) return "";
    for (const auto& e : *list)
        if (stringAt(e, "langue") == "en") return ScreenScraper::clean(stringAt(e, "text"));
    return "";
}

std::string textOf(const json* object) { return object ? ScreenScraper::clean(stringAt(*object, "text")) : ""; }

std::string genreOf(const json* list) {
    if (!list || list->empty()) return "";
    // Stands when no genre is marked as the principal one.
    const json* chosen = &(*list)[0];
    for (const auto& e : *list) {
        if (stringAt(e, "principale") == "1" && member(e, "principale")->is_string()) {
            chosen = &e;
            break;
        }
    }
    return byLanguage(objectArrayAt(*chosen, "noms"));
}

// The whole text must be one number: "-5" is accepted, while "", " 12", "+5", "12a" and values
// beyond 64 bits are absent.
std::optional<int64_t> wholeNumber(const std::string& text) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return n;
}

// The search resumes behind the inserted text, so one pass turns "&amp;amp;" into "&amp;" and no
// further. `from` must not be empty, or the loop would not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

ScreenScraper::Result answer(ScreenScraper::Result::Kind kind) { return {kind, {}, {}, 0}; }
ScreenScraper::Result stop(const char* message, double pause) {
    return {ScreenScraper::Result::Kind::stop, {}, message, pause};
}

std::optional<json> parseObject(const std::vector<uint8_t>& body) {
    // The last argument turns exceptions off; a syntax error then shows up as a discarded value.
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return doc;
}

}  // namespace

// ---- GameInfo ----

json GameInfo::toJSON() const {
    // Every text is written even when empty, because fromJSON refuses a record that lacks one of
    // these keys.
    json o = {{"title", title},         {"description", description}, {"released", released},
              {"developer", developer}, {"publisher", publisher},     {"genre", genre},
              {"players", players},     {"box3d", box3d}};
    if (rating) o["rating"] = *rating;
    return o;
}

std::optional<GameInfo> GameInfo::fromJSON(const json& o) {
    if (!o.is_object()) return std::nullopt;
    GameInfo info;
    // Ties each key to the field it fills; the names must match those in toJSON. A key added here
    // becomes required, so records saved without it are no longer accepted.
    std::pair<const char*, std::string*> fields[] = {
        {"title", &info.title},         {"description", &info.description}, {"released", &info.released},
        {"developer", &info.developer}, {"publisher", &info.publisher},     {"genre", &info.genre},
        {"players", &info.players},     {"box3d", &info.box3d}};
    for (auto& [key, field] : fields) {
        const json* v = member(o, key);
        if (!v || !v->is_string()) return std::nullopt;
        *field = v->get<std::string>();
    }
    // A missing or null rating means no rating, whereas any other value that is not a number
    // rejects the record.
    if (const json* r = member(o, "rating"); r && !r->is_null()) {
        if (!r->is_number()) return std::nullopt;
        info.rating = r->get<double>();
    }
    return info;
}

std::optional<GameInfo> GameInfo::decode(const std::vector<uint8_t>& bytes) {
    json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return fromJSON(doc);
}

// ---- configuration ----

std::filesystem::path ScreenScraperConfig::standardFile() { return platform::configFolder() / "screenscraper.json"; }

std::optional<ScreenScraperConfig> ScreenScraperConfig::load(const std::filesystem::path& file, std::string* warning) {
    // Every failure leaves through here, so an absent result comes with a text if the caller
    // passed a place for it. On success `warning` is left untouched.
    auto warn = [&](const std::string& text) {
        if (warning) *warning = text;
        return std::nullopt;
    };
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return warn("no ScreenScraper configuration; game information is off");
    // The file holds a password, so any read or write bit for group or others refuses it: 0640
    // fails, 0600 and 0400 pass. stat follows links, so the target's mode counts.
    if (info.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH))
        return warn("screenscraper.json can be read by other users; ignored (make it mode 0600)");
    auto bytes = platform::readFile(file);
    if (!bytes) return warn("screenscraper.json cannot be read");
    json doc = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return warn("screenscraper.json is not a JSON object");
    ScreenScraperConfig c;
    c.devID = stringAt(doc, "devid");
    c.devPassword = stringAt(doc, "devpassword");
    c.apiHost = stringAt(doc, "host");
    // A missing or empty "softname" leaves the member's initial value in place.
    if (auto name = stringAt(doc, "softname"); !name.empty()) c.softName = name;
    // Optional: other types are ignored here, and a bad element costs only itself, not the
    // configuration.
    if (const json* hosts = member(doc, "mediaHosts"); hosts && hosts->is_array())
        for (const auto& h : *hosts)
            if (h.is_string()) c.mediaHosts.push_back(h.get<std::string>());
    if (c.devID.empty() || c.devPassword.empty() || c.apiHost.empty())
        return warn("screenscraper.json lacks devid, devpassword or host");
    return c;
}

// ---- client ----

ScreenScraper::ScreenScraper(std::optional<ScreenScraperConfig> config, platform::HTTPClient& http)
    : config_(std::move(config)), http_(http) {}

ScreenScraper& ScreenScraper::shared() {
    // Built once, on the first call, and never deleted, so the reference stays valid while the
    // program exits. A configuration file changed later is not read again.
    static ScreenScraper* instance = [] {
        std::string warning;
        auto file = ScreenScraperConfig::standardFile();
        auto config = ScreenScraperConfig::load(file, &warning);
        // Said only to a user who asked for game information: a configuration that is
        // there but cannot be used. Without one the service is simply off.
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as a file that is there
        // and gets the message.
        if (!config && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
            std::fprintf(stderr, "vantile: %s\n", warning.c_str());
        return new ScreenScraper(config, platform::HTTPClient::shared());
    }();
    return *instance;
}

// Begins with '&' because jeuInfos appends it to a query already begun.
std::string ScreenScraper::gameQuery(const Game& game, const GameSystem& system) {
    std::string q;
    if (game.crc) {
        char buf[16];
        // Always eight digits: 0x1A2B is sent as "00001A2B".
        std::snprintf(buf, sizeof buf, "%08X", unsigned(*game.crc));
        q += "&crc=";
        q += buf;
    }
    q += "&systemeid=" + std::to_string(system.screenScraperID);
    q += std::string("&romtype=") + (system.media == Media::disc ? "iso" : "rom");
    std::string name;
    if (system.media == Media::arcade) {
        // Arcade games go by the file's own name; neither the canonical name nor the entry is
        // used.
        name = lastComponent(game.path);
    } else {
        // The canonical name replaces the stem and the real file supplies the extension:
        // "Sub/mario.nes" with the canonical name "Super Mario" sends "Super Mario.nes". Without a
        // canonical name it sends "mario.nes".
        std::string base = game.entry ? *game.entry : lastComponent(game.path);
        if (game.canonical) {
            std::string ext = extensionOf(base);
            // A file without an extension sends the bare name, not one ending in a dot.
            name = ext.empty() ? *game.canonical : *game.canonical + "." + ext;
        } else {
            name = lastComponent(base);
        }
    }
    q += "&romnom=" + enc(name);
    if (!game.entry && system.media != Media::disc && game.size) q += "&romtaille=" + std::to_string(*game.size);
    return q;
}

// Needs config_ to be set. jeuInfos and systemPictures return early without it, and mediaURL gets
// here only after mayReceiveCredentials has checked it.
std::string ScreenScraper::credentials() const {
    return "devid=" + enc(config_->devID) + "&devpassword=" + enc(config_->devPassword) +
           "&softname=" + enc(config_->softName);
}

// Half a login is sent as none: both parts must be present and not empty.
static std::string userLogin(const std::optional<std::string>& user, const std::optional<std::string>& password) {
    if (!user || !password || user->empty() || password->empty()) return "";
    return "&ssid=" + enc(*user) + "&sspassword=" + enc(*password);
}

// Checks from the outside in: transport, status, JSON, success flag, game. notFound speaks of this
// one game, stop carries a message and a pause for requests in general, and failed covers replies
// that cannot be used.
ScreenScraper::Reply ScreenScraper::interpret(const HTTPResponse& response, std::atomic<double>& pause) {
    using K = Result::Kind;
    if (!response.ok()) return {std::nullopt, answer(K::failed)};
    switch (response.status) {
    case 200: break;
    case 400:
    case 404: return {std::nullopt, answer(K::notFound)};
    case 401:
    case 423: return {std::nullopt, stop("ScreenScraper is busy; game info will continue later.", 900)};
    case 403: return {std::nullopt, stop("ScreenScraper did not accept the login in Settings.", 86400)};
    case 426: return {std::nullopt, stop("ScreenScraper has blocked this version of Vantile.", 86400)};
    case 429: return {std::nullopt, stop("ScreenScraper asked to slow down.", 60)};
    case 430: return {std::nullopt, stop("Today's ScreenScraper requests are used up.", 21600)};
    case 431: return {std::nullopt, stop("Too many unknown games sent to ScreenScraper today.", 21600)};
    default: return {std::nullopt, answer(K::failed)};
    }
    auto doc = parseObject(response.body);
    if (!doc) return {std::nullopt, answer(K::failed)};
    const json* resp = objectAt(*doc, "response");
    if (!resp) return {std::nullopt, answer(K::failed)};
    // Read before the success flag, so a limit stated in an unsuccessful reply still takes effect.
    if (const json* user = objectAt(*resp, "ssuser")) {
        const json* max = member(*user, "maxrequestspermin");
        if (max && max->is_string()) {
            // A limit of 20 a minute gives 3 seconds between requests; 240 would give 0.25 and is
            // raised to 0.5. Requiring at least 1 rules out a division by zero and negative
            // pauses.
            if (auto n = wholeNumber(max->get<std::string>()); n && *n >= 1)
                pause.store(std::max(60.0 / double(*n), 0.5));
        }
    }
    const json* header = objectAt(*doc, "header");
    const json* success = header ? member(*header, "success") : nullptr;
    // The flag is expected as the text "true"; a JSON boolean does not count.
    if (!success || !success->is_string() || success->get<std::string>() != "true")
        return {std::nullopt, answer(K::failed)};
    const json* jeu = objectAt(*resp, "jeu");
    // A successful reply without a game means the game is unknown, not that the request failed.
    if (!jeu) return {std::nullopt, answer(K::notFound)};
    if (const json* noms = objectArrayAt(*jeu, "noms")) {
        // One name containing "notgame", in whatever region, is enough to treat the entry as
        // unknown.
        for (const auto& n : *noms)
            if (stringAt(n, "text").find("notgame") != std::string::npos) return {std::nullopt, answer(K::notFound)};
    }
    // Copies the game out, since jeu points into doc, which ends with this function.
    return {*jeu, answer(K::found)};
}

ScreenScraper::Reply ScreenScraper::jeuInfos(const std::string& query, const std::optional<std::string>& user,
                                             const std::optional<std::string>& password) {
    if (!config_) return {std::nullopt, answer(Result::Kind::failed)};
    platform::HTTPRequest request;
    request.url = "https://" + config_->apiHost + "/api2/jeuInfos.php?" + credentials() + "&output=json" +
                  userLogin(user, password) + query;
    request.timeout = config_->timeout;
    request.headers = {{"User-Agent", config_->softName}};
    // The address carries the passwords, so it is not passed on to wherever a redirect leads. The
    // redirect's status falls to the default case of interpret and counts as failed.
    request.followRedirects = false;
    // The host comes from the configuration file; one that makes no valid address ends here,
    // before any request.
    if (!platform::parseURL(request.url)) return {std::nullopt, answer(Result::Kind::failed)};
    return interpret(http_.get(request), pause_);
}

// Cannot fail: each part that is missing or malformed just leaves its field empty. The region
// lists run from most to least wanted.
GameInfo ScreenScraper::parse(const json& game) {
    GameInfo info;
    info.title = byRegion(objectArrayAt(game, "noms"), {"us", "wor", "eu", "ss", "jp"});
    info.description = byLanguage(objectArrayAt(game, "synopsis"));
    if (const json* note = objectAt(game, "note")) {
        const json* text = member(*note, "text");
        if (text && text->is_string()) {
            std::string t = text->get<std::string>();
            double value = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
            // Marks are out of 20: "15" becomes 0.75 and "25" is held at 1.0. The whole text must
            // be a number, so "15/20" gives no rating. from_chars also accepts "nan" and "inf",
            // which isfinite keeps out.
            if (!t.empty() && ec == std::errc() && end == t.data() + t.size() && std::isfinite(value))
                info.rating = std::clamp(value / 20.0, 0.0, 1.0);
        }
    }
    info.released = byRegion(objectArrayAt(game, "dates"), {"us", "wor", "eu", "jp"});
    info.developer = textOf(objectAt(game, "developpeur"));
    info.publisher = textOf(objectAt(game, "editeur"));
    info.genre = genreOf(objectArrayAt(game, "genres"));
    info.players = textOf(objectAt(game, "joueurs"));
    if (const json* m = best(objectArrayAt(game, "medias"), "box-3D", {"us", "wor", "eu", "ss", "jp"}))
        info.box3d = withoutLogins(stringAt(*m, "url"));
    return info;
}

// Sends the same request as a lookup of game information and waits for the reply. A game that is
// unknown and a known game without a manual both end as none.
ScreenScraper::Manual ScreenScraper::findManual(const Game& game, const GameSystem& system,
                                                const std::optional<std::string>& user,
                                                const std::optional<std::string>& password) {
    Reply reply = jeuInfos(gameQuery(game, system), user, password);
    Manual manual;
    if (!reply.game) {
        switch (reply.answer.kind) {
        case Result::Kind::notFound: manual.kind = Manual::Kind::none; break;
        case Result::Kind::stop:
            manual.kind = Manual::Kind::stopped;
            manual.message = reply.answer.message;
            break;
        default: manual.kind = Manual::Kind::failed; break;
        }
        return manual;
    }
    const json* m = best(objectArrayAt(*reply.game, "medias"), "manuel", {"us", "wor", "eu", "uk", "au", "ss", "jp"});
    if (!m) {
        manual.kind = Manual::Kind::none;
        return manual;
    }
    manual.kind = Manual::Kind::found;
    manual.url = withoutLogins(stringAt(*m, "url"));
    // The size is read only from a text of digits; without one it is 0, so 0 cannot be taken as
    // the real length.
    manual.size = wholeNumber(stringAt(*m, "size")).value_or(0);
    return manual;
}

// Absent means the reply was unusable. A valid list with no matching pictures gives an empty map
// instead, so callers can tell the two apart.
std::optional<ScreenScraper::SystemMap> ScreenScraper::interpretSystemList(const HTTPResponse& response,
                                                                          const std::vector<std::string>& types) {
    if (!response.ok() || response.status != 200) return std::nullopt;
    auto doc = parseObject(response.body);
    if (!doc) return std::nullopt;
    const json* resp = objectAt(*doc, "response");
    if (!resp) return std::nullopt;
    const json* systems = objectArrayAt(*resp, "systemes");
    if (!systems) return std::nullopt;
    SystemMap map;
    for (const auto& s : *systems) {
        // Accepts the id as "12", 12 or 12.0, but not 12.5. The bound on floating-point values
        // comes before the cast, which is undefined for values int64_t cannot hold.
        std::optional<int64_t> id;
        if (const json* v = member(s, "id")) {
            if (v->is_string()) id = wholeNumber(v->get<std::string>());
            else if (v->is_number_integer()) id = v->get<int64_t>();
            else if (v->is_number_float() && std::floor(v->get<double>()) == v->get<double>() &&
                     std::fabs(v->get<double>()) < 1e9)
                id = int64_t(v->get<double>());
        }
        // An unusable id drops this system only; the rest of the list is still read.
        if (!id || *id < INT32_MIN || *id > INT32_MAX) continue;
        const json* medias = objectArrayAt(s, "medias");
        std::map<std::string, std::string> entry;
        for (const auto& type : types) {
            if (const json* m = best(medias, type, {"wor", "eu", "us", "ss", "jp"})) {
                std::string url = withoutLogins(stringAt(*m, "url"));
                if (!url.empty()) entry[type] = url;
            }
        }
        // Systems with none of the wanted pictures are left out, and if an id occurs twice the
        // later entry replaces the earlier.
        if (!entry.empty()) map[int(*id)] = entry;
    }
    return map;
}

// Sends the program's credentials but no user login, and leaves the pause between requests as it
// is.
std::optional<ScreenScraper::SystemMap> ScreenScraper::systemPictures(const std::vector<std::string>& types) {
    if (!config_) return std::nullopt;
    platform::HTTPRequest request;
    request.url = "https://" + config_->apiHost + "/api2/systemesListe.php?" + credentials() + "&output=json";
    request.timeout = config_->listTimeout;
    request.headers = {{"User-Agent", config_->softName}};
    return interpretSystemList(http_.get(request), types);
}

bool ScreenScraper::mayReceiveCredentials(const std::string& address) const {
    auto parts = platform::parseURL(address);
    if (!config_ || !parts || parts->scheme != "https") return false;
    // The configured name is lower-cased and must match the address's host in full; subdomains do
    // not count. "Media" matches "media" and "media:443" but not "media:8443".
    auto same = [&](const std::string& host) {
        std::string h = host;
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return h == parts->host || h + ":443" == parts->host;
    };
    if (same(config_->apiHost)) return true;
    return std::any_of(config_->mediaHosts.begin(), config_->mediaHosts.end(), same);
}

// Absent only when the address, before or after the additions, cannot be parsed. An address on
// another host comes back unchanged.
std::optional<std::string> ScreenScraper::mediaURL(const std::string& address, const std::optional<std::string>& user,
                                                   const std::optional<std::string>& password) const {
    if (!platform::parseURL(address)) return std::nullopt;
    // Addresses come from replies and caches: only our own hosts get the credentials.
    if (!mayReceiveCredentials(address)) return address;
    std::string url = address + (address.find('?') != std::string::npos ? "&" : "?") + credentials() +
                      userLogin(user, password);
    if (!platform::parseURL(url)) return std::nullopt;
    return url;
}

// "/a?devid=x&media=box&ssid=me#f" at the end of an address becomes "/a?media=box#f"; when nothing
// is kept, the '?' goes too. Names are compared exactly, including case.
std::string ScreenScraper::withoutLogins(const std::string& address) {
    if (!platform::parseURL(address)) return address;
    auto q = address.find('?');
    if (q == std::string::npos) return address;
    auto hash = address.find('#', q);
    std::string fragment = hash == std::string::npos ? "" : address.substr(hash);
    // The fragment is cut off first, or it would count as part of the last parameter and vanish
    // with it.
    std::string query = address.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
    std::string kept;
    size_t start = 0;
    // start may equal the size after a trailing '&'; the empty item found there is dropped and the
    // loop ends.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        // Without a '=' the whole item is the name, so a bare "devid" is removed as well.
        std::string name = item.substr(0, item.find('='));
        if (!item.empty() && !loginKeys.count(name)) kept += (kept.empty() ? "" : "&") + item;
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return address.substr(0, q) + (kept.empty() ? "" : "?" + kept) + fragment;
}

std::string ScreenScraper::clean(std::string text) {
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&#039;", "'");
    replaceAll(text, "&apos;", "'");
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    // Must come after the other entities: "&amp;lt;" stands for the text "&lt;", and decoding the
    // ampersand first would turn it into "<".
    replaceAll(text, "&amp;", "&");
    replaceAll(text, "\r\n", "\n");
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace vantile::library
