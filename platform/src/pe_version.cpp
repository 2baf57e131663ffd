// WARNING: system headers live in the platform layer only.
#include "platform/pe_version.h"

#include "platform/text.h"
#include "support/byte_order.h"
#include "support/byte_source.h"
#include "support/pe_header.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform::pe_version {

namespace {

// The bytes of an open file, read on demand.
class FdSource final : public ByteSource {
public:
    FdSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* out, size_t n) override {
        // Subtracting from m_size, rather than adding offset and n, keeps a huge offset from
        // wrapping round and passing the check.
        if (offset > m_size || n > m_size - offset)
            return false;
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            ssize_t got = pread(m_fd, p, n, static_cast<off_t>(offset));
            // A signal that interrupts the read has moved no bytes, so the same range is asked for
            // again.
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the file ended before m_size, for instance because it shrank after its
            // size was taken; a partly filled buffer counts as failure.
            if (got <= 0)
                return false;
            // pread may return fewer bytes than asked, so pointer, remainder and offset move on
            // together until n reaches zero.
            p += got;
            n -= static_cast<size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

using qv::LoadLe16;
using qv::LoadLe32;

Error malformed(const char* what) {
    return Error(ErrorCode::Format, std::string("PE file: ") + what);
}

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kHighBit = 0x80000000u;
// Entries of one resource directory looked at; real files hold a few dozen.
constexpr uint32_t kMaxDirectoryEntries = 4096;
// A VS_VERSIONINFO block measures itself in 16 bits.
constexpr uint32_t kMaxBlock = 0xFFFF;

class Image {
public:
    // Keeps a reference only: src must outlive the Image.
    explicit Image(ByteSource& src) : m_src(src) {}

    // Walks the three levels of the resource tree (type, name, language) to a leaf, then copies
    // out the bytes that leaf describes. Sets m_headers and m_base first, since the helpers below
    // depend on m_base.
    Result<std::vector<uint8_t>> version_block(uint16_t language) {
        // Resource-only DLLs may declare more sections than a loader maps: no bound below the format's.
        m_headers = QV_TRY(pe::ReadHeaders(m_src, UINT16_MAX));
        if (!m_headers.optional.IsPe32() && !m_headers.optional.IsPe32Plus())
            return malformed("unknown optional header");
        if (m_headers.optional.directories_held <= static_cast<size_t>(pe::DirectoryIndex::Resource))
            return Error(ErrorCode::NotFound, "PE file without a resource directory");
        auto resource = m_headers.optional.Directory(pe::DirectoryIndex::Resource);
        if (!resource)
            return Error(ErrorCode::NotFound, "PE file without resources");

        auto base = m_headers.FileOffset(resource->rva);
        if (!base)
            return malformed("resource directory outside the file");
        m_base = *base;

        // Type RT_VERSION, then the name VS_VERSION_INFO (1) or the first, then a language (below).
        auto names = QV_TRY(subdirectory(0, [](uint32_t id) { return id == kRtVersion; }));
        if (!names)
            return Error(ErrorCode::NotFound, "PE file without version information");
        auto languages = QV_TRY(subdirectory(*names, [](uint32_t id) { return id == 1; }));
        // Reached when no entry numbered 1 leads to a sub-directory; any numbered entry that does
        // is then accepted, the first one winning.
        if (!languages)
            languages = QV_TRY(subdirectory(*names, [](uint32_t) { return true; }));
        if (!languages)
            return Error(ErrorCode::NotFound, "PE file without version information");
        auto data_entry = QV_TRY(language_data_entry(*languages, language));
        uint8_t entry[16];
        if (!m_src.ReadAt(m_base + data_entry, entry, sizeof entry))
            return malformed("resource data entry outside the file");
        // Offsets inside the tree count from m_base, but the address in a data entry is an RVA and
        // has to be mapped through the section headers.
        auto data = m_headers.FileOffset(LoadLe32(entry));
        if (!data)
            return malformed("version resource outside the file");
        uint64_t available = m_src.Size() - *data;
        // A declared size beyond the end of the file is trimmed, not refused: 1000 bytes declared
        // with 600 left gives n = 600.
        size_t n = static_cast<size_t>(std::min<uint64_t>({LoadLe32(entry + 4), kMaxBlock, available}));
        std::vector<uint8_t> block(n);
        if (n == 0 || !m_src.ReadAt(*data, block.data(), n))
            return malformed("version resource cut short");
        return block;
    }

private:
    struct Entry {
        // With the high bit set, name refers to a string instead of holding a numeric id, and
        // offset leads to a sub-directory instead of a data entry. The remaining bits of offset
        // count from m_base.
        uint32_t name, offset;
    };

    Result<std::vector<Entry>> entries(uint64_t dir) const {
        uint8_t head[16];
        if (!m_src.ReadAt(m_base + dir, head, sizeof head))
            return malformed("resource directory cut short");
        // The header counts named and numbered entries separately. The sum is formed in 32 bits,
        // as two 16-bit counts can reach 131070; the cap then holds raw to 4096 * 8 = 32 KB.
        uint32_t n =
            std::min<uint32_t>(uint32_t{LoadLe16(head + 12)} + LoadLe16(head + 14), kMaxDirectoryEntries);
        std::vector<uint8_t> raw(size_t{n} * 8);
        if (!m_src.ReadAt(m_base + dir + 16, raw.data(), raw.size()))
            return malformed("resource directory entries cut short");
        std::vector<Entry> out;
        for (uint32_t i = 0; i < n; ++i)
            out.push_back({LoadLe32(raw.data() + i * 8), LoadLe32(raw.data() + i * 8 + 4)});
        return out;
    }

    // The sub-directory of the first entry with a numeric id that id_wanted accepts (named entries are
    // skipped), or nothing.
    template <typename Want>
    Result<std::optional<uint64_t>> subdirectory(uint64_t dir, Want id_wanted) const {
        // An accepted id whose offset is a leaf does not end the search; a later entry may still
        // match.
        for (const auto& e : QV_TRY(entries(dir)))
            if (!(e.name & kHighBit) && id_wanted(e.name) && (e.offset & kHighBit))
                return std::optional<uint64_t>(e.offset & ~kHighBit);
        return std::optional<uint64_t>();
    }

    // Of the languages a resource comes in, the one Windows would load for a user of that language:
    // language-neutral, else the language asked for, else US English, else the first.
    Result<uint64_t> language_data_entry(uint64_t dir, uint16_t language) const {
        std::optional<uint64_t> best;
        // One worse than the lowest rank, 3, so the first leaf seen is taken whatever its
        // language.
        int best_rank = 4;
        for (const auto& e : QV_TRY(entries(dir))) {
            if (e.offset & kHighBit)
                continue;
            // A named entry gets an id that no 16-bit language can equal, so it ranks 3, as a last
            // resort.
            uint32_t id = e.name & kHighBit ? 0xFFFFFFFF : e.name;
            int rank = id == 0 ? 0 : id == language ? 1 : id == 0x409 ? 2 : 3;
            // Strictly less, so the earlier entry wins a tie. For language 0x412 and entries
            // 0x409, 0x412, the ranks are 2 and 1 and the second is chosen.
            if (rank < best_rank) {
                best_rank = rank;
                best = e.offset;
            }
        }
        if (!best)
            return Error(ErrorCode::NotFound, "PE file without version information");
        return *best;
    }

    ByteSource& m_src;
    pe::Headers m_headers;
    // File offset of the resource root, added to every tree offset before reading; valid once
    // version_block has set it.
    uint64_t m_base = 0;
};

// One node of the VS_VERSIONINFO tree:
//   WORD wLength; WORD wValueLength; WORD wType; WCHAR szKey[]; padding to 4; value; padding; children
struct Node {
    // Offsets from the start of the whole block, not of the parent; end is exclusive.
    size_t start = 0, end = 0;
    std::u16string key;
    size_t value = 0;       // offset of the value
    size_t value_bytes = 0; // as the header claims, clipped to the node
    size_t children = 0;    // offset of the first child
};

size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// Decodes the node at `at`, or returns nothing if its header does not fit, its length is under 6
// or its key has no NUL before the end. limit is the parent's end and must not exceed b.size();
// clipping to it keeps children inside their parent.
std::optional<Node> read_node(std::span<const uint8_t> b, size_t at, size_t limit) {
    if (at >= limit || limit - at < 6)
        return std::nullopt;
    size_t length = LoadLe16(b.data() + at);
    if (length < 6)
        return std::nullopt;
    Node n;
    n.start = at;
    n.end = std::min(limit, at + length);
    size_t p = at + 6;
    bool terminated = false;
    while (p + 2 <= n.end) {
        char16_t c = LoadLe16(b.data() + p);
        p += 2;
        if (c == 0) {
            terminated = true;
            break;
        }
        n.key += c;
    }
    if (!terminated)
        return std::nullopt;
    // For the root, the 15-unit key and its NUL fill bytes 6 to 37, so p = 38 and the value starts
    // at 40; a 52-byte value puts the children at 92. Clipping to n.end keeps the subtraction
    // below from wrapping.
    n.value = std::min(align4(p), n.end);
    size_t value_length = LoadLe16(b.data() + at + 2);
    // For text nodes wValueLength counts UTF-16 units, for binary ones bytes.
    bool is_text = LoadLe16(b.data() + at + 4) == 1;
    n.value_bytes = std::min(is_text ? value_length * 2 : value_length, n.end - n.value);
    n.children = std::min(align4(n.value + n.value_bytes), n.end);
    return n;
}

template <typename Visit>
void for_each_child(std::span<const uint8_t> b, const Node& parent, Visit visit) {
    // Visits siblings in order until read_node refuses one; whatever follows a malformed sibling
    // is not visited.
    size_t at = parent.children;
    while (auto child = read_node(b, at, parent.end)) {
        visit(*child);
        // The stored length is at least 6, or read_node would have refused the child, so `at`
        // always advances and the loop ends. A child at 40 of length 30 puts the next at 72.
        at = align4(child->start + LoadLe16(b.data() + child->start));
    }
}

bool same_key(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return text::fold_case(x) == text::fold_case(y); });
}

