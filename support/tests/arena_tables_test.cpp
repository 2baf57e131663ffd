#include "support/arena_keyed_table.h"
#include "support/folded_text_set.h"
#include "support/keyed_string_store.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace {

TEST(FoldedTextSet, TextsMatchWithoutRegardToCase) {
    struct Row {
        const char* stored;
        std::string_view asked;
        bool found;
    };
    // "\xB0\x41" is one double-byte character whose trail byte reads as 'A': it is never folded.
    const Row rows[] = {
        {"C:\\Windows\\Bad.EXE", "c:\\windows\\bad.exe", true},
        {"c:\\windows\\bad.exe", "C:\\WINDOWS\\BAD.EXE", true},
        {"c:\\windows\\bad.exe", "c:\\windows\\bad.ex", false},
        {"HKLM\\Software\\Run \"x=\"", "hklm\\software\\run \"x=\"", true},
        {"c:\\\xB0\x41.exe", "C:\\\xB0\x41.EXE", true},
        {"c:\\\xB0\x41.exe", "c:\\\xB0\x61.exe", false},
        {"", "", true},
        {"abc", std::string_view("ABC\0def", 7), true}, // a text ends at its NUL
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        CFoldedTextSet set;
        EXPECT_TRUE(set.Insert(row.stored));
        EXPECT_FALSE(set.Insert(row.stored));
        EXPECT_EQ(set.Contains(row.asked), row.found);
        EXPECT_EQ(set.Insert(row.asked), !row.found);
    }
}

// A key made without the look for a NUL is the key of the same text made with it, and of that text with
// a NUL and more after it, at every length the hash reads in words and in a tail.
TEST(FoldedTextSet, WholeKeyIsTheKeyOfTheTextCutAtItsNul) {
    std::string text;
    for (int length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const FoldedKey whole = FoldedKey::OfWholeFolded(text);
        EXPECT_EQ(whole.text, text);
        EXPECT_EQ(whole.hash, FoldedKey::OfFolded(text).hash);
        const std::string longer = text + std::string("\0tail", 5);
        const FoldedKey cut = FoldedKey::OfFolded(longer);
        EXPECT_EQ(cut.text, text);
        EXPECT_EQ(cut.hash, whole.hash);
        text += static_cast<char>('a' + length % 26);
    }
}

// Against a std::set of the texts as CTextString folds them, asked by text and by key, through growth from
// a small reservation and past a Clear. Two sets are asked in turn, as the scan asks its tables about one
// path: the folds a thread remembers serve every set, and must not carry one set's answer to the other.
TEST(FoldedTextSet, AgreesWithASetOfFoldedTexts) {
    std::mt19937 random(12);
    const char letters[] = "aAbBzZ\\. \xB0\x41";
    for (std::size_t reserve : {0u, 10u, 5000u}) {
        SCOPED_TRACE(reserve);
        CFoldedTextSet sets[2];
        std::set<std::string> oracles[2];
        for (CFoldedTextSet& set : sets)
            set.Reserve(reserve);
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 12000; ++i) {
                std::string text;
                for (std::size_t n = random() % 7; n > 0; --n)
                    text += letters[random() % (sizeof letters - 1)];
                CTextString folded(text);
                folded.MakeLower();
                const std::size_t which = random() % 2;
                CFoldedTextSet& set = sets[which];
                std::set<std::string>& oracle = oracles[which];
                const bool isNew = !oracle.contains(std::string(folded.View()));
                // Asked by the text, or by a key of the text folded and hashed beforehand.
                const FoldedKey key = random() % 2 == 0 ? FoldedKey::OfFolded(folded.View())
                                                        : FoldedKey::OfWholeFolded(folded.View());
                switch (random() % 4) {
                case 0:
                    EXPECT_EQ(set.Insert(text), isNew) << text;
                    oracle.insert(std::string(folded.View()));
                    break;
                case 1:
                    EXPECT_EQ(set.Insert(key), isNew) << text;
                    oracle.insert(std::string(folded.View()));
                    break;
                case 2:
                    EXPECT_EQ(set.Contains(text), !isNew) << text;
                    break;
                default:
                    EXPECT_EQ(set.Contains(key), !isNew) << text;
                }
            }
            for (std::size_t which : {0u, 1u}) {
                EXPECT_EQ(sets[which].Size(), oracles[which].size());
                sets[which].Clear();
                oracles[which].clear();
                EXPECT_TRUE(sets[which].IsEmpty());
                EXPECT_FALSE(sets[which].Contains(""));
            }
        }
    }
}

TEST(ArenaKeyedTable, KeysNeverRunTogetherAndEndAtANul) {
    CArenaKeyedTable table;
    table.SetEntry("ab", "c", "1");
    table.SetEntry("a", "bc", "2");
    table.SetEntry("", "abc", "3");
    table.SetEntry("abc", "", "4");
    EXPECT_EQ(table.GetEntry("ab", "c").View(), "1");
    EXPECT_EQ(table.GetEntry("a", "bc").View(), "2");
    EXPECT_EQ(table.GetEntry("", "abc").View(), "3");
    EXPECT_EQ(table.GetEntry("abc", "").View(), "4");
    EXPECT_EQ(table.GetEntry("Ab", "c").View(), "") << "case matters";
    EXPECT_EQ(table.GetEntry(CArenaKeyedTable::ItemOf(std::string_view("ab\0x", 4)), "c").View(), "1");
    table.SetEntry(std::string_view("k\0x", 3), "F", std::string_view("v\0w", 3));
    EXPECT_EQ(table.GetEntry("k", "F").View(), "v");
    table.AppendEntryLine("k", std::string_view("F\0G", 3), std::string_view("x\0y", 3));
    EXPECT_EQ(table.GetEntry("k", "F").View(), "vx\r\n");
}

