// The folder listings of one rule scan; see folder_listings.h.

#include "scan/folder_listings.h"

#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "scan/registry_listings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where a path's last "\\" or "/" is (npos when there is none), and whether the name after it is plain:
// ASCII without the forms Windows rewrites ("a.", "a ", ".", "..") or refuses. Read from the end, sixteen
// bytes at a time where the processor has the instructions for it.
struct Leaf {
    std::size_t slash = std::string_view::npos;
    bool plain = false;
};
Leaf LeafOf(std::string_view path) {
    Leaf leaf;
    leaf.plain = !path.empty() && path.back() != '.' && path.back() != ' ';
    std::size_t end = path.size(); // the bytes before it are left to read
#if defined(__SSE2__)
    for (; end >= 16; end -= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + end - 16));
        const auto is = [&bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        // Below 0x20 or above 0x7F (negative as signed bytes), or refused: written out, so that each
        // comparison is with a constant.
        const __m128i other =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), is('<')),
                                      _mm_or_si128(is('>'), is(':'))),
                         _mm_or_si128(_mm_or_si128(is('"'), is('|')), _mm_or_si128(is('?'), is('*'))));
        const auto separators = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is('\\'), is('/'))));
        const auto others = static_cast<unsigned>(_mm_movemask_epi8(other));
        if (separators != 0) {
            // The last separator of the sixteen.
            const int last = static_cast<int>(std::bit_width(separators)) - 1;
            leaf.slash = end - 16 + static_cast<std::size_t>(last);
            leaf.plain = leaf.plain && (others >> (last + 1)) == 0 && leaf.slash + 1 < path.size();
            return leaf;
        }
        if (others != 0)
            leaf.plain = false;
    }
#endif
    while (end-- > 0) {
        const ByteKind kind = kByteKinds[static_cast<unsigned char>(path[end])];
        if (kind == kSeparator) {
            leaf.slash = end;
            leaf.plain = leaf.plain && end + 1 < path.size();
            return leaf;
        }
        if (kind == kOtherByte)
            leaf.plain = false;
    }
    leaf.plain = false;
    return leaf;
}

// The hash of a folded name in a listing's index: the registry listings' hash of short folded names.
std::uint64_t NameHash(std::string_view name) {
    return CRegistryListings::HashOfFolded(name);
}

} // namespace

bool CFolderListings::Lookup(CTargetMachine& machine, std::string_view windowsPath,
                             std::string_view lowerPath, TargetFile& file) {
    const Leaf leaf = LeafOf(windowsPath);
    const std::size_t slash = leaf.slash;
    if (!leaf.plain || slash == std::string_view::npos || slash < 2 || lowerPath.size() != windowsPath.size())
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
    // A name with a NUL matches none: no listed name holds one.
    const std::uint64_t hash = NameHash(lowerName);
    const qv::OpenIndex::Slot& slot = index.Probe(hash, [&](std::uint32_t entry) {
        return hashes[entry] == hash && Folded(names[entry]) == lowerName;
    });
    return slot.entry != 0 ? &names[slot.entry - 1] : nullptr;
}

// The listing of a folder, made at the first call. A folder is found in its parent's listing, so a
// folder that is not there costs no system call at all, and no listing is made or kept for it: most
// folders a database names are not there, each named by one section, and their parent's listing says so
// each time for the price of one lookup (before the folder's own path is hashed, when the parent is
// among the recent ones). lowerFolder is windowsFolder lower-cased; lower-casing moves no byte, so their
// parts match position for position.
//
// A listing found through listings alone, from the drive's root, stands for every spelling of its path
// and is kept under the path lower-cased. A folder the resolver has to find (a name that is not plain, a
// parent that could not be listed, a name with a twin differing only in case, anything below one) is
// found for its own spelling only: "C:\\TWIN" and "C:\\twin" may be two folders.
const CFolderListings::Listing& CFolderListings::Folder(CTargetMachine& machine,
                                                        std::string_view windowsFolder,
                                                        std::string_view lowerFolder) {
    if (const Listing* recent = Recent(lowerFolder))
        return *recent;
    static const Listing absent = [] {
        Listing nothing;
        nothing.usable = true;
        return nothing;
    }();
    const Leaf leaf = windowsFolder.size() == 2 ? Leaf{} : LeafOf(windowsFolder);
    const bool belowDrive = leaf.slash != std::string_view::npos && leaf.slash >= 2;
    // The parent's entry for the folder; nullptr when nothing is below it there (not there, or a file).
    const auto entryIn = [&](const Listing& parent) -> const Name* {
        const Name* entry = parent.Find(lowerFolder.substr(leaf.slash + 1));
        return entry != nullptr && (entry->folder || entry->link || entry->ambiguous) ? entry : nullptr;
    };
    if (belowDrive && leaf.plain) {
        // A parent kept for the scan answers for every spelling, so what it lacks is absent whatever the
        // folder's own spelling.
        const Listing* parent = Recent(lowerFolder.substr(0, leaf.slash));
        if (parent != nullptr && !parent->bySpelling && parent->usable && entryIn(*parent) == nullptr)
            return absent;
    }
    if (auto found = m_folders.find(lowerFolder); found != m_folders.end())
        return Remember(found->first, found->second);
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
    if (!belowDrive)
        return OfSpelling(machine, windowsFolder);
    const Listing& parent =
        Folder(machine, windowsFolder.substr(0, leaf.slash), lowerFolder.substr(0, leaf.slash));
    if (parent.bySpelling || !parent.usable || !leaf.plain)
        return OfSpelling(machine, windowsFolder);
    const Name* entry = entryIn(parent);
    if (entry == nullptr)
        return absent;
    if (entry->ambiguous)
        return OfSpelling(machine, windowsFolder);
    Listing listing;
    if (entry->folder) {
        listing.leaf = parent.Host(*entry);
        listing.hostFolder = parent.hostFolder + "/" + listing.leaf;
        listing.parent = &parent;
        return Keep(lowerFolder, Read(std::move(listing)));
    }
    // A link: the resolver follows it (or refuses to) alike for every spelling of its one name.
    if (auto host = machine.HostPath(windowsFolder)) {
        listing.hostFolder = std::move(*host);
        listing = Read(std::move(listing));
    }
    return Keep(lowerFolder, std::move(listing));
}

