#include "systems/model2/board/Model2Sets.hpp"

#include <algorithm>
#include <initializer_list>

namespace vantile::model2 {

namespace {

// The columns of one set before its regions, ROMs and copies are worked out.
struct Row {
    const char* name;
    const char* parent;  // "" for a parent set
    const char* title;
    const char* year;
    const char* maker;
    const char* config;
    const char* inputs;
    const char* board;
    const char* init;
    bool working;
    bool key;
};

constexpr const char* O = "Model2ODriver";
constexpr const char* OMaxx = "Model2OMaxxDriver";
constexpr const char* OGtx = "Model2OGtxDriver";
constexpr const char* A = "Model2ADriver";
constexpr const char* B = "Model2BDriver";
constexpr const char* C = "Model2CDriver";
constexpr const char* E = "empty_init";
// The hacks' maker credit; the person's name isn't on record here.
constexpr const char* Hack = "hack (unknown)";

const Row rows[] = {
    {"daytona", "", "Daytona USA (Revision A)", "1994", "Sega", "daytona", "daytona", O, E, true, false},
    {"daytonase", "daytona", "Daytona USA (Special Edition)", "1994", "Sega", "daytona", "daytona", O, E, true, false},
    {"daytonas", "daytona", "Daytona USA (With Saturn Adverts)", "1994", "Sega", "daytona", "daytona", O, E, true, false},
    {"daytona93", "daytona", "Daytona USA (Deluxe cabinet, 1993)", "1993", "Sega", "daytona", "daytona", O, E, true, false},
    {"daytonat", "daytona", "Daytona USA (Turbo hack, set 1)", "1994?", Hack, "daytona", "daytona", O, E, false, false},
    {"daytonata", "daytona", "Daytona USA (Turbo hack, set 2)", "1994?", Hack, "daytona", "daytona", O, E, false, false},
    {"daytonam", "daytona", "Daytona USA (To The MAXX)", "2001", Hack, "daytona_maxx", "daytona", OMaxx, E, false, false},
    {"daytonagtx", "daytona", "Daytona USA (GTX 2004 Edition)", "2003", Hack, "daytona_gtx", "daytona", OGtx, E, false, false},
    {"desert", "", "Desert Tank", "1994", "Sega / Martin Marietta", "desert", "desert", O, E, false, false},
    {"vcop", "", "Virtua Cop (Revision B)", "1994", "Sega", "vcop", "vcop", O, E, true, false},
    {"vcopa", "vcop", "Virtua Cop (Revision A)", "1994", "Sega", "vcop", "vcop", O, E, true, false},
    {"vf2", "", "Virtua Fighter 2 (Version 2.1)", "1994", "Sega", "model2a", "vf2", A, E, true, false},
    {"vf2b", "vf2", "Virtua Fighter 2 (Revision B)", "1994", "Sega", "model2a", "vf2", A, E, true, false},
    {"vf2a", "vf2", "Virtua Fighter 2 (Revision A)", "1994", "Sega", "model2a", "vf2", A, E, true, false},
    {"vf2o", "vf2", "Virtua Fighter 2", "1994", "Sega", "model2a", "vf2", A, E, true, false},
    {"manxtt", "", "Manx TT Superbike (Twin, Revision D)", "1995", "Sega", "manxttdx", "manxtt", A, E, false, false},
    {"manxttdx", "manxtt", "Manx TT Superbike (DX, Revision D)", "1995", "Sega", "manxttdx", "manxtt", A, E, false, false},
    {"manxttc", "manxtt", "Manx TT Superbike (Twin, Revision C)", "1995", "Sega", "manxtt", "manxtt", A, E, false, false},
    {"srallyc", "", "Sega Rally Championship (Twin, Revision C)", "1995", "Sega", "srallyc", "srallyc", A, E, false, false},
    {"srallycb", "srallyc", "Sega Rally Championship (Twin, Revision B)", "1995", "Sega", "srallyc", "srallyc", A, E, false, false},
    {"srallycc", "srallyc", "Sega Rally Championship (Twin, Revision A)", "1995", "Sega", "srallyc", "srallyc", A, E, false, false},
    {"srallycdx", "srallyc", "Sega Rally Championship (DX, Revision A)", "1995", "Sega", "srallyc", "srallyc", A, E, false, false},
    {"srallycdxa", "srallyc", "Sega Rally Championship (DX)", "1995", "Sega", "srallyc", "srallyc", A, E, false, false},
    {"vcop2", "", "Virtua Cop 2", "1995", "Sega", "vcop2", "vcop2", A, E, true, false},
    {"skytargt", "", "Sky Target", "1995", "Sega", "skytargt", "skytargt", A, E, false, false},
    {"doaa", "doa", "Dead or Alive (Model 2A, Revision A)", "1996", "Tecmo", "model2a_0229", "doa", A, "init_doa", true, false},
    {"doaab", "doa", "Dead or Alive (Model 2A, Revision B)", "1996", "Tecmo", "model2a_0229", "doa", A, "init_doa", true, false},
    {"doaae", "doa", "Dead or Alive (Model 2A, Export)", "1996", "Tecmo", "model2a_0229", "doa", A, "init_doa", true, false},
    {"doa", "", "Dead or Alive (Model 2B, Revision C)", "1996", "Tecmo", "model2b_0229", "doa", B, "init_doa", true, false},
    {"doab", "doa", "Dead or Alive (Model 2B, Revision B)", "1996", "Tecmo", "model2b_0229", "doa", B, "init_doa", true, false},
    {"zeroguna", "zerogun", "Zero Gunner (Export, Model 2A)", "1997", "Psikyo", "zeroguna", "zerogun", A, "init_zerogun", true, true},
    {"zerogunaj", "zerogun", "Zero Gunner (Japan, Model 2A)", "1997", "Psikyo", "zeroguna", "zerogun", A, "init_zerogun", true, true},
    {"zerogun", "", "Zero Gunner (Export, Model 2B)", "1997", "Psikyo", "zerogun", "zerogun", B, "init_zerogun", true, true},
    {"zerogunj", "zerogun", "Zero Gunner (Japan, Model 2B)", "1997", "Psikyo", "zerogun", "zerogun", B, "init_zerogun", true, true},
    {"motoraid", "", "Motor Raid (Twin)", "1997", "Sega", "manxtt", "motoraid", A, E, true, false},
    {"motoraiddx", "motoraid", "Motor Raid (DX)", "1997", "Sega", "manxtt", "motoraid", A, E, false, false},
    {"dynamcop", "", "Dynamite Cop (Export, Model 2A)", "1998", "Sega", "model2a_5881", "dynamcop", A, E, false, true},
    {"dyndeka2", "dynamcop", "Dynamite Deka 2 (Japan, Model 2A)", "1998", "Sega", "model2a_5881", "dynamcop", A, E, false, true},
    {"dynamcopb", "dynamcop", "Dynamite Cop (Export, Model 2B)", "1998", "Sega", "model2b_5881", "dynamcop", B, E, false, true},
    {"dyndeka2b", "dynamcop", "Dynamite Deka 2 (Japan, Model 2B)", "1998", "Sega", "model2b_5881", "dynamcop", B, E, false, true},
    {"dynamcopc", "dynamcop", "Dynamite Cop (USA, Model 2C)", "1998", "Sega", "model2c_5881", "dynamcop", C, E, false, true},
    {"pltkidsa", "pltkids", "Pilot Kids (Model 2A)", "1998", "Psikyo", "model2a_5881", "pltkids", A, "init_pltkids", true, true},
    {"pltkids", "", "Pilot Kids (Model 2B, Revision A)", "1998", "Psikyo", "model2b_5881", "pltkids", B, "init_pltkids", true, true},
    {"rchase2", "", "Rail Chase 2 (Revision A)", "1994", "Sega", "rchase2", "rchase2", B, E, true, false},
    {"rchase2a", "rchase2", "Rail Chase 2", "1994", "Sega", "rchase2", "rchase2a", B, E, true, false},
    {"vstriker", "", "Virtua Striker (Revision A)", "1994", "Sega", "model2b", "vstriker", B, E, true, false},
    {"vstrikero", "vstriker", "Virtua Striker", "1994", "Sega", "model2b", "vstriker", B, E, true, false},
    {"fvipers", "", "Fighting Vipers (Revision D)", "1995", "Sega", "model2b", "vf2", B, E, false, false},
    {"fvipersb", "fvipers", "Fighting Vipers (Revision B)", "1995", "Sega", "model2b", "vf2", B, E, false, false},
    {"fvipersa", "fvipers", "Fighting Vipers (Revision A)", "1995", "Sega", "model2b", "vf2", B, E, false, false},
    {"gunblade", "", "Gunblade NY (Revision A)", "1995", "Sega", "gunblade", "gunblade", B, E, true, false},
    {"indy500", "", "INDY 500 Twin (Revision A, newer)", "1995", "Sega", "indy500", "indy500", B, E, false, false},
    {"indy500d", "indy500", "INDY 500 Deluxe (Revision A)", "1995", "Sega", "indy500", "indy500", B, E, false, false},
    {"indy500to", "indy500", "INDY 500 Twin (Revision A)", "1995", "Sega", "indy500", "indy500", B, E, false, false},
    {"von", "", "Cyber Troopers Virtual-On (Export, Revision B)", "1995", "Sega", "model2b", "von", B, E, false, false},
    {"vonu", "von", "Cyber Troopers Virtual-On (USA, Revision B)", "1995", "Sega", "model2b", "von", B, E, false, false},
    {"vonj", "von", "Cyber Troopers Virtual-On (Japan, Revision B)", "1995", "Sega", "model2b", "von", B, E, false, false},
    {"vonr", "von", "Cyber Troopers Virtual-On (Revision A)", "1995", "Sega", "model2b", "von", B, E, false, false},
    {"schamp", "", "Sonic Championship (USA)", "1996", "Sega", "model2b", "schamp", B, E, false, false},
    {"sfight", "schamp", "Sonic the Fighters (Japan)", "1996", "Sega", "model2b", "schamp", B, E, false, false},
    {"lastbrnx", "", "Last Bronx (Export, Revision A)", "1996", "Sega", "model2b", "vf2", B, E, false, false},
    {"lastbrnxu", "lastbrnx", "Last Bronx (USA, Revision A)", "1996", "Sega", "model2b", "vf2", B, E, false, false},
    {"lastbrnxj", "lastbrnx", "Last Bronx (Japan, Revision A)", "1996", "Sega", "model2b", "vf2", B, E, false, false},
    {"sgt24h", "", "Super GT 24h", "1996", "Jaleco", "indy500", "sgt24h", B, "init_sgt24h", false, false},
    {"dynabb97", "", "Dynamite Baseball 97 (Revision A)", "1997", "Sega", "dynabb", "dynabb", B, E, false, false},
    {"overrevb", "overrev", "Over Rev (Model 2B, Revision B)", "1997", "Jaleco", "indy500", "overrev", B, E, false, false},
    {"overrevba", "overrev", "Over Rev (Model 2B, Revision A)", "1997", "Jaleco", "indy500", "overrev", B, E, false, false},
    {"overrev", "", "Over Rev (Model 2C, Revision A)", "1997", "Jaleco", "overrev2c", "overrev", C, E, false, false},
    {"skisuprg", "", "Sega Ski Super G", "1996", "Sega", "skisuprg", "skisuprg", C, E, false, false},
    {"stcc", "", "Sega Touring Car Championship (Revision C)", "1996", "Sega", "stcc", "indy500", C, E, false, false},
    {"stccb", "stcc", "Sega Touring Car Championship (Revision B)", "1996", "Sega", "stcc", "indy500", C, E, false, false},
    {"stcca", "stcc", "Sega Touring Car Championship (Revision A)", "1996", "Sega", "stcc", "indy500", C, E, false, false},
    {"stcco", "stcc", "Sega Touring Car Championship", "1996", "Sega", "stcc", "indy500", C, E, false, false},
    {"waverunr", "", "Wave Runner (Japan, Revision A)", "1996", "Sega", "waverunr", "waverunr", C, E, false, false},
    {"bel", "", "Behind Enemy Lines", "1997", "Sega / EPL Productions", "bel", "bel", C, E, false, false},
    {"hotd", "", "The House of the Dead", "1997", "Sega", "hotd", "hotd", C, E, false, false},
    {"hotdo", "hotd", "The House of the Dead (older)", "1997", "Sega", "hotd", "hotd", C, E, false, false},
    {"hotdp", "hotd", "The House of the Dead (prototype)", "1997", "Sega", "hotd", "hotd", C, E, false, false},
    {"segawski", "", "Sega Water Ski (Japan, Revision A)", "1997", "Sega", "segawski", "segawski", C, E, false, false},
    {"topskatr", "", "Top Skater (Export, Revision A)", "1997", "Sega", "topskatr", "topskatr", C, E, false, false},
    {"topskatru", "topskatr", "Top Skater (USA, Revision A)", "1997", "Sega", "topskatr", "topskatr", C, E, false, false},
    {"topskatruo", "topskatr", "Top Skater (USA)", "1997", "Sega", "topskatr", "topskatr", C, E, false, false},
    {"topskatrj", "topskatr", "Top Skater (Japan)", "1997", "Sega", "topskatr", "topskatr", C, E, false, false},
};

bool in(const std::string& s, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return s == n; });
}

