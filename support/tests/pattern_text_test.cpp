#include "support/arena_keyed_table.h"
#include "support/cp949.h"
#include "support/keyed_string_store.h"
#include "support/pattern_text.h"
#include "support/split.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Keep = CKeyedStringStore::Keep;

// The reader's lines, as "S:name", "P:key=value" or "O:text", joined by "|".
std::string ReadLines(std::string_view text) {
    std::string out;
    CPatternLineReader reader(text);
    PatternLine line;
    while (reader.Next(line)) {
        if (!out.empty())
            out += '|';
        switch (line.kind) {
        case PatternLine::Kind::Section:
            out.append("S:").append(line.key);
            break;
        case PatternLine::Kind::Pair:
            out.append("P:").append(line.key).append("=").append(line.value);
            break;
        case PatternLine::Kind::Other:
            out.append("O:").append(line.key);
            break;
        }
    }
    return out;
}

TEST(PatternLineReader, LineGrammar) {
    struct Row {
        std::string text;
        std::string lines;
    };
    const Row rows[] = {
        {"", ""},
        {"\n\n\n", ""},
        {"   \n\t\r\n\v\f", ""},
        {"[Adware.A]\r\nF=c:\\a.exe\r\n", "S:Adware.A|P:F=c:\\a.exe"},
        {"  [ spaced ]  ", "S: spaced "},
        {"[]", "S:"},
        {"[", "O:["},
        {"[abc", "O:[abc"},
        {"abc]", "O:abc]"},
        {"[a=b]", "S:a=b"},
        {"[a]=b", "P:[a]=b"},
        {"F =x", "P:F =x"},
        {"F= x ", "P:F= x"},
        {"F==x=", "P:F==x="},
        {"F=", "P:F="},
        {"=x", "O:=x"},
        {"no equals", "O:no equals"},
        {"a=1\n\nb=2", "P:a=1|P:b=2"},
        {"last=line without feed", "P:last=line without feed"},
        // A NUL ends its line's text only; the next line is read as usual.
        {std::string("F=ab\0cd\nR=x", 11), "P:F=ab|P:R=x"},
        {std::string("\0F=x\nD=y", 8), "P:D=y"},
        {std::string("[sec\0]\nD=y", 10), "O:[sec|P:D=y"},
        // NULs in several lines, several in one line, alone on a line, at the very end: each cuts only its
        // own.
        {std::string("a=1\0x\nb=2\0y\nc=3", 15), "P:a=1|P:b=2|P:c=3"},
        {std::string("a=1\0\0x\0\nb=2", 11), "P:a=1|P:b=2"},
        {std::string("a=1\n\n\0\n b=2\0", 12), "P:a=1|P:b=2"},
        {std::string("a=1\0\n", 5), "P:a=1"},
        {std::string("a=1\nb=2\n[s]\0\nc=3", 16), "P:a=1|P:b=2|S:s|P:c=3"},
        // Double-byte characters stay whole, whatever their trail bytes.
        {"[\xB0\x41\xB0\xA1]\nF=\xB0\x41\r", "S:\xB0\x41\xB0\xA1|P:F=\xB0\x41"},
        {"\xB0\x41=\xA4\x5A", "P:\xB0\x41=\xA4\x5A"},
        {"F=\xB0 ", "P:F=\xB0"}, // a lone lead byte before a blank: the blank is trimmed
        {"F=\xB0\n[x]", "P:F=\xB0|S:x"},
        // Lines around and past sixteen bytes, read a block at a time: the '=' and the feed in the first
        // block, in a later one, or only in the next line's bytes.
        {"abc\nx=1", "O:abc|P:x=1"},
        {"abcdefghijklmn\nx=1", "O:abcdefghijklmn|P:x=1"},
        {"abcdefghijklmno\nx=1", "O:abcdefghijklmno|P:x=1"},
        {"abcdefghijklmnop\nx=1", "O:abcdefghijklmnop|P:x=1"},
        {"abcdefghijklmnopq=1\n", "P:abcdefghijklmnopq=1"},
        {"abcdefghijklmno=1", "P:abcdefghijklmno=1"},
        {"abcdefghijklmnop=1", "P:abcdefghijklmnop=1"},
        {"RD_MAX_FILE_CNT=3\nRD_MAX_SIZE=9", "P:RD_MAX_FILE_CNT=3|P:RD_MAX_SIZE=9"},
        {"no equals in a line longer than two blocks\nk=v",
         "O:no equals in a line longer than two blocks|P:k=v"},
        {"                  key=value past the first block  \n", "P:key=value past the first block"},
        {"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t=x\nF=y", "O:=x|P:F=y"},
        {"F=" + std::string(40, 'a') + "=b\r\nD=" + std::string(70, 'c'),
         "P:F=" + std::string(40, 'a') + "=b|P:D=" + std::string(70, 'c')},
        {"[" + std::string(33, 's') + "]\n" + "[" + std::string(14, 't') + "]",
         "S:" + std::string(33, 's') + "|S:" + std::string(14, 't')},
        {std::string("abcdefghijklmnopqrstu\0=v\nF=x", 28), "O:abcdefghijklmnopqrstu|P:F=x"},
        {std::string("ab\0cdefghijklm=v\nF=x", 20), "O:ab|P:F=x"},
        {std::string("abcdefghijklmnopqrst=u\0vw=x\nF=y", 31), "P:abcdefghijklmnopqrst=u|P:F=y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ReadLines(row.text), row.lines);
    }
}

// The grammar the plain way, a line at a time, in ReadLines' form: the oracle for texts too many to list.
std::string PlainLines(std::string_view text) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos)
            feed = text.size();
        std::string_view line = text.substr(start, feed - start);
        start = feed + 1;
        line = line.substr(0, line.find('\0'));
        while (!line.empty() && cp949::IsWhiteSpace(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && cp949::IsWhiteSpace(line.back()))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (!out.empty())
            out += '|';
        const std::size_t equals = line.find('=');
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            out.append("S:").append(line.substr(1, line.size() - 2));
        else if (equals == std::string_view::npos || equals == 0)
            out.append("O:").append(line);
        else
            out.append("P:").append(line);
    }
    return out;
}