const CFolderListings::Listing* CFolderListings::Recent(std::string_view lowerFolder) const {
    for (const RecentListing& recent : m_recent)
        if (recent.folder.size() == lowerFolder.size() && recent.listing != nullptr &&
            std::memcmp(recent.folder.data(), lowerFolder.data(), lowerFolder.size()) == 0)
            return recent.listing;
    return nullptr;
}

const CFolderListings::Listing& CFolderListings::OfSpelling(CTargetMachine& machine,
                                                            std::string_view windowsFolder) {
    // Kept under the spelling after a byte no path holds, apart from the lower-cased paths.
    m_spelling.assign(1, '\0').append(windowsFolder);
    if (auto found = m_folders.find(m_spelling); found != m_folders.end())
        return found->second;
    Listing listing;
    if (auto host = machine.HostPath(windowsFolder)) {
        listing.hostFolder = std::move(*host);
        listing = Read(std::move(listing));
    }
    listing.bySpelling = true;
    const Listing& kept = m_folders.emplace(m_spelling, std::move(listing)).first->second;
    if (kept.open)
        Track(kept);
    return kept;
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
    // Read into room kept from folder to folder, then copied at its size: growing three arrays name by
    // name and cutting them to size afterwards cost more than the copy.
    listing.block.swap(m_readRoom.block);
    listing.names.swap(m_readRoom.names);
    listing.hashes.swap(m_readRoom.hashes);
    listing.block.clear();
    listing.names.clear();
    listing.hashes.clear();
    const auto giveRoomBack = [this, &listing] {
        listing.block.swap(m_readRoom.block);
        listing.names.swap(m_readRoom.names);
        listing.hashes.swap(m_readRoom.hashes);
    };
    std::size_t bytes = 0;
    auto listed = folder->for_each_entry([&](std::string_view name, bool isFolder, bool isLink) {
        // A block of more than 4 GB of names is no folder a scan can answer for.
        bytes += name.size();
        if (bytes > UINT32_MAX / 2)
            return;
        Name entry;
        entry.size = static_cast<std::uint32_t>(name.size());
        entry.link = isLink;
        entry.folder = isFolder;
        // Folded where it is kept, at the block's end.
        const std::size_t at = listing.block.size();
        entry.folded = static_cast<std::uint32_t>(at);
        listing.block.append(name);
        CTextString::MakeLower(std::span<char>(listing.block.data() + at, name.size()));
        const std::string_view folded = listing.Folded(entry);
        const std::uint64_t hash = NameHash(folded);
        listing.index.MakeRoom(listing.names.size(),
                               [&listing](std::size_t number) { return listing.hashes[number]; });
        qv::OpenIndex::Slot& slot = listing.index.Probe(hash, [&](std::uint32_t number) {
            return listing.hashes[number] == hash && listing.Folded(listing.names[number]) == folded;
        });
        if (slot.entry != 0) {
            // Names that differ only in case: an exact spelling would win over the other case, so one
            // entry, marked, leaves them to the resolver.
            listing.names[slot.entry - 1].ambiguous = true;
            listing.block.resize(at);
            return;
        }
        entry.host = entry.folded;
        if (folded != name) {
            entry.host = static_cast<std::uint32_t>(listing.block.size());
            listing.block.append(name);
        }
        qv::OpenIndex::Fill(slot, listing.names.size(), hash);
        listing.names.push_back(entry);
        listing.hashes.push_back(hash);
    });
    giveRoomBack();
    if (!listed || bytes > UINT32_MAX / 2) {
        // Nothing of it answers: the resolver judges each path.
        Listing unusable;
        unusable.hostFolder = std::move(listing.hostFolder);
        unusable.parent = listing.parent;
        unusable.leaf = std::move(listing.leaf);
        return unusable;
    }
    // Kept for the scan: no room beyond the names.
    listing.block.assign(m_readRoom.block);
    listing.names.assign(m_readRoom.names.begin(), m_readRoom.names.end());
    listing.hashes.assign(m_readRoom.hashes.begin(), m_readRoom.hashes.end());
    listing.open = std::move(*folder); // counted among the open ones once the listing is kept
    listing.usable = true;
    return listing;
}
