#include "support/keyed_string_store.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(KeyedStringStore, EntriesByTwoCaseSensitiveKeys) {
    CKeyedStringStore store;
    EXPECT_EQ(store.SetEntry("c:\\bad.exe", "FLAG", "OK"), 1);
    EXPECT_EQ(store.SetEntry("C:\\BAD.EXE", "FLAG", "NO"), 1);
    EXPECT_EQ(store.GetEntry("c:\\bad.exe", "FLAG").View(), "OK");
    EXPECT_EQ(store.GetEntry("C:\\BAD.EXE", "FLAG").View(), "NO");
    EXPECT_EQ(store.GetEntry("c:\\bad.exe", "flag").View(), "");

    EXPECT_EQ(store.SetEntry("c:\\bad.exe", "FLAG", "again"), 1);
    EXPECT_EQ(store.GetEntry("c:\\bad.exe", "FLAG").View(), "again");
    // A value set from the entry's own value, as ForEachEntry gives it, is read before it is replaced.
    store.ForEachEntry([&](std::string_view first, std::string_view second, std::string_view value) {
        if (first == "c:\\bad.exe")
            store.SetEntry(first, second, value.substr(2));
    });
    EXPECT_EQ(store.GetEntry("c:\\bad.exe", "FLAG").View(), "ain");

    EXPECT_EQ(store.RemoveEntry("c:\\bad.exe", "FLAG"), 1);
    EXPECT_EQ(store.RemoveEntry("c:\\bad.exe", "FLAG"), 0);
    EXPECT_EQ(store.GetEntry("C:\\BAD.EXE", "FLAG").View(), "NO");
}

TEST(KeyedStringStore, KeysNeverRunTogether) {
    // A joined key must not make ("ab", "c") and ("a", "bc") one entry, whatever bytes the keys hold.
    CKeyedStringStore store;
    store.SetEntry("ab", "c", "1");
    store.SetEntry("a", "bc", "2");
    store.SetEntry("", "abc", "3");
    store.SetEntry("abc", "", "4");
    EXPECT_EQ(store.GetEntry("ab", "c").View(), "1");
    EXPECT_EQ(store.GetEntry("a", "bc").View(), "2");
    EXPECT_EQ(store.GetEntry("", "abc").View(), "3");
    EXPECT_EQ(store.GetEntry("abc", "").View(), "4");

    // Keys and values are strings of the suite: they end at a NUL.
    store.SetEntry(std::string_view("k\0x", 3), "F", std::string_view("v\0w", 3));
    EXPECT_EQ(store.GetEntry("k", "F").View(), "v");
    EXPECT_EQ(store.GetEntry(std::string_view("k\0y", 3), "F").View(), "v");
}

// A key is hashed where it lies and cut at its NUL in the same pass: a key of any length with a NUL at any
// place, in either key, finds the entry its text before the NUL made, and a copy of the store (which keeps
// each key's hash) finds every entry as the store does.
TEST(KeyedStringStore, KeysCutAtANulAnywhereFindTheirEntry) {
    const std::string text = "c:\\program files\\glimmer bar\\glimbho.dll";
    CKeyedStringStore store;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const std::string first = text.substr(0, length);
        const std::string second = "VALUE" + std::to_string(length);
        store.AppendEntryLine(first + std::string(1, '\0') + "tail", second, "x");
        store.AppendEntryLine(first, second + std::string(1, '\0') + text, "y");
    }
    CKeyedStringStore copy = store;
    for (CKeyedStringStore* which : {&store, &copy})
        for (std::size_t length = 0; length <= text.size(); ++length) {
            const std::string first = text.substr(0, length);
            const std::string second = "VALUE" + std::to_string(length);
            EXPECT_EQ(which->GetEntry(first, second).View(), "x\r\ny\r\n") << length;
            EXPECT_EQ(which->GetEntry(first + std::string(1, '\0') + text, second).View(), "x\r\ny\r\n")
                << length;
            EXPECT_FALSE(which->HasEntry(first + "t", second)) << length;
        }
}

