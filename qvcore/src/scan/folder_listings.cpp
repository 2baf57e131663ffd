// The folder listings of one rule scan; see folder_listings.h.

#include "scan/folder_listings.h"

#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host_folder = qv::platform::host_folder;

namespace {

// The position of the last "\\" or "/", or npos.
std::size_t LastSlash(std::string_view path) {
    for (std::size_t at = path.size(); at-- > 0;)
        if (path[at] == '\\' || path[at] == '/')
            return at;
    return std::string_view::npos;
}

// The bytes of a plain name: printable ASCII without the characters Windows refuses in names.
constexpr std::array<bool, 256> kPlainNameBytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[static_cast<std::size_t>(byte)] = true;
    for (char refused : std::string_view("<>:\"|?*"))
        plain[static_cast<unsigned char>(refused)] = false;
    return plain;
}();

} // namespace

bool CFolderListings::Lookup(CTargetMachine& machine, std::string_view windowsPath,
                             std::string_view lowerPath, TargetFile& file) {
    const std::size_t slash = LastSlash(windowsPath);
    if (slash == std::string_view::npos || slash < 2 || lowerPath.size() != windowsPath.size())
        return false;
    const std::string_view leaf = windowsPath.substr(slash + 1);
    if (!IsPlainName(leaf))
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

// ASCII names without the forms Windows rewrites ("a.", "a ", ".", "..") or refuses.
bool CFolderListings::IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ')
        return false;
    for (char c : name)
        if (!kPlainNameBytes[static_cast<unsigned char>(c)])
            return false;
    return true;
}

// The listing of a folder, made at the first call. A folder is found in its parent's listing, so a
// folder that is not there costs no system call at all; what the listings cannot answer exactly is
// resolved by the resolver. lowerFolder is windowsFolder lower-cased; lower-casing moves no byte, so
// their parts match position for position.
const CFolderListings::Listing& CFolderListings::Folder(CTargetMachine& machine,
                                                        std::string_view windowsFolder,
                                                        std::string_view lowerFolder) {
    if (auto found = m_folders.find(lowerFolder); found != m_folders.end())
        return found->second;
    Listing listing = Make(machine, windowsFolder, lowerFolder);
    // Most folders a database names are not there; their parent's listing says so each time.
    static const Listing absent = [] {
        Listing nothing;
        nothing.usable = true;
        return nothing;
    }();
    if (listing.usable && listing.hostFolder.empty())
        return absent;
    // The map's elements stay where they are when it grows, so references handed out stay valid.
    const Listing& kept = m_folders.emplace(lowerFolder, std::move(listing)).first->second;
    if (kept.open)
        Track(kept);
    return kept;
}

CFolderListings::Listing CFolderListings::Make(CTargetMachine& machine, std::string_view windowsFolder,
                                               std::string_view lowerFolder) {
    Listing listing;
    const auto* drive = windowsFolder.size() >= 2 && windowsFolder[1] == ':'
                            ? machine.Resolver().target().drive(windowsFolder[0])
                            : nullptr;
    if (drive == nullptr || !drive->in_prefix) {
        listing.usable = true; // outside the target: nothing there exists for the rules
        return listing;
    }
    if (windowsFolder.size() == 2) {
        listing.hostFolder = drive->root;
        return Read(std::move(listing));
    }
    const std::size_t slash = LastSlash(windowsFolder);
    const std::string_view name = windowsFolder.substr(slash + 1);
    if (slash != std::string_view::npos && slash >= 2 && IsPlainName(name)) {
        const Listing& parent = Folder(machine, windowsFolder.substr(0, slash), lowerFolder.substr(0, slash));
        if (parent.usable) {
            const Name* entry = parent.Find(lowerFolder.substr(slash + 1));
            if (entry == nullptr || (!entry->folder && !entry->link && !entry->ambiguous)) {
                listing.usable = true; // not there, or a file: nothing below it
                return listing;
            }
            if (entry->folder && !entry->ambiguous) {
                listing.leaf = parent.Host(*entry);
                listing.hostFolder = parent.hostFolder + "/" + listing.leaf;
                listing.parent = &parent;
                return Read(std::move(listing));
            }
        }
    }
    auto host = machine.HostPath(windowsFolder);
    if (!host)
        return listing;
    listing.hostFolder = std::move(*host);
    return Read(std::move(listing));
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
