// Shell links and internet shortcuts.

#include "platform/shortcut.h"

#include "host_file.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/byte_order.h"

#include <array>
#include <cstring>

namespace qv::platform::shortcut {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint32_t kHeaderSize = 0x4C;
constexpr std::array<uint8_t, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t kEnvironmentBlock = 0xA0000001;
constexpr uint32_t kEnvironmentBlockSize = 0x314;
constexpr uint32_t kFileEntryExtension = 0xBEEF0004;
constexpr uint64_t kMaxLinkFile = 1 << 20;

Error damaged(std::string_view what) {
    return Error(ErrorCode::Format, "damaged shell link: " + std::string(what));
}

// Fields at `at` of a block whose size the caller has checked.
uint16_t le16(Bytes b, size_t at) {
    return qv::LoadLe16(b.data() + at);
}

uint32_t le32(Bytes b, size_t at) {
    return qv::LoadLe32(b.data() + at);
}

uint64_t le64(Bytes b, size_t at) {
    return qv::LoadLe64(b.data() + at);
}

// A NUL-terminated string of the system code page at `at`, ending before `end`; nullopt without its NUL.
std::optional<std::string> ansi_z(Bytes b, size_t at, size_t end) {
    // Offsets come straight from the file; without this test end - at could wrap round to a huge
    // length.
    if (at >= end)
        return std::nullopt;
    const auto* first = b.data() + at;
    const void* nul = std::memchr(first, 0, end - at);
    if (!nul)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(first), static_cast<const uint8_t*>(nul) - first);
}

// The caller has checked that 2 * units bytes follow `at`. Units are assembled from bytes, so `at`
// needs no alignment.
std::string from_utf16(Bytes b, size_t at, size_t units) {
    std::u16string s(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        s[i] = static_cast<char16_t>(le16(b, at + 2 * i));
    return text::utf16_to_cp949_lossy(s);
}

// Where the NUL of a UTF-16LE string at `at` lies, before `end`.
std::optional<size_t> unicode_nul(Bytes b, size_t at, size_t end) {
    // Steps by whole units from `at`, so two zero bytes belonging to neighbouring units are not
    // taken for the end: 41 00 00 42 holds no NUL. An `at` beyond `end` finds nothing.
    for (size_t p = at; p + 2 <= end; p += 2) {
        if (le16(b, p) == 0)
            return p;
    }
    return std::nullopt;
}

// A NUL-terminated UTF-16LE string at `at`, ending before `end`.
std::optional<std::string> unicode_z(Bytes b, size_t at, size_t end) {
    if (auto nul = unicode_nul(b, at, end))
        return from_utf16(b, at, (*nul - at) / 2);
    return std::nullopt;
}

// Needs 16 bytes from `at`. The bytes 01, 02 up to 10 (hex) come out as
// "04030201-0605-0807-090a-0b0c0d0e0f10".
std::string clsid_text(Bytes b, size_t at) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Data1, Data2 and Data3 are little-endian; the last eight bytes are written as they lie.
    const std::array<size_t, 16> order = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string s;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        const uint8_t byte = b[at + order[i]];
        s += kHex[byte >> 4];
        s += kHex[byte & 15];
    }
    return s;
}

// The long name of a file entry's 0xBEEF0004 extension block, when the item has one. Where the name lies
// in the block depends on the block's version.
std::optional<std::string> extension_long_name(Bytes item, size_t from) {
    // The signature follows the block's two-byte size and two-byte version, so the search starts
    // four bytes in. It moves in steps of two and therefore relies on `from` being even.
    for (size_t sig = from + 4; sig + 4 <= item.size(); sig += 2) {
        if (le32(item, sig) != kFileEntryExtension)
            continue;
        const size_t block = sig - 4;
        const size_t size = le16(item, block);
        const uint16_t version = le16(item, block + 2);
        // The first signature found decides: if its block is too old, too short or runs past the
        // item, the search ends and the caller keeps the primary name.
        if (version < 3 || size < 8 || block + size > item.size())
            return std::nullopt;
        // A block too short to reach its name offset is harmless here, because unicode_z finds
        // nothing when the start is not before the end.
        const size_t name_at = version >= 9 ? 46 : version == 8 ? 42 : version == 7 ? 38 : 20;
        return unicode_z(item, block + name_at, block + size);
    }
    return std::nullopt;
}

