// The registry entry of pattern records and registry lists.

#include "qvcore/registry_entry.h"

#include "support/ascii.h"
#include "support/cp949.h"
#include "support/split.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace registry = qv::platform::registry;

namespace {

// A key path never begins or ends in a separator: "hklm\\software\\" names HKLM\software.
std::string_view TrimBackslashes(std::string_view text) {
    while (!text.empty() && text.front() == '\\')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\\')
        text.remove_suffix(1);
    return text;
}

// Data may stand in one pair of double quotes, as a .reg file writes it.
std::string_view Unquoted(std::string_view data) {
    if (data.size() >= 2 && data.front() == '"' && data.back() == '"')
        data = data.substr(1, data.size() - 2);
    return data;
}

// Splits "a\b\name" into the key "a\b" and the name "name"; a path without a backslash is a name alone.
void SplitAtLastBackslash(std::string_view path, RegistryEntryView& entry) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) {
        entry.valueName = path;
        return;
    }
    entry.key = TrimBackslashes(path.substr(0, slash));
    entry.valueName = path.substr(slash + 1);
}

// The short words of the roots (three or four letters) as one number of their lower-cased bytes: the root
// of every registry entry of every section is read by comparing numbers.
std::uint32_t FoldedRootWord(std::string_view word) {
    std::uint32_t folded = 0;
    for (char c : word)
        folded = folded << 8 | static_cast<unsigned char>(ascii::ToLower(c));
    return folded;
}

struct RootWord {
    std::uint32_t folded;
    std::size_t size;
    registry::Root root;
    std::uint32_t loaded; // the word lower-cased as a load of four bytes reads it, zero past its end
};

const std::array<RootWord, 4> kRootWords = [] {
    std::array<RootWord, 4> words{};
    std::size_t i = 0;
    // HKLM first: most entries name it.
    for (registry::Root root : {registry::Root::LocalMachine, registry::Root::CurrentUser,
                                registry::Root::ClassesRoot, registry::Root::Users}) {
        const std::string_view word = registry::root_short_name(root);
        std::uint32_t loaded = 0;
        for (std::size_t at = 0; at < word.size(); ++at)
            loaded |= std::uint32_t{static_cast<unsigned char>(ascii::ToLower(word[at]))} << (8 * at);
        words.at(i++) = RootWord{FoldedRootWord(word), word.size(), root, loaded};
    }
    return words;
}();

} // namespace

std::string RegistryEntry::KeyPath() const {
    std::string path;
    KeyPathInto(path);
    return path;
}

void RegistryEntry::KeyPathInto(std::string& path) const {
    path.assign(key);
    if (form != RegistryEntryForm::KeyOrValue)
        return;
    if (!path.empty())
        path += '\\';
    path += valueName;
}

std::optional<registry::Root> RegistryRootOfWord(std::string_view word) {
    if (word.size() > sizeof(std::uint32_t))
        return std::nullopt; // longer than any of them
    // The words are letters alone: a byte with 0x20 set is a given lower-case letter only when it is that
    // letter in either case, so setting it folds as ToLower does for every byte that can match.
    std::uint32_t folded = 0;
    for (char c : word)
        folded = folded << 8 | (static_cast<unsigned char>(c) | 0x20u);
    for (const RootWord& known : kRootWords)
        if (known.folded == folded && known.size == word.size())
            return known.root;
    return std::nullopt;
}

std::string_view RegistryRootWord(registry::Root root) {
    return registry::root_short_name(root);
}

std::optional<RegistryEntry> ParseRegistryEntry(std::string_view text) {
    RegistryEntry entry;
    if (!ParseRegistryEntry(text, entry))
        return std::nullopt;
    return entry;
}

bool ParseRegistryEntry(std::string_view text, RegistryEntry& entry) {
    RegistryEntryView view;
    std::string room;
    if (!ParseRegistryEntry(text, view, room))
        return false;
    // Every field is set anew, in the room the entry's strings already have.
    entry.root = view.root;
    entry.rootWord.assign(view.rootWord);
    entry.key.assign(view.key);
    entry.valueName.assign(view.valueName);
    if (view.data) {
        if (!entry.data)
            entry.data.emplace();
        entry.data->assign(*view.data);
    } else {
        entry.data.reset();
    }
    entry.quotedPart.assign(view.quotedPart);
    entry.form = view.form;
    return true;
}

