// The same databases and corpus through the engine and through the matcher library's own command-line
// scanner (with no database but ours): both must name the same set of files.

#include "kiven/signature_engine.h"
#include "kiven_corpus.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

using namespace kiven_test;

TEST(ScannerComparison, SameFilesFoundAsTheCommandLineScanner) {
    CScratch scratch;
    std::string ndb = corpus_ndb_text() + filler_ndb_text(200, 11);
    std::string md5 = corpus_md5_text();
    auto corpus = make_corpus(scratch / "corpus", 320, 5);

    kiven::CKiven kiven;
    kiven.SetTempDir((scratch / "temp").c_str());
    ASSERT_EQ(kiven.Load(write_file(scratch / "db" / "user.ndb.qvd", ndb).c_str(), KIV_MODE_PLAIN_NDB),
              KIV_OK);
    ASSERT_EQ(kiven.Load(write_file(scratch / "db" / "user.md5.qvd", md5).c_str(), KIV_MODE_PLAIN_MD5),
              KIV_OK);
    ASSERT_EQ(kiven.Build(), KIV_OK);
    std::set<std::string> ours;
    for (const CCorpusFile& file : corpus) {
        kiv_scan_result result = {};
        int code = kiven.ScanFile(file.path.c_str(), &result);
        ASSERT_GE(code, 0) << file.path;
        if (code == KIV_MATCH)
            ours.insert(file.path.string());
    }

    write_scanner_database(ndb, md5, scratch / "scanner-db");
    std::string output = run(scanner_command(scratch / "scanner-db", scratch / "corpus"));
    std::set<std::string> theirs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with(" FOUND"))
            theirs.insert(line.substr(0, line.rfind(": ")));
    }
    // The corpus plants a signature in about half of its files.
    EXPECT_GT(ours.size(), corpus.size() / 3);
    EXPECT_EQ(ours, theirs);
}

} // namespace