// One item, its two size bytes included.
ShellItem parse_item(Bytes item) {
    ShellItem out;
    if (item.size() < 3)
        return out;
    out.class_type = item[2];
    const uint8_t type = out.class_type;
    // The CLSID takes bytes 4 to 19, hence at least 20.
    if (type == 0x1F && item.size() >= 20) {
        out.kind = ShellItem::Kind::RootFolder;
        out.root_clsid = clsid_text(item, 4);
    } else if ((type & 0x70) == 0x20) {
        // "C:\" in the system code page, in a field of at most 20 bytes.
        const size_t end = std::min<size_t>(item.size(), 3 + 20);
        // Only text with a colon in second place makes a volume. That also guarantees a non-empty
        // name, which id_list_path relies on when it looks at the last character.
        if (auto name = ansi_z(item, 3, end); name && name->size() >= 2 && (*name)[1] == ':') {
            out.kind = ShellItem::Kind::Volume;
            out.name = *name;
        }
    } else if ((type & 0x70) == 0x30 && item.size() >= 14) {
        out.file_size = le32(item, 4);
        out.file_attributes = le16(item, 12);
        // The primary name: UTF-16 when the type says so, else the system code page; either is followed
        // by its NUL and padded to an even offset.
        size_t after = 0;
        // The 0x70 mask above ignores this bit: types 0x32 and 0x36 are both file entries, but
        // only 0x36 has a UTF-16 name.
        if (type & 0x04) {
            auto nul = unicode_nul(item, 14, item.size());
            if (!nul)
                return out;
            out.name = from_utf16(item, 14, (*nul - 14) / 2);
            after = *nul + 2;
        } else {
            auto primary = ansi_z(item, 14, item.size());
            if (!primary)
                return out;
            out.name = *primary;
            after = 14 + primary->size() + 1;
        }
        out.kind = ShellItem::Kind::FileEntry;
        // The long name replaces the primary one when there is one. Rounding up finds the even
        // start: a six-character code page name ends at 14 + 6 + 1 = 21, so the search begins at
        // 22.
        if (auto long_name = extension_long_name(item, after + (after & 1)); long_name && !long_name->empty())
            out.name = *long_name;
    }
    return out;
}

Result<std::optional<VolumeId>> parse_volume(Bytes info, size_t at) {
    if (at + 16 > info.size())
        return damaged("volume beyond the link information");
    const size_t size = le32(info, at);
    if (size < 16 || at + size > info.size())
        return damaged("volume size");
    // Offsets inside the block count from its own start, so it is cut out first; that also keeps
    // strings from running on into the data after it.
    Bytes vol = info.subspan(at, size);
    VolumeId v;
    v.drive_type = le32(vol, 4);
    v.serial_number = le32(vol, 8);
    const size_t label_at = le32(vol, 12);
    std::optional<std::string> label;
    // An offset of 0x14 is a marker rather than the label's place: it says the label is UTF-16 and
    // that its real offset is in the extra field at 16.
    if (label_at == 0x14) {
        if (vol.size() < 20)
            return damaged("volume label");
        label = unicode_z(vol, le32(vol, 16), vol.size());
    } else {
        label = ansi_z(vol, label_at, vol.size());
    }
    // A label that is merely empty still has its NUL and passes; one with no NUL fails the whole
    // link.
    if (!label)
        return damaged("volume label");
    v.label = *label;
    return std::optional<VolumeId>(std::move(v));
}

Result<NetworkLink> parse_network(Bytes info, size_t at) {
    if (at + 20 > info.size())
        return damaged("network link beyond the link information");
    const size_t size = le32(info, at);
    if (size < 20 || at + size > info.size())
        return damaged("network link size");
    Bytes net = info.subspan(at, size);
    NetworkLink n;
    n.flags = le32(net, 4);
    const size_t name_at = le32(net, 8);
    const size_t device_at = le32(net, 12);
    n.provider_type = le32(net, 16);
    std::optional<std::string> name = ansi_z(net, name_at, net.size());
    // Without bit 0 there is no device name: its offset is ignored and the empty string stands in,
    // so that the check below does not fail.
    std::optional<std::string> device = (n.flags & 1) ? ansi_z(net, device_at, net.size()) : std::string();
    // A name starting beyond 0x14 means the header has two more offsets, at 20 and 24, leading to
    // UTF-16 copies. A readable copy wins; otherwise the code page text stays.
    if (name_at > 0x14 && net.size() >= 28) {
        if (auto wide = unicode_z(net, le32(net, 20), net.size()))
            name = wide;
        if (n.flags & 1)
            if (auto wide = unicode_z(net, le32(net, 24), net.size()))
                device = wide;
    }
    if (!name || !device)
        return damaged("network name");
    n.net_name = *name;
    n.device_name = *device;
    return n;
}