// A second key hashed once (SecondKey) is the same key as its text: entries made either way are found
// either way, through every call that takes one, with the key cut at a NUL anywhere in it and of every
// length up to past two of the hash's eight-byte steps.
TEST(KeyedStringStore, SecondKeyHashedOnceIsItsText) {
    const std::string text = "VALUE0123456789ab\\xyz";
    for (std::size_t length = 0; length <= text.size(); ++length) {
        const std::string second = text.substr(0, length);
        const std::string cut = second + std::string(1, '\0') + "tail";
        const CKeyedStringStore::SecondKey key(second);
        const CKeyedStringStore::SecondKey cutKey(cut);
        EXPECT_EQ(cutKey.Text(), second) << length;
        EXPECT_EQ(cutKey.Hash(), key.Hash()) << length;

        CKeyedStringStore store;
        store.SetEntry("a.dll", key, "set");
        store.AppendEntryLine("b.dll", cutKey, "one");
        store.AppendEntryLine("b.dll", second, "two");
        const CKeyedStringStore::KeptEntry kept = store.AppendEntryLineKept("c.dll", second, "x");
        store.AppendEntryLineKept("c.dll", cutKey, "y");
        store.AppendLine(kept, "z");
        store.SetEntry("d.dll", second, "plain");
        store.SetEntry("d.dll", key, "replaced");
        store.SetEntry(std::string_view("e.dll\0z", 7), key, "e");

        EXPECT_EQ(store.GetEntry("a.dll", cut).View(), "set") << length;
        EXPECT_EQ(store.GetEntry("b.dll", second).View(), "one\r\ntwo\r\n") << length;
        EXPECT_EQ(store.GetEntry("c.dll", second).View(), "x\r\ny\r\nz\r\n") << length;
        EXPECT_EQ(store.GetEntry("d.dll", second).View(), "replaced") << length;
        EXPECT_EQ(store.GetEntry("e.dll", second).View(), "e") << length;
        EXPECT_FALSE(store.HasEntry("a.dll", second + "!")) << length;
        if (length > 0) {
            EXPECT_FALSE(store.HasEntry("a.dll", second.substr(0, length - 1))) << length;
            // The second key stays apart from the first as with two texts.
            EXPECT_FALSE(store.HasEntry("a.dll" + second, "")) << length;
        }
    }
}

// The entry AppendEntryLineKept gives stays the entry's own while the store grows around it (its buffer
// moved and its index rehashed many times over, the kept value moved past its room), and lines added to it
// through AppendLine read back as AppendEntryLine's do.
TEST(KeyedStringStore, KeptEntryTakesLinesAsTheStoreGrows) {
    CKeyedStringStore store;
    const CKeyedStringStore::KeptEntry kept =
        store.AppendEntryLineKept("c:\\windows\\system32\\ole32.dll", "VALUE", "{A}");
    store.AppendEntryLineKept("c:\\windows\\system32\\ole32.dll", "VALUE", "{B}");
    std::string expected = "{A}\r\n{B}\r\n";
    for (int i = 0; i < 5000; ++i) {
        store.AppendEntryLine("c:\\other\\" + std::to_string(i) + ".dll", "VALUE", "{X}");
        if (i % 1000 == 0) {
            store.AppendLine(kept, std::string_view("{C}\0tail", 8)); // cut at its NUL
            expected += "{C}\r\n";
        }
    }
    EXPECT_EQ(store.GetEntry("c:\\windows\\system32\\ole32.dll", "VALUE").View(), expected);
    EXPECT_EQ(store.GetEntry("c:\\other\\4999.dll", "VALUE").View(), "{X}\r\n");
}

