/*
 * Checks what CKiven::Load answers for sound, skipped, malformed, missing and cut databases, and
 * what is then left of the engine. For each table row a new engine first loads a known good
 * signature, then the database under test on top of it. Where an engine is expected to remain,
 * Build runs next, and two scans show whether the first signature survived and whether the new one
 * arrived. The second test feeds a single engine one container cut at many lengths, and then the
 * whole container.
 */
#include "kiven/signature_engine.h"
#include "kiven_test_util.h"
#include "qv_paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kiven_test;
using kiven::CKiven;

// The source is independent of the mode, so a row can hand a plain or empty file to a container
// mode.
enum class Source {
    Missing,   // no file at the path
    Directory, // a folder at the path
    Plain,     // `text` as it is
    Qvdb,      // `text` packed by the database builder with `builder_options`
};

// Checked apart from the code, because the code alone does not settle it: KIV_EMALFDB goes with
// Freed for a file of line feeds but with Unchanged for a bare header tag, and KIV_OK goes with
// Unchanged when the lines were merely skipped.
enum class After {
    Unchanged, // what was loaded before still scans; nothing new
    Added,     // what was loaded before and the new signature both scan
    Freed,     // no engine: scans answer -116
};

struct Row {
    const char* label;
    // Handed to Load as it stands; a plain int lets a row pass 7.
    int mode;
    Source source;
    std::string text;
    // Read for Qvdb rows only; the text goes into the builder's command line as it is, so one
    // string can carry an option and its value.
    const char* builder_options;
    // What Load itself returns. KIV_MATCH here is no find: it is the answer to a container with
    // another tag and to an empty file read as a container.
    int code;
    After after;
};

// Target 0 and offset * let the marker match anywhere in a file of any kind, so a small text file
// holding it is enough for the scans.
const std::string kGood = "Good.Before:0:*:" + hex("good-marker") + "\n";
const std::string kNew = "New.Signature:0:*:" + hex("new-marker") + "\n";

// Makes a digest line for the first 512 bytes of clam.exe. The size field must equal the count
// given to head, and the row that uses it finds clam.exe only while one of its sections consists
// of exactly those bytes.
std::string clam_section_line(const char* name) {
    std::string digest = run("head -c 512 " + (kTestFiles / "clam.exe").string() + " | md5sum | cut -c1-32");
    // The output of cut ends in a line feed, which would otherwise split the signature line in
    // two.
    digest.pop_back();
    return std::string(name) + ":" + digest + ":512\n";
}

