/*
 * Packs small trees of files into self-extracting programs and checks the results from several
 * sides: by running the packed program on a pseudo-terminal, by reading it in-process with
 * CSfxReader, and by decoding it with an independent OracleUnpack. A typical test writes sources
 * below the fixture's temporary folder, packs them, extracts into a sibling folder and compares
 * contents or tree digests. Failure tests instead check that no output and no ".qv-" temporary
 * file stays behind. With the reader, the order is Open, CheckPassword, then Extract; on the
 * terminal, the target folder is answered before the password.
 */
#include "filesecret/packer.h"
#include "filesecret/sfx_reader.h"
#include "qv_paths.h"
#include "sfx_oracle.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace filesecret;
using namespace sfx_test;

namespace {

const char kDoneText[] = "정상적으로 완료되었습니다.";

// GoogleTest builds a new fixture object for each test, so files left in m_dir by one test can't
// reach another. Within a test the folder is shared by sources, packed programs and extraction
// targets, which is why their names must differ.
class PackerTest : public ::testing::Test {
protected:
    // Packs the items (paths below the temporary folder) into name; true when the run says done.
    PackOutcome Pack(const std::vector<std::string>& items, const std::string& name,
                     const std::string& password, const std::string& settings = "") {
        std::vector<std::string> paths;
        for (const auto& item : items)
            paths.push_back((m_dir / item).string());
        // Each call gets its own packer, so a cancel or other state from an earlier run can't
        // carry over. The empty braces pass default callbacks.
        CSfxPacker packer;
        return packer.Run(paths, (m_dir / name).string(), password, settings, {});
    }

    // Runs a packed program on a terminal: target folder, then the passwords in turn.
    int Extract(const std::string& program, const std::string& target,
                const std::vector<std::string>& passwords, std::string* output = nullptr) {
        PtySession session((m_dir / program).string());
        // The prompt shows the folder that holds the packed program as the default. Waiting for it
        // before sending keeps the answers in step with the questions; a missed prompt is
        // recorded, but the dialogue goes on.
        EXPECT_TRUE(session.Expect("저장할 위치 [" + m_dir.path().string() + "/]: ")) << session.Output();
        // An empty target sends a bare newline, which leaves the folder in the brackets as the
        // answer.
        session.Send(target.empty() ? "\n" : (m_dir / target).string() + "\n");
        for (const auto& password : passwords) {
            EXPECT_TRUE(session.Expect("패스워드: ")) << session.Output();
            session.Send(password + "\n");
        }
        // The program must have ended before its output is copied, or the closing messages that
        // callers search for could be missing.
        const int code = session.Wait();
        if (output)
            *output = session.Output();
        return code;
    }

    // Searches the whole temporary folder, so it covers sources, outputs and targets alike.
    // Calling rfind with position 0 tests for a prefix: ".qv-x" matches, "a.qv-x" does not.
    bool LeftoverTemporaryFiles() {
        for (const auto& entry : stdfs::recursive_directory_iterator(m_dir.path()))
            if (entry.path().filename().string().rfind(".qv-", 0) == 0)
                return true;
        return false;
    }