// Line feeds are found 64 bytes at a time and a key's '=' sixteen at a time: random texts of few letters,
// lines of every length across those edges, read as the plain way reads them.
TEST(PatternLineReader, AgreesWithThePlainWayAcrossBlockEdges) {
    std::mt19937 random(20240611);
    const std::string letters = "ab=[] \t\r\n\n\n";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 300, 'x');
        for (char& c : text)
            c = letters[random() % letters.size()];
        if (round % 7 == 0 && !text.empty())
            text[random() % text.size()] = '\0';
        SCOPED_TRACE(round);
        ASSERT_EQ(ReadLines(text), PlainLines(text));
    }
    // Long lines that end exactly at, just before and just after each 64-byte edge.
    for (std::size_t length = 55; length <= 140; ++length) {
        const std::string line = "F=" + std::string(length - 2, 'v');
        const std::string text = line + "\n" + line + "\r\n[s]\n" + line;
        SCOPED_TRACE(length);
        ASSERT_EQ(ReadLines(text), PlainLines(text));
    }
}

TEST(PatternKeyCodes, EveryKeyWordAndNoOther) {
    struct Row {
        const char* word;
        int code;
    };
    const Row rows[] = {
        {"F", 0},
        {"FILE", 0},
        {"D", 1},
        {"R", 2},
        {"REG", 2},
        {"URL", 3},
        {"REBOOT", 4},
        {"MR", 5},
        {"CLASS", 6},
        {"PT", 7},
        {"BLOCK", 8},
        {"HOSTS", 9},
        {"IF_F", 10},
        {"RD_DIR", 12},
        {"RD_EVIL_STR", 13},
        {"RD_MAX_FILE_CNT", 14},
        {"RD_MAX_SIZE", 15},
        {"RD_MIN_SIZE", 16},
        {"RD_LEN", 17},
        {"MD5_SP", 18},
        {"MD5", 19},
        {"SZ", 20},
        {"EXT", 21},
        {"SUB_SP", 22},
        {"MD5_SF", 23},
        {"f", -1},
        {"X", -1},
        {"File", -1},
        {"F ", -1},
        {" F", -1},
        {"", -1},
        {"MD", -1},
        {"MD5_", -1},
        {"NAME", -1},
        {"SIZE", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        auto code = FindPatternKeyCode(row.word);
        EXPECT_EQ(code ? static_cast<int>(*code) : -1, row.code);
        if (code) {
            EXPECT_EQ(FindPatternKeyCode(PatternKeyWord(*code)), code);
        }
    }
    EXPECT_EQ(PatternKeyWord(PatternKeyCode::RegCondition), "");
    EXPECT_EQ(PatternKeyWord(PatternKeyCode::File), "F");
}

// Every section name and record of a store, one per line. Each name's kept hash is checked against the
// result table's own hash of the name (the scan keys the table by either, and they must meet).
std::string Dump(CKeyedStringStore& store) {
    std::string out = std::to_string(store.GetSectionCount()) + " sections\n";
    for (int section = -1; section < store.GetSectionCount() + 2; ++section) {
        const std::string_view name = store.SectionNameView(section);
        EXPECT_EQ(store.SectionNameHash(section), CArenaKeyedTable::ItemOf(name).hash)
            << "section " << section;
        if (section < 0)
            continue;
        out.append("[").append(name).append("]\n");
        for (int code = 0; code <= 23; ++code)
            if (std::string_view value = store.RecordView(section, static_cast<PatternKeyCode>(code));
                !value.empty())
                out.append(std::to_string(code)).append("=").append(value).append("\n");
    }
    return out;
}

TEST(ParsePatternText, LaterLinesReplaceEarlierOnes) {
    CKeyedStringStore store;
    EXPECT_EQ(store.ParsePatternText("[Adware.A]\nF=first\nF=second\n", Keep::No), 1);
    EXPECT_EQ(store.GetSectionCount(), 1);
    EXPECT_EQ(store.GetSectionName(0).View(), "Adware.A");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "second");

    store.ParsePatternText("[A]\nFILE=long\nF=short\nREG=hklm\\x\nR=hkcu\\y\nf=lower\nF =blank\nD= lead\n",
                           Keep::No);
    EXPECT_EQ(store.GetSectionCount(), 1);
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "short");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::Reg).View(), "hkcu\\y");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::Dir).View(), " lead");
}

