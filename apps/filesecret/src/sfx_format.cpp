/*
 * Converts between the byte layout of a container packed behind a program and checked structures
 * in memory. Reading runs from ContainerOffsetOf through ParseContainerHead to ParseEntryTable,
 * and each step leans on the bounds the one before has proved; ParseSfxImage chains them for a
 * file held whole in memory. Writing builds entries with MakeSfxEntry and lays them out with
 * EncodeContainerHead. Both directions split paths by the same rules, so a path refused when
 * packing is also refused when reading. The functions do no file access and report bad input as an
 * Error.
 */
#include "filesecret/sfx_format.h"

#include "support/blowfish.h"
#include "support/byte_order.h"
#include "support/md5.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace filesecret {

using qv::Error;
using qv::ErrorCode;

namespace {

uint32_t ReadU32(const char* p) {
    return qv::LoadLe32(reinterpret_cast<const unsigned char*>(p));
}

void AppendU32(std::string& out, uint32_t v) {
    // Lowest byte first, the order ReadU32 loads, so 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up must match exactly. The sizes
// are compared first because std::equal reads as many characters from b as a has.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Makes a path fit for a message by turning control bytes into "?". The cast to unsigned matters:
// with a signed char, the bytes of Korean text would be negative and count as below 0x20.
std::string Shown(std::string_view path) {
    std::string out;
    for (char c : path)
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return out;
}

} // namespace

// Cuts a path at each "\" and refuses the whole path at the first bad part. "a\b.txt" gives "a"
// and "b.txt", while "\a", "a\" and "a\\b" all fail on an empty part. The parts are views into
// path, so the caller must keep its text alive while using them.
qv::Result<std::vector<std::string_view>> SplitEntryPath(std::string_view path) {
    if (path.empty())
        return Error(ErrorCode::Format, "an entry has an empty path");
    std::vector<std::string_view> parts;
    size_t start = 0;
    // "\" (0x5C) is never a trail byte of code page 949, so a byte split finds only real separators.
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty())
            return Error(ErrorCode::Format,
                         "an entry path has an empty part (a root or a doubled \"\\\"): " + Shown(path));
        if (part == "." || part == "..")
            return Error(ErrorCode::Format, "an entry path leads out of its folder: " + Shown(path));
        // Neither 0x2F nor 0x3A can be a trail byte of code page 949, so this byte search does not
        // refuse a Korean name by mistake.
        if (part.find('/') != std::string_view::npos || part.find(':') != std::string_view::npos)
            return Error(ErrorCode::Format, "an entry path holds a \"/\" or a drive: " + Shown(path));
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20)
                return Error(ErrorCode::Format, "an entry path holds a control character: " + Shown(path));
        parts.push_back(part);
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Checks the name and size before filling the entry. A name of kSfxPathSize bytes is already too
// long because the field needs a zero behind it, which the cleared entry supplies. Path errors are
// returned as Invalid here, since they concern the caller's input and not a damaged file.
qv::Result<SfxEntry> MakeSfxEntry(std::string_view relativePath, uint64_t size) {
    if (relativePath.size() >= kSfxPathSize)
        return Error(ErrorCode::Invalid, "the name is longer than 259 bytes: " + Shown(relativePath));
    if (auto parts = SplitEntryPath(relativePath); !parts)
        return Error(ErrorCode::Invalid, parts.error().message());
    // The limit keeps the padded size within int32_t: 2,147,483,640 is a multiple of 8 and fits,
    // but one byte more would pad to 2,147,483,648, which does not.
    if (size > kMaxPackedFileSize)
        return Error(ErrorCode::OutOfRange,
                     "files of 2,147,483,641 bytes or more cannot be packed: " + Shown(relativePath));
    SfxEntry entry{};
    std::memcpy(entry.path, relativePath.data(), relativePath.size());
    // The stored size is the real size rounded up to whole 8-byte cipher blocks. A file of 13
    // bytes is stored as 16 with a padCount of 3.
    const uint64_t stored = BlowFishEnc::PaddedLength(size);
    entry.storedSize = static_cast<int32_t>(stored);
    entry.padCount = static_cast<int32_t>(stored - size);
    return entry;
}

