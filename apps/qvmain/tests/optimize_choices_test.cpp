// The optimisation page's ticks: a reload (the page's navigation) drops ticks nobody saved and shows the
// file as it is; only a save writes, and a failed one keeps the ticks unsaved.

#include "qvmain/optimize_choices.h"
#include "temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(OptimizeChoices, ALoadDropsUnsavedTicksAndShowsTheFile) {
    qv_test::TempFolder folder("qv-opt");
    const std::string file = folder.Write("Opt.ini", "[OPENED]\r\nPAINT=1\r\n");
    qvmain::COptimizeChoices choices(file);
    choices.Load();
    EXPECT_TRUE(choices.Flags()[15]);
    EXPECT_FALSE(choices.Unsaved());

    // The default button, then away through home and back: the defaults are gone, the file untouched.
    choices.SetDefaults();
    EXPECT_TRUE(choices.Unsaved());
    choices.Load();
    EXPECT_FALSE(choices.Unsaved());
    common::OptFlags onlyPaint{};
    onlyPaint[15] = true;
    EXPECT_EQ(choices.Flags(), onlyPaint);
    EXPECT_EQ(common::ReadOptFlags(file), onlyPaint);

    // Saved ticks are what the next load shows.
    choices.SetDefaults();
    ASSERT_TRUE(choices.Save());
    choices.Load();
    EXPECT_EQ(choices.Flags(), common::DefaultOptFlags());

    // A load reads what another program wrote since.
    folder.Write("Opt.ini", "[SEARCH]\r\nTELNET=1\r\n");
    choices.Load();
    EXPECT_TRUE(choices.Flags()[20]);
    EXPECT_FALSE(choices.Flags()[0]);
}

TEST(OptimizeChoices, AFailedSaveKeepsTheTicksUnsaved) {
    qv_test::TempFolder folder("qv-opt");
    // A folder where the file should be: it cannot be replaced.
    std::filesystem::create_directories(folder.path() / "Opt.ini" / "x");
    qvmain::COptimizeChoices choices((folder.path() / "Opt.ini").string());
    choices.Load();
    choices.Set(3, true);
    EXPECT_FALSE(choices.Save());
    EXPECT_TRUE(choices.Unsaved());
    EXPECT_TRUE(choices.Flags()[3]);
}

} // namespace