TEST(ParsePatternText, SectionsNumberFromTheCount) {
    CKeyedStringStore store;
    store.ParsePatternText("F=before\n[]\nF=empty name\n[no end\n[B]\n  \n\nREBOOT=1\n", Keep::No);
    EXPECT_EQ(store.GetSectionCount(), 2);
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "empty name");
    EXPECT_EQ(store.GetSectionName(0).View(), "");
    EXPECT_EQ(store.GetSectionName(1).View(), "B");
    EXPECT_TRUE(store.TestRecordFlag(1, PatternKeyCode::Reboot));
    Dump(store); // the names' kept hashes, here and below

    // Ten sections, then a second database kept beside them.
    std::string first;
    for (int i = 0; i < 10; ++i)
        first += "[S" + std::to_string(i) + "]\nF=" + std::to_string(i) + "\n";
    store.ParsePatternText(first, Keep::No);
    ASSERT_EQ(store.GetSectionCount(), 10);
    store.ParsePatternText("D=orphan\n[T0]\nD=t0\n[T1]\nD=t1\n", Keep::Yes);
    EXPECT_EQ(store.GetSectionCount(), 12);
    EXPECT_EQ(store.GetSectionName(9).View(), "S9");
    EXPECT_EQ(store.GetSectionName(10).View(), "T0");
    EXPECT_EQ(store.GetSectionName(11).View(), "T1");
    EXPECT_EQ(store.GetRecord(9, PatternKeyCode::File).View(), "9");
    EXPECT_EQ(store.GetRecord(10, PatternKeyCode::Dir).View(), "t0");
    EXPECT_EQ(store.GetRecord(11, PatternKeyCode::Dir).View(), "t1");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::Dir).View(), "orphan"); // before its first header
    Dump(store);

    // Keep::No starts over: old records and names are gone.
    store.ParsePatternText("[Only]\n", Keep::No);
    EXPECT_EQ(store.GetSectionCount(), 1);
    EXPECT_EQ(store.GetSectionName(10).View(), "");
    EXPECT_EQ(store.GetRecord(9, PatternKeyCode::File).View(), "");
    Dump(store);
}