// Keys and values lie in the store's arena, a value moving to new room as it outgrows its own: a key or value
// given as a view of the store's own bytes (what ForEachEntry hands out) is copied whole, whether it is
// overwritten in place, moved or grown where it is on the way, through every call that writes one.
TEST(KeyedStringStore, TextsOfItsOwnAreCopiedWholeAsTheStoreGrows) {
    CKeyedStringStore store;
    std::map<std::pair<std::string, std::string>, std::string> model;
    std::vector<CKeyedStringStore::KeptEntry> kept;
    for (int i = 0; i < 64; ++i) {
        const std::string first = "c:\\gen" + std::to_string(i) + "\\srv.dll";
        const std::string line = "{" + std::to_string(i) + "}" + std::string(200 + i, 'a' + i % 26);
        kept.push_back(store.AppendEntryLineKept(first, "VALUE", line));
        model[{first, "VALUE"}] = line + "\r\n";
    }
    // Each callback makes one call (a view of the store's is good until the store changes): a pass doubles
    // every value from a view of itself, sets it from a view of part of itself, or
    // appends its own first key to it, several times over the growths and rewrites of the buffer.
    for (int pass = 0; pass < 12; ++pass) {
        std::size_t at = 0;
        store.ForEachEntry([&](std::string_view first, std::string_view second, std::string_view value) {
            std::string& expected = model[{std::string(first), std::string(second)}];
            ASSERT_EQ(value, expected);
            if (pass % 3 == 0) {
                expected += expected + "\r\n";
                store.AppendEntryLine(first, second, value);
            } else if (pass % 3 == 1) {
                expected = expected.substr(1);
                store.SetEntry(first, second, value.substr(1));
            } else {
                expected += std::string(first) + "\r\n";
                store.AppendLine(kept[at++], first);
            }
        });
    }
    // New entries whose keys and value are views of another entry's bytes. The store's entries must not
    // grow while ForEachEntry walks them: the views are taken first.
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [key, value] : model)
        keys.push_back(key);
    for (const auto& [first, second] : keys) {
        std::string_view ownFirst, ownValue;
        store.ForEachEntry(
            [&](std::string_view seenFirst, std::string_view seenSecond, std::string_view value) {
                if (seenFirst == first && seenSecond == second) {
                    ownFirst = seenFirst;
                    ownValue = value;
                }
            });
        model[{std::string(ownValue.substr(0, 40)), first}] =
            std::string(ownValue.substr(ownValue.size() / 2));
        store.SetEntry(ownValue.substr(0, 40), ownFirst, ownValue.substr(ownValue.size() / 2));
    }
    std::size_t seen = 0;
    store.ForEachEntry([&](std::string_view first, std::string_view second, std::string_view value) {
        ++seen;
        const auto key = std::make_pair(std::string(first), std::string(second));
        EXPECT_EQ(value, model[key]) << first << "/" << second;
    });
    EXPECT_EQ(seen, model.size());
    for (const auto& [key, value] : model)
        ASSERT_EQ(store.GetEntry(key.first, key.second).View(), value) << key.first;
}

TEST(KeyedStringStore, EmptyValuesVanishOnLookup) {
    CKeyedStringStore store;
    store.SetEntry("a", "b", "");
    EXPECT_EQ(store.GetEntry("a", "b").View(), "");
    EXPECT_EQ(store.RemoveEntry("a", "b"), 0);

    EXPECT_EQ(store.GetEntry("missing", "x").View(), "");
    EXPECT_EQ(store.RemoveEntry("missing", "x"), 0);

    store.SetRecord(3, PatternKeyCode::File, "");
    EXPECT_EQ(store.GetRecord(3, PatternKeyCode::File).View(), "");
    EXPECT_EQ(store.RemoveRecord(3, PatternKeyCode::File), 0);
    EXPECT_EQ(store.RemoveRecord(4, PatternKeyCode::Reg), 0);
}

TEST(KeyedStringStore, HasEntryAnswersAsGetEntryIsEmpty) {
    CKeyedStringStore store;
    EXPECT_FALSE(store.HasEntry("a", "F"));
    store.SetEntry("a", "F", "x");
    store.SetEntry("a", "R", "");
    EXPECT_TRUE(store.HasEntry("a", "F"));
    EXPECT_FALSE(store.HasEntry("a", "R"));
    EXPECT_FALSE(store.HasEntry("A", "F"));
    EXPECT_TRUE(store.HasEntry(std::string_view("a\0tail", 6), "F")); // keys are cut at their NUL
    EXPECT_EQ(store.RemoveEntry("a", "R"), 0); // the empty entry went with the lookup, as GetEntry's does
    EXPECT_EQ(store.GetEntry("a", "F").View(), "x");
}

TEST(KeyedStringStore, AppendEntryLineBuildsCrLfLists) {
    CKeyedStringStore store;
    EXPECT_EQ(store.AppendEntryLine("Adware.X", "F", "c:\\a.exe"), 1);
    store.AppendEntryLine("Adware.X", "F", "c:\\b.dll");
    EXPECT_EQ(store.GetEntry("Adware.X", "F").View(), "c:\\a.exe\r\nc:\\b.dll\r\n");
    store.SetEntry("Adware.Y", "F", "first");
    store.AppendEntryLine("Adware.Y", "F", "");
    EXPECT_EQ(store.GetEntry("Adware.Y", "F").View(), "first\r\n");
}