// Every operation against CKeyedStringStore, the engine's general store, on keys of a small pool so that
// values are replaced, emptied, removed and appended to over and over; each asked by its text or by its
// item hashed beforehand, at random, the two forms meeting the same entries.
TEST(ArenaKeyedTable, AgreesWithTheKeyedStringStore) {
    std::mt19937 random(7);
    const char* const items[] = {"Adware.A", "Adware.B", "adware.a", "Spy.C", "Unlinked Objects", ""};
    const char* const kinds[] = {"F", "R", "D", "MR", "REBOOT"};
    CArenaKeyedTable table;
    CKeyedStringStore oracle;
    for (int i = 0; i < 20000; ++i) {
        const char* item = items[random() % std::size(items)];
        const char* kind = kinds[random() % std::size(kinds)];
        const std::string text = random() % 5 == 0 ? "" : std::string(random() % 40, 'a' + random() % 26);
        SCOPED_TRACE(std::to_string(i) + " " + item + " " + kind);
        const bool hashed = random() % 2 == 0;
        const CArenaKeyedTable::Item itemKey = CArenaKeyedTable::ItemOf(item);
        switch (random() % 6) {
        case 0:
            if (hashed && i % 2 == 0)
                table.SetTextEntry(itemKey, kind, CTextString(text)); // the value of a text: no NUL
            else if (hashed)
                table.SetEntry(itemKey, kind, text);
            else
                table.SetEntry(item, kind, text);
            oracle.SetEntry(item, kind, text);
            break;
        case 1:
            table.AppendEntryLine(item, kind, text);
            oracle.AppendEntryLine(item, kind, text);
            break;
        case 2: {
            const bool had = oracle.HasEntry(item, kind);
            EXPECT_EQ(hashed ? table.RemoveEntry(itemKey, kind) : table.RemoveEntry(item, kind), had ? 1 : 0);
            oracle.RemoveEntry(item, kind);
            break;
        }
        case 3:
            EXPECT_EQ(hashed ? table.HasEntry(itemKey, kind) : table.HasEntry(item, kind),
                      oracle.HasEntry(item, kind));
            EXPECT_EQ(hashed ? table.HasEntryOfAny(itemKey, {"F", "R", "D"})
                             : table.HasEntryOfAny(item, {"F", "R", "D"}),
                      oracle.HasEntry(item, "F") || oracle.HasEntry(item, "R") || oracle.HasEntry(item, "D"));
            // A second key is cut at its NUL here too.
            EXPECT_EQ(table.HasEntryOfAny(itemKey, {std::string_view("MR\0F", 4)}),
                      oracle.HasEntry(item, "MR"));
            break;
        case 4:
            // A value set from what the table itself gave back.
            table.SetEntry(item, kind, table.GetEntry(items[0], kind));
            oracle.SetEntry(item, kind, oracle.GetEntry(items[0], kind));
            break;
        default:
            if (i % 5000 == 0) {
                table.Clear();
                oracle.Clear();
            }
            break;
        }
        ASSERT_EQ(table.GetEntry(item, kind).View(), oracle.GetEntry(item, kind).View());
        ASSERT_EQ(table.GetEntry(itemKey, kind).View(), oracle.GetEntry(item, kind).View());
    }
}

// Many entries, past the reservation: each is found again under its own keys.
TEST(ArenaKeyedTable, GrowsPastItsReservation) {
    CArenaKeyedTable table;
    table.Reserve(100);
    for (int i = 0; i < 50000; ++i)
        table.SetEntry("Adware.Bench" + std::to_string(i), "F", "c:\\" + std::to_string(i) + "\r\n");
    for (int i = 0; i < 50000; i += 997)
        EXPECT_EQ(table.GetEntry("Adware.Bench" + std::to_string(i), "F").View(),
                  "c:\\" + std::to_string(i) + "\r\n");
    EXPECT_FALSE(table.HasEntry("Adware.Bench50000", "F"));
    // Every item is still found by its hashed form after the table (and its bits of the items) grew.
    int found = 0;
    for (int i = 0; i < 50000; ++i)
        found +=
            table.HasEntryOfAny(CArenaKeyedTable::ItemOf("Adware.Bench" + std::to_string(i)), {"R", "F"});
    EXPECT_EQ(found, 50000);
    table.Clear();
    EXPECT_FALSE(table.HasEntry("Adware.Bench0", "F"));
    table.SetEntry("Adware.Bench0", "R", "x");
    EXPECT_TRUE(table.HasEntryOfAny(CArenaKeyedTable::ItemOf("Adware.Bench0"), {"F", "R"}));
    EXPECT_FALSE(table.HasEntry(CArenaKeyedTable::ItemOf("Adware.Bench1"), "R"));
}

} // namespace