constexpr int64_t MiB = 0x100000;

// The regions of a set, from its board group and family. Where the sizes of "main_data",
// "polygons", "textures" and "samples" vary between games, the larger ones go to the
// games that need them: the Manx TT sets have the largest images, the Zero Gunner sets
// the smallest, and a family whose copies reach further gets regions that hold them.
std::vector<Model2Region> regionsOf(const Model2Set& s, const std::string& family) {
    const std::string& b = s.board;
    const bool firstGen = isFirstGenerationBoard(b);
    const bool tgpBoard = firstGen || b == A || in(s.name, {"dynamcopb", "dyndeka2b", "dynamcopc"});

    const int64_t mainData = family == "manxtt" ? 0x2400000 : 0x2000000;
    int64_t polygons = 16 * MiB, textures = 8 * MiB;
    if (in(family, {"manxtt", "waverunr"})) polygons = 32 * MiB;
    if (in(family, {"daytona", "manxtt", "stcc", "waverunr"})) textures = 16 * MiB;
    if (family == "zerogun") polygons = textures = 4 * MiB;

    const uint8_t polygonFill = in(family, {"von", "doa"}) || s.name == "manxtt" ? 0xFF : 0x00;
    const uint8_t textureFill = in(family, {"vf2", "von"}) || s.name == "lastbrnx" ? 0xFF : 0x00;
    const uint8_t coproFill = family == "rchase2" ? 0xFF : 0x00;

    std::vector<Model2Region> r = {
        {"maincpu", 0x200000, 0x00},
        {"main_data", mainData, 0x00},
        {"copro_data", 0x800000, coproFill},
        {"polygons", polygons, polygonFill},
        {"textures", textures, textureFill},
    };
    if (!firstGen) {
        r.push_back({"audiocpu", 0x80000, 0x00});
        r.push_back({"samples", 8 * MiB, 0x00});
    }
    if (in(family, {"daytona", "von"})) r.push_back({"cpu3", 0x20000, 0x00});
    if (in(family, {"desert", "manxtt", "srallyc", "stcc"}) || in(s.name, {"motoraiddx", "sgt24h", "overrevb", "overrevba", "overrev"}))
        r.push_back({"cpu4", 0x20000, 0x00});
    if (firstGen || family == "manxtt") {
        r.push_back({"m1audio:sndcpu", 0xC0000, 0x00});
        r.push_back({"m1audio:pcm1", 4 * MiB, 0x00});
        r.push_back({"m1audio:pcm2", 4 * MiB, 0x00});
    }
    if (tgpBoard) {
        r.push_back({"copro_tgp_tables", 0x40000, 0x00});
        r.push_back({"other_data", 0x80000, 0x00});
    }
    if (tgpBoard && !firstGen) r.push_back({"video_unk", 0x200000, 0x00});
    if (in(family, {"daytona", "srallyc"})) r.push_back({"drivecpu", 0x10000, 0x00});
    if (family == "stcc") r.push_back({"drive", 0x10000, 0x00});
    if (family == "manxtt") r.push_back({"eeprom", 0x80, 0x00});
    if (family == "rchase2") r.push_back({"iocpu", 0x8000, 0x00});
    if (family == "stcc") {
        r.push_back({"dsbz80:mpegcpu", 0x20000, 0x00});
        r.push_back({"dsbz80:mpeg", 8 * MiB, 0x00});
    }
    if (family == "topskatr") {
        r.push_back({"dsb2:mpegcpu", 0x20000, 0x00});
        r.push_back({"dsb2:mpeg", 16 * MiB, 0x00});
    }
    if (b == OGtx) r.push_back({"prot_data", 0x300000, 0xFF});
    if (b == OMaxx) r.push_back({"pic", 0x10000, 0x00});
    return r;
}