bool ParseRegistryEntry(std::string_view text, RegistryEntryView& entry, std::string& room) {
    text = TrimBlanks(text);
    const std::size_t firstSlash = text.find('\\');
    const std::size_t firstQuote = text.find('"');
    if (firstSlash == std::string_view::npos || firstQuote < firstSlash)
        return false;
    const std::string_view rootWord = text.substr(0, firstSlash);
    auto root = RegistryRootOfWord(rootWord);
    if (!root)
        return false;
    entry.root = *root;
    entry.rootWord = rootWord;
    entry.key = {};
    entry.valueName = {};
    entry.data.reset();
    entry.quotedPart = {};
    const std::string_view rest = text.substr(firstSlash + 1);

    if (firstQuote != std::string_view::npos && text[firstQuote - 1] == ' ' && text.back() == '"' &&
        text.size() > firstQuote + 1) {
        // root\key "name=data": the survey's and the trace expansion's line of an autostart value. The name
        // ends at the first "=", the data, quotes and all, runs to the closing quote.
        const std::string_view inner = text.substr(firstQuote + 1, text.size() - firstQuote - 2);
        const std::size_t equals = inner.find('=');
        entry.form = RegistryEntryForm::Value;
        entry.key = TrimBackslashes(TrimBlanks(rest.substr(0, firstQuote - firstSlash - 1)));
        entry.quotedPart = text.substr(firstQuote);
        entry.valueName = inner.substr(0, equals);
        if (equals != std::string_view::npos)
            entry.data = inner.substr(equals + 1);
    } else if (firstQuote != std::string_view::npos) {
        // root\key\"name" or root\key\"name"=data: everything before the opening quote is the key.
        const std::size_t open = firstQuote - firstSlash - 1;
        const std::size_t close = rest.find('"', open + 1);
        if (close == std::string_view::npos)
            return false;
        entry.form = RegistryEntryForm::Value;
        entry.key = TrimBackslashes(rest.substr(0, open));
        const std::string_view valuePart = rest.substr(open);
        entry.quotedPart = valuePart;
        const std::size_t equals = rest.find('=', close + 1);
        if (equals != std::string_view::npos) {
            entry.valueName = rest.substr(open + 1, close - open - 1);
            entry.data = Unquoted(rest.substr(equals + 1));
        } else if (close + 1 == rest.size()) {
            entry.valueName = rest.substr(open + 1, close - open - 1); // the whole part is "name"
        } else {
            // Every quote of the value part goes.
            room.clear();
            for (char c : valuePart)
                if (c != '"')
                    room.push_back(c);
            entry.valueName = room;
        }
    } else if (const std::size_t equals = rest.find('='); equals != std::string_view::npos) {
        // root\key\name=data: the data may hold backslashes, so the name ends at the first "=".
        entry.form = RegistryEntryForm::Value;
        SplitAtLastBackslash(rest.substr(0, equals), entry);
        entry.data = Unquoted(rest.substr(equals + 1));
    } else if (!rest.empty() && rest.back() == '\\') {
        entry.form = RegistryEntryForm::Key;
        entry.key = TrimBackslashes(rest);
    } else {
        entry.form = RegistryEntryForm::KeyOrValue;
        SplitAtLastBackslash(rest, entry);
    }

    // The key path as a key: key and name joined for KeyOrValue, in place when one separator stands
    // between them in the text.
    if (entry.form != RegistryEntryForm::KeyOrValue) {
        entry.keyPath = entry.key;
    } else if (entry.key.empty()) {
        entry.keyPath = entry.valueName;
    } else if (entry.valueName.data() == entry.key.data() + entry.key.size() + 1) {
        entry.keyPath = std::string_view(entry.key.data(), entry.key.size() + 1 + entry.valueName.size());
    } else {
        room.assign(entry.key);
        room += '\\';
        room += entry.valueName;
        entry.keyPath = room;
    }
    // The key path is empty only when the key is and, read as a key or value, the name is too.
    return !entry.keyPath.empty();
}

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::uint64_t kLowBits = 0x7f7f7f7f7f7f7f7fu;

