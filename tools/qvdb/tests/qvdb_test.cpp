// The database builder run as its users run it: a command line in a temporary folder.

#include "../../../support/tests/temp_folder.h"
#include "qv_paths.h"
#include "support/database_container.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The CRLF line ends matter: files are written and read in binary and compared whole, so a
// converted line end would fail the tests.
const std::string kPatterns = "[Adware.Demo]\r\nFILE=%PROGRAMFILES%\\Demo\\demo.exe\r\nNAME=Demo Bar\r\n";

// One finished run of the tool: its exit code and all it wrote to the two streams.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// googletest builds a new fixture for each test, so each starts in its own temporary folder
// holding just patterns.txt.
class QvdbTest : public ::testing::Test {
protected:
    void SetUp() override { write("patterns.txt", kPatterns); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::error_code ec;
        std::string bytes(fs::file_size(m_dir / name, ec), '\0');
        if (ec)
            return "";
        std::ifstream(m_dir / name, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    // Runs the tool in the test folder through a shell, so args may hold quoted values and
    // relative names. The exit code travels through a file because echo comes last: std::system
    // gives 0 even when the tool fails.
    ToolRun qvdb(const std::string& args) {
        const std::string line = "cd '" + m_dir.string() + "' && '" QV_BIN_DIR "/qvdb' " + args +
                                 " > .stdout 2> .stderr; echo $? > .status";
        EXPECT_EQ(std::system(line.c_str()), 0);
        ToolRun run{std::stoi(read(".status")), read(".stdout"), read(".stderr")};
        // The capture files go away at once, so that entries() counts only what the test and the
        // tool left behind.
        for (const char* name : {".status", ".stdout", ".stderr"})
            fs::remove(m_dir / name);
        return run;
    }
    std::size_t entries() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {}));
    }

    qv_test::TempFolder m_folder{"qv-qvdb"};
    // Refers into m_folder, which therefore has to be declared first.
    const fs::path& m_dir = m_folder.path();
};

// Checks the tool against the library: what the tool packs must be readable by
// PatternDatabaseContainer in the matching format, and then by the tool's own unpack, to a file
// and to standard output.
TEST_F(QvdbTest, PacksWhatTheEnginesReadAndUnpacksIt) {
    struct Row {
        const char* options;
        ContainerFormat format;
        const char* key; // null: the database key
    };
    ContainerFormat xor6b = ContainerFormat::Database(ContainerCipher::Xor);
    xor6b.xor_byte = 0x6B;
    const Row rows[] = {
        {"", ContainerFormat::Database(ContainerCipher::Blowfish), nullptr},
        {"--xor", ContainerFormat::Database(ContainerCipher::Xor), nullptr},
        {"--xor-byte 6B", xor6b, nullptr},
        {"--tag 'Qv Report Except List' --key 'list key' --text-body",
         {.tag = "Qv Report Except List", .body = ContainerBody::Text},
         "list key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.options);
        ToolRun packed = qvdb(std::string("pack ") + row.options + " patterns.txt db.dat");
        ASSERT_EQ(packed.status, 0) << packed.err;
        // Without -v a successful run says nothing on standard error.
        EXPECT_EQ(packed.err, "");

        BlowFishEnc cipher;
        // The cipher gets a key for the XOR rows too, although the tool leaves it unkeyed there.
        if (row.key)
            ASSERT_TRUE(cipher.SetKey(row.key));
        else
            ASSERT_TRUE(SetDatabaseKey(cipher).has_value());
        PatternDatabaseContainer container(row.format, cipher);
        auto text = container.ReadFile(m_dir / "db.dat");
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, kPatterns);

        // Takes the same options as the packing, since unpack is told the format and does not
        // detect it.
        ToolRun unpacked = qvdb(std::string("unpack ") + row.options + " db.dat back.txt");
        ASSERT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(read("back.txt"), kPatterns);
        ToolRun toStdout = qvdb(std::string("unpack ") + row.options + " db.dat");
        ASSERT_EQ(toStdout.status, 0) << toStdout.err;
        EXPECT_EQ(toStdout.out, kPatterns);
    }
}

TEST_F(QvdbTest, VerboseRunSaysWhatItDid) {
    ToolRun packed = qvdb("pack -v --xor patterns.txt db.dat");
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.err.find("tag \"sunnyGalore\""), std::string::npos) << packed.err;
    EXPECT_NE(packed.err.find("XOR 0xEF"), std::string::npos) << packed.err;
    // The size in the message is that of the text read, not of the container.
    EXPECT_NE(packed.err.find(std::to_string(kPatterns.size()) + " bytes"), std::string::npos) << packed.err;
}

