// WARNING: system headers live in the platform layer only.
#include "platform/pe_version.h"

#include "pe_resource.h"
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

using pe_resource::FdSource;
using pe_resource::Image;
using qv::LoadLe16;
using qv::LoadLe32;

// One node of the VS_VERSIONINFO tree:
//   WORD wLength; WORD wValueLength; WORD wType; WCHAR szKey[]; padding to 4; value; padding; children
// Its key is read where it lies, not copied: most keys are only compared with a name.
struct Node {
    size_t start = 0, end = 0;
    size_t key = 0, key_units = 0; // offset of the key and its UTF-16 units before its NUL
    size_t value = 0;              // offset of the value
    size_t value_bytes = 0;        // as the header claims, clipped to the node
    size_t children = 0;           // offset of the first child
};

size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

std::optional<Node> read_node(std::span<const uint8_t> b, size_t at, size_t limit) {
    if (at >= limit || limit - at < 6)
        return std::nullopt;
    size_t length = LoadLe16(b.data() + at);
    if (length < 6)
        return std::nullopt;
    Node n;
    n.start = at;
    n.end = std::min(limit, at + length);
    n.key = at + 6;
    size_t p = n.key;
    bool terminated = false;
    while (p + 2 <= n.end) {
        char16_t c = LoadLe16(b.data() + p);
        p += 2;
        if (c == 0) {
            terminated = true;
            break;
        }
    }
    if (!terminated)
        return std::nullopt;
    n.key_units = (p - n.key) / 2 - 1;
    n.value = std::min(align4(p), n.end);
    size_t value_length = LoadLe16(b.data() + at + 2);
    bool is_text = LoadLe16(b.data() + at + 4) == 1;
    n.value_bytes = std::min(is_text ? value_length * 2 : value_length, n.end - n.value);
    n.children = std::min(align4(n.value + n.value_bytes), n.end);
    return n;
}

template <typename Visit>
void for_each_child(std::span<const uint8_t> b, const Node& parent, Visit visit) {
    size_t at = parent.children;
    while (auto child = read_node(b, at, parent.end)) {
        visit(*child);
        at = align4(child->start + LoadLe16(b.data() + child->start));
    }
}

bool same_key(std::span<const uint8_t> b, const Node& node, std::u16string_view name) {
    if (node.key_units != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (text::fold_case(static_cast<char16_t>(LoadLe16(b.data() + node.key + 2 * i))) !=
            text::fold_case(name[i]))
            return false;
    return true;
}

// The UTF-16 text from `from` up to its first NUL or `to`, in code page 949. Plain ASCII, most of it, is
// measured first and copied in one go from the low bytes of its units.
std::string text_of(std::span<const uint8_t> b, size_t from, size_t to) {
    size_t p = from;
    while (p + 2 <= to && b[p + 1] == 0 && b[p] != 0 && b[p] < 0x80)
        p += 2;
    if (p + 2 > to || LoadLe16(b.data() + p) == 0) {
        std::string ascii((p - from) / 2, '\0');
        for (size_t i = 0; i < ascii.size(); ++i)
            ascii[i] = static_cast<char>(b[from + 2 * i]);
        return ascii;
    }
    std::u16string s;
    for (p = from; p + 2 <= to; p += 2) {
        char16_t c = LoadLe16(b.data() + p);
        if (c == 0)
            break;
        s += c;
    }
    return text::utf16_to_cp949_lossy(s);
}

} // namespace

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
    if (!root || !same_key(block, *root, u"VS_VERSION_INFO"))
        return Error(ErrorCode::Format, "version resource without a VS_VERSION_INFO root");
    VersionInfo info;
    if (root->value_bytes >= 52 && LoadLe32(block.data() + root->value) == 0xFEEF04BD) {
        const uint8_t* f = block.data() + root->value;
        info.fixed = FixedInfo{LoadLe32(f + 8),  LoadLe32(f + 12), LoadLe32(f + 16), LoadLe32(f + 20),
                               LoadLe32(f + 28), LoadLe32(f + 32), LoadLe32(f + 36)};
    }
    for_each_child(block, *root, [&](const Node& group) {
        if (same_key(block, group, u"StringFileInfo")) {
            for_each_child(block, group, [&](const Node& table) {
                StringTable t;
                t.key = text_of(block, table.key, table.end);
                for_each_child(block, table, [&](const Node& s) {
                    // The value runs to the node's end; wValueLength is often wrong in real files.
                    t.strings.emplace_back(text_of(block, s.key, s.end), text_of(block, s.value, s.end));
                });
                info.tables.push_back(std::move(t));
            });
        } else if (same_key(block, group, u"VarFileInfo")) {
            for_each_child(block, group, [&](const Node& var) {
                if (!same_key(block, var, u"Translation"))
                    return;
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
        int err = errno;
        close(fd);
        return Error::from_errno(err, "stat " + host_path);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Error(ErrorCode::Invalid, "not a file, no version information: " + host_path);
    }
    FdSource src(fd, static_cast<uint64_t>(st.st_size));
    auto block = Image(src).version_block(language);
    close(fd);
    if (!block)
        return std::move(block).error();
    return parse(*block);
}

std::optional<std::string> query(const VersionInfo& info, std::string_view name) {
    if (!info.translations.empty()) {
        char key[16];
        std::snprintf(key, sizeof key, "%04x%04x", info.translations[0].first, info.translations[0].second);
        if (auto s = info.string(key, name); s && !s->empty())
            return s;
    }
    if (auto s = info.string("040904E4", name); s && !s->empty())
        return s;
    return std::nullopt;
}

} // namespace qv::platform::pe_version