TEST(Parsers, KeepNoEmptiesOnlyTheParsersOwnParts) {
    struct Row {
        const char* name;
        int (CKeyedStringStore::*parse)(std::string_view, Keep);
        bool records;
        bool entries;
        bool sizes;
    };
    const Row rows[] = {
        {"ParsePatternText", &CKeyedStringStore::ParsePatternText, true, true, false},
        {"ParseIniText", &CKeyedStringStore::ParseIniText, true, true, false},
        {"ParseHashList", &CKeyedStringStore::ParseHashList, false, true, true},
        {"ParseNameList", &CKeyedStringStore::ParseNameList, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CKeyedStringStore store;
        store.ParseHashList("[Listed]\nSIZE=7\n", Keep::No);
        store.SetRecord(5, PatternKeyCode::File, "record");
        store.SetEntry("item", "FLAG", "OK");
        ASSERT_EQ(store.GetSectionCount(), 1);

        EXPECT_EQ((store.*row.parse)("", Keep::No), 1);
        EXPECT_EQ(store.GetSectionCount(), 0);
        EXPECT_EQ(store.GetRecord(5, PatternKeyCode::File).IsEmpty(), row.records);
        EXPECT_EQ(store.GetEntry("item", "FLAG").IsEmpty(), row.entries);
        EXPECT_EQ(!store.IsSizeListed(7), row.sizes);
    }
}

TEST(ParsePatternText, LeavesTheTextAlone) {
    const std::string text = "[A]\r\nF=x\r\n";
    std::string copy = text;
    CKeyedStringStore store;
    store.ParsePatternText(copy, Keep::No);
    EXPECT_EQ(copy, text);
}

TEST(TakePatternText, HoldsWhatParsePatternTextHolds) {
    // Taken texts, whether the store keeps them or (holding records already) parses them as they are, give
    // the same sections and records as parsed ones; records set, replaced and erased afterwards (enough to
    // rewrite the kept text) behave as they do in a store that copied its values.
    std::string large;
    for (int i = 0; i < 3000; ++i) {
        large += "[Adware.Long" + std::to_string(i) + "]\n";
        large += "F=$PROGRAMDIR\\Long" + std::to_string(i) + "\\long.exe|$SYSDIR\\long" + std::to_string(i) +
                 ".dll\n";
        large += i % 3 == 0 ? "R=hklm\\software\\long\nR=hkcu\\software\\again\n" : "D=%Windows%\\x\n";
        if (i % 7 == 0)
            large += "  MD5 = not a key\nMD5=0123456789ABCDEF\nRD_MAX_FILE_CNT=4\n";
    }
    const std::string texts[] = {
        "",
        "F=before\n[A]\nF=first\nFILE=second\nR=x\n[B]\nD=\nREBOOT=1\n",
        std::string("[N]\nF=ab\0cd\nR=y\0\n[M]\0\nD=z", 25),
        large,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // Bit 0: holding records first; bit 1: taken as a buffer; bit 2: holding the section names of a
        // taken text without records, which the next taken text replaces as the kept text; bit 3: the room
        // the parse reserved and left unused is scribbled over after the take (giving it back to the host
        // zeroes it), and the records and sections set afterwards fill it.
        for (int form = 0; form < 16; ++form) {
            const bool holding = (form & 1) != 0;
            CKeyedStringStore parsed, taken;
            if (holding) {
                parsed.ParsePatternText("[Old]\nF=old\n", Keep::No);
                taken.ParsePatternText("[Old]\nF=old\n", Keep::No);
            }
            if ((form & 4) != 0) {
                const std::string names = "[Only]\n[Names] \n";
                parsed.ParsePatternText(names, Keep::Yes);
                auto bytes = std::make_unique<char[]>(names.size());
                std::copy(names.begin(), names.end(), bytes.get());
                taken.TakePatternText(std::move(bytes), names.size(), Keep::Yes);
            }
            parsed.ParsePatternText(text, Keep::Yes);
            if ((form & 2) != 0) {
                auto bytes = std::make_unique<char[]>(text.size());
                std::copy(text.begin(), text.end(), bytes.get());
                taken.TakePatternText(std::move(bytes), text.size(), Keep::Yes);
            } else {
                std::string copy = text;
                taken.TakePatternText(std::move(copy), Keep::Yes);
            }
            if ((form & 8) != 0)
                taken.VisitUnusedRoom(
                    [](void* start, std::size_t bytes) { std::memset(start, 0xA5, bytes); });
            ASSERT_EQ(Dump(taken), Dump(parsed));

            std::mt19937 random(41);
            const int sections = parsed.GetSectionCount() + 1;
            for (int step = 0; step < 4000; ++step) {
                const int section = static_cast<int>(random() % static_cast<unsigned>(sections));
                const auto code = static_cast<PatternKeyCode>(random() % 3);
                switch (random() % 3) {
                case 0: {
                    const std::string value = random() % 4 == 0 ? "" : std::string(random() % 90, 'v');
                    parsed.SetRecord(section, code, value);
                    taken.SetRecord(section, code, value);
                    break;
                }
                case 1:
                    ASSERT_EQ(taken.GetRecord(section, code).View(), parsed.GetRecord(section, code).View());
                    break;
                default:
                    ASSERT_EQ(taken.RemoveRecord(section, code), parsed.RemoveRecord(section, code));
                }
            }
            ASSERT_EQ(Dump(taken), Dump(parsed));
            // A copy shares the kept text and outlives the store it was made from.
            CKeyedStringStore kept = taken;
            taken.Clear();
            ASSERT_EQ(Dump(kept), Dump(parsed));
        }
    }
}

TEST(ParseIniText, EntriesUnderTheCurrentSectionName) {
    CKeyedStringStore store;
    store.ParsePatternText("[P]\nF=x\n", Keep::No);
    store.SetEntry("old", "k", "v");
    store.ParseIniText("top=level\n[Main]\nSkin=Blue\nSkin=Green\nno equals\n=skipped\n[Other]\nSkin= Red\n",
                       Keep::No);
    EXPECT_EQ(store.GetEntry("", "top").View(), "level");
    EXPECT_EQ(store.GetEntry("Main", "Skin").View(), "Green");
    EXPECT_EQ(store.GetEntry("Other", "Skin").View(), " Red");
    EXPECT_EQ(store.GetEntry("Main", "").View(), "");
    EXPECT_EQ(store.GetEntry("Main", "no equals").View(), "");
    EXPECT_EQ(store.GetEntry("old", "k").View(), "");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "");
    EXPECT_EQ(store.GetSectionCount(), 0);
    EXPECT_EQ(store.GetSectionName(0).View(), "");

    store.ParseIniText("[Main]\nLang=ko\n", Keep::Yes);
    EXPECT_EQ(store.GetEntry("Main", "Skin").View(), "Green");
    EXPECT_EQ(store.GetEntry("Main", "Lang").View(), "ko");
}