std::string text_of(std::span<const uint8_t> b, size_t from, size_t to) {
    std::u16string s;
    for (size_t p = from; p + 2 <= to; p += 2) {
        char16_t c = LoadLe16(b.data() + p);
        if (c == 0)
            break;
        s += c;
    }
    return text::utf16_to_cp949_lossy(s);
}

} // namespace

// A matching table that lacks the name does not end the search, as another table may carry the
// same key. The first match is returned even if its value is empty.
std::optional<std::string> VersionInfo::string(std::string_view table, std::string_view name) const {
    for (const auto& t : tables) {
        if (!text::equal_ignoring_case_cp949(t.key, table))
            continue;
        for (const auto& [key, value] : t.strings)
            if (text::equal_ignoring_case_cp949(key, name))
                return value;
    }
    return std::nullopt;
}

Result<VersionInfo> parse(std::span<const uint8_t> block) {
    auto root = read_node(block, 0, block.size());
    if (!root || !same_key(root->key, u"VS_VERSION_INFO"))
        return Error(ErrorCode::Format, "version resource without a VS_VERSION_INFO root");
    VersionInfo info;
    // A missing or short fixed part, or one without the signature, is no error: info.fixed is left
    // unset and the strings are still read.
    if (root->value_bytes >= 52 && LoadLe32(block.data() + root->value) == 0xFEEF04BD) {
        const uint8_t* f = block.data() + root->value;
        info.fixed = FixedInfo{LoadLe32(f + 8),  LoadLe32(f + 12), LoadLe32(f + 16), LoadLe32(f + 20),
                               LoadLe32(f + 28), LoadLe32(f + 32), LoadLe32(f + 36)};
    }
    for_each_child(block, *root, [&](const Node& group) {
        if (same_key(group.key, u"StringFileInfo")) {
            for_each_child(block, group, [&](const Node& table) {
                StringTable t;
                t.key = text::utf16_to_cp949_lossy(table.key);
                for_each_child(block, table, [&](const Node& s) {
                    // The value runs to the node's end; wValueLength is often wrong in real files.
                    t.strings.emplace_back(text::utf16_to_cp949_lossy(s.key), text_of(block, s.value, s.end));
                });
                info.tables.push_back(std::move(t));
            });
        } else if (same_key(group.key, u"VarFileInfo")) {
            for_each_child(block, group, [&](const Node& var) {
                if (!same_key(var.key, u"Translation"))
                    return;
                // Each translation is four bytes, language then code page; a trailing fragment is
                // dropped, so 10 bytes yield two pairs.
                for (size_t p = var.value; p + 4 <= var.value + var.value_bytes; p += 4)
                    info.translations.emplace_back(LoadLe16(block.data() + p),
                                                   LoadLe16(block.data() + p + 2));
            });
        }
    });
    return info;
}