    TempDir m_dir;
};

TEST_F(PackerTest, TreesComeBackByteExactThroughThePackedProgramOnATerminal) {
    // The sizes sit at and just past round numbers: 0, 9, 4097 and 1048579 bytes. Data that lost
    // its tail or gained padding would show up in the digest comparison. The eight zero bytes in
    // c.bin catch code that treats contents as a C string.
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files; // below src/
        std::vector<std::string> items;                         // chosen, below src/
    } rows[] = {
        {"empty file", {{"zero", ""}}, {"zero"}},
        {"nine bytes", {{"nine", "123456789"}}, {"nine"}},
        {"4097 bytes", {{"odd", std::string(4097, 'o')}}, {"odd"}},
        {"1 MiB and 3",
         {{"big", cipher_test::text_of(cipher_test::pattern_bytes((1 << 20) + 3, 5))}},
         {"big"}},
        {"nested folders",
         {{"D/a.txt", "a"}, {"D/sub/b.txt", "bb"}, {"D/sub/deeper/c.bin", std::string(8, '\0')}, {"e", "e"}},
         {"D", "e"}},
        {"Korean names", {{"문서/한글 파일.txt", "안녕하세요"}, {"메모.txt", "memo"}}, {"문서", "메모.txt"}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Numbered names keep the rows apart: the first uses src0, out0 and packed0.exe. Without
        // them a later extraction would meet files from an earlier row and ask about overwriting.
        const std::string src = "src" + std::to_string(n), out = "out" + std::to_string(n),
                          exe = "packed" + std::to_string(n) + ".exe";
        ++n;
        for (const auto& [path, data] : row.files)
            WriteFile(m_dir / src / path, data);
        // Made for each row, but it lies inside a chosen item only where D is chosen, as in the
        // nested folders row. The source keeps this folder while the target lacks it, so the
        // digests below can match only because empty folders don't count in them.
        stdfs::create_directories(m_dir / src / "D" / "empty-sub");
        std::vector<std::string> items;
        for (const auto& item : row.items)
            items.push_back(src + "/" + item);
        auto outcome = Pack(items, exe, "Pass word 1");
        ASSERT_EQ(outcome.result, PackResult::Done) << outcome.detail;
        EXPECT_TRUE(stdfs::status(m_dir / exe).permissions() != stdfs::perms::none &&
                    (stdfs::status(m_dir / exe).permissions() & stdfs::perms::owner_exec) !=
                        stdfs::perms::none);
        std::string said;
        ASSERT_EQ(Extract(exe, out, {"Pass word 1"}, &said), 0) << said;
        EXPECT_NE(said.find(kDoneText), std::string::npos) << said;
        // The overall figure counts the entries' stored sizes, so it ends at exactly 100.
        EXPECT_NE(said.find("[100%]"), std::string::npos) << said;
        EXPECT_FALSE(stdfs::exists(m_dir / out / "D" / "empty-sub")); // folders come only with their files
        EXPECT_EQ(TreeDigest(m_dir / out), TreeDigest(m_dir / src)) << said;
        // Two empty digests would also compare equal, so this makes sure that something was really
        // compared.
        EXPECT_FALSE(TreeDigest(m_dir / out).empty());
    }
    EXPECT_FALSE(LeftoverTemporaryFiles());
}

// Wrong passwords are counted within one run: the third ends it with code 3, while a fresh run of
// the same program still accepts the right one.
TEST_F(PackerTest, WrongPasswordsWriteNothingAndTheThirdEndsTheProgram) {
    WriteFile(m_dir / "src" / "f", "secret");
    ASSERT_EQ(Pack({"src/f"}, "p.exe", "Secret").result, PackResult::Done);
    std::string said;
    // A password differing only in letter case is as wrong as any other.
    EXPECT_EQ(Extract("p.exe", "never", {"secret", "SECRET", "nope"}, &said), 3);
    EXPECT_NE(said.find("패스워드가 일치하지 않습니다."), std::string::npos);
    EXPECT_NE(said.find("패스워드 3회 오류로 인해 프로그램을 종료합니다."), std::string::npos);
    EXPECT_EQ(said.find("Secret"), std::string::npos) << "the password was echoed";
    // The target folder was named before the first password was asked for, yet it must not even be
    // created until a password fits.
    EXPECT_FALSE(stdfs::exists(m_dir / "never"));

    // One wrong try followed by the right password still extracts, so a failed check leaves
    // nothing behind that spoils the next.
    EXPECT_EQ(Extract("p.exe", "second", {"wrong", "Secret"}, &said), 0) << said;
    EXPECT_EQ(ReadFile(m_dir / "second" / "f"), "secret");
}

TEST_F(PackerTest, OverwriteQuestionKeepsSkipsAndStopsAsAnswered) {
    WriteFile(m_dir / "src" / "D" / "a", "new a");
    WriteFile(m_dir / "src" / "D" / "b", "new b");
    WriteFile(m_dir / "src" / "D" / "c", "new c");
    ASSERT_EQ(Pack({"src/D"}, "p.exe", "pw").result, PackResult::Done);
    // Puts all three old files back, so each scenario starts with a conflict on every file
    // whatever the previous one overwrote.
    auto reset = [&] {
        WriteFile(m_dir / "out" / "D" / "a", "old a");
        WriteFile(m_dir / "out" / "D" / "b", "old b");
        WriteFile(m_dir / "out" / "D" / "c", "old c");
    };
    // Runs the packed program against the existing out folder and gives one answer per question.
    // Returns the exit code and reports through questions whether the number of questions matched
    // the number of answers.
    auto answer = [&](const std::vector<std::string>& answers, int* questions) {
        PtySession session((m_dir / "p.exe").string());
        EXPECT_TRUE(session.Expect("]: "));
        session.Send((m_dir / "out").string() + "\n");
        EXPECT_TRUE(session.Expect("패스워드: "));
        session.Send("pw\n");
        *questions = 0;
        for (const auto& a : answers) {
            EXPECT_TRUE(session.Expect("기존 파일에 덮어쓰시겠습니까?")) << session.Output();
            ++*questions;
            session.Send(a + "\n");
        }
        const int code = session.Wait();
        const std::string& all = session.Output();
        // Each question found takes one off the count, and the number of answers is then added.
        // The result equals the number of answers exactly when both agree: three answers and three
        // questions give 3 - 3 + 3 = 3. A surplus question lowers it: one answer and two questions
        // give 1 - 2 + 1 = 0, which fails the check.
        for (size_t at = all.find("덮어쓰시겠습니까"); at != std::string::npos;
             at = all.find("덮어쓰시겠습니까", at + 1))
            --*questions;
        *questions += static_cast<int>(answers.size());
        return code;
    };
    int questions = 0;
    const std::string order = Capture(m_dir / "src" / "D", "ls -U"); // the packing order is the listing order
    reset();
    // No for the first asked, yes for the next two: the skipped one keeps its contents, the rest are new.
    EXPECT_EQ(answer({"n", "y", "Y"}, &questions), 0);
    EXPECT_EQ(questions, 3);
    // Written to a pipe, ls prints one name per line, so the first line names the file asked about
    // first. If the listing is b, a, c, the answer n leaves "old b" while a and c become new.
    const std::string first = order.substr(0, order.find('\n'));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadFile(m_dir / "out" / "D" / name), std::string(name == first ? "old " : "new ") + name);