TEST(ParseHashList, NamesRebootsAndSizes) {
    CKeyedStringStore store;
    store.ParseHashList("[Trojan.A]\nNAME=Trojan.A\nREBOOT=1\nSIZE=24576\nMD5=abc\n"
                        "[Trojan.B]\nNAME=Trojan.B\nSIZE=0123\nSIZE=-5\nSIZE=0\n",
                        Keep::No);
    EXPECT_EQ(store.GetSectionCount(), 2);
    EXPECT_EQ(store.GetSectionName(0).View(), ""); // counted, not named by number
    EXPECT_EQ(store.GetEntry("Trojan.A", "NAME").View(), "Trojan.A");
    EXPECT_EQ(store.GetEntry("Trojan.A", "REBOOT").View(), "1");
    EXPECT_EQ(store.GetEntry("Trojan.A", "MD5").View(), "");
    EXPECT_EQ(store.GetEntry("Trojan.B", "NAME").View(), "Trojan.B");
    EXPECT_TRUE(store.IsSizeListed(24576));
    EXPECT_FALSE(store.IsSizeListed(123)); // written "0123"
    EXPECT_TRUE(store.IsSizeListed(-5));
    EXPECT_TRUE(store.IsSizeListed(0));
    EXPECT_FALSE(store.IsSizeListed(5));

    store.ParseHashList("[Trojan.C]\nSIZE=77\n", Keep::Yes);
    EXPECT_EQ(store.GetSectionCount(), 3);
    EXPECT_TRUE(store.IsSizeListed(24576));
    EXPECT_TRUE(store.IsSizeListed(77));

    store.ParseHashList("[Trojan.D]\nSIZE=88\n", Keep::No);
    EXPECT_EQ(store.GetSectionCount(), 1);
    EXPECT_FALSE(store.IsSizeListed(24576));
    EXPECT_EQ(store.GetEntry("Trojan.A", "NAME").View(), "");
}