// Every way a load can end, with its code and what is left of the engine loaded before it.
TEST(Loader, FailureTable) {
    // Some rows put kNew ahead of a malformed line: the sound line must not survive on its own,
    // since the whole engine is expected to go.
    const Row rows[] = {
        {"missing plain file", KIV_MODE_PLAIN_NDB, Source::Missing, "", "", KIV_EOPEN, After::Unchanged},
        {"missing container", KIV_MODE_CONTAINER_NDB, Source::Missing, "", "", KIV_EOPEN, After::Unchanged},
        {"folder", KIV_MODE_PLAIN_NDB, Source::Directory, "", "", KIV_EOPEN, After::Unchanged},
        {"empty plain file", KIV_MODE_PLAIN_NDB, Source::Plain, "", "", KIV_EIO, After::Unchanged},
        {"plain byte signatures", KIV_MODE_PLAIN_NDB, Source::Plain, kNew, "", KIV_OK, After::Added},
        {"only line feeds", KIV_MODE_PLAIN_NDB, Source::Plain, "\n\n\n", "", KIV_EMALFDB, After::Freed},
        {"only line feeds, digests", KIV_MODE_PLAIN_MD5, Source::Plain, "\n\n", "", KIV_EMALFDB,
         After::Freed},
        {"target is a letter", KIV_MODE_PLAIN_NDB, Source::Plain, kNew + "X:a:*:414243\n", "", KIV_EMALFDB,
         After::Freed},
        {"two plain bytes", KIV_MODE_PLAIN_NDB, Source::Plain, "X:0:*:4142\n", "", KIV_EMALFDB, After::Freed},
        {"gap without closing brace", KIV_MODE_PLAIN_NDB, Source::Plain, "X:0:*:4142{2-4\n", "", KIV_EMALFDB,
         After::Freed},
        {"signature ending in a star", KIV_MODE_PLAIN_NDB, Source::Plain, "X:0:*:414243*\n", "", KIV_EMALFDB,
         After::Freed},
        {"lowest level not a number", KIV_MODE_PLAIN_NDB, Source::Plain, "X:0:*:414243:v2\n", "", KIV_EMALFDB,
         After::Freed},
        {"wildcard part the matcher refuses", KIV_MODE_PLAIN_NDB, Source::Plain, "X:0:*:41??42\n", "",
         KIV_EMALFDB, After::Freed},
        {"skipped lines only", KIV_MODE_PLAIN_NDB, Source::Plain, "X:7:*:414243\nY:0:*:414243:24\n", "",
         KIV_OK, After::Unchanged},
        {"digest of 31 digits", KIV_MODE_PLAIN_MD5, Source::Plain, "X:0123456789abcdef0123456789abcde:512\n",
         "", KIV_EMALFDB, After::Freed},
        {"digest line without size", KIV_MODE_PLAIN_MD5, Source::Plain,
         "X:0123456789abcdef0123456789abcdef\n", "", KIV_EMALFDB, After::Freed},
        {"container of byte signatures", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew, "", KIV_OK,
         After::Added},
        {"container of section digests", KIV_MODE_CONTAINER_MD5, Source::Qvdb,
         clam_section_line("New.Signature"), "", KIV_OK, After::Added},
        {"tag in other letter case", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew, "--tag SUNNYgalore", KIV_OK,
         After::Added},
        {"other tag", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew, "--tag sunnyGalore2", KIV_MATCH,
         After::Unchanged},
        {"member missing", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew, "--member other.ons", KIV_OK,
         After::Unchanged},
        {"body not a zip archive", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew, "--text-body", KIV_OK,
         After::Unchanged},
        {"body under another cipher", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew, "--xor", KIV_OK,
         After::Unchanged},
        {"container read in mode 7", 7, Source::Qvdb, kNew, "", KIV_OK, After::Unchanged},
        {"container with a malformed line", KIV_MODE_CONTAINER_NDB, Source::Qvdb, kNew + "X:0:*:41\n", "",
         KIV_EMALFDB, After::Freed},
        {"container with no line", KIV_MODE_CONTAINER_MD5, Source::Qvdb, "\r\n\r\n", "", KIV_EMALFDB,
         After::Freed},
        {"empty file as container", KIV_MODE_CONTAINER_NDB, Source::Plain, "", "", KIV_MATCH,
         After::Unchanged},
        {"header tag only", KIV_MODE_CONTAINER_NDB, Source::Plain, "sunnyGalore", "", KIV_EMALFDB,
         After::Unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CScratch scratch;
        // A new engine for each row, as a Freed row leaves none behind for the next.
        CKiven kiven;
        kiven.SetTempDir((scratch / "temp").c_str());
        // Without this earlier load, Unchanged and Freed could not be told apart by scanning.
        ASSERT_EQ(kiven.Load(write_file(scratch / "good.qvd", kGood).c_str(), KIV_MODE_PLAIN_NDB), KIV_OK);

        fs::path database = scratch / "db" / "under-test.qvd";
        switch (row.source) {
        case Source::Missing:
            break;
        case Source::Directory:
            fs::create_directories(database);
            break;
        case Source::Plain:
            write_file(database, row.text);
            break;
        case Source::Qvdb: {
            fs::path text = write_file(scratch / "db.txt", row.text);
            // The builder is a separate program that writes straight to this path, so the folder
            // has to be there before it runs.
            fs::create_directories(database.parent_path());
            std::string command = std::string(QV_BIN_DIR) + "/qvdb pack " + row.builder_options + " " +
                                  text.string() + " " + database.string();
            // A failed assertion leaves the whole test, not just this row, so the rows after it do
            // not run.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            break;
        }
        }

        EXPECT_EQ(kiven.Load(database.c_str(), row.mode), row.code);
        kiv_scan_result result = {};
        fs::path good = write_file(scratch / "good.bin", "xx good-marker xx");
        fs::path fresh = write_file(scratch / "new.bin", "xx new-marker xx");
        // The scan must report the missing engine as an error; a plain "nothing found" would hide
        // that the good signature is gone.
        if (row.after == After::Freed) {
            EXPECT_FALSE(kiven.HasEngine());
            EXPECT_EQ(kiven.ScanFile(good.c_str(), &result), KIV_EMALFDB);
            continue;
        }
        // Also shows that a refused or skipped load leaves an engine that can still be built.
        ASSERT_EQ(kiven.Build(), KIV_OK);
        EXPECT_EQ(kiven.ScanFile(good.c_str(), &result), KIV_MATCH);
        bool added = row.after == After::Added;
        // Section digests are compared with the sections of a program, so that row needs clam.exe;
        // the others look for the marker in the small text file.
        fs::path target = row.mode == KIV_MODE_CONTAINER_MD5 ? kTestFiles / "clam.exe" : fresh;
        // The scan before this one matched, so its name is cleared lest it be taken for the answer
        // of the next.
        result = {};
        // In an Unchanged row the file does hold the new marker, so KIV_OK proves that the
        // signature was not taken in.
        EXPECT_EQ(kiven.ScanFile(target.c_str(), &result), added ? KIV_MATCH : KIV_OK);
        if (added) {
            EXPECT_STREQ(result.name, "New.Signature");
        }
    }
}

// A container cut anywhere past its tag (a download or copy that stopped) is malformed, never an empty
// success; what was loaded before stays.
TEST(Loader, CutContainersAreMalformed) {
    CScratch scratch;
    fs::path text = write_file(scratch / "db.txt", kNew);
    fs::path whole = scratch / "whole.qvd";
    std::string command = std::string(QV_BIN_DIR) + "/qvdb pack " + text.string() + " " + whole.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = read_file(whole);
    CKiven kiven;
    kiven.SetTempDir((scratch / "temp").c_str());
    ASSERT_EQ(kiven.Load(write_file(scratch / "good.qvd", kGood).c_str(), KIV_MODE_PLAIN_NDB), KIV_OK);
    // Past size - 8 only the cipher's zero padding of the last block is missing.
    for (std::size_t cut = 11; cut + 8 <= bytes.size(); ++cut) {
        // The first cut keeps 11 bytes, the length of "sunnyGalore", so the tag check passes and
        // the failure comes from what follows. For a container of 100 bytes the cuts run from 11
        // to 92.
        fs::path database = write_file(scratch / "cut.qvd", bytes.substr(0, cut));
        EXPECT_EQ(kiven.Load(database.c_str(), KIV_MODE_CONTAINER_NDB), KIV_EMALFDB) << cut << " bytes";
    }
    // The uncut container loads into the same engine, so the failures above came from the cuts and
    // not from the builder or from a state they left behind.
    EXPECT_EQ(kiven.Load(whole.c_str(), KIV_MODE_CONTAINER_NDB), KIV_OK);
    ASSERT_EQ(kiven.Build(), KIV_OK);
    kiv_scan_result result = {};
    EXPECT_EQ(kiven.ScanFile(write_file(scratch / "good.bin", "xx good-marker xx").c_str(), &result),
              KIV_MATCH);
}

} // namespace