// Needs padCount to be between 0 and storedSize, as MakeSfxEntry and ParseEntryTable ensure;
// otherwise the unsigned subtraction would wrap to a huge size.
uint64_t RealSize(const SfxEntry& entry) {
    return static_cast<uint64_t>(entry.storedSize) - static_cast<uint64_t>(entry.padCount);
}

// The view points into entry.path and must not outlive the entry. strnlen keeps the search inside
// the field even when no zero is there.
std::string_view EntryPath(const SfxEntry& entry) {
    return std::string_view(entry.path, strnlen(entry.path, kSfxPathSize));
}

// A zero byte is refused because the key is handed to the cipher as a C string and would end
// there, so different passwords would give the same key.
bool IsValidPassword(std::string_view password) {
    return !password.empty() && password.size() <= kMaxPasswordLength &&
           password.find('\0') == std::string_view::npos;
}

// The password, filled up with zeros to 32 bytes, is encrypted with itself as the key, and the
// check is the MD5 of the result as hex text. Whatever goes beyond kMaxPasswordLength is cut from
// both the text and the key, so callers test the length first with IsValidPassword.
void MakePasswordCheck(std::string_view password, char check[kPasswordCheckSize]) {
    char plain[32] = {};
    std::memcpy(plain, password.data(), std::min(password.size(), kMaxPasswordLength));
    const std::string key(password.substr(0, kMaxPasswordLength));
    BlowFishEnc cipher;
    cipher.SetKey(key.c_str());
    char sealed[33] = {}; // the zero behind the 32 bytes ends the digest's text at the latest
    cipher.Encrypt(plain, sizeof plain, sealed);
    check[0] = '\0';
    CMD5::Md5HexString(sealed, check);
}

bool PasswordMatches(const char stored[kPasswordCheckSize], std::string_view password) {
    // Must come before the computation: MakePasswordCheck cuts long input, so an overlong password
    // would otherwise match by its first kMaxPasswordLength bytes.
    if (!IsValidPassword(password))
        return false;
    char computed[kPasswordCheckSize];
    MakePasswordCheck(password, computed);
    // The stored check comes from a file and may lack its ending zero, hence strnlen. Case is
    // ignored because the hex digits mean the same in either case.
    return EqualIgnoringAsciiCase(std::string_view(stored, strnlen(stored, kPasswordCheckSize)),
                                  std::string_view(computed));
}

// Fields are appended one by one, so the layout does not depend on how the compiler pads SfxEntry.
// The path field is written in full, including the bytes behind the name, which MakeSfxEntry has
// cleared.
std::string EncodeContainerHead(const char check[kPasswordCheckSize], const std::vector<SfxEntry>& entries) {
    std::string out;
    out.reserve(kContainerHeadSize + entries.size() * kSfxEntrySize);
    out.append(kSfxMagic, kSfxMagicSize);
    out.append(check, kPasswordCheckSize);
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    for (const SfxEntry& e : entries) {
        out.append(e.path, kSfxPathSize);
        AppendU32(out, static_cast<uint32_t>(e.storedSize));
        AppendU32(out, static_cast<uint32_t>(e.padCount));
    }
    return out;
}

// Reads the container's position from a fixed place in the program image, where 0 means that
// nothing is packed. The offset is not compared with the file's length here; ParseContainerHead
// does that.
qv::Result<uint32_t> ContainerOffsetOf(std::string_view imageHead) {
    if (imageHead.size() < kContainerOffsetAt + 4)
        return Error(ErrorCode::Format, "the file is too short to be a packed program");
    uint32_t offset = ReadU32(imageHead.data() + kContainerOffsetAt);
    if (offset == 0)
        return Error(ErrorCode::Format, "no encrypted data is packed behind this program");
    return offset;
}