// Repeats of one block into the following slots: `from` to first, first + step, ... last.
void repeat(std::vector<Model2Copy>& out, const char* region, int64_t from, int64_t first, int64_t last, int64_t size) {
    for (int64_t to = first; to <= last; to += size) out.push_back({region, region, from, to, size});
}

std::vector<Model2Copy> copiesOf(const Model2Set& s, const std::string& family) {
    std::vector<Model2Copy> c;
    const char* md = "main_data";
    if (s.name == "daytona93") {
        repeat(c, md, 0x900000, 0xA00000, 0xF00000, MiB);
    } else if (family == "daytona") {
        repeat(c, md, 0x800000, 0x900000, 0xF00000, MiB);
    } else if (family == "manxtt" || s.name == "vcop2") {
        repeat(c, md, 0xC00000, 0xD00000, 0xF00000, MiB);
    } else if (in(family, {"skytargt", "indy500", "schamp"})) {
        repeat(c, md, 0x1000000, 0x1100000, 0x1F00000, MiB);
    } else if (family == "fvipers") {
        repeat(c, md, 0x1000000, 0x1100000, 0x1700000, MiB);
        repeat(c, md, 0x1800000, 0x1900000, 0x1F00000, MiB);
    } else if (family == "doa") {
        c.push_back({md, md, 0x1800000, 0x1C00000, 0x400000});
    } else if (in(family, {"motoraid", "hotd", "segawski"})) {
        repeat(c, md, 0x1800000, 0x1900000, 0x1F00000, MiB);
    } else if (family == "stcc") {
        repeat(c, md, 0x800000, 0x900000, 0xF00000, MiB);
        c.push_back({"polygons", "polygons", 0x800000, 0x900000, 0x100000});
        c.push_back({"polygons", "polygons", 0x800000, 0xA00000, 0x200000});
        c.push_back({"polygons", "polygons", 0x800000, 0xC00000, 0x400000});
        c.push_back({"textures", "textures", 0x0, 0x400000, 0x400000});
        repeat(c, "textures", 0x800000, 0x900000, 0xF00000, MiB);
    } else if (family == "waverunr") {
        repeat(c, md, 0x1000000, 0x1100000, 0x1F00000, MiB);
        repeat(c, "polygons", 0x1000000, 0x1100000, 0x1E00000, MiB);
        repeat(c, "textures", 0x800000, 0x900000, 0xF00000, MiB);
    }
    return c;
}