    reset();
    // One "a" must settle the remaining files too. If the program asked again, it would wait for
    // an answer that isn't sent.
    EXPECT_EQ(answer({"a"}, &questions), 0);
    EXPECT_EQ(questions, 1) << "yes to all asked again";
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadFile(m_dir / "out" / "D" / name), std::string("new ") + name);

    reset();
    // Stopping at the first question ends with code 2 and leaves every old file as it was,
    // including the one being asked about.
    EXPECT_EQ(answer({"c"}, &questions), 2);
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadFile(m_dir / "out" / "D" / name), std::string("old ") + name);
    EXPECT_FALSE(LeftoverTemporaryFiles());
}

TEST_F(PackerTest, AProgramWithoutAValidContainerSaysSoBeforeAskingAnything) {
    WriteFile(m_dir / "src" / "f", std::string(100000, 'f'));
    ASSERT_EQ(Pack({"src/f"}, "p.exe", "pw").result, PackResult::Done);
    const std::string packed = ReadFile(m_dir / "p.exe");
    const std::string stub(EmbeddedStubImage());
    // The container starts where the stub ends, so stub.size() + 100 keeps just its first 100
    // bytes. The appended byte shows that the length must fit exactly: extra data at the end is
    // refused as firmly as missing data.
    struct Row {
        const char* what;
        std::string image;
    } rows[] = {
        {"the bare stub", stub},
        {"cut in the data", packed.substr(0, packed.size() - 1000)},
        {"cut in the table", packed.substr(0, stub.size() + 100)},
        {"a byte appended", packed + "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(m_dir / "bad.exe", row.image);
        // WriteFile is given contents only, so the execute permission is set here before the image
        // is started.
        stdfs::permissions(m_dir / "bad.exe", stdfs::perms::owner_all);
        PtySession session((m_dir / "bad.exe").string());
        // Nothing is sent in this session. The program has to report the damage and exit with 4 by
        // itself; a prompt would leave it waiting for input.
        EXPECT_EQ(session.Wait(), 4) << session.Output();
        EXPECT_NE(session.Output().find("암호화된 데이터가 없거나 손상되었습니다"), std::string::npos);
        EXPECT_EQ(session.Output().find("패스워드"), std::string::npos);
    }
}

TEST_F(PackerTest, TheEmbeddedStubNeedsOnlyTheCLibraryAndHasNoSectionHeaders) {
    const std::string_view stub = EmbeddedStubImage();
    // Must hold before the header is read: substr throws when its start lies beyond the end, so a
    // missing image stops the test here instead.
    ASSERT_GT(stub.size(), 4096u);
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the E of ELF would become part of the \x7f escape.
    EXPECT_EQ(stub.substr(0, 4), "\x7f"
                                 "ELF");
    EXPECT_EQ(stub.substr(40, 8), std::string(8, '\0')); // e_shoff: the container offset's place
    EXPECT_EQ(stub.substr(60, 2), std::string(2, '\0')); // e_shnum
    WriteFile(m_dir / "stub", stub);
    const std::string says = Capture(m_dir.path(), "file stub");
    EXPECT_NE(says.find("no section header"), std::string::npos) << says;
    // Its window is carried inside and loaded at run time: the program itself needs the C library alone.
    EXPECT_EQ(Capture(m_dir.path(), "readelf -d stub | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p' | sort"),
              "ld-linux-x86-64.so.2\nlibc.so.6\n");
    // The packed program is the stub, byte for byte, but for the offset word.
    WriteFile(m_dir / "src" / "f", "x");
    ASSERT_EQ(Pack({"src/f"}, "p.exe", "pw").result, PackResult::Done);
    std::string packed = ReadFile(m_dir / "p.exe");
    // The word at byte 40, zero in the bare stub, holds the container's offset in a packed
    // program. It equals the stub's size, so the container follows directly with no gap.
    EXPECT_EQ(GetU32(packed, 40), stub.size());
    // Setting the word back to zero undoes the one expected change, so the prefix can then be
    // compared with the stub byte for byte.
    PutU32(packed, 40, 0);
    EXPECT_EQ(packed.substr(0, stub.size()), stub);
    // Reads the file again because the copy in packed no longer has its offset.
    EXPECT_TRUE(OracleUnpack(ReadFile(m_dir / "p.exe"), "pw"));
}

TEST_F(PackerTest, StartChecksInTheirOrder) {
    WriteFile(m_dir / "src" / "f", "x");
    const std::string f = (m_dir / "src" / "f").string(), src = (m_dir / "src").string();
    const std::string out = (m_dir / "o.exe").string();
    // The first row breaks several rules at once and expects NoItems, which fixes that check as
    // the earliest. An empty password with a filled confirmation is a mismatch, not a missing
    // password. Thirty letters pass and 31 fail; the long Korean password has 16 syllables, which
    // take 32 bytes in code page 949. An output equal to a chosen file counts as inside it, and so
    // does one in a folder that doesn't exist yet. But src-next.exe merely shares its first
    // letters with src, so a plain prefix comparison would wrongly refuse it.
    struct Row {
        std::vector<std::string> items;
        std::string output, password, confirmation;
        PackStartCheck expected;
    } rows[] = {
        {{}, "", "", "", PackStartCheck::NoItems},
        {{f}, "", "pw", "pw", PackStartCheck::NoOutput},
        {{f}, out, "", "", PackStartCheck::NoPassword},
        {{f}, out, "", "pw", PackStartCheck::PasswordMismatch},
        {{f}, out, "pw", "PW", PackStartCheck::PasswordMismatch},
        {{f}, out, std::string(31, 'a'), std::string(31, 'a'), PackStartCheck::BadPassword},
        {{f},
         out,
         "비밀번호는열다섯글자까지만씁니다",
         "비밀번호는열다섯글자까지만씁니다",
         PackStartCheck::BadPassword},
        {{f},
         out,
         "\xF0\x9F\x98\x80uro",
         "\xF0\x9F\x98\x80uro",
         PackStartCheck::BadPassword}, // no code page 949 form
        {{src}, src + "/inside.exe", "pw", "pw", PackStartCheck::OutputInsideItem},
        {{src}, src + "/deeper/inside.exe", "pw", "pw", PackStartCheck::OutputInsideItem},
        {{f}, f, "pw", "pw", PackStartCheck::OutputInsideItem},
        {{f}, out, "비밀번호", "비밀번호", PackStartCheck::Ok},
        {{src},
         (m_dir / "src-next.exe").string(),
         std::string(30, 'a'),
         std::string(30, 'a'),
         PackStartCheck::Ok},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output + " " + row.password);
        EXPECT_EQ(CheckPackStart(row.items, row.output, row.password, row.confirmation), row.expected);
    }
    EXPECT_STREQ(PackStartMessage(PackStartCheck::NoItems), "암호화 할 파일 및 폴더를 지정하십시요.");
}