TEST_F(QvdbTest, ErrorsExitNonzeroWithAMessage) {
    // Two good containers for the rows below: each failing unpack of db.dat or xor.dat is then due
    // to the options and not to the file.
    ASSERT_EQ(qvdb("pack patterns.txt db.dat").status, 0);
    ASSERT_EQ(qvdb("pack --xor patterns.txt xor.dat").status, 0);
    struct Row {
        const char* args;
        int status;
        const char* message;
    };
    // Status 2 rows fail on the command line, status 1 rows at work. In `pack --tag patterns.txt`
    // the option swallows the path, so no paths are left; the long tag has 31 characters, one over
    // the limit. xor.dat passes the tag check and fails only once its body is deciphered with
    // Blowfish.
    const Row rows[] = {
        {"", 2, "no command given"},
        {"frobnicate a b", 2, "unknown command"},
        {"pack patterns.txt", 2, "pack takes IN.txt and OUT.dat"},
        {"unpack", 2, "unpack takes IN.dat"},
        {"pack --bogus patterns.txt out.dat", 2, "unknown option --bogus"},
        {"pack --tag patterns.txt", 2, "pack takes"},
        {"pack --xor-byte zz patterns.txt out.dat", 2, "one hexadecimal byte"},
        {"pack --tag 0123456789012345678901234567890 patterns.txt out.dat", 2, "1 to 30 characters"},
        {"pack --xor --key k patterns.txt out.dat", 2, "not with --xor"},
        {"pack missing.txt out.dat", 1, "No such file"},
        {"unpack missing.dat", 1, "No such file"},
        {"unpack --tag other db.dat out.txt", 1, "header tag"},
        {"unpack db.dat.nope out.txt", 1, "No such file"},
        {"unpack xor.dat out.txt", 1, "not a zip archive"},
        {"unpack --key 'not the key' db.dat out.txt", 1, "not a zip archive"},
        {"unpack --member other.ons db.dat out.txt", 1, "no member"},
        {"unpack patterns.txt out.txt", 1, "header tag"},
        {"pack patterns.txt patterns.txt", 1, "is the input"},
        {"pack patterns.txt ./patterns.txt", 1, "is the input"},
        {"unpack db.dat db.dat", 1, "is the input"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        ToolRun run = qvdb(row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        // No failed run may leave an output or touch the input. The rows share one folder, so a
        // file left by one would fail the later rows as well.
        EXPECT_FALSE(fs::exists(m_dir / "out.txt"));
        EXPECT_FALSE(fs::exists(m_dir / "out.dat"));
        EXPECT_EQ(read("patterns.txt"), kPatterns);
    }
}

TEST_F(QvdbTest, FailureLeavesAnEarlierOutputAndNoTemporaryFile) {
    write("out.txt", "keep me");
    // Eleven bytes, the tag text alone: shorter than the 30-byte header tag, so unpack fails on
    // reading.
    write("broken.dat", "sunnyGalore");
    // Counted after both files are written, so any further entry comes from the tool.
    const std::size_t before = entries();
    ToolRun run = qvdb("unpack broken.dat out.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read("out.txt"), "keep me");
    EXPECT_EQ(entries(), before);

    // A folder where the output should go cannot be replaced; the temporary file goes away again.
    fs::create_directory(m_dir / "taken.dat");
    run = qvdb("pack patterns.txt taken.dat");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot replace"), std::string::npos) << run.err;
    // The one new entry is the folder made above; a forgotten temporary file would make it two.
    EXPECT_EQ(entries(), before + 1);

    // "-" is standard output for both commands, never a file of that name.
    ToolRun toStdout = qvdb("pack --xor patterns.txt -");
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_FALSE(fs::exists(m_dir / "-"));
    // Writes the captured bytes to a file and unpacks them, which shows that the binary container
    // passes through standard output unchanged.
    write("piped.dat", toStdout.out);
    EXPECT_EQ(qvdb("unpack --xor piped.dat -").out, kPatterns);

    // Packing over the text's own name is refused: the text would be gone, replaced by its container.
    write("self.txt", kPatterns);
    // The refusal has to come before the write, so the text is compared again afterwards.
    EXPECT_EQ(qvdb("pack --xor self.txt self.txt").status, 1);
    EXPECT_EQ(read("self.txt"), kPatterns);
}

} // namespace