// The caller guarantees at least 0x1C bytes, enough for the seven fixed fields read here. Offsets
// count from the start of `info`.
Result<LinkInfo> parse_link_info(Bytes info) {
    const size_t header = le32(info, 4);
    if (header < 0x1C || header > info.size())
        return damaged("link information header");
    LinkInfo li;
    li.flags = le32(info, 8);
    const size_t volume_at = le32(info, 12);
    const size_t base_at = le32(info, 16);
    const size_t network_at = le32(info, 20);
    const size_t suffix_at = le32(info, 24);
    // A header of 36 bytes or more also holds the offsets at 28 and 32. Those reads stay in range
    // because the header was checked to fit in `info`.
    const bool unicode = header >= 0x24;
    if (li.flags & 1) {
        li.volume = QV_TRY(parse_volume(info, volume_at));
        std::optional<std::string> base =
            unicode ? unicode_z(info, le32(info, 28), info.size()) : ansi_z(info, base_at, info.size());
        // The code page copy is used only when the UTF-16 one has no end in range; an empty UTF-16
        // string counts as found.
        if (!base && unicode)
            base = ansi_z(info, base_at, info.size());
        if (!base)
            return damaged("local base path");
        li.local_base_path = *base;
    }
    if (li.flags & 2)
        li.network = QV_TRY(parse_network(info, network_at));
    // The suffix belongs to the local path and the network name alike, so either flag calls for
    // it.
    if (li.flags & 3) {
        std::optional<std::string> suffix =
            unicode ? unicode_z(info, le32(info, 32), info.size()) : ansi_z(info, suffix_at, info.size());
        if (!suffix && unicode)
            suffix = ansi_z(info, suffix_at, info.size());
        if (!suffix)
            return damaged("common path suffix");
        li.common_path_suffix = *suffix;
    }
    return li;
}

// Adds a backslash only where neither side has one: "C:\dir" and "a.txt" give "C:\dir\a.txt". An
// empty suffix leaves the base as it is, with no trailing backslash.
std::string join_suffix(std::string_view base, std::string_view suffix) {
    std::string s(base);
    if (!suffix.empty() && !s.empty() && s.back() != '\\' && suffix.front() != '\\')
        s += '\\';
    s += suffix;
    return s;
}

} // namespace

// A root folder, "C:\", "windows" and "a.exe" give "C:\windows\a.exe". An item that does not fit
// this order, such as a file entry before any volume, makes the result empty instead of a partial
// path.
std::string Link::id_list_path() const {
    std::string path;
    for (const ShellItem& item : id_list) {
        if (item.kind == ShellItem::Kind::RootFolder && path.empty())
            continue;
        if (item.kind == ShellItem::Kind::Volume && path.empty()) {
            path = item.name;
            if (path.back() != '\\')
                path += '\\';
            continue;
        }
        if (item.kind != ShellItem::Kind::FileEntry || path.empty())
            return {};
        if (path.back() != '\\')
            path += '\\';
        path += item.name;
    }
    return path;
}

// Tries the sources in turn: network name, local base path, ID list, then the environment block.
// The last is returned as stored, with any %NAME% unexpanded; with no source at all the result is
// empty.
std::string Link::target_path() const {
    if (link_info && !(flags & kForceNoLinkInfo)) {
        if (link_info->network && !link_info->network->net_name.empty())
            return join_suffix(link_info->network->net_name, link_info->common_path_suffix);
        if (!link_info->local_base_path.empty())
            return join_suffix(link_info->local_base_path, link_info->common_path_suffix);
    }
    if (std::string path = id_list_path(); !path.empty())
        return path;
    return environment_target.value_or(std::string());
}