TEST_F(PackerTest, RefusedItemsStopTheRunBeforeAnythingIsWritten) {
    // The long path comes to 2 + 200 + 1 + 60 = 263 bytes, beyond the limit of 259, while each
    // single name stays short enough for the file system to create it.
    struct Row {
        const char* what;
        std::string file; // below src/, made before packing
        std::string item;
    } rows[] = {
        {"a name with a backslash", "D/a\\b.txt", "D"},
        {"a name without a code page 949 form", "D/\xF0\x9F\x98\x80.txt", "D"},
        {"a relative path beyond 259 bytes", "D/" + std::string(200, 'x') + "/" + std::string(60, 'y'), "D"},
        {"a missing item", "", "missing"},
        {"only empty folders", "", "E"},
    };
    // E holds a folder but no file, so choosing it leaves nothing to pack; that is refused rather
    // than turned into an empty program.
    stdfs::create_directories(m_dir / "src" / "E" / "empty");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the previous row's file, so that a refusal can come only from the item under
        // test.
        stdfs::remove_all(m_dir / "src" / "D");
        if (!row.file.empty())
            WriteFile(m_dir / "src" / row.file, "data");
        auto outcome = Pack({"src/" + row.item}, "o.exe", "pw");
        EXPECT_EQ(outcome.result, PackResult::Refused);
        EXPECT_FALSE(outcome.detail.empty());
        EXPECT_FALSE(stdfs::exists(m_dir / "o.exe"));
    }
    EXPECT_FALSE(LeftoverTemporaryFiles());
}

