// The optimisation page's ticks: unsaved ticks survive navigation until they are saved; a failed save
// keeps them unsaved.

#include "qvmain/optimize_choices.h"
#include "temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(OptimizeChoices, UnsavedTicksSurviveNavigationUntilSaved) {
    qv_test::TempFolder folder("qv-opt");
    const std::string file = folder.Write("Opt.ini", "[OPENED]\r\nPAINT=1\r\n");
    qvmain::COptimizeChoices choices(file);
    choices.Load();
    EXPECT_TRUE(choices.Flags()[15]);
    EXPECT_FALSE(choices.Unsaved());

    // The default button, then away and back: the ticks stay, the file is untouched.
    choices.SetDefaults();
    choices.Revisit();
    EXPECT_EQ(choices.Flags(), common::DefaultOptFlags());
    EXPECT_EQ(common::ReadOptFlags(file)[0], false);

    ASSERT_TRUE(choices.Save());
    EXPECT_FALSE(choices.Unsaved());
    EXPECT_EQ(common::ReadOptFlags(file), common::DefaultOptFlags());

    // Nothing unsaved: a visit reads what another program wrote since.
    folder.Write("Opt.ini", "[SEARCH]\r\nTELNET=1\r\n");
    choices.Revisit();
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
    choices.Revisit();
    EXPECT_TRUE(choices.Flags()[3]);
}

} // namespace