Result<VersionInfo> read(std::span<const uint8_t> file, uint16_t language) {
    MemoryBytes src(file);
    auto block = QV_TRY(Image(src).version_block(language));
    return parse(block);
}

Result<VersionInfo> read_file(const std::string& host_path, uint16_t language) {
    // O_NONBLOCK: a FIFO planted in the tree must not stall the caller until someone writes to it.
    int fd = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Error::from_errno(errno, "open " + host_path);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // close may overwrite errno, so it is saved first.
        int err = errno;
        close(fd);
        return Error::from_errno(err, "stat " + host_path);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Error(ErrorCode::Invalid, "not a file, no version information: " + host_path);
    }
    FdSource src(fd, static_cast<uint64_t>(st.st_size));
    // Held as a Result without QV_TRY, whose early return on an error would skip the close below.
    // The block is a copy, so parsing needs no open descriptor.
    auto block = Image(src).version_block(language);
    close(fd);
    if (!block)
        return std::move(block).error();
    return parse(*block);
}

std::optional<std::string> query(const VersionInfo& info, std::string_view name) {
    if (!info.translations.empty()) {
        char key[16];
        // The pair 0x0412, 0x03B5 gives "041203b5", a table key; lower-case digits do no harm
        // because string() ignores case. Only the first translation is tried.
        std::snprintf(key, sizeof key, "%04x%04x", info.translations[0].first, info.translations[0].second);
        if (auto s = info.string(key, name); s && !s->empty())
            return s;
    }
    // Fallback to the table for US English in code page 1252, also used when the translated table
    // has the name but with an empty value.
    if (auto s = info.string("040904E4", name); s && !s->empty())
        return s;
    return std::nullopt;
}

} // namespace qv::platform::pe_version