// The high bit of each byte of a word of bytes below 0x80 that is zero; exact for every byte (no borrow
// crosses from one byte to the next, as the shorter test's does).
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
    return ~(word + kLowBits) & kHighBits;
}

// The high bit of each byte of a word of bytes below 0x80 that equals c.
constexpr std::uint64_t BytesOf(std::uint64_t word, char c) {
    return ZeroBytes(word ^ (kEachByte * static_cast<unsigned char>(c)));
}

// RegistryRootOfWord for the root word of a plain scan: its first `size` bytes, lower-cased, which a
// backslash and more follow. The word is read in one load of four bytes; the fourth byte of a plain text is
// never zero, so a word of four bytes never reads as one of three.
std::optional<registry::Root> RootOfScannedWord(std::string_view lower, std::size_t size) {
    if (size - 3 > 1 || lower.size() < 5)
        return std::nullopt; // the roots' words are three or four letters long
    std::uint32_t word = 0;
    std::memcpy(&word, lower.data(), 4);
    if (size == 3)
        word &= 0x00FFFFFFu;
    for (const RootWord& known : kRootWords)
        if (known.loaded == word)
            return known.root;
    return std::nullopt;
}

// One word of an entry's text at `at`, of which the bytes whose high bits `seen` holds are looked at:
// false when they are not plain ASCII; else the quotes and "=" among them noted in `special`, their
// backslashes' offsets written at `slashes`, which moves past them.
[[gnu::always_inline]] inline bool ScanWord(std::uint64_t word, std::size_t at, std::uint64_t seen,
                                            std::uint64_t& special, std::uint32_t*& slashes) {
    if (((word & kHighBits) | ZeroBytes(word)) & seen)
        return false;
    special |= (BytesOf(word, '"') | BytesOf(word, '=')) & seen;
    for (std::uint64_t found = BytesOf(word, '\\') & seen; found != 0; found &= found - 1)
        *slashes++ = static_cast<std::uint32_t>(at + std::countr_zero(found) / 8);
    return true;
}

#if defined(__SSE2__)
// ScanWord for sixteen bytes at `at`, of which those whose bits `seen` holds are looked at, lower-cased into
// out + at (all sixteen: those not looked at were lower-cased before).
[[gnu::always_inline]] inline bool ScanBlock(const char* in, char* out, std::size_t at, unsigned seen,
                                             unsigned& special, std::uint32_t*& slashes) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    const auto is = [&block](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    // A byte of 0x80 or more is negative: its high bit is the mask's.
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(block, is('\0')))) & seen) != 0)
        return false;
    special |= static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is('"'), is('=')))) & seen;
    for (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(is('\\'))) & seen; found != 0;
         found &= found - 1)
        *slashes++ = static_cast<std::uint32_t>(at + static_cast<unsigned>(std::countr_zero(found)));
    const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('A' - 1)),
                                           _mm_cmplt_epi8(block, _mm_set1_epi8('Z' + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                     _mm_or_si128(block, _mm_and_si128(capitals, _mm_set1_epi8(0x20))));
    return true;
}
#endif

} // namespace