// A FIFO in a chosen file's place, whether chosen so or put there after the files were collected, stops
// the run with its reason: nothing waits for a writer that never comes.
TEST_F(PackerTest, AFifoInAChosenFilesPlaceIsRefusedWithoutHanging) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "put in place of a collected file" : "chosen as it is");
        // The second pass needs a clean start: the FIFO left by the first would otherwise still be
        // in place when the ordinary file b is written.
        stdfs::remove_all(m_dir / "src");
        WriteFile(m_dir / "src" / "a", "first");
        const stdfs::path fifo = m_dir / "src" / "b";
        if (swapped)
            WriteFile(fifo, "second");
        else
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        CSfxPacker packer;
        PackCallbacks callbacks;
        // In the swapped pass, the start of a is the moment to act: both files have been collected
        // by then, but b hasn't had its turn. Replacing it here tests the check made when the file
        // is opened, not the one made while collecting.
        callbacks.itemStatus = [&](const std::string& source, size_t, PackStatus status) {
            if (swapped && status == PackStatus::Started && source == (m_dir / "src" / "a").string()) {
                stdfs::remove(fifo);
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            }
        };
        // Running the packer on its own thread, with the result handed over through a future, lets
        // the test limit its wait to 30 seconds instead of hanging with it.
        std::promise<PackOutcome> ended;
        auto outcome = ended.get_future();
        std::thread run([&] {
            ended.set_value(packer.Run({(m_dir / "src" / "a").string(), fifo.string()},
                                       (m_dir / "o.exe").string(), "pw", "", callbacks));
        });
        const bool hung = outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
        // A non-blocking open for writing succeeds only while a reader has the FIFO open or is
        // waiting in open. It wakes that reader, and the close then gives it end of file.
        if (hung) // release the reader that waits for a writer, so the test can end
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        // Must come before the assertion, which returns from the test on failure: destroying a
        // thread that is still joinable terminates the process.
        run.join();
        ASSERT_FALSE(hung) << "the packer waited on the FIFO";
        const PackOutcome got = outcome.get();
        // The kind of failure is left open because the two passes may be stopped at different
        // stages; what counts is that the detail names the FIFO.
        EXPECT_NE(got.result, PackResult::Done);
        EXPECT_NE(got.detail.find(fifo.string()), std::string::npos) << got.detail;
        if (swapped) {
            EXPECT_NE(got.detail.find("not a regular file"), std::string::npos) << got.detail;
        }
        EXPECT_FALSE(stdfs::exists(m_dir / "o.exe"));
        EXPECT_FALSE(LeftoverTemporaryFiles());
    }
}

