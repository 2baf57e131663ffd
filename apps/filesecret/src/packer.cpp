/*
 * Packs chosen files and folders into one program file: a copy of the stub, then a container head,
 * then the contents of each file encrypted with Blowfish. CSfxPacker::Run first collects
 * everything into m_items, then writes the data in that same order and keeps one MD5 digest per
 * file in m_digests under the same index. The output gets its name only at the commit. If the
 * settings ask for deletion, the finished file is read back and compared with those digests before
 * CShredder touches an original. A cancel flag is looked at between the steps, and the collecting
 * functions return early on it and leave the reporting to Run.
 */
#include "filesecret/packer.h"

#include "filesecret/sfx_reader.h"
#include "platform/host_folder.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/blowfish.h"
#include "support/md5.h"
#include "support/regular_file.h"

#include <filesystem>
#include <fstream>

namespace filesecret {

using qv::Error;
using qv::ErrorCode;
namespace stdfs = std::filesystem;
namespace host_folder = qv::platform::host_folder;
namespace text = qv::platform::text;

namespace {

// A multiple of the piece size, so that each chunk but a file's last ends on a piece boundary.
// Run's buffer has exactly this size and also takes the padding, so the padded length of a chunk
// must never exceed it.
constexpr size_t kChunkSize = 64 * kSfxPieceSize;

const char kCannotRun[] = "암호화를 실행할수 없습니다. 다시 실행하십시요.";
const char kPreparing[] = "암호화 준비중입니다.잠시만 기다려 주십시요...";
const char kCancelled[] = "사용자에 의해 중단되었습니다.";
const char kAccessDenied[] = "암호화 작업 실패! 일부 파일이 엑세스가 거부되었습니다.";
const char kFinishing[] = "암호화 마무리 중입니다...";
const char kDone[] = "완료되었습니다.";
const char kRefused[] = "암호화할 수 없는 항목이 있습니다. 아무것도 저장하지 않았습니다.";
const char kNothingToPack[] = "암호화할 파일이 없습니다. 아무것도 저장하지 않았습니다.";
const char kReadBackFailed[] = "암호화된 파일을 다시 읽어 확인하지 못해 원본을 삭제하지 않았습니다.";

// Gives the 16 raw bytes, not hex text. They may include zero bytes, so the length is passed
// explicitly. Final closes the context, which is why each file starts a new one.
std::string Digest(Md5Context& context) {
    unsigned char digest[16];
    CMD5::Final(digest, &context);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// A host name as it goes into the container.
qv::Result<std::string> StoredName(const std::string& hostName) {
    // A backslash is an ordinary character in a Linux file name: a file called "a\b" would come
    // out as "b" in a folder "a".
    if (hostName.find('\\') != std::string::npos)
        return Error(ErrorCode::Invalid, "a name holds a \"\\\", which the packed file would read as a "
                                         "folder separator: " +
                                             hostName);
    // A name that cannot be converted stops the whole run instead of being altered, since two
    // altered names could collide.
    auto name = text::utf8_to_cp949(hostName);
    if (!name)
        return Error(ErrorCode::Invalid, "a name has no Korean (code page 949) form: " + hostName);
    return *name;
}

// Join("", "a.txt") gives "a.txt" and Join("docs", "a.txt") gives "docs\a.txt"; an empty prefix
// must not leave a leading separator.
std::string Join(const std::string& prefix, const std::string& name) {
    return prefix.empty() ? name : prefix + "\\" + name;
}

// Compares whole path components, so "/a/bc" is not within "/a/b" although the text begins the
// same. Equal paths count as within, which also catches an output that is itself a chosen file.
bool IsWithin(const stdfs::path& inner, const stdfs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o)
            return false;
    return true;
}

} // namespace

// Returns a patched copy and leaves the stub as it was. The offset tells the finished program
// where its container begins; Run passes the stub's own size, because the container follows
// directly behind it.
qv::Result<std::string> PatchContainerOffset(std::string_view stubImage, uint64_t offset) {
    if (stubImage.size() < kImageHeadSize)
        return Error(ErrorCode::Format, "the stub image is too short");
    if (offset > 0xFFFFFFFFu)
        return Error(ErrorCode::OutOfRange, "the container offset does not fit 32 bits");
    // All eight bytes must be free although only the first four are written, so the upper half
    // stays zero and the field also reads correctly as a 64-bit number.
    for (size_t i = kContainerOffsetAt; i < kContainerOffsetAt + 8; ++i)
        if (stubImage[i] != 0)
            return Error(ErrorCode::Format, "the stub's word at byte 40 is not zero: it has section headers");
    std::string image(stubImage);
    // Lowest byte first: offset 0x00012340 is stored as 40 23 01 00.
    for (size_t i = 0; i < 4; ++i)
        image[kContainerOffsetAt + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    return image;
}

// The first failing test decides the answer, so the order is the order in which a user is told of
// problems. Nothing is created or changed here, and Run repeats the check for itself.
PackStartCheck CheckPackStart(const std::vector<std::string>& items, const std::string& output,
                              const std::string& password, const std::string& confirmation) {
    if (items.empty())
        return PackStartCheck::NoItems;
    if (output.empty())
        return PackStartCheck::NoOutput;
    // Only two empty fields count as a missing password; with just one filled, the next test
    // reports a mismatch.
    if (password.empty() && confirmation.empty())
        return PackStartCheck::NoPassword;
    if (password != confirmation)
        return PackStartCheck::PasswordMismatch;
    // The length rule applies to the code page 949 form, which is also the cipher key. A Hangul
    // syllable takes two bytes there, so 15 Korean or 30 Latin characters both come to 30 bytes.
    auto key = text::utf8_to_cp949(password);
    if (!key || !IsValidPassword(*key))
        return PackStartCheck::BadPassword;
    // The output usually does not exist yet, so weakly_canonical is used: it resolves links and
    // ".." in the part that exists and accepts the rest.
    std::error_code ec;
    const stdfs::path out = stdfs::weakly_canonical(output, ec);
    for (const std::string& item : items) {
        std::error_code item_ec;
        const stdfs::path chosen = stdfs::weakly_canonical(item, item_ec);
        // An output inside a chosen folder would be destroyed together with that folder when the
        // originals are deleted after packing.
        if (!ec && !item_ec && IsWithin(out, chosen))
            return PackStartCheck::OutputInsideItem;
    }
    return PackStartCheck::Ok;
}

// The switch has no default, so compilers can warn when a new value lacks a text; the return
// behind it serves values outside the enumeration.
const char* PackStartMessage(PackStartCheck check) {
    switch (check) {
    case PackStartCheck::Ok:
        return "";
    case PackStartCheck::NoItems:
        return "암호화 할 파일 및 폴더를 지정하십시요.";
    case PackStartCheck::NoOutput:
        return "저장할 파일이름을 입력하십시요.";
    case PackStartCheck::NoPassword:
        return "패스워드를 입력하십시요.";
    case PackStartCheck::PasswordMismatch:
        return "패스워드가 일치하지 않습니다.";
    case PackStartCheck::BadPassword:
        return "패스워드는 한글 15자 또는 영문 30자 이내로 입력하십시요.";
    case PackStartCheck::OutputInsideItem:
        return "암호화 대상 안에는 저장할 수 없습니다. 다른 위치를 지정하십시요.";
    }
    return "";
}

const char* PackStatusText(PackStatus status) {
    switch (status) {
    case PackStatus::Done:
        return "완료";
    case PackStatus::Failed:
        return "실패";
    case PackStatus::Started:
        return "진행중";
    case PackStatus::Cancelled:
        return "취소";
    }
    return "";
}

// The relative path must already be in code page 949 with backslashes, while the source stays a
// host path for opening later. If MakeSfxEntry refuses, neither the total nor the list changes.
// The total counts stored sizes, not the real ones.
qv::Result<void> CSfxPacker::AddFile(const std::string& source, const std::string& relative, uint64_t size) {
    SfxEntry entry = QV_TRY(MakeSfxEntry(relative, size));
    m_total += static_cast<uint64_t>(entry.storedSize);
    m_items.push_back(PackItem{source, entry});
    return {};
}

// Walks the tree depth first and adds an entry per regular file. Folders get no entry of their own
// and live on only in the paths of their files, so an empty folder leaves no trace in the
// container.
qv::Result<void> CSfxPacker::CollectFolder(const std::string& folder, const std::string& prefix) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec)
        return Error::from_errno(ec.value(), "list " + folder);
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        // Returns success with a partial list; Run looks at the flag after collecting, so such a
        // list is never packed.
        if (m_cancel)
            return {};
        // symlink_status judges the link itself. Following links could lead out of the chosen
        // folder or round in circles.
        const auto status = it->symlink_status(ec);
        if (ec)
            return Error::from_errno(ec.value(), "stat " + it->path().string());
        const std::string name = it->path().filename().string();
        if (stdfs::is_regular_file(status)) {
            const uint64_t size = it->file_size(ec);
            if (ec)
                return Error::from_errno(ec.value(), "size of " + it->path().string());
            const std::string stored = QV_TRY(StoredName(name));
            QV_TRY(AddFile(it->path().string(), Join(prefix, stored), size));
        } else if (stdfs::is_directory(status)) {
            const std::string stored = QV_TRY(StoredName(name));
            QV_TRY(CollectFolder(it->path().string(), Join(prefix, stored)));
        }
        // Links and special files are neither followed nor packed.
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop like a
    // finished listing; only the error code tells the two apart.
    if (ec)
        return Error::from_errno(ec.value(), "list " + folder);
    return {};
}