TEST(KeyedStringStore, RecordsBySectionAndCode) {
    CKeyedStringStore store;
    store.SetRecord(0, PatternKeyCode::File, "a");
    store.SetRecord(0, PatternKeyCode::Reg, "b");
    store.SetRecord(1, PatternKeyCode::File, "c");
    store.SetRecord(-1, PatternKeyCode::File, "d");
    store.SetRecord(0, static_cast<PatternKeyCode>(-1), "e");
    store.SetRecord(0, PatternKeyCode::File, "a2");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "a2");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::Reg).View(), "b");
    EXPECT_EQ(store.GetRecord(1, PatternKeyCode::File).View(), "c");
    EXPECT_EQ(store.GetRecord(-1, PatternKeyCode::File).View(), "d");
    EXPECT_EQ(store.GetRecord(0, static_cast<PatternKeyCode>(-1)).View(), "e");
    EXPECT_EQ(store.GetRecord(1, PatternKeyCode::Reg).View(), "");
    EXPECT_EQ(store.RemoveRecord(1, PatternKeyCode::File), 1);
    EXPECT_EQ(store.GetRecord(1, PatternKeyCode::File).View(), "");
}

TEST(KeyedStringStore, RecordsBehaveAsOneMapAtAnySectionNumber) {
    // Dense and sparse section numbers, and sparse ones that the dense part later grows over, checked
    // against a plain map through a random run of writes, lookups and removals.
    const int sections[] = {0, 1, 2, 7, 1000, 65535, 65536, 70000, 140000, 1 << 30, -1, -70000, 0x7FFFFFFF};
    std::map<std::pair<int, int>, std::string> model;
    CKeyedStringStore store;
    std::mt19937 random(949);
    for (int step = 0; step < 20000; ++step) {
        int section = random() % 4 == 0 ? sections[random() % std::size(sections)]
                                        : static_cast<int>(random() % 150000);
        int code = static_cast<int>(random() % 26) - 1;
        auto key = std::make_pair(section, code);
        auto pattern_code = static_cast<PatternKeyCode>(code);
        switch (random() % 4) {
        case 0:
        case 1: {
            std::string value = random() % 8 == 0 ? "" : std::to_string(step);
            store.SetRecord(section, pattern_code, value);
            model[key] = value;
            break;
        }
        case 2: {
            auto found = model.find(key);
            std::string expected = found == model.end() ? "" : found->second;
            if (found != model.end() && expected.empty())
                model.erase(found);
            ASSERT_EQ(store.GetRecord(section, pattern_code).View(), expected) << section << "/" << code;
            break;
        }
        case 3:
            ASSERT_EQ(store.RemoveRecord(section, pattern_code), model.erase(key) ? 1 : 0)
                << section << "/" << code;
            break;
        }
    }
    for (const auto& [key, value] : model) {
        if (!value.empty()) {
            ASSERT_EQ(store.GetRecord(key.first, static_cast<PatternKeyCode>(key.second)).View(), value);
        }
    }
}

TEST(KeyedStringStore, RecordsSetAgainWithLongerAndShorterValuesKeepEachValue) {
    // Values kept end to end: a shorter value is written over the old one, a longer one goes elsewhere, and
    // the text is rewritten once old values are most of it. Long values of changing length, set over and
    // over on a few records among others that stay put, reach every one of these.
    std::map<std::pair<int, int>, std::string> model;
    CKeyedStringStore store;
    for (int section = 0; section < 50; ++section) {
        std::string value = "kept" + std::to_string(section);
        store.SetRecord(section, PatternKeyCode::Reg, value);
        model[{section, static_cast<int>(PatternKeyCode::Reg)}] = value;
    }
    std::mt19937 random(4096);
    for (int step = 0; step < 3000; ++step) {
        int section = static_cast<int>(random() % 5) * 10 + (step % 2 == 0 ? 0 : 100000);
        auto code = random() % 2 == 0 ? PatternKeyCode::File : PatternKeyCode::Pt;
        std::string value(random() % 3000, static_cast<char>('a' + step % 26));
        value += std::to_string(step);
        if (random() % 16 == 0) {
            store.RemoveRecord(section, code);
            model.erase({section, static_cast<int>(code)});
        } else {
            store.SetRecord(section, code, value);
            model[{section, static_cast<int>(code)}] = value;
        }
    }
    for (const auto& [key, value] : model)
        ASSERT_EQ(store.GetRecord(key.first, static_cast<PatternKeyCode>(key.second)).View(), value)
            << key.first << "/" << key.second;
}