TEST_F(PackerTest, CancellingLeavesNoOutputAndNoPartFile) {
    WriteFile(m_dir / "src" / "a", std::string(1 << 20, 'a'));
    WriteFile(m_dir / "src" / "b", "b");
    CSfxPacker packer;
    PackCallbacks callbacks;
    std::vector<PackStatus> statuses;
    callbacks.itemStatus = [&](const std::string&, size_t, PackStatus s) { statuses.push_back(s); };
    // Cancelling from the progress report makes sure that the run is already processing data when
    // the request arrives, so there is partial work to clean up.
    callbacks.bytesDone = [&](uint64_t, uint64_t) { packer.Cancel(); };
    auto outcome = packer.Run({(m_dir / "src").string()}, (m_dir / "o.exe").string(), "pw", "", callbacks);
    EXPECT_EQ(outcome.result, PackResult::Cancelled);
    EXPECT_EQ(outcome.message, "사용자에 의해 중단되었습니다.");
    EXPECT_FALSE(stdfs::exists(m_dir / "o.exe"));
    EXPECT_FALSE(LeftoverTemporaryFiles());
    EXPECT_TRUE(stdfs::exists(m_dir / "src" / "a"));
}

TEST_F(PackerTest, AFailurePartWayInExtractionLeavesNoHalfWrittenFile) {
    WriteFile(m_dir / "src" / "D" / "a", std::string(300000, 'a'));
    WriteFile(m_dir / "src" / "D" / "b", "b");
    ASSERT_EQ(Pack({"src/D"}, "p.exe", "pw").result, PackResult::Done);
    // Works in-process because a cancel in the middle of a file and the exact error text are
    // easier to control here than through the terminal.
    auto reader = CSfxReader::Open((m_dir / "p.exe").string());
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->CheckPassword("pw"));
    // A cancel in the middle of a file drops that file.
    std::atomic<bool> cancel{false};
    ExtractCallbacks callbacks;
    // Sets the flag at any report that comes before the total is reached. Extract gets the same
    // flag, so it sees the request while work remains.
    callbacks.bytesDone = [&](uint64_t done, uint64_t stored) { cancel = done < stored; };
    auto outcome = reader->Extract((m_dir / "out").string(), callbacks, cancel);
    ASSERT_TRUE(outcome);
    // A cancel is a normal outcome with a mark on it, not an error; the failure further down comes
    // back as an error instead.
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_FALSE(stdfs::exists(m_dir / "out" / "D" / "a"));
    EXPECT_FALSE(LeftoverTemporaryFiles());
    // A folder in the way of the second file fails it, and the first stays whole.
    stdfs::remove_all(m_dir / "out");
    // The flag is still set from the cancelled run and would stop the next one too. The reader
    // itself is used again without reopening it or repeating the password.
    cancel = false;
    // Which of a and b comes second depends on the listing order at packing time, so the name is
    // taken from the container.
    const std::string second = reader->HostPaths()[1];
    stdfs::create_directories(m_dir / "out" / second);
    auto failed = reader->Extract((m_dir / "out").string(), {}, cancel);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("folder is in the way"), std::string::npos);
    // The file finished before the failure is kept, not rolled back: extraction is all or nothing
    // for each file, not for the whole tree.
    EXPECT_EQ(ReadFile(m_dir / "out" / reader->HostPaths()[0]),
              ReadFile(m_dir / "src" / reader->HostPaths()[0]));
    EXPECT_FALSE(LeftoverTemporaryFiles());
}