// Sections follow one another without a directory, so `at` has to pass each one flagged as present
// before the next can be found. Damage up to and including the strings fails the whole link, while
// a bad trailing block only ends the reading.
Result<Link> parse_lnk(Bytes b) {
    if (b.size() < kHeaderSize || le32(b, 0) != kHeaderSize ||
        std::memcmp(b.data() + 4, kLinkClsid.data(), kLinkClsid.size()) != 0)
        return Error(ErrorCode::Format, "not a shell link");
    Link link;
    link.flags = le32(b, 20);
    link.file_attributes = le32(b, 24);
    link.creation_time = le64(b, 28);
    link.access_time = le64(b, 36);
    link.write_time = le64(b, 44);
    link.file_size = le32(b, 52);
    link.icon_index = static_cast<int32_t>(le32(b, 56));
    link.show_command = le32(b, 60);
    link.hot_key = le16(b, 64);
    size_t at = kHeaderSize;

    if (link.flags & kHasTargetIdList) {
        if (at + 2 > b.size())
            return damaged("ID list size");
        const size_t list_size = le16(b, at);
        at += 2;
        if (at + list_size > b.size())
            return damaged("ID list beyond the file");
        Bytes list = b.subspan(at, list_size);
        size_t p = 0;
        for (;;) {
            if (p + 2 > list.size())
                return damaged("ID list without its end");
            const size_t item_size = le16(list, p);
            if (item_size == 0)
                break;
            // A size counts its own two bytes, so 1 is impossible. parse_item relies on the item
            // lying inside the list.
            if (item_size < 2 || p + item_size > list.size())
                return damaged("shell item size");
            link.id_list.push_back(parse_item(list.subspan(p, item_size)));
            p += item_size;
        }
        // Moves by the declared size rather than by `p`, which also skips anything left after the
        // terminating zero.
        at += list_size;
    }

    if (link.flags & kHasLinkInfo) {
        // Eight bytes cover the block's size and the header size that parse_link_info reads first.
        if (at + 8 > b.size())
            return damaged("link information size");
        const size_t info_size = le32(b, at);
        if (info_size < 0x1C || info_size > b.size() - at)
            return damaged("link information size");
        link.link_info = QV_TRY(parse_link_info(b.subspan(at, info_size)));
        at += info_size;
    }

    const bool unicode = (link.flags & kIsUnicode) != 0;
    // This is the order in which the strings lie in the file. Reordering the rows would put the
    // text into the wrong fields.
    const std::pair<uint32_t, std::optional<std::string>*> strings[] = {
        {kHasName, &link.name},
        {kHasRelativePath, &link.relative_path},
        {kHasWorkingDir, &link.working_dir},
        {kHasArguments, &link.arguments},
        {kHasIconLocation, &link.icon_location},
    };
    for (const auto& [flag, field] : strings) {
        if (!(link.flags & flag))
            continue;
        if (at + 2 > b.size())
            return damaged("string size");
        const size_t count = le16(b, at);
        at += 2;
        // The count is in characters: 5 takes ten bytes as UTF-16 and five otherwise.
        const size_t bytes = unicode ? 2 * count : count;
        if (bytes > b.size() - at)
            return damaged("string beyond the file");
        // Some writers count the terminating NUL too; the shell hands out the text before it.
        std::string value =
            unicode ? from_utf16(b, at, count) : std::string(reinterpret_cast<const char*>(&b[at]), count);
        if (size_t nul = value.find('\0'); nul != std::string::npos)
            value.resize(nul);
        *field = std::move(value);
        at += bytes;
    }

    while (at + 8 <= b.size()) {
        // The size includes the block's own eight-byte head, so a smaller value, such as a closing
        // zero, ends the list. Accepting it could also keep the loop from advancing.
        const size_t block_size = le32(b, at);
        if (block_size < 8 || block_size > b.size() - at)
            break;
        // 0x314 is 788 = 8 + 260 + 520: the head, the code page target and the UTF-16 target. With
        // that size checked, both fields lie inside the block.
        if (le32(b, at + 4) == kEnvironmentBlock && block_size >= kEnvironmentBlockSize) {
            Bytes block = b.subspan(at, block_size);
            std::optional<std::string> target = unicode_z(block, 8 + 260, 8 + 260 + 520);
            if (!target || target->empty())
                target = ansi_z(block, 8, 8 + 260);
            if (target && !target->empty())
                link.environment_target = *target;
        }
        at += block_size;
    }
    return link;
}

Result<Link> read_lnk(const std::string& host_path) {
    std::string bytes = QV_TRY(internal::read_regular_file(host_path, kMaxLinkFile));
    return parse_lnk(Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Missing keys are no error: they give empty strings, so a caller has to test for an empty url.
InternetShortcut parse_url(std::string_view text) {
    const ini::Document doc = ini::Document::parse(text);
    InternetShortcut out;
    out.url = doc.get("InternetShortcut", "URL").value_or(std::string());
    out.icon_file = doc.get("InternetShortcut", "IconFile").value_or(std::string());
    return out;
}

Result<InternetShortcut> read_url(const std::string& host_path) {
    std::string text = QV_TRY(internal::read_regular_file(host_path, kMaxLinkFile));
    return parse_url(text);
}

} // namespace qv::platform::shortcut