TEST(KeyedStringStore, EntriesBehaveAsOneMapThroughGrowth) {
    // Keys that run into each other when joined, and enough of them that the table grows many times,
    // checked against a plain map through a random run of every entry operation.
    const std::string parts[] = {"", "a", "ab", "b", "c:\\x", "C:\\x", "c:\\x\\y.exe", "FLAG", "F"};
    std::map<std::pair<std::string, std::string>, std::string> model;
    CKeyedStringStore store;
    std::mt19937 random(949);
    for (int step = 0; step < 40000; ++step) {
        std::string first = parts[random() % std::size(parts)] + std::to_string(random() % 3000);
        std::string second = parts[random() % std::size(parts)];
        auto key = std::make_pair(first, second);
        // An entry made (or made again after it went) gives the store a new keys version.
        const bool made = !model.contains(key);
        const std::uint64_t version = store.KeysVersion();
        switch (random() % 5) {
        case 0:
        case 1: {
            std::string value = random() % 8 == 0 ? "" : std::to_string(step);
            store.SetEntry(first, second, value);
            model[key] = value;
            ASSERT_TRUE(!made || store.KeysVersion() != version) << first << "/" << second;
            break;
        }
        case 2: {
            auto found = model.find(key);
            std::string expected = found == model.end() ? "" : found->second;
            if (found != model.end() && expected.empty())
                model.erase(found);
            ASSERT_EQ(store.GetEntry(first, second).View(), expected) << first << "/" << second;
            break;
        }
        case 3:
            ASSERT_EQ(store.RemoveEntry(first, second), model.erase(key) ? 1 : 0) << first << "/" << second;
            break;
        case 4:
            store.AppendEntryLine(first, second, "x");
            model[key] += "x\r\n";
            ASSERT_TRUE(!made || store.KeysVersion() != version) << first << "/" << second;
            break;
        }
    }
    for (const auto& [key, value] : model) {
        if (!value.empty()) {
            ASSERT_EQ(store.GetEntry(key.first, key.second).View(), value);
        }
    }
    // The store lists the model's entries and no entry that went; a copy lists and answers alike.
    CKeyedStringStore copy = store;
    for (const CKeyedStringStore* listed : {&store, &copy}) {
        std::map<std::pair<std::string, std::string>, std::string> seen;
        listed->ForEachEntry([&](std::string_view first, std::string_view second, std::string_view value) {
            seen[{std::string(first), std::string(second)}] = std::string(value);
        });
        EXPECT_EQ(seen, model);
        EXPECT_EQ(listed->HasEntries(), !model.empty());
    }
    for (const auto& [key, value] : model)
        ASSERT_EQ(copy.GetEntry(key.first, key.second).View(), value);
}

TEST(KeyedStringStore, RecordFlagIsExactlyOne) {
    struct Row {
        const char* value;
        bool flag;
    };
    const Row rows[] = {{"1", true},     {"01", false}, {"1 ", false},
                        {"true", false}, {"", false},   {"0", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        CKeyedStringStore store;
        store.SetRecord(0, PatternKeyCode::Reboot, row.value);
        EXPECT_EQ(store.TestRecordFlag(0, PatternKeyCode::Reboot), row.flag);
    }
}

TEST(KeyedStringStore, ClearEmptiesEverything) {
    CKeyedStringStore store;
    store.ParsePatternText("[A]\nF=x\n", CKeyedStringStore::Keep::No);
    store.ParseHashList("[B]\nSIZE=5\n", CKeyedStringStore::Keep::Yes);
    store.SetEntry("k", "l", "v");
    ASSERT_EQ(store.GetSectionCount(), 2);
    store.Clear();
    EXPECT_EQ(store.GetSectionCount(), 0);
    EXPECT_EQ(store.GetSectionName(0).View(), "");
    EXPECT_EQ(store.GetRecord(0, PatternKeyCode::File).View(), "");
    EXPECT_FALSE(store.IsSizeListed(5));
    EXPECT_EQ(store.GetEntry("k", "l").View(), "");
}

} // namespace