TEST(ParseNameList, NamesOnly) {
    CKeyedStringStore store;
    store.SetRecord(0, PatternKeyCode::File, "kept"); // name lists leave pattern records alone
    store.ParseNameList("NAME=top\n[Worm.A]\nNAME=Worm.A\nREBOOT=1\nSIZE=100\n", Keep::No);
    EXPECT_EQ(store.GetSectionCount(), 1);
    EXPECT_EQ(store.GetEntry("", "NAME").View(), "top");
    EXPECT_EQ(store.GetEntry("Worm.A", "NAME").View(), "Worm.A");
    EXPECT_EQ(store.GetEntry("Worm.A", "REBOOT").View(), "");
    EXPECT_FALSE(store.IsSizeListed(100));
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "kept");
}

} // namespace

TEST(PatternText, ListPartsAreTheNonemptyPartsBetweenBars) {
    struct Row {
        std::string_view list;
        std::vector<std::string_view> parts;
    };
    const Row rows[] = {
        {"", {}},
        {"a.exe", {"a.exe"}},
        {"a.exe|b.dll", {"a.exe", "b.dll"}},
        {"|a||b|", {"a", "b"}},
        {"\xB0\xA1|\xC7\xD1", {"\xB0\xA1", "\xC7\xD1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        std::vector<std::string_view> parts;
        ForEachField(row.list, "|", [&](std::string_view part) { parts.push_back(part); });
        EXPECT_EQ(parts, row.parts);
    }
}

TEST(Cp949, FitInBufferNeverEndsInHalfACharacter) {
    struct Row {
        std::string_view text;
        std::size_t size;
        std::string_view fitted;
    };
    const Row rows[] = {
        {"abc", 4, "abc"},       // fits with its NUL
        {"abcd", 4, "abc"},      // cut to size - 1
        {"ab\xB0\xA1", 4, "ab"}, // the two-byte character does not fit whole
        {"a\xB0\xA1z", 4, "a\xB0\xA1"},
        {"abc", 0, ""},
        {"abc", 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(cp949::FitInBuffer(row.text, row.size), row.fitted);
    }
}
