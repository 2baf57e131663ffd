/*
 * Reads a packed program from disk and deciphers its files, either piece by piece into a sink or
 * out into a target folder. Open checks the head and the file list first and works out a host path
 * and a data offset for each entry, kept in vectors that share the entries' index. CheckPassword
 * must then succeed, because it creates the cipher that ReadEntry and Extract need. Extract gets
 * its data through ReadEntry, with a sink that writes, reports progress and watches for a cancel.
 * The program file is opened again for each entry read, so it has to stay unchanged between calls.
 */
#include "filesecret/sfx_reader.h"

#include "platform/host_folder.h"
#include "platform/text.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace filesecret {

using qv::Error;
using qv::ErrorCode;
namespace host_folder = qv::platform::host_folder;

namespace {

// Whole 4096-byte pieces, so the stream is deciphered exactly as piece by piece.
constexpr size_t kChunkSize = 64 * kSfxPieceSize;

// Reads n bytes at a given position or fails; a short read counts as an error. clear() drops the
// flags an earlier read may have left, under which read() would fetch nothing.
qv::Result<void> ReadExactly(std::ifstream& in, uint64_t at, char* out, size_t n, const std::string& file) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(out, static_cast<std::streamsize>(n));
    if (static_cast<size_t>(in.gcount()) != n)
        return Error(ErrorCode::Io, "cannot read " + file + " (was it changed or cut short?)");
    return {};
}

} // namespace

qv::Result<CSfxReader> CSfxReader::Open(const std::string& programFile) {
    CSfxReader reader;
    reader.m_programFile = programFile;
    std::ifstream in(programFile, std::ios::binary);
    if (!in)
        return Error(ErrorCode::NotFound, "cannot open " + programFile);
    std::error_code ec;
    // The one size that all later checks are measured against, so head, table and data offsets
    // agree with each other.
    const uint64_t size = std::filesystem::file_size(programFile, ec);
    if (ec)
        return Error::from_errno(ec.value(), "size of " + programFile);
    char image[kImageHeadSize] = {};
    if (size < kImageHeadSize)
        return Error(ErrorCode::Format, "the file is too short to be a packed program");
    QV_TRY(ReadExactly(in, 0, image, sizeof image, programFile));
    const uint32_t offset = QV_TRY(ContainerOffsetOf(std::string_view(image, sizeof image)));
    char head[kContainerHeadSize] = {};
    // When the head would reach past the end, nothing is read and the buffer stays zero;
    // ParseContainerHead then refuses the file from offset and size alone. The sum is formed in 64
    // bits so that an offset near 2^32 does not wrap.
    if (uint64_t{offset} + kContainerHeadSize <= size)
        QV_TRY(ReadExactly(in, offset, head, sizeof head, programFile));
    reader.m_head = QV_TRY(ParseContainerHead(std::string_view(head, sizeof head), offset, size));
    // ParseContainerHead has already shown that a table of this many entries fits in the file, so
    // a damaged count cannot ask for more memory than the file is long.
    std::string table(size_t{reader.m_head.count} * kSfxEntrySize, '\0');
    QV_TRY(ReadExactly(in, offset + kContainerHeadSize, table.data(), table.size(), programFile));
    reader.m_entries = QV_TRY(ParseEntryTable(table, reader.m_head, size));
    // The entries' data lie end to end in table order. With stored sizes 16 and 8 and the data
    // starting at S, the offsets are S and S + 16, and at ends as S + 24.
    uint64_t at = DataStart(reader.m_head);
    for (const SfxEntry& entry : reader.m_entries) {
        std::string host;
        for (std::string_view part : QV_TRY(SplitEntryPath(EntryPath(entry)))) {
            auto name = qv::platform::text::cp949_to_utf8(part);
            if (!name)
                return Error(ErrorCode::Format, "a packed file name is not Korean (code page 949) text");
            // SplitEntryPath looked at the raw bytes; this looks at the converted text, where a
            // "/" would be taken by Extract as one more folder.
            if (name->find('/') != std::string::npos)
                return Error(ErrorCode::Format, "a packed file name holds a \"/\"");
            host += (host.empty() ? "" : "/") + *name;
        }
        reader.m_hostPaths.push_back(std::move(host));
        reader.m_dataOffsets.push_back(at);
        at += static_cast<uint64_t>(entry.storedSize);
    }
    reader.m_totalStored = at - DataStart(reader.m_head);
    return reader;
}

// m_keyed is cleared first, so a wrong password locks the reader again even after a right one.
// Each accepted password gets a fresh cipher. c_str() passes the password whole because
// PasswordMatches has refused any that holds a zero byte.
bool CSfxReader::CheckPassword(std::string_view password) {
    m_keyed = false;
    if (!PasswordMatches(m_head.check, password))
        return false;
    m_cipher = std::make_unique<BlowFishEnc>();
    m_keyed = m_cipher->SetKey(std::string(password).c_str());
    return m_keyed;
}