// Daytona USA (Revision A), the one record whose files are listed. The dumps' checksums
// are not on record, so its files are found by name and length.
std::vector<Model2ROM> daytonaROMs() {
    std::vector<Model2ROM> r;
    auto add = [&](const char* region, int64_t size, int kind, std::initializer_list<std::pair<const char*, int64_t>> files) {
        for (const auto& [name, offset] : files) r.push_back({region, name, std::nullopt, size, offset, kind});
    };
    add("maincpu", 0x20000, 2, {{"epr-16722a.12", 0x0}, {"epr-16723a.13", 0x2}});
    add("main_data", 0x200000, 2, {{"mpr-16528.10", 0x0}, {"mpr-16529.11", 0x2}, {"mpr-16808.8", 0x400000}, {"mpr-16809.9", 0x400002}});
    add("main_data", 0x80000, 2, {{"epr-16724a.6", 0x800000}, {"epr-16725a.7", 0x800002}});
    add("copro_data", 0x200000, 2, {{"mpr-16537.ic28", 0x0}, {"mpr-16536.ic29", 0x2}});
    add("polygons", 0x200000, 2,
        {{"mpr-16523.ic16", 0x0}, {"mpr-16518.ic20", 0x2}, {"mpr-16524.ic17", 0x400000}, {"mpr-16519.ic21", 0x400002},
         {"mpr-16525.ic18", 0x800000}, {"mpr-16520.ic22", 0x800002}, {"mpr-16772.ic19", 0xC00000}, {"mpr-16771.ic23", 0xC00002}});
    add("textures", 0x200000, 2, {{"mpr-16522.25", 0x0}, {"mpr-16521.24", 0x2}, {"mpr-16770.27", 0x800000}, {"mpr-16769.26", 0x800002}});
    add("cpu3", 0x20000, 0, {{"epr-16726.bin", 0x0}});
    add("m1audio:sndcpu", 0x20000, 1, {{"epr-16720.7", 0x0}, {"epr-16721.8", 0x20000}});
    add("m1audio:pcm1", 0x200000, 0, {{"mpr-16491.32", 0x0}, {"mpr-16492.33", 0x200000}});
    add("m1audio:pcm2", 0x200000, 0, {{"mpr-16493.4", 0x0}, {"mpr-16494.5", 0x200000}});
    add("copro_tgp_tables", 0x20000, 2, {{"opr-14742a.45", 0x0}, {"opr-14743a.46", 0x2}});
    add("other_data", 0x20000, 2, {{"opr-14744.58", 0x0}, {"opr-14745.59", 0x2}, {"opr-14746.62", 0x40000}, {"opr-14747.63", 0x40002}});
    add("drivecpu", 0x10000, 0, {{"epr-16488a.ic12", 0x0}});
    return r;
}

