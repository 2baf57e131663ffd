// The folder listings of one rule scan; see folder_listings.h.

#include "scan/folder_listings.h"

#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/scan_context.h"
#include "scan/registry_listings.h"
#include "support/ascii.h"
#include "support/same_bytes.h"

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
[[gnu::always_inline]] inline Leaf LeafOf(std::string_view path) {
    Leaf leaf;
    leaf.plain = !path.empty() && path.back() != '.' && path.back() != ' ';
    std::size_t end = path.size(); // the bytes before it are left to read
#if defined(__SSE2__)
    for (; end >= 16; end -= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + end - 16));
        const auto is = [&bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
        // With one bit set, each of two refused characters gives the same byte: '<' and '>' with 0x02,
        // '"' and '*' with 0x08.
        const auto isWith = [&bytes](char bit, char c) {
            return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(bit)), _mm_set1_epi8(c));
        };
        // Below 0x20 or above 0x7F (negative as signed bytes), or refused: written out, so that each
        // comparison is with a constant.
        const __m128i other = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), isWith(0x02, '>')),
            _mm_or_si128(_mm_or_si128(isWith(0x08, '*'), is(':')), _mm_or_si128(is('|'), is('?'))));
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

constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Writes a name of ASCII bytes to `out` with its capitals lowered and, right after it, as it is, eight
// bytes a step (a word of up to eight bytes beyond the copy is written too), and its NameHash from the
// same words: 1 when some byte was lowered, 0 when none was (the copy is not needed), -1 (out partly
// written) when a byte is 0x80 or above. For ASCII the same as CTextString::MakeLower.
[[gnu::always_inline]] inline int FoldCopyAndHash(char* out, const char* name, std::size_t size,
                                                  std::uint64_t& hash) {
    std::uint64_t capitals = 0;
    std::uint64_t high = 0;
    char* const copy = out + size;
    const auto foldWord = [&](std::size_t at, std::uint64_t word) {
        high |= word;
        const std::uint64_t lifted = ascii::CapitalBits(word);
        capitals |= lifted;
        const std::uint64_t lowered = word | lifted;
        std::memcpy(out + at, &lowered, 8); // first: for a short name its zeros reach into the copy
        std::memcpy(copy + at, &word, 8);
        return lowered;
    };
    const auto load = [name](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, name + at, 8);
        return word;
    };
    std::uint64_t sum = CRegistryListings::HashStart(size);
    if (size >= 8) {
        // The last step folds the last eight bytes, some of them again.
        for (std::size_t at = 0; size - at > 8; at += 8)
            sum = CRegistryListings::HashStep(sum, foldWord(at, load(at)));
        sum = CRegistryListings::HashEnd(sum, foldWord(size - 8, load(size - 8)));
    } else {
        sum = CRegistryListings::HashEnd(sum, foldWord(0, CRegistryListings::ShortWord(name, size)));
    }
    if ((high & kHighBits) != 0)
        return -1;
    hash = sum;
    return capitals != 0 ? 1 : 0;
}

} // namespace

[[gnu::always_inline]] inline const CFolderListings::Listing*
CFolderListings::Recent(std::string_view lowerFolder) const {
    for (const RecentListing& recent : m_recent)
        if (recent.folder.size() == lowerFolder.size() && recent.listing != nullptr &&
            qv::SameBytes(recent.folder.data(), lowerFolder.data(), lowerFolder.size()))
            return recent.listing;
    return nullptr;
}

bool CFolderListings::Lookup(CTargetMachine& machine, std::string_view windowsPath,
                             std::string_view lowerPath, TargetFile& file, HostPath hostPath) {
    const Leaf leaf = LeafOf(windowsPath);
    const std::size_t slash = leaf.slash;
    if (!leaf.plain || slash == std::string_view::npos || slash < 2 || lowerPath.size() != windowsPath.size())
        return false;
    const std::string_view lowerFolder = lowerPath.substr(0, slash);
    const Listing* recent = Recent(lowerFolder);
    if (recent == nullptr) {
        // Most folders a database names are not there: their parent, among the recent ones, says so here.
        const std::string_view windowsFolder = windowsPath.substr(0, slash);
        if (AbsentFromRecentParent(windowsFolder, lowerFolder))
            return true; // file stays "does not exist"
        recent = &NotRecentFolder(machine, windowsFolder, lowerFolder, ParentAsked::Yes);
    }
    const Listing& listing = *recent;
    if (!listing.usable)
        return false;
    const Name* entry = listing.Find(lowerPath.substr(slash + 1));
    if (entry == nullptr)
        return true; // absent: file stays "does not exist"
    if (entry->ambiguous || entry->link || entry->other)
        return false;
    file.exists = true;
    file.folder = entry->folder;
    const std::string_view hostName = listing.Host(*entry);
    if (hostPath == HostPath::Fill) {
        // Written in place at its size: one allocation, no step checking the room again.
        const std::string_view hostFolder = listing.hostFolder;
        file.hostPath.resize(hostFolder.size() + 1 + hostName.size());
        char* path = file.hostPath.data();
        std::memcpy(path, hostFolder.data(), hostFolder.size());
        path[hostFolder.size()] = '/';
        std::memcpy(path + hostFolder.size() + 1, hostName.data(), hostName.size());
    }
    if (!file.folder) {
        // One name in the listed folder, never following a link.
        const host_folder::HostFolder* folder = Open(listing);
        if (folder == nullptr)
            return false;
        auto size = folder->listed_file_size(hostName); // a name of the listing: plain, as read
        if (!size)
            return false;
        file.size = *size;
    }
    return true;
}

