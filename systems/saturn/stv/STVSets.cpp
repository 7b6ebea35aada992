/*
 * Turns a compile-time list of ST-V sets into the lookup table that maps a set's name to its
 * description. Data takes one path: literal rows with plain pointers and integers, then a list of
 * STVSet objects that own their strings, then a map filled by makeSTVSetTable. The first call of
 * stvSets runs that path and keeps the result for the life of the process; later calls hand back
 * the same map. Tests can enter halfway, passing their own sets to makeSTVSetTable, so both kinds
 * of table follow the same rule for keys and duplicates. Nothing here opens an archive or checks a
 * checksum.
 */
#include "systems/saturn/stv/STVSets.hpp"

namespace vantile::saturn {

namespace {

// name, parent, title, year, maker, default EEPROM CRC (0: none), turn, ROMs as
// {CRC, size, offset}.
struct Row {
    // Becomes the map key, compared byte for byte, so it has to be lower case to match the form
    // STVSet asks for. STVCore also returns it as stateName(), so renaming a row touches more than
    // the archive lookup. The literals fill this struct by position, so the field order here must
    // match the braces in rows(); two swapped strings would still compile.
    const char* name;
    // Empty string for a set without a parent, never null, because stvSets assigns it to a
    // std::string. Each parent named below has a row of its own and no parent itself, so the chain
    // is one step long: "decathlto" leads to "decathlt" and stops. Nothing checks this when the
    // table is made.
    const char* parent;
    // More than display text: stvRegion takes a title and works out the area code and BIOS
    // candidates from it, so the region letters matter. They stand in the last parentheses, which
    // are not always the first: "fanzonem" has "(medal game, REV.A)" before "(J 990202 V1.000)". A
    // date need not follow the letters, as "(J V1.100)" shows.
    const char* title;
    // Text of its own, not taken from the date code inside the title, so changing one leaves the
    // other as it was.
    const char* year;
    const char* maker;
    // Names an image by its contents, not by its set, so several rows may share a value:
    // "chalgolf", "choroqhr" and "micrombc" all carry 0x6E89815F. Don't use it as a key for
    // finding a set.
    uint32_t eeprom;
    // In degrees. Only "shienryu" has a turn, 270; the other rows hold 0. STVCore::turnPicture
    // treats any non-zero value except 270 as clockwise, so the number picks the direction as well
    // as the fact of turning. It sits beside the checksum and both are integers: "270, 0" in place
    // of "0, 270" would compile, giving a checksum of 270 and an upright picture.
    int rotation;
    // Kept in writing order. Size counts the bytes in the chip, not the span it covers: the first
    // chip of "astrass" has 0x100000 bytes at offset 0x1 on one byte lane, so its last byte lands
    // at 0x1 + 2 * 0xFFFFF = 0x1FFFFF. A 16-bit chip covers just its size: in "shienryu" 0x200000
    // bytes at 0x200000 end at 0x3FFFFF, right before the next chip at 0x400000.
    std::vector<STVROM> roms;
};

// Builds a new vector on each call and returns it by value, so the caller owns the rows and may
// take them apart. The text pointers refer to string literals and outlive the vector.
std::vector<Row> rows() {
    // A clone repeats the chips it shares with its parent instead of inheriting them: "decathlto"
    // differs from "decathlt" in its first chip, and the other five entries are equal. A change to
    // a shared chip therefore has to be made in both rows. Row order does not affect lookup, since
    // the map sorts by name.
    return {
        {"astrass", "", "Astra SuperStars (J 980514 V1.002)", "1998", "Sunsoft", 0, 0, {{0x94A9AD8F, 0x100000, 0x1}, {0x65CABBB3, 0x400000, 0x400000}, {0x3934D44A, 0x400000, 0x800000}, {0x814308C3, 0x400000, 0xC00000}, {0xFF97FD19, 0x400000, 0x1000000}, {0x4408E6FB, 0x400000, 0x1400000}, {0xBDC4B941, 0x400000, 0x1800000}, {0xAF1B0985, 0x400000, 0x1C00000}, {0xCB6AF231, 0x400000, 0x2000000}}},
        {"bakubaku", "", "Baku Baku Animal (J 950407 V1.000)", "1995", "Sega", 0, 0, {}},
        {"batmanfr", "", "Batman Forever (JUE 960507 V1.000)", "1996", "Acclaim", 0, 0, {{0x2A5A8C3A, 0x100000, 0x0}, {0x735E23AB, 0x100000, 0x1}, {0xA82D0B7E, 0x400000, 0x400000}, {0xA41E55D9, 0x400000, 0x800000}, {0x4C1EBEB7, 0x400000, 0xC00000}, {0xF679A3E7, 0x400000, 0x1000000}, {0x52D95242, 0x400000, 0x1400000}, {0xE201F830, 0x400000, 0x1800000}, {0xC6B381A3, 0x400000, 0x1C00000}}},
        {"chalgolf", "", "Challenge Golf (J 990326 V1.000)", "1999", "Sega", 0x6E89815F, 0, {{0x1D887ACC, 0x200000, 0x200000}, {0x6091EE88, 0x200000, 0x400000}, {0xAFF38D56, 0x200000, 0x600000}, {0x571CC8DA, 0x200000, 0x800000}, {0xA67EABB0, 0x200000, 0xA00000}}},
        {"choroqhr", "", "Choro Q Hyper Racing 5 (J 981230 V1.000)", "1998", "Sega / Takara", 0x6E89815F, 0, {}},
        {"colmns97", "", "Columns '97 (JET 961209 V1.000)", "1996", "Sega", 0, 0, {}},
        {"cotton2", "", "Cotton 2 (JUET 970902 V1.000)", "1997", "Success", 0, 0, {}},
        {"cottonbm", "", "Cotton Boomerang (JUET 980709 V1.000)", "1998", "Success", 0, 0, {}},
        {"critcrsh", "", "Critter Crusher (EA 951204 V1.000)", "1995", "Sega", 0x3DA9860E, 0, {}},
        {"danchih", "", "Danchi de Hanafuda (J 990607 V1.400)", "1999", "Altron (Tecmo license)", 0, 0, {}},
        {"danchiq", "", "Danchi de Quiz: Okusan Yontaku Desuyo! (J 001128 V1.200)", "2000", "Altron", 0, 0, {}},
        {"decathlt", "", "Decathlete (JUET 960709 V1.001)", "1996", "Sega", 0, 0, {{0xAC59C186, 0x100000, 0x1}, {0x11A891DE, 0x400000, 0x400000}, {0x199CC47D, 0x400000, 0x800000}, {0x8B7A509E, 0x400000, 0xC00000}, {0xC87C443B, 0x400000, 0x1000000}, {0x45C64FCA, 0x400000, 0x1400000}}},
        {"decathlto", "decathlt", "Decathlete (JUET 960424 V1.000)", "1996", "Sega", 0, 0, {{0xC0446674, 0x100000, 0x1}, {0x11A891DE, 0x400000, 0x400000}, {0x199CC47D, 0x400000, 0x800000}, {0x8B7A509E, 0x400000, 0xC00000}, {0xC87C443B, 0x400000, 0x1000000}, {0x45C64FCA, 0x400000, 0x1400000}}},
        {"dfeverg", "", "Dancing Fever Gold (J 000821 V2.001)", "2001", "Sega", 0, 0, {}},
        {"diehard", "", "Die Hard Arcade (UET 960515 V1.000)", "1996", "Sega", 0, 0, {}},
        {"dnmtdeka", "diehard", "Dynamite Deka (J 960515 V1.000)", "1996", "Sega", 0, 0, {}},
        {"ejihon", "", "Ejihon Tantei Jimusho (J 950613 V1.000)", "1995", "Sega", 0, 0, {}},
        {"elandore", "", "Touryuu Densetsu Elan-Doree / Elan Doree - Legend of Dragoon (JUET 980922 V1.006)", "1998", "Sai-Mate", 0, 0, {}},
        {"fanzonem", "", "Fantasy Zone (medal game, REV.A) (J 990202 V1.000)", "1999", "Sega", 0, 0, {}},
        {"ffreveng", "", "Final Fight Revenge / Final Revenge (JUET 990930 V1.100)", "1999", "Capcom", 0, 0, {}},
        {"ffrevng10", "ffreveng", "Final Fight Revenge / Final Revenge (JUET 990714 V1.000)", "1999", "Capcom", 0, 0, {}},
        {"fhboxers", "", "Funky Head Boxers (JUETBKAL 951218 V1.000)", "1995", "Sega", 0x590FD6DA, 0, {}},
        {"findlove", "", "Zenkoku Seifuku Bishoujo Grand Prix Find Love (J 971212 V1.000)", "1997", "Daiki / FCF", 0xDF2FA9F6, 0, {}},
        {"finlarch", "smleague", "Final Arch (J 950714 V1.001)", "1995", "Sega", 0, 0, {}},
        {"gaxeduel", "", "Golden Axe - The Duel (JUETL 950117 V1.000)", "1994", "Sega", 0, 0, {}},
        {"grdforce", "", "Guardian Force (JUET 980318 V0.105)", "1998", "Success", 0, 0, {}},
        {"groovef", "", "Groove on Fight - Gouketsuji Ichizoku 3 (J 970416 V1.001)", "1997", "Atlus", 0, 0, {}},
        {"hanagumi", "", "Sakura Taisen - Hanagumi Taisen Columns (J 971007 V1.010)", "1997", "Sega", 0, 0, {}},
        {"introdon", "", "Karaoke Quiz Intro Don Don! (J 960213 V1.000)", "1996", "Sunsoft / Success", 0, 0, {}},
        {"kiwames", "", "Pro Mahjong Kiwame S (J 951020 V1.208)", "1995", "Athena", 0xC7002732, 0, {}},
        {"magzun", "", "Magical Zunou Power (J 961031 V1.000)", "1996", "Sega", 0x42700321, 0, {}},
        {"maruchan", "", "Maru-Chan de Goo! (J 971216 V1.000)", "1997", "Sega / Toyosuisan", 0, 0, {}},
        {"mausuke", "", "Mausuke no Ojama the World (J 960314 V1.000)", "1996", "Data East Corporation", 0, 0, {}},
        {"micrombc", "", "Microman Battle Charge (J 990326 V1.000)", "1999", "Sega", 0x6E89815F, 0, {}},
        {"myfairld", "", "Virtual Mahjong 2 - My Fair Lady (J 980608 V1.000)", "1998", "Micronet", 0xC7CF3A5A, 0, {}},
        {"nameclub", "", "Name Club (J 960315 V1.000)", "1996", "Sega", 0x680A64BC, 0, {}},
        {"nclubdis", "", "Name Club Disney (J 980614 V1.000)", "1998", "Sega", 0x7EFC9C6A, 0, {}},
        {"nclubv2", "", "Name Club Ver.2 (J 960315 V1.000)", "1996", "Sega", 0x96D55FA9, 0, {}},
        {"nclubv3", "", "Name Club Ver.3 (J 970723 V1.000)", "1997", "Sega", 0x9122A9E9, 0, {}},
        {"nclubv4", "", "Name Club Ver.4 (J 971202 V1.000)", "1997", "Sega", 0x7EFC9C6A, 0, {}},
        {"othellos", "", "Othello Shiyouyo (J 980423 V1.002)", "1998", "Success", 0, 0, {}},
        {"patocar", "", "Hashire Patrol Car (J 990326 V1.000)", "2001", "Sega", 0xD9873EE8, 0, {}},
        {"pblbeach", "", "Pebble Beach - The Great Shot (JUE 950913 V0.990)", "1995", "T&E Soft", 0, 0, {}},
        {"pckobe99", "", "Print Club 2 Kobe Luminaire '99 (Print Club Custom 3) (J 991203 V1.000)", "1997", "Atlus", 0xDBE305A9, 0, {}},
        {"pclb2elk", "", "Print Club 2 Earth Limited Kobe (Print Club Custom) (J 970808 V1.000)", "1997", "Atlus", 0x54C7564F, 0, {}},
        {"pclove", "", "Print Club LoveLove (J 970421 V1.000)", "1997", "Atlus", 0x3C78E3BD, 0, {}},
        {"pclove2", "", "Print Club LoveLove Ver 2 (J 970825 V1.000)", "1997", "Atlus", 0x93B30600, 0, {}},
        {"pclub2", "", "Print Club 2 (U 970921 V1.000)", "1997", "Atlus", 0x00D0F04E, 0, {}},
        {"pclub26w", "", "Print Club 2 Vol. 6 Winter (J 961210 V1.000)", "1997", "Atlus", 0x448F770D, 0, {}},
        {"pclub26wa", "pclub26w", "Print Club 2 Vol. 6 Winter (J 970121 V1.200)", "1997", "Atlus", 0x448F770D, 0, {}},
        {"pclub27s", "", "Print Club 2 Vol. 7 Spring (J 970313 V1.100)", "1997", "Atlus", 0xE58C7167, 0, {}},
        {"pclub2fc", "", "Print Club 2 Felix The Cat (Rev. A) (J 970415 V1.100)", "1999", "Atlus", 0xC8082326, 0, {}},
        {"pclub2kc", "", "Print Club Kome Kome Club (J 970203 V1.000)", "1997", "Atlus", 0x064366FE, 0, {}},
        {"pclub2pe", "", "Print Club 2 Pepsiman (J 970618 V1.100)", "1997", "Atlus", 0x447BB3BD, 0, {}},
        {"pclub2pf", "", "Print Club 2 Puffy (J V1.100)", "1998", "Atlus", 0x447BB3BD, 0, {}},
        {"pclub2v3", "", "Print Club 2 Vol. 3 (U 990310 V1.000)", "1999", "Atlus", 0xA8A2D30C, 0, {}},
        {"pclub2wb", "", "Print Club 2 Warner Bros (J 970228 V1.000)", "1997", "Atlus", 0x0D442EEC, 0, {}},
        {"pclubol", "", "Print Club Olive (J 980717 V1.000)", "1999", "Atlus", 0xA744CA03, 0, {}},
        {"pclubor", "", "Print Club Goukakenran (J 991104 V1.000)", "1999", "Atlus", 0x3AD918C0, 0, {}},
        {"pclubpok", "", "Print Club Pokemon B (U 991126 V1.000)", "1999", "Atlus", 0x4BA3F21A, 0, {}},
        {"pclubyo", "", "Print Club Yoshimoto V1 (J 970208 V1.000)", "1997", "Atlus", 0x2021E0E5, 0, {}},
        {"pclubyo2", "", "Print Club Yoshimoto V2 (J 970422 V1.100)", "1997", "Atlus", 0x2B26A8F7, 0, {}},
        {"pcpooh2", "", "Print Club Winnie-the-Pooh Vol. 2 (J 971218 V1.000)", "1997", "Atlus", 0x5AEE29D0, 0, {}},
        {"pcpooh3", "", "Print Club Winnie-the-Pooh Vol. 3 (J 980406 V1.000)", "1998", "Atlus", 0xE41D541B, 0, {}},
        {"prc28su", "", "Print Club 2 Vol. 8 '97 Summer (J 970616 V1.100)", "1997", "Atlus", 0x447BB3BD, 0, {}},
        {"prc297wi", "", "Print Club 2 '97 Winter Ver (J 971017 V1.100, set 1)", "1997", "Atlus", 0x9BA58358, 0, {}},
        {"prc297wia", "prc297wi", "Print Club 2 '97 Winter Ver (J 971017 V1.100, set 2)", "1997", "Atlus", 0x9BA58358, 0, {}},
        {"prc298au", "", "Print Club 2 '98 Autumn Ver (J 980827 V1.000)", "1998", "Atlus", 0xB4440FF0, 0, {}},
        {"prc298sp", "", "Print Club 2 '98 Spring Ver (J 971017 V1.100)", "1998", "Atlus", 0xA23DD0F2, 0, {}},
        {"prc298su", "", "Print Club 2 '98 Summer Ver (J 980603 V1.100)", "1998", "Atlus", 0x6B81636A, 0, {}},
        {"prc29au", "", "Print Club 2 Vol. 9 Autumn (J V1.100)", "1997", "Atlus", 0x447BB3BD, 0, {}},
        {"prc2ksu", "", "Print Club 2 2000 Summer (J 000509 V1.000)", "2000", "Atlus", 0xEE7FFDC5, 0, {}},
        {"prikura", "", "Princess Clara Daisakusen (J 960910 V1.000)", "1996", "Atlus", 0, 0, {}},
        {"puyosun", "", "Puyo Puyo Sun (J 961115 V0.001)", "1996", "Compile", 0, 0, {}},
        {"rsgun", "", "Radiant Silvergun (JUET 980523 V1.000)", "1998", "Treasure", 0, 0, {}},
        {"sackids", "", "Soreyuke Anpanman Crayon Kids (J 001026 V1.000)", "2000", "Sega", 0, 0, {}},
        {"sandor", "", "Puzzle & Action: Sando-R (J 951114 V1.000)", "1995", "Sega", 0, 0, {}},
        {"sanjeon", "sasissu", "DaeJeon! SanJeon SuJeon (AJTUE 990412 V1.000)", "1999", "Sega / Deniam", 0, 0, {}},
        {"sasissu", "", "Taisen Tanto-R Sashissu!! (J 980216 V1.000)", "1998", "Sega", 0, 0, {}},
        {"seabass", "", "Sea Bass Fishing (JUET 971110 V0.001)", "1997", "A wave inc. (Able license)", 0x4E7C0944, 0, {}},
        {"sfish2", "", "Sport Fishing 2 (UET 951106 V1.10e)", "1995", "Sega", 0, 0, {}},
        {"sfish2j", "sfish2", "Sport Fishing 2 (J 951201 V1.100)", "1995", "Sega", 0, 0, {}},
        {"shanhigw", "", "Shanghai - The Great Wall / Shanghai Triple Threat (JUE 950623 V1.005)", "1995", "Sunsoft / Activision", 0, 0, {}},
        {"shienryu", "", "Shienryu (JUET 961226 V1.000)", "1997", "Warashi", 0x98DB6925, 270, {{0x3A4B1ABC, 0x200000, 0x200000}, {0x985FAE46, 0x400000, 0x400000}, {0xE2F0B037, 0x400000, 0x800000}}},
        {"skychal", "", "Sky Challenger (J 000406 V1.000)", "2000", "Sega", 0xA6515237, 0, {}},
        {"smleague", "", "Super Major League (U 960108 V1.000)", "1995", "Sega", 0, 0, {}},
        {"sokyugrt", "", "Soukyugurentai / Terra Diver (JUET 960821 V1.000)", "1996", "Raizing / Eighting", 0, 0, {}},
        {"sss", "", "Steep Slope Sliders (JUET 981110 V1.000)", "1998", "Capcom / Cave / Victor Interactive Software", 0x3473B2F3, 0, {}},
        {"stress", "", "Stress Busters (J 981020 V1.000)", "1998", "Sega", 0, 0, {}},
        {"suikoenb", "", "Suiko Enbu / Outlaws of the Lost Dynasty (JUETL 950314 V2.001)", "1995", "Data East Corporation", 0, 0, {}},
        {"supgoal", "", "Nerae! Super Goal (J 981218 V1.000)", "1998", "Sega", 0x63806AAE, 0, {}},
        {"tatacot", "critcrsh", "Tatacot (JA 951128 V1.000)", "1995", "Sega", 0x3DA9860E, 0, {}},
        {"techbowl", "", "Technical Bowling (J 971212 V1.000)", "1997", "Sega", 0x5BEBC2B7, 0, {}},
        {"thunt", "sandor", "Puzzle & Action: Treasure Hunt (JUET 970901 V2.00E)", "1997", "Sega", 0, 0, {{0xC4E993DE, 0x80000, 0x200000}, {0x1355CC18, 0x80000, 0x200001}, {0x47315694, 0x400000, 0x400000}, {0xC9290B44, 0x400000, 0x800000}, {0xC672E40B, 0x400000, 0xC00000}, {0x3914B805, 0x400000, 0x1000000}}},
        {"thuntk", "sandor", "Puzzle & Action: BoMulEul Chajara (JUET 970125 V2.00K)", "1997", "Sega / Deniam", 0, 0, {}},
        {"tsuribor", "", "Tsuribori Taikai (JAE 980605 V1.000)", "1998", "Sega", 0x47C7FA6E, 0, {}},
        {"twcup98", "", "Tecmo World Cup '98 (JUET 980410 V1.000)", "1998", "Tecmo", 0, 0, {}},
        {"twsoc98", "twcup98", "Tecmo World Soccer '98 (JUET 980410 V1.000)", "1998", "Tecmo", 0, 0, {}},
        {"vfkids", "", "Virtua Fighter Kids (JUET 960319 V0.000)", "1996", "Sega", 0, 0, {}},
        {"vfremix", "", "Virtua Fighter Remix (JUETBKAL 950428 V1.000)", "1995", "Sega", 0, 0, {}},
        {"vmahjong", "", "Virtual Mahjong (J 961214 V1.000)", "1997", "Micronet", 0x4E6487F4, 0, {}},
        {"wasafari", "", "Wanpaku Safari (J 981109 V1.000)", "1998", "Sega", 0x50861C5A, 0, {}},
        {"winterht", "", "Winter Heat (JUET 971012 V1.000)", "1997", "Sega", 0, 0, {}},
        {"wwshin", "", "Waku Waku Shinkansen (J 971031 V0.002)", "1997", "Sega", 0, 0, {}},
        {"yattrmnp", "", "Yatterman Plus (J 981006 V1.000)", "1998", "Sega", 0, 0, {}},
        {"znpwfv", "", "Zen Nippon Pro-Wres Featuring Virtua (J 971123 V1.000)", "1997", "Sega", 0, 0, {}},
        {"znpwfvt", "znpwfv", "All Japan Pro-Wrestling Featuring Virtua (T 971123 V1.000)", "1997", "Sega", 0, 0, {}},
    };
}

}  // namespace

// Copies each set, so the caller's list may go away after the call. An empty list gives an empty
// table. Parents, names and ROM lists are taken as they come, without checks.
STVSetTable makeSTVSetTable(std::span<const STVSet> sets) {
    STVSetTable table;
    // The key comes from the set itself, so key and name agree. emplace leaves an existing entry
    // alone: with two sets of the same name the first stays and the second is dropped without an
    // error.
    for (const auto& s : sets) table.emplace(s.name, s);
    return table;
}

// The reference stays valid until the statics are destroyed at exit, and the table is const, so
// callers can keep pointers to its entries.
const STVSetTable& stvSets() {
    // The language runs this initialiser once, even when several threads arrive together; the
    // others wait for it. If it throws, for instance when memory runs out, the next call tries
    // again. The lambda must not call stvSets itself, as re-entering an unfinished static
    // initialiser is undefined.
    static const STVSetTable table = [] {
        std::vector<STVSet> sets;
        // The loop keeps the temporary vector alive until its end. The reference is non-const so
        // that the ROM list can be moved out below.
        for (auto& r : rows()) {
            // A new object for each row, so a checksum from one row cannot carry over to the next.
            // Row has no column for `protection`, which stays empty in the built-in table.
            STVSet s;
            s.name = r.name;
            s.parent = r.parent;
            s.title = r.title;
            s.year = r.year;
            s.maker = r.maker;
            // Zero leaves the optional empty, so users of the set test for a value instead of
            // comparing with 0. An image whose real checksum was 0 could not be expressed in a
            // row.
            if (r.eeprom) s.eeprom = r.eeprom;
            s.rotation = r.rotation;
            // Moves the list instead of copying it; the row is not read again afterwards.
            s.roms = std::move(r.roms);
            sets.push_back(std::move(s));
        }
        // The vector converts to a span that is valid only while `sets` lives, which is enough
        // because the table holds copies by the time the lambda returns.
        return makeSTVSetTable(sets);
    }();
    return table;
}

}  // namespace vantile::saturn