// Hands the entry's real bytes to sink in order, at most kChunkSize at a time, with the padding
// cut off. An error from sink ends the reading and is passed on. An entry with no stored bytes
// returns success without calling sink.
qv::Result<void> CSfxReader::ReadEntry(size_t index,
                                       const std::function<qv::Result<void>(std::string_view)>& sink) {
    if (!m_keyed)
        return Error(ErrorCode::Invalid, "the password has not been checked");
    if (index >= m_entries.size())
        return Error(ErrorCode::Invalid, "no such entry");
    std::ifstream in(m_programFile, std::ios::binary);
    if (!in)
        return Error(ErrorCode::NotFound, "cannot open " + m_programFile);
    const SfxEntry& entry = m_entries[index];
    const auto stored = static_cast<uint64_t>(entry.storedSize);
    uint64_t left = RealSize(entry);
    std::string buffer(kChunkSize, '\0');
    for (uint64_t done = 0; done < stored;) {
        // kChunkSize is 262,144, so an entry stored as 300,000 bytes is read as 262,144 and then
        // 37,856. Both are multiples of 8, as the block cipher needs.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkSize, stored - done));
        QV_TRY(ReadExactly(in, m_dataOffsets[index] + done, buffer.data(), n, m_programFile));
        m_cipher->Decrypt(buffer.data(), n, buffer.data());
        // Trims the padding from the last piece: with 16 bytes stored and 3 of padding, n is 16
        // and keep is 13.
        const size_t keep = static_cast<size_t>(std::min<uint64_t>(n, left));
        QV_TRY(sink(std::string_view(buffer.data(), keep)));
        left -= keep;
        done += n;
    }
    return {};
}

// Writes the entries in table order and stops at the first error. Files finished before an error
// or a cancel stay in the target. A cancel is a success with outcome.cancelled set, not an Error,
// and it is looked for before each file and after each piece written.
qv::Result<ExtractOutcome> CSfxReader::Extract(const std::string& targetFolder,
                                               const ExtractCallbacks& callbacks,
                                               const std::atomic<bool>& cancel) {
    if (!m_keyed)
        return Error(ErrorCode::Invalid, "the password has not been checked");
    ExtractOutcome outcome;
    std::string target = targetFolder;
    // Trailing slashes go, but a target of "/" keeps its one character.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    auto root = QV_TRY(host_folder::HostFolder::open_or_create(target));
    bool yesToAll = false;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (cancel.load()) {
            outcome.cancelled = true;
            return outcome;
        }
        const SfxEntry& entry = m_entries[i];
        const std::string& hostPath = m_hostPaths[i];
        if (callbacks.fileStarted)
            callbacks.fileStarted(i, entry, hostPath);
        // Each folder is entered by its descriptor, never through a link, so nothing lands outside target.
        std::optional<host_folder::HostFolder> sub;
        const host_folder::HostFolder* folder = &root;
        std::string_view rest = hostPath;
        for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
            auto next = folder->open_folder(rest.substr(0, slash), host_folder::Create::Yes);
            if (!next)
                return Error(next.error().code(),
                             "cannot create the folder for " + hostPath + ": " + next.error().message());
            // The next folder was opened through the old one, which may live in sub, so sub is
            // replaced only after that. For "a/b/c.txt" the loop enters "a", then "b", and leaves
            // "c.txt" in rest.
            sub = std::move(*next);
            folder = &*sub;
            rest.remove_prefix(slash + 1);
        }
        const std::string name(rest);
        const auto kind = QV_TRY(folder->kind(name));
        if (kind == host_folder::Kind::Folder)
            return Error(ErrorCode::Exists, "a folder is in the way of " + hostPath);
        // Without an askOverwrite callback, existing files are replaced unasked. A YesToAll holds
        // for the rest of this call.
        if (kind != host_folder::Kind::Missing && !yesToAll && callbacks.askOverwrite) {
            switch (callbacks.askOverwrite(hostPath)) {
            case OverwriteAnswer::Yes:
                break;
            case OverwriteAnswer::YesToAll:
                yesToAll = true;
                break;
            case OverwriteAnswer::No:
                ++outcome.skipped;
                continue;
            case OverwriteAnswer::Cancel:
                outcome.cancelled = true;
                return outcome;
            }
        }
        auto file = folder->create_file(name);
        if (!file)
            return Error(file.error().code(), "cannot create " + hostPath + ": " + file.error().message());
        const auto stored = static_cast<uint64_t>(entry.storedSize);
        uint64_t done = 0;
        auto read = ReadEntry(i, [&](std::string_view piece) -> qv::Result<void> {
            QV_TRY(file->write(piece));
            // Progress counts stored bytes, while the pieces hold real ones. Rounding up makes a
            // last piece of 13 bytes count as 16, so the final report reaches stored exactly.
            done = std::min(stored, BlowFishEnc::PaddedLength(done + piece.size()));
            if (callbacks.bytesDone)
                callbacks.bytesDone(done, stored);
            if (cancel.load())
                return Error(ErrorCode::Cancelled, "stopped by the user");
            return {};
        });
        if (!read && read.error().code() == ErrorCode::Cancelled) {
            outcome.cancelled = true;
            return outcome; // the unfinished file goes with its temporary name
        }
        if (!read)
            return std::move(read).error();
        // ReadEntry does not call the sink for an empty file, so its progress is reported here.
        if (callbacks.bytesDone && stored == 0)
            callbacks.bytesDone(0, 0);
        // The file takes its final name at this point, after all its data has been written;
        // leaving the loop body earlier keeps a half-written file from replacing an existing one.
        QV_TRY(file->commit(host_folder::Sync::No));
        ++outcome.written;
    }
    return outcome;
}

std::string ExtractDoneText(const ExtractOutcome& outcome, const std::string& target) {
    std::string text =
        "정상적으로 완료되었습니다.\n파일 " + std::to_string(outcome.written) + "개를 풀었습니다: " + target;
    if (outcome.skipped > 0)
        text += "\n(그대로 둔 기존 파일 " + std::to_string(outcome.skipped) + "개)";
    return text;
}

} // namespace filesecret