void ScanRegistryEntryText(std::string_view text, RegistryEntryScan& scan) {
    static_assert(std::endian::native == std::endian::little, "a byte's place is read from its bit's");
    // Room for every byte of the text, and for every byte being a backslash.
    if (scan.room.size() < text.size()) {
        scan.room.resize(std::max(text.size(), 2 * scan.room.size()));
        scan.slashRoom.resize(scan.room.size());
    }
    char* out = scan.room.data();
    scan.lower = std::string_view(out, text.size());
    std::uint32_t* const slashes = scan.slashRoom.data();
    std::uint32_t* slashEnd = slashes;
    const char* in = text.data();
    const std::size_t size = text.size();
    std::uint64_t special = 0;
    bool plain = true;
    if (size < 8) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < size; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
        const std::uint64_t seen = size == 0 ? 0 : kHighBits >> (8 * (8 - size)); // a shift of 64 is none
        plain = ScanWord(word, 0, seen, special, slashEnd);
        const std::uint64_t lower = ascii::LowerWord(word);
        for (std::size_t i = 0; plain && i < size; ++i)
            out[i] = static_cast<char>(lower >> (8 * i));
    }
#if defined(__SSE2__)
    else if (size >= 16) {
        // Sixteen bytes a step; the last step reads the last sixteen bytes again, looking at those not seen.
        unsigned found = 0;
        std::size_t at = 0;
        for (; plain && at + 16 <= size; at += 16)
            plain = ScanBlock(in, out, at, 0xFFFFu, found, slashEnd);
        if (plain && at != size)
            plain = ScanBlock(in, out, size - 16, (0xFFFFu << (at + 16 - size)) & 0xFFFFu, found, slashEnd);
        special = found;
    }
#endif
    else {
        // Eight bytes a step; the last step reads the last eight bytes again, looking at those not seen.
        std::size_t at = 0;
        for (; plain && at + 8 <= size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, in + at, 8);
            plain = ScanWord(word, at, kHighBits, special, slashEnd);
            const std::uint64_t lower = ascii::LowerWord(word);
            std::memcpy(out + at, &lower, 8);
        }
        if (plain && at != size) {
            std::uint64_t word = 0;
            std::memcpy(&word, in + size - 8, 8);
            plain = ScanWord(word, size - 8, kHighBits << (8 * (at + 8 - size)), special, slashEnd);
            const std::uint64_t lower = ascii::LowerWord(word);
            std::memcpy(out + size - 8, &lower, 8);
        }
    }
    scan.plain = plain;
    scan.quoteOrEquals = special != 0;
    scan.slashes = std::span<const std::uint32_t>(slashes, slashEnd);
}

bool ParsePlainRegistryEntry(std::string_view text, const RegistryEntryScan& scan, RegistryEntryView& entry) {
    const std::span<const std::uint32_t> slashes = scan.slashes;
    if (!scan.plain || scan.quoteOrEquals || slashes.empty())
        return false;
    const std::size_t first = slashes.front();
    const std::size_t last = slashes.back();
    // No blank last and no empty name: no separator last, nor two side by side. (A root word, letters alone,
    // stands first: no blank and no separator there.)
    if (last + 1 == text.size() || cp949::IsWhiteSpace(text.back()))
        return false;
    for (std::size_t i = 1; i < slashes.size(); ++i)
        if (slashes[i] == slashes[i - 1] + 1)
            return false;
    // Views made from the backslashes' places, all within the text.
    const char* data = text.data();
    const std::optional<registry::Root> root = RootOfScannedWord(scan.lower, first);
    if (!root)
        return false;
    // What the parser makes of "root\key\name": a key or value, the key path all after the root word.
    entry.root = *root;
    entry.rootWord = std::string_view(data, first);
    entry.data.reset();
    entry.quotedPart = {};
    entry.form = RegistryEntryForm::KeyOrValue;
    entry.keyPath = std::string_view(data + first + 1, text.size() - first - 1);
    entry.key = std::string_view(data + first + 1, first == last ? 0 : last - first - 1);
    entry.valueName = std::string_view(data + last + 1, text.size() - last - 1);
    return true;
}

std::optional<std::string> RegistryValueText(const registry::Key& key, std::string_view name) {
    auto value = key.query(name);
    if (!value)
        return std::nullopt;
    if (value->type == registry::ValueType::Dword) {
        auto number = key.query_dword(name);
        return number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
    }
    if (value->type == registry::ValueType::String || value->type == registry::ValueType::ExpandString) {
        auto text = key.query_string(name);
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }
    return std::nullopt;
}