Model2SetTable buildTable() {
    std::vector<Model2Set> sets;
    for (const Row& row : rows) {
        Model2Set s;
        s.name = row.name;
        if (*row.parent) s.parent = row.parent;
        s.title = row.title;
        s.year = row.year;
        s.maker = row.maker;
        s.config = row.config;
        s.inputs = row.inputs;
        s.board = row.board;
        s.initName = row.init;
        s.workingInSetList = row.working;
        s.usesCryptChip = row.key;
        const std::string family = s.parent ? *s.parent : s.name;
        s.regions = regionsOf(s, family);
        s.copies = copiesOf(s, family);
        if (s.name == "daytona") s.roms = daytonaROMs();
        sets.push_back(std::move(s));
    }
    return makeModel2SetTable(sets);
}

}  // namespace

const Model2SetTable& model2Sets() {
    static const Model2SetTable table = buildTable();
    return table;
}

Model2SetTable makeModel2SetTable(std::span<const Model2Set> sets) {
    Model2SetTable t;
    for (const auto& s : sets) t[s.name] = s;
    return t;
}

bool hasROMList(const Model2Set& set) { return !set.roms.empty(); }

std::string noROMListMessage(const std::string& name) {
    return name + " is a Model 2 game whose ROM list Vantile doesn't have yet.";
}

bool isFirstGenerationBoard(const std::string& board) { return board.rfind("Model2O", 0) == 0; }

}  // namespace vantile::model2
