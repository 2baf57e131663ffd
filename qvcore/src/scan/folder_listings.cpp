// The folder listings of one rule scan; see folder_listings.h.

#include "scan/folder_listings.h"

#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace host_folder = qv::platform::host_folder;

namespace {

// Each byte of a path, read from its end: part of a plain name (printable ASCII without the characters
// Windows refuses in names), a separator, or anything else.
enum ByteKind : std::uint8_t { kOtherByte, kPlainByte, kSeparator };
constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        kinds[static_cast<std::size_t>(byte)] = kPlainByte;
    for (char refused : std::string_view("<>:\"|?*"))
        kinds[static_cast<unsigned char>(refused)] = kOtherByte;
    kinds['\\'] = kSeparator;
    kinds['/'] = kSeparator;
    return kinds;
}();

// The position of a path's last "\\" or "/" when the name after it is plain: ASCII without the forms
// Windows rewrites ("a.", "a ", ".", "..") or refuses. npos when there is no separator or the name is not
// plain: either way the listings cannot answer for the path. One pass over the name, from the end.
std::size_t PlainLeafSlash(std::string_view path) {
    const std::size_t size = path.size();
    if (size == 0 || path.back() == '.' || path.back() == ' ')
        return std::string_view::npos;
    for (std::size_t at = size; at-- > 0;) {
        const ByteKind kind = kByteKinds[static_cast<unsigned char>(path[at])];
        if (kind == kSeparator)
            return at + 1 < size ? at : std::string_view::npos;
        if (kind == kOtherByte)
            return std::string_view::npos;
    }
    return std::string_view::npos;
}

} // namespace

bool CFolderListings::Lookup(CTargetMachine& machine, std::string_view windowsPath,
                             std::string_view lowerPath, TargetFile& file) {
    const std::size_t slash = PlainLeafSlash(windowsPath);
    if (slash == std::string_view::npos || slash < 2 || lowerPath.size() != windowsPath.size())
        return false;
    const Listing& listing = Folder(machine, windowsPath.substr(0, slash), lowerPath.substr(0, slash));
    if (!listing.usable)
        return false;
    const Name* entry = listing.Find(lowerPath.substr(slash + 1));
    if (entry == nullptr)
        return true; // absent: file stays "does not exist"
    if (entry->ambiguous || entry->link)
        return false;
    file.exists = true;
    file.folder = entry->folder;
    const std::string_view hostName = listing.Host(*entry);
    file.hostPath.reserve(listing.hostFolder.size() + 1 + hostName.size());
    file.hostPath.assign(listing.hostFolder).append(1, '/').append(hostName);
    if (!file.folder) {
        // One name in the listed folder, never following a link.
        const host_folder::HostFolder* folder = Open(listing);
        if (folder == nullptr)
            return false;
        auto size = folder->file_size(hostName);
        if (!size)
            return false;
        file.size = *size;
    }
    return true;
}

const CFolderListings::Name* CFolderListings::Listing::Find(std::string_view lowerName) const {
    if (names.empty())
        return nullptr;
    const FoldedKey key = FoldedKey::OfFolded(lowerName);
    if (key.text.size() != lowerName.size())
        return nullptr; // a NUL names nothing listed
    const qv::OpenIndex::Slot& slot = index.Probe(key.hash, [&](std::uint32_t entry) {
        return hashes[entry] == key.hash && Folded(names[entry]) == lowerName;
    });
    return slot.entry != 0 ? &names[slot.entry - 1] : nullptr;
}

void CFolderListings::Listing::IndexNames() {
    hashes.clear();
    hashes.reserve(names.size());
    for (const Name& name : names)
        hashes.push_back(FoldedKey::OfFolded(Folded(name)).hash);
    index.Reserve(names.size(), names.size(), [this](std::size_t entry) { return hashes[entry]; });
}

// The listing of a folder, made at the first call. A folder is found in its parent's listing, so a
// folder that is not there costs no system call at all, and no listing is made or kept for it: most
// folders a database names are not there, each named by one section, and their parent's listing says so
// each time for the price of one lookup. What the listings cannot answer exactly is resolved by the
// resolver. lowerFolder is windowsFolder lower-cased; lower-casing moves no byte, so their parts match
// position for position.
const CFolderListings::Listing& CFolderListings::Folder(CTargetMachine& machine,
                                                        std::string_view windowsFolder,
                                                        std::string_view lowerFolder) {
    for (const Recent& recent : m_recent)
        if (recent.folder.size() == lowerFolder.size() && recent.listing != nullptr &&
            std::memcmp(recent.folder.data(), lowerFolder.data(), lowerFolder.size()) == 0)
            return *recent.listing;
    if (auto found = m_folders.find(lowerFolder); found != m_folders.end())
        return Remember(found->first, found->second);
    static const Listing absent = [] {
        Listing nothing;
        nothing.usable = true;
        return nothing;
    }();
    const auto* drive = windowsFolder.size() >= 2 && windowsFolder[1] == ':'
                            ? machine.Resolver().target().drive(windowsFolder[0])
                            : nullptr;
    if (drive == nullptr || !drive->in_prefix)
        return absent; // outside the target: nothing there exists for the rules
    if (windowsFolder.size() == 2) {
        Listing listing;
        listing.hostFolder = drive->root;
        return Keep(lowerFolder, Read(std::move(listing)));
    }
    const std::size_t slash = PlainLeafSlash(windowsFolder);
    if (slash != std::string_view::npos && slash >= 2) {
        const Listing& parent = Folder(machine, windowsFolder.substr(0, slash), lowerFolder.substr(0, slash));
        if (parent.usable) {
            const Name* entry = parent.Find(lowerFolder.substr(slash + 1));
            if (entry == nullptr || (!entry->folder && !entry->link && !entry->ambiguous))
                return absent; // not there, or a file: nothing below it
            if (entry->folder && !entry->ambiguous) {
                Listing listing;
                listing.leaf = parent.Host(*entry);
                listing.hostFolder = parent.hostFolder + "/" + listing.leaf;
                listing.parent = &parent;
                return Keep(lowerFolder, Read(std::move(listing)));
            }
        }
    }
    Listing listing;
    if (auto host = machine.HostPath(windowsFolder)) {
        listing.hostFolder = std::move(*host);
        listing = Read(std::move(listing));
    }
    return Keep(lowerFolder, std::move(listing));
}

