// Opt.ini as the optimisation page reads and writes it; what it writes is read back by Python's
// configparser, an outside INI reader.

#include "common/opt_ini.h"
#include "config_parser.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using common::kOptItems;

// Gives back the path of the file it wrote, which the calls under test take as their argument.
std::string Write(qv_test::TempFolder& folder, const std::string& text) {
    return folder.Write("Opt.ini", text);
}

TEST(OptIni, FlagsReadAsTheProfileReaderGivesThem) {
    struct Case {
        const char* text;
        // The pairs are spelled as in the item table, since they are compared exactly; the file's
        // own text may differ in case, as [reg] and uninstall do.
        std::vector<std::pair<std::string, std::string>> ticked; // everything else unticked
    } cases[] = {
        {"", {}},
        {"[OPENED]\r\nPAINT=1\r\n", {{"OPENED", "PAINT"}}},
        {"[SEARCH]\nTELNET=1\n", {{"SEARCH", "TELNET"}}},
        // Not a number, a number with trailing text, and 0: only the second is ticked.
        {"[WINDOW]\nTEMP=yes\nRECENT=2x\nRECYCLEBIN=0\n", {{"WINDOW", "RECENT"}}},
        {"[reg]\nuninstall=1\nFONT=1\n", {{"REG", "UNINSTALL"}}},
    };
    for (const Case& c : cases) {
        qv_test::TempFolder folder("qv-opt");
        // A tick is a number other than 0 at the start of the text: "2x" reads as 2, "yes" as 0.
        // FONT=1 ticks nothing because the table has no such item.
        const auto flags = common::ReadOptFlags(Write(folder, c.text));
        for (std::size_t i = 0; i < common::kOptItemCount; ++i) {
            bool expected = false;
            // An item is expected ticked as soon as one pair matches; the flags stand at the same
            // index as their items.
            for (const auto& [section, key] : c.ticked)
                expected |= kOptItems[i].section == section && kOptItems[i].key == key;
            EXPECT_EQ(flags[i], expected) << c.text << " " << kOptItems[i].section << " " << kOptItems[i].key;
        }
    }
    qv_test::TempFolder folder("qv-opt");
    // A file that is not there reads as nothing ticked, without an error.
    EXPECT_EQ(common::ReadOptFlags((folder.path() / "none.ini").string()), common::OptFlags{});
}

TEST(OptIni, SaveWritesEveryItemAndKeepsKeysItDoesNotKnow) {
    qv_test::TempFolder folder("qv-opt");
    const std::string file = Write(folder, "[REG]\r\nFONT=1\r\nHELP=0\r\n[OPENED]\r\nPAINT=1\r\n");
    // The flags are read and saved unchanged, so PAINT must stay 1 and each item the file lacked
    // must now stand there as 0.
    ASSERT_TRUE(common::WriteOptFlags(common::ReadOptFlags(file), file));
    const auto items = qv_test::ConfigParserItems(file);
    for (const auto& item : kOptItems) {
        const std::string name = std::string(item.section) + " " + std::string(item.key);
        ASSERT_TRUE(items.count(name)) << name;
        EXPECT_EQ(items.at(name), item.key == "PAINT" ? "1" : "0") << name;
    }
    EXPECT_EQ(items.at("REG FONT"), "1");
    EXPECT_EQ(items.at("REG HELP"), "0");
    // The two extra keys are REG FONT and REG HELP, which are not in the table.
    EXPECT_EQ(items.size(), common::kOptItemCount + 2);

    // No file: the first save makes it with all 21 keys.
    const std::string fresh = (folder.path() / "fresh" / "Opt.ini").string();
    // The folder is made beforehand, so this checks the making of the file and not of its folder.
    std::filesystem::create_directories(folder.path() / "fresh");
    ASSERT_TRUE(common::WriteOptFlags(common::DefaultOptFlags(), fresh));
    // The defaults come back through the reader, and the line on TELNET below pins one tick, so
    // that a default of nothing ticked would not pass.
    EXPECT_EQ(common::ReadOptFlags(fresh), common::DefaultOptFlags());
    const auto written = qv_test::ConfigParserItems(fresh);
    EXPECT_EQ(written.size(), common::kOptItemCount);
    EXPECT_EQ(written.at("SEARCH TELNET"), "1");
}

TEST(OptIni, TableGroupsCoverEveryItemOnceInOrder) {
    std::size_t next = 0;
    for (const auto& group : common::kOptGroups) {
        // Each group must start where the one before it ended, so there is neither gap nor
        // overlap; the sum at the end then equals the number of items.
        EXPECT_EQ(group.first, next);
        for (std::size_t i = group.first; i < group.first + group.count; ++i)
            EXPECT_EQ(kOptItems[i].section, group.section);
        next += group.count;
    }
    EXPECT_EQ(next, common::kOptItemCount);
    // The lookup disregards case. The number is a position in the table, so an item put in before
    // PAINT would shift it.
    EXPECT_EQ(common::OptItemIndex("opened", "paint"), 15u);
    EXPECT_EQ(common::OptItemIndex("REG", "FONT"), std::nullopt);
}

} // namespace