qv::Result<SfxHead> ParseContainerHead(std::string_view bytes, uint64_t offset, uint64_t fileSize) {
    // The order counts: offset > fileSize is ruled out before fileSize - offset is formed, which
    // would otherwise wrap and pass as a large remainder.
    if (offset < kImageHeadSize || offset > fileSize || fileSize - offset < kContainerHeadSize ||
        bytes.size() < kContainerHeadSize)
        return Error(ErrorCode::Format, "the file ends before its encrypted data begins (cut short?)");
    if (!EqualIgnoringAsciiCase(bytes.substr(0, kSfxMagicSize), std::string_view(kSfxMagic, kSfxMagicSize)))
        return Error(ErrorCode::Format, "no encrypted data is packed behind this program");
    SfxHead head;
    head.offset = offset;
    std::memcpy(head.check, bytes.data() + kSfxMagicSize, kPasswordCheckSize);
    head.count = ReadU32(bytes.data() + kSfxMagicSize + kPasswordCheckSize);
    if (head.count == 0)
        return Error(ErrorCode::Format, "the encrypted data holds no files");
    // The product is formed in 64 bits, so a huge count cannot wrap to a small one. Passing this
    // test also bounds what callers allocate for the table by the file's own length.
    if (uint64_t{head.count} * kSfxEntrySize > fileSize - offset - kContainerHeadSize)
        return Error(ErrorCode::Format, "the file list claims " + std::to_string(head.count) +
                                            " files, more than the file can hold (cut short or damaged)");
    return head;
}

qv::Result<std::vector<SfxEntry>> ParseEntryTable(std::string_view table, const SfxHead& head,
                                                  uint64_t fileSize) {
    if (table.size() < uint64_t{head.count} * kSfxEntrySize)
        return Error(ErrorCode::Format, "the file list is cut short");
    // Sized once and not grown afterwards, because files and folders hold views into the entries'
    // path fields, which a reallocation would leave dangling.
    std::vector<SfxEntry> entries(head.count);
    std::set<std::string_view> files;
    std::set<std::string_view> folders;
    uint64_t total = 0;
    for (uint32_t i = 0; i < head.count; ++i) {
        const char* at = table.data() + uint64_t{i} * kSfxEntrySize;
        SfxEntry& e = entries[i];
        std::memcpy(e.path, at, kSfxPathSize);
        e.storedSize = static_cast<int32_t>(ReadU32(at + 260));
        e.padCount = static_cast<int32_t>(ReadU32(at + 264));
        const std::string where = "entry " + std::to_string(i + 1) + ": ";
        if (std::memchr(e.path, 0, kSfxPathSize) == nullptr)
            return Error(ErrorCode::Format, where + "its name is not terminated");
        if (e.storedSize < 0 || e.storedSize % 8 != 0)
            return Error(ErrorCode::Format, where + "its stored size is not a multiple of 8");
        // A stored size of 8 with padding 7 is a file of one byte; a stored size of 0 allows no
        // padding but 0. RealSize depends on this test.
        if (e.padCount < 0 || e.padCount > 7 || e.padCount > e.storedSize)
            return Error(ErrorCode::Format, where + "its padding does not fit its stored size");
        std::string_view path = EntryPath(e);
        auto parts = SplitEntryPath(path);
        if (!parts)
            return Error(ErrorCode::Format, where + parts.error().message());
        files.insert(path);
        // Collects each folder above the file: "a\b\c.txt" adds "a" and "a\b".
        for (size_t cut = path.find('\\'); cut != std::string_view::npos; cut = path.find('\\', cut + 1))
            folders.insert(path.substr(0, cut));
        total += static_cast<uint64_t>(e.storedSize);
    }
    // Runs after the loop because the file and the folder of the same name may come in either
    // order in the table.
    for (std::string_view folder : folders)
        if (files.count(folder))
            return Error(ErrorCode::Format, "\"" + Shown(folder) + "\" is both a file and a folder");
    // The data must fill the file to its last byte, so one byte missing or added is refused. The
    // total cannot overflow: fewer than 2^32 entries of less than 2^31 bytes each stay below 2^63.
    const uint64_t start = DataStart(head);
    if (start > fileSize || total != fileSize - start)
        return Error(ErrorCode::Format, "the sizes of the packed files do not add up to the file's length ("
                                        "cut short, extended or damaged)");
    return entries;
}

qv::Result<SfxImage> ParseSfxImage(std::string_view file) {
    SfxImage image;
    const uint32_t offset = QV_TRY(ContainerOffsetOf(file));
    // substr throws when its start lies beyond the end, so the offset is tested before the file is
    // cut there.
    if (offset > file.size())
        return Error(ErrorCode::Format, "the file ends before its encrypted data begins (cut short?)");
    image.head = QV_TRY(ParseContainerHead(file.substr(offset), offset, file.size()));
    image.entries =
        QV_TRY(ParseEntryTable(file.substr(offset + kContainerHeadSize), image.head, file.size()));
    return image;
}

} // namespace filesecret