TEST_F(PackerTest, NothingLandsOutsideTheTargetThroughALink) {
    WriteFile(m_dir / "src" / "D" / "a", "inside");
    ASSERT_EQ(Pack({"src/D"}, "p.exe", "pw").result, PackResult::Done);
    stdfs::create_directories(m_dir / "out");
    stdfs::create_directories(m_dir / "elsewhere");
    // With out/D linked to elsewhere, simply writing out/D/a would create elsewhere/a. Extraction
    // has to notice the link in the middle of the path and fail before anything is written through
    // it.
    stdfs::create_directory_symlink(m_dir / "elsewhere", m_dir / "out" / "D");
    auto reader = CSfxReader::Open((m_dir / "p.exe").string());
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->CheckPassword("pw"));
    std::atomic<bool> cancel{false};
    auto outcome = reader->Extract((m_dir / "out").string(), {}, cancel);
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().message().find("link"), std::string::npos) << outcome.error().message();
    EXPECT_TRUE(stdfs::is_empty(m_dir / "elsewhere"));
}

TEST_F(PackerTest, DeleteAfterEncryptDestroysOriginalsOnlyOnceTheOutputReadsBack) {
    WriteFile(m_dir / "src" / "D" / "a", std::string(10000, 'a'));
    WriteFile(m_dir / "src" / "D" / "sub" / "b", "b");
    WriteFile(m_dir / "src" / "f", "f");
    // Taken before packing, since the originals will be gone by the time there is something to
    // compare.
    const std::string before = TreeDigest(m_dir / "src");
    WriteFile(m_dir / "QvFileSecret.ini",
              "[ENCRYPT]\r\nDELETE_AFTER_ENCRYPT=1\r\n[SETUP]\r\nOVERWRITE=2\r\n");
    auto outcome = Pack({"src/D", "src/f"}, "p.exe", "pw", (m_dir / "QvFileSecret.ini").string());
    ASSERT_EQ(outcome.result, PackResult::Done) << outcome.detail;
    EXPECT_TRUE(outcome.shredded);
    EXPECT_FALSE(stdfs::exists(m_dir / "src" / "D"));
    EXPECT_FALSE(stdfs::exists(m_dir / "src" / "f"));
    // Extracts into the very folder the originals were removed from, so the digest shows that the
    // packed program alone can restore them.
    ASSERT_EQ(Extract("p.exe", "src", {"pw"}), 0);
    EXPECT_EQ(TreeDigest(m_dir / "src"), before);

    // Without the setting the originals stay.
    auto kept = Pack({"src/f"}, "q.exe", "pw", (m_dir / "missing.ini").string());
    ASSERT_EQ(kept.result, PackResult::Done);
    EXPECT_FALSE(kept.shredded);
    EXPECT_TRUE(stdfs::exists(m_dir / "src" / "f"));
}

TEST_F(PackerTest, TheDriverPacksAndShredsFromTheCommandLine) {
    WriteFile(m_dir / "src" / "D" / "a", "a");
    WriteFile(m_dir / "src" / "D" / "sub" / "b", std::string(5000, 'b'));
    const std::string driver = std::string(QV_BIN_DIR) + "/qvsecret";
    // Capture runs in the temporary folder, so the relative paths resolve there. With the driver's
    // own output discarded, the echoed exit code is all that remains to compare.
    EXPECT_EQ(Capture(m_dir.path(), driver + " pack --password pw --output p.exe src/D >/dev/null; echo $?"),
              "0\n");
    EXPECT_TRUE(OracleUnpack(ReadFile(m_dir / "p.exe"), "pw"));
    // Here the error stream is merged in, so one comparison covers both the message and exit code
    // 2. The refusal leaves src/D in place for the shred step.
    EXPECT_EQ(Capture(m_dir.path(), driver + " pack --password pw --output src/D/in.exe src/D 2>&1; echo $?"),
              "qvsecret: 암호화 대상 안에는 저장할 수 없습니다. 다른 위치를 지정하십시요.\n2\n");
    // The report repeats the path as it was typed on the command line, not as an absolute path.
    // Shredding a folder removes the folder itself as well as its files.
    const std::string said = Capture(m_dir.path(), driver + " shred --passes 2 src/D; echo $?");
    EXPECT_NE(said.find("완료\tsrc/D\n"), std::string::npos) << said;
    EXPECT_NE(said.find("완료되었습니다.\n0\n"), std::string::npos) << said;
    EXPECT_FALSE(stdfs::exists(m_dir / "src" / "D"));
}

} // namespace