// Unlike the walk inside a folder, this uses status and so follows a link the user chose directly.
// A single file is stored under its bare name and ignores the prefix, which matters for folders
// only.
qv::Result<CSfxPacker::Collected> CSfxPacker::CollectEntries(const std::string& path,
                                                             const std::string& prefix) {
    std::error_code ec;
    const auto status = stdfs::status(path, ec);
    if (!ec && stdfs::is_regular_file(status)) {
        const uint64_t size = stdfs::file_size(path, ec);
        if (ec)
            return Error::from_errno(ec.value(), "size of " + path);
        const std::string stored = QV_TRY(StoredName(stdfs::path(path).filename().string()));
        QV_TRY(AddFile(path, stored, size));
        return Collected::Done;
    }
    if (ec || !stdfs::is_directory(status))
        return Collected::CannotEnter;
    const size_t before = m_items.size();
    QV_TRY(CollectFolder(path, prefix));
    // NoMatch means the folder added no file. Run accepts that for one item and refuses only when
    // the whole list stays empty.
    return m_items.size() == before ? Collected::NoMatch : Collected::Done;
}

// Runs from start to end in the calling thread, and the callbacks are called from there; each one
// used here may be left empty. Until the commit a failure or cancel ends the run without a
// finished output; after it, the packed file stays whatever happens to the originals.
PackOutcome CSfxPacker::Run(const std::vector<std::string>& items, const std::string& output,
                            const std::string& password, const std::string& settingsFile,
                            const PackCallbacks& callbacks) {
    PackOutcome outcome;
    auto say = [&](const char* message) {
        outcome.message = message;
        if (callbacks.statusText)
            callbacks.statusText(message);
    };
    // Each exit of Run goes through here, so the closing message is the last status text and
    // matches outcome.message. The entry count and total set earlier survive a later failure.
    auto end = [&](PackResult result, const char* message, std::string detail = {}) {
        outcome.result = result;
        outcome.detail = std::move(detail);
        say(message);
        return outcome;
    };
    // Left-overs of an earlier run would shift the indexes that tie m_items to m_digests.
    m_items.clear();
    m_digests.clear();
    m_total = 0;
    // The shared shredder may still hold an earlier run's cancel; this run's own flag stays as it is and is
    // looked at again before the shredder starts, so a cancel given meanwhile is not lost.
    CShredder::Instance().ClearCancel();

    // The password serves as its own confirmation, so a mismatch cannot come up here.
    if (CheckPackStart(items, output, password, password) != PackStartCheck::Ok)
        return end(PackResult::Refused, kRefused,
                   PackStartMessage(CheckPackStart(items, output, password, password)));
    const std::string key = text::utf8_to_cp949(password).value_or("");
    say(kPreparing);
    // Everything is collected first: a refused name stops the run before any byte is written.
    for (std::string item : items) {
        if (m_cancel)
            return end(PackResult::Cancelled, kCancelled);
        // For "/home/docs/" filename() is empty, and the folder's files would lose their "docs"
        // prefix. The length test keeps the root "/" whole. The loop works on a copy, so the
        // caller's list is unchanged.
        if (item.size() > 1 && item.back() == '/')
            item.pop_back();
        const std::string name = stdfs::path(item).filename().string();
        std::error_code ec;
        std::string prefix;
        // A regular file needs no prefix, as CollectEntries converts its name itself. A missing
        // item also passes through here and is then refused as CannotEnter.
        if (!stdfs::is_regular_file(item, ec)) {
            auto stored = StoredName(name);
            if (!stored)
                return end(PackResult::Refused, kRefused, stored.error().message());
            prefix = *stored;
        }
        auto collected = CollectEntries(item, prefix);
        if (!collected)
            return end(PackResult::Refused, kRefused, collected.error().message());
        // A chosen item that cannot be read is not skipped: with deleting after encryption it would be
        // destroyed without having been packed.
        if (*collected == Collected::CannotEnter)
            return end(PackResult::Refused, kRefused, "cannot read " + item);
    }
    // Catches a cancel given during the last item, before an unfinished list could be taken for an
    // empty one.
    if (m_cancel)
        return end(PackResult::Cancelled, kCancelled);
    if (m_items.empty())
        return end(PackResult::Refused, kNothingToPack, "the chosen folders hold no files");
    outcome.entries = m_items.size();
    outcome.totalStored = m_total;

    // A bare name such as "out.exe" has an empty parent path, which stands for the current folder.
    const stdfs::path outPath(output);
    auto folder = host_folder::HostFolder::open(outPath.has_parent_path() ? outPath.parent_path().string()
                                                                          : std::string("."));
    if (!folder)
        return end(PackResult::CannotCreate, kCannotRun, folder.error().message());
    auto out = folder->create_file(outPath.filename().string(), host_folder::FileMode::Executable);
    if (!out)
        return end(PackResult::CannotCreate, kCannotRun, out.error().message());
    // The offset goes in with the stub: the file only gets its name once the whole container is behind it.
    auto image = PatchContainerOffset(m_stub, m_stub.size());
    if (!image)
        return end(PackResult::CannotCreate, kCannotRun, image.error().message());
    char check[kPasswordCheckSize];
    MakePasswordCheck(key, check);
    std::vector<SfxEntry> entries;
    for (const PackItem& item : m_items)
        entries.push_back(item.entry);
    if (auto w = out->write(*image); !w)
        return end(PackResult::CannotCreate, kCannotRun, w.error().message());
    // Must follow the image directly: the patched offset equals the stub's size, so any byte
    // written between them would make it wrong.
    if (auto w = out->write(EncodeContainerHead(check, entries)); !w)
        return end(PackResult::CannotCreate, kCannotRun, w.error().message());

    BlowFishEnc cipher;
    cipher.SetKey(key.c_str());
    std::string buffer(kChunkSize, '\0');
    // Data goes out in the order of the entries in the head, which is already written, so no file
    // can be skipped or moved from here on; one unreadable file ends the run.
    for (size_t i = 0; i < m_items.size(); ++i) {
        const PackItem& item = m_items[i];
        if (m_cancel)
            return end(PackResult::Cancelled, kCancelled);
        // Opened without waiting and judged on the descriptor: a FIFO put in the place of a collected
        // file (between the collection and now) is refused with its reason instead of hanging the run.
        auto source = qv::RegularFile::Open(item.source);
        if (!source) {
            if (callbacks.itemStatus)
                callbacks.itemStatus(item.source, i, PackStatus::Failed);
            return end(PackResult::SourceFailed, kAccessDenied,
                       "cannot open " + item.source + ": " + source.error().message());
        }
        qv::RegularFileBuffer sourceBuffer(*source);
        std::istream in(&sourceBuffer);
        if (callbacks.itemStatus)
            callbacks.itemStatus(item.source, i, PackStatus::Started);
        const auto stored = static_cast<uint64_t>(item.entry.storedSize);
        if (callbacks.fileStarted)
            callbacks.fileStarted(item.entry, stored);
        Md5Context md5;
        CMD5::Init(&md5);
        // The size is the one recorded while collecting, since the head already states it. An
        // empty file skips the loop, reports no bytes, and still gets the digest of empty input so
        // that the indexes stay in step.
        uint64_t left = RealSize(item.entry);
        uint64_t done = 0;
        while (left > 0) {
            // A file of kChunkSize + 5 bytes takes two turns, with n = kChunkSize and then n = 5.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkSize, left));
            in.read(buffer.data(), static_cast<std::streamsize>(n));
            if (static_cast<size_t>(in.gcount()) != n) {
                if (callbacks.itemStatus)
                    callbacks.itemStatus(item.source, i, PackStatus::Failed);
                return end(PackResult::SourceFailed, kAccessDenied,
                           "cannot read " + item.source + " (did it shrink while packing?)");
            }
            // Must come before Encrypt, which overwrites the same buffer. Only the n real bytes
            // count, not the padding.
            CMD5::Update(&md5, buffer.data(), n);
            const size_t padded = BlowFishEnc::PaddedLength(n);
            // Behind the n bytes the buffer still holds data of an earlier chunk, which would
            // otherwise end up in the padding.
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n),
                      buffer.begin() + static_cast<std::ptrdiff_t>(padded), '\0');
            cipher.Encrypt(buffer.data(), n, buffer.data());
            if (auto w = out->write(std::string_view(buffer.data(), padded)); !w)
                return end(PackResult::CannotCreate, kAccessDenied, w.error().message());
            left -= n;
            done += padded;
            // Progress counts padded bytes, the same measure as the stored size it is compared
            // with.
            if (callbacks.bytesDone)
                callbacks.bytesDone(done, stored);
            // With nothing left the file is allowed to finish and is reported as Done; the next
            // turn of the outer loop then sees the cancel. After the last file the output is still
            // committed, and the cancel only keeps the originals from being deleted.
            if (m_cancel && left > 0) {
                if (callbacks.itemStatus)
                    callbacks.itemStatus(item.source, i, PackStatus::Cancelled);
                return end(PackResult::Cancelled, kCancelled);
            }
        }
        // One byte beyond the recorded size means the file grew. Its tail would be missing from
        // the container and lost for good if the original were deleted.
        if (in.peek() != std::char_traits<char>::eof()) {
            if (callbacks.itemStatus)
                callbacks.itemStatus(item.source, i, PackStatus::Failed);
            return end(PackResult::SourceFailed, kAccessDenied, item.source + " grew while it was packed");
        }
        m_digests.push_back(Digest(md5));
        if (callbacks.itemStatus)
            callbacks.itemStatus(item.source, i, PackStatus::Done);
    }
    // Has to come before the read-back, which opens the output by its name, and the sync has the
    // data on its way to disk before any original is destroyed.
    if (auto committed = out->commit(host_folder::Sync::Yes); !committed)
        return end(PackResult::CannotCreate, kAccessDenied, committed.error().message());

    say(kFinishing);
    // A missing setting reads as 0, so originals are kept unless deletion was asked for.
    if (qv::platform::ini::get_int(settingsFile, "ENCRYPT", "DELETE_AFTER_ENCRYPT", 0) == 0)
        return end(PackResult::Done, kDone);

    // The originals go only when the output on disk gives every one of them back exactly.
    auto reader = CSfxReader::Open(output);
    if (!reader)
        return end(PackResult::ReadBackFailed, kReadBackFailed, reader.error().message());
    if (!reader->CheckPassword(key) || reader->Entries().size() != m_items.size())
        return end(PackResult::ReadBackFailed, kReadBackFailed,
                   "the packed file does not match what was packed");
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_cancel)
            return end(PackResult::Cancelled, kCancelled);
        Md5Context md5;
        CMD5::Init(&md5);
        // The pieces are only hashed and never written out, so checking a large file needs little
        // memory.
        auto read = reader->ReadEntry(i, [&](std::string_view piece) -> qv::Result<void> {
            CMD5::Update(&md5, piece.data(), piece.size());
            return {};
        });
        // The read result is tested first, so a failed read is not judged by its digest. Names are
        // compared as well, because equal contents under a wrong path would still be a bad copy.
        if (!read || EntryPath(reader->Entries()[i]) != EntryPath(m_items[i].entry) ||
            Digest(md5) != m_digests[i])
            return end(PackResult::ReadBackFailed, kReadBackFailed,
                       "the packed copy of " + m_items[i].source + " does not read back");
    }

    if (m_cancel)
        return end(PackResult::Cancelled, kCancelled);
    CShredder& shredder = CShredder::Instance();
    // Gets the items as the user chose them, not the collected files, so that chosen folders can
    // go as well.
    shredder.RunChosen(items, CShredder::PassCountFromSettings(settingsFile), callbacks.shred);
    // Some originals may already be gone at this point; outcome.shredded stays false, and the
    // packed file remains.
    if (shredder.Cancelled() || m_cancel)
        return end(PackResult::Cancelled, kCancelled);
    outcome.shredded = true;
    // The status text still says done because the packing itself succeeded; the result code and
    // the detail carry the failure, and outcome.shredded is already true.
    if (shredder.FailureCount() > 0)
        return end(PackResult::ShredFailed, kDone,
                   std::to_string(shredder.FailureCount()) + " file(s) could not be destroyed; the chosen "
                                                             "folders were left in place");
    return end(PackResult::Done, kDone);
}

} // namespace filesecret