const CFolderListings::Listing& CFolderListings::Keep(std::string_view lowerFolder, Listing listing) {
    // The map's elements stay where they are when it grows, so references handed out stay valid.
    const auto& [folder, kept] = *m_folders.emplace(lowerFolder, std::move(listing)).first;
    if (kept.open)
        Track(kept);
    return Remember(folder, kept);
}

const CFolderListings::Listing& CFolderListings::Remember(std::string_view lowerFolder,
                                                          const Listing& listing) {
    m_recent[m_nextRecent] = {lowerFolder, &listing};
    m_nextRecent = (m_nextRecent + 1) % m_recent.size();
    return listing;
}

qv::Result<host_folder::HostFolder> CFolderListings::OpenAgain(const Listing& listing) {
    if (listing.parent == nullptr)
        return host_folder::HostFolder::open(listing.hostFolder);
    const host_folder::HostFolder* parent = Open(*listing.parent);
    if (parent == nullptr)
        return qv::Error(qv::ErrorCode::Io, "the folder above " + listing.hostFolder + " cannot be opened");
    return parent->open_folder(listing.leaf, host_folder::Create::No);
}

const host_folder::HostFolder* CFolderListings::Open(const Listing& listing) {
    if (!listing.open) {
        auto opened = OpenAgain(listing);
        if (!opened)
            return nullptr;
        listing.open = std::move(*opened);
        Track(listing);
    }
    listing.lastUse = ++m_clock;
    return &*listing.open;
}

void CFolderListings::Track(const Listing& listing) {
    listing.lastUse = ++m_clock;
    m_open.push_back(&listing);
    while (m_open.size() > kMaxOpenFolders) {
        auto oldest = std::min_element(m_open.begin(), m_open.end(), [](const Listing* a, const Listing* b) {
            return a->lastUse < b->lastUse;
        });
        (*oldest)->open.reset();
        m_open.erase(oldest);
    }
}

CFolderListings::Listing CFolderListings::Read(Listing listing) {
    auto folder = OpenAgain(listing);
    if (!folder) {
        // A folder that is not there holds nothing; anything else is the resolver's to judge.
        listing.usable = folder.error().code() == qv::ErrorCode::NotFound;
        return listing;
    }
    auto entries = folder->list();
    if (!entries)
        return listing;
    std::size_t bytes = 0;
    for (const host_folder::Entry& found : *entries)
        bytes += found.name.size();
    // A block of more than 4 GB of names is no folder a scan can answer for.
    if (bytes > UINT32_MAX / 2)
        return listing;
    listing.block.reserve(bytes + bytes / 4);
    listing.names.reserve(entries->size());
    for (const host_folder::Entry& found : *entries) {
        Name entry;
        entry.size = static_cast<std::uint32_t>(found.name.size());
        entry.link = found.link;
        entry.folder = found.folder;
        entry.folded = static_cast<std::uint32_t>(listing.block.size());
        m_folded.AssignChars(static_cast<int>(found.name.size()), found.name.data());
        m_folded.MakeLower();
        listing.block.append(m_folded.View());
        entry.host = entry.folded;
        if (m_folded.View() != found.name) {
            entry.host = static_cast<std::uint32_t>(listing.block.size());
            listing.block.append(found.name);
        }
        listing.names.push_back(entry);
    }
    std::sort(listing.names.begin(), listing.names.end(),
              [&listing](const Name& a, const Name& b) { return listing.Folded(a) < listing.Folded(b); });
    // Names that differ only in case: an exact spelling would win over the other case, so one entry, marked,
    // leaves them to the resolver.
    std::size_t kept = 0;
    for (const Name& name : listing.names) {
        if (kept > 0 && listing.Folded(listing.names[kept - 1]) == listing.Folded(name))
            listing.names[kept - 1].ambiguous = true;
        else
            listing.names[kept++] = name;
    }
    listing.names.resize(kept);
    listing.IndexNames();
    listing.open = std::move(*folder); // counted among the open ones once the listing is kept
    listing.usable = true;
    return listing;
}