[[gnu::always_inline]] inline const CFolderListings::Name*
CFolderListings::Listing::Find(std::string_view lowerName) const {
    if (names.empty())
        return nullptr;
    // A name with a NUL matches none: no listed name holds one.
    const std::uint64_t hash = NameHash(lowerName);
    const qv::OpenIndex::Slot& slot = index.Probe(hash, [&](std::uint32_t entry) {
        // The slot's half of the hash matched.
        const Name& name = names[entry];
        return name.size == lowerName.size() &&
               qv::SameBytes(block.data() + name.folded, lowerName.data(), name.size);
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
    return NotRecentFolder(machine, windowsFolder, lowerFolder, ParentAsked::No);
}

const CFolderListings::Listing CFolderListings::s_absent = [] {
    Listing nothing;
    nothing.usable = true;
    return nothing;
}();

[[gnu::always_inline]] inline const CFolderListings::Name*
CFolderListings::EntryBelow(const Listing& parent, std::string_view lowerName) {
    const Name* entry = parent.Find(lowerName);
    return entry != nullptr && (entry->folder || entry->link || entry->ambiguous) ? entry : nullptr;
}

[[gnu::always_inline]] inline bool
CFolderListings::AbsentFromRecentParent(std::string_view windowsFolder, std::string_view lowerFolder) const {
    if (windowsFolder.size() == 2)
        return false;
    const Leaf leaf = LeafOf(windowsFolder);
    if (leaf.slash == std::string_view::npos || leaf.slash < 2 || !leaf.plain)
        return false;
    // A parent kept for the scan answers for every spelling, so what it lacks is absent whatever the
    // folder's own spelling.
    const Listing* parent = Recent(lowerFolder.substr(0, leaf.slash));
    return parent != nullptr && !parent->bySpelling && parent->usable &&
           EntryBelow(*parent, lowerFolder.substr(leaf.slash + 1)) == nullptr;
}

const CFolderListings::Listing& CFolderListings::NotRecentFolder(CTargetMachine& machine,
                                                                 std::string_view windowsFolder,
                                                                 std::string_view lowerFolder,
                                                                 ParentAsked parentAsked) {
    if (parentAsked == ParentAsked::No && AbsentFromRecentParent(windowsFolder, lowerFolder))
        return s_absent;
    const Leaf leaf = windowsFolder.size() == 2 ? Leaf{} : LeafOf(windowsFolder);
    const bool belowDrive = leaf.slash != std::string_view::npos && leaf.slash >= 2;
    const auto entryIn = [&](const Listing& parent) {
        return EntryBelow(parent, lowerFolder.substr(leaf.slash + 1));
    };
    if (auto found = m_folders.find(lowerFolder); found != m_folders.end())
        return Remember(found->first, found->second);
    const auto* drive = windowsFolder.size() >= 2 && windowsFolder[1] == ':'
                            ? machine.Resolver().target().drive(windowsFolder[0])
                            : nullptr;
    if (drive == nullptr || !drive->in_prefix)
        return s_absent; // outside the target: nothing there exists for the rules
    if (windowsFolder.size() == 2) {
        Listing listing;
        listing.hostFolder = Copy(drive->root);
        Read(listing);
        return Keep(lowerFolder, std::move(listing));
    }
    if (!belowDrive)
        return OfSpelling(machine, windowsFolder);
    const Listing& parent =
        Folder(machine, windowsFolder.substr(0, leaf.slash), lowerFolder.substr(0, leaf.slash));
    if (parent.bySpelling || !parent.usable || !leaf.plain)
        return OfSpelling(machine, windowsFolder);
    const Name* entry = entryIn(parent);
    if (entry == nullptr)
        return s_absent;
    if (entry->ambiguous)
        return OfSpelling(machine, windowsFolder);
    Listing listing;
    if (entry->folder) {
        listing.leaf = parent.Host(*entry); // the parent's block stays for the scan
        const std::size_t size = parent.hostFolder.size() + 1 + listing.leaf.size();
        char* hostFolder = static_cast<char*>(m_arena.allocate(size, 1));
        std::memcpy(hostFolder, parent.hostFolder.data(), parent.hostFolder.size());
        hostFolder[parent.hostFolder.size()] = '/';
        std::memcpy(hostFolder + parent.hostFolder.size() + 1, listing.leaf.data(), listing.leaf.size());
        listing.hostFolder = {hostFolder, size};
        listing.parent = &parent;
        Read(listing);
        return Keep(lowerFolder, std::move(listing));
    }
    // A link: the resolver follows it (or refuses to) alike for every spelling of its one name.
    if (auto host = machine.HostPath(windowsFolder)) {
        listing.hostFolder = Copy(*host);
        Read(listing);
    }
    return Keep(lowerFolder, std::move(listing));
}

const CFolderListings::Listing& CFolderListings::OfSpelling(CTargetMachine& machine,
                                                            std::string_view windowsFolder) {
    // Kept under the spelling after a byte no path holds, apart from the lower-cased paths.
    m_spelling.assign(1, '\0').append(windowsFolder);
    if (auto found = m_folders.find(m_spelling); found != m_folders.end())
        return found->second;
    Listing listing;
    if (auto host = machine.HostPath(windowsFolder)) {
        listing.hostFolder = Copy(*host);
        Read(listing);
    }
    listing.bySpelling = true;
    const Listing& kept = m_folders.emplace(Copy(m_spelling), std::move(listing)).first->second;
    if (kept.open)
        Track(kept);
    return kept;
}

const CFolderListings::Listing& CFolderListings::Keep(std::string_view lowerFolder, Listing listing) {
    // The map's elements stay where they are when it grows, so references handed out stay valid.
    const auto& [folder, kept] = *m_folders.emplace(Copy(lowerFolder), std::move(listing)).first;
    if (kept.open)
        Track(kept);
    return Remember(folder, kept);
}

std::string_view CFolderListings::Copy(std::string_view text) {
    if (text.empty())
        return {};
    char* copy = static_cast<char*>(m_arena.allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

const CFolderListings::Listing& CFolderListings::Remember(std::string_view lowerFolder,
                                                          const Listing& listing) {
    m_recent[m_nextRecent] = {lowerFolder, &listing};
    m_nextRecent = (m_nextRecent + 1) % m_recent.size();
    return listing;
}

qv::Result<host_folder::HostFolder> CFolderListings::OpenAgain(const Listing& listing) {
    if (listing.parent == nullptr)
        return host_folder::HostFolder::open(std::string(listing.hostFolder));
    const host_folder::HostFolder* parent = Open(*listing.parent);
    if (parent == nullptr)
        return qv::Error(qv::ErrorCode::Io,
                         "the folder above " + std::string(listing.hostFolder) + " cannot be opened");
    return parent->open_folder(listing.leaf, host_folder::Create::No);
}

const host_folder::HostFolder* CFolderListings::Open(const Listing& listing) {
    if (&listing == m_newest)
        return &*listing.open; // tracked, so open, and the most recently used already
    if (!listing.open) {
        auto opened = OpenAgain(listing);
        if (!opened)
            return nullptr;
        listing.open = std::move(*opened);
    } else {
        Untrack(listing); // tracked again as the most recently used
    }
    Track(listing);
    return &*listing.open;
}

void CFolderListings::Track(const Listing& listing) {
    listing.older = m_newest;
    listing.newer = nullptr;
    (m_newest != nullptr ? m_newest->newer : m_oldest) = &listing;
    m_newest = &listing;
    ++m_openCount;
    while (m_openCount > kMaxOpenFolders) {
        const Listing& oldest = *m_oldest;
        oldest.open.reset();
        Untrack(oldest);
    }
}

void CFolderListings::Untrack(const Listing& listing) {
    (listing.newer != nullptr ? listing.newer->older : m_newest) = listing.older;
    (listing.older != nullptr ? listing.older->newer : m_oldest) = listing.newer;
    listing.newer = listing.older = nullptr;
    --m_openCount;
}

void CFolderListings::Read(Listing& listing) {
    auto folder = OpenAgain(listing);
    if (!folder) {
        // A folder that is not there holds nothing; anything else is the resolver's to judge.
        listing.usable = folder.error().code() == qv::ErrorCode::NotFound;
        return;
    }
    // The names are read into room kept from folder to folder, then indexed at their count and copied at
    // their size: growing arrays and an index name by name cost more than the copy.
    ReadRoom& room = m_readRoom;
    std::size_t bytes = 0;
    std::size_t used = 0;  // of room.block
    std::size_t count = 0; // of room.names and room.hashes
    auto listed =
        folder->for_each_batch_once([&](std::span<const host_folder::HostFolder::NamedEntry> batch) {
            // The counts in locals through the batch: the names' bytes written below could be any of the
            // captured ones, which would be read again after each name.
            std::size_t read = bytes;
            std::size_t at = used;
            std::size_t number = count;
            if (room.names.size() < number + batch.size()) {
                room.names.resize(
                    std::max(2 * room.names.size(), std::max<std::size_t>(number + batch.size(), 256)));
                room.hashes.resize(room.names.size());
            }
            Name* const names = room.names.data();
            std::uint64_t* const hashes = room.hashes.data();
            char* block = room.block.data();
            std::size_t blockSize = room.block.size();
            for (const host_folder::HostFolder::NamedEntry& named : batch) {
                const std::size_t size = named.size;
                // A block of more than 4 GB of names is no folder a scan can answer for.
                read += size;
                if (read > UINT32_MAX / 2)
                    break;
                // Folded where it is kept, at the block's end, with the host's spelling after it (kept only
                // when it differs); a name that is not ASCII is not kept. The block grows ahead of the names,
                // so that a name is written without a container's bookkeeping.
                if (blockSize < at + 2 * size + 8) {
                    room.block.resize(std::max(2 * blockSize, at + 2 * size + 8));
                    block = room.block.data();
                    blockSize = room.block.size();
                }
                std::uint64_t hash = 0;
                const int folded = FoldCopyAndHash(block + at, named.name, size, hash);
                if (folded < 0)
                    continue;
                Name& entry = names[number];
                entry.size = static_cast<std::uint32_t>(size);
                entry.folded = static_cast<std::uint32_t>(at);
                entry.host = static_cast<std::uint32_t>(folded > 0 ? at + size : at);
                entry.folder = named.kind == host_folder::Kind::Folder;
                entry.link = named.kind == host_folder::Kind::Link;
                entry.other =
                    named.kind == host_folder::Kind::Other || named.kind == host_folder::Kind::Missing;
                entry.ambiguous = false;
                hashes[number++] = hash;
                at += (folded > 0 ? 2 : 1) * size;
            }
            bytes = read;
            used = at;
            count = number;
        });
    if (!listed || bytes > UINT32_MAX / 2)
        return; // nothing of it answers: the resolver judges each path
    // The index, made at its size. Names that differ only in case: an exact spelling would win over the
    // other case, so one entry, marked, leaves them to the resolver; the later ones are dropped.
    if (count != 0)
        listing.index.Reserve(count, 0, [](std::size_t) { return std::uint64_t{0}; });
    std::size_t kept = 0;
    for (std::size_t number = 0; number < count; ++number) {
        const std::uint64_t hash = room.hashes[number];
        const Name& name = room.names[number];
        const char* folded = room.block.data() + name.folded;
        qv::OpenIndex::Slot& slot = listing.index.Probe(hash, [&](std::uint32_t earlier) {
            const Name& other = room.names[earlier];
            return other.size == name.size &&
                   qv::SameBytes(room.block.data() + other.folded, folded, name.size);
        });
        if (slot.entry != 0) {
            room.names[slot.entry - 1].ambiguous = true;
            continue;
        }
        qv::OpenIndex::Fill(slot, kept, hash);
        if (kept != number) // moved down past a dropped twin; most folders have none
            room.names[kept] = room.names[number];
        ++kept;
    }
    // Kept for the scan: no room beyond the names.
    listing.block = Copy({room.block.data(), used});
    if (kept != 0) {
        auto* names = static_cast<Name*>(m_arena.allocate(kept * sizeof(Name), alignof(Name)));
        std::memcpy(static_cast<void*>(names), room.names.data(), kept * sizeof(Name));
        listing.names = {names, kept};
    }
    listing.open = std::move(*folder); // counted among the open ones once the listing is kept
    listing.usable = true;
}
