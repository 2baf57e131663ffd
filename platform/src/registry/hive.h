#pragma once

// The in-memory tree of one hive.
// Private to the registry module.
//
// A hive read from a file is indexed, not parsed whole: the index pass reads the key header lines and
// leaves each key's sub-keys and values in the text. A key is built when first asked for (Data::build):
// its headers are handed down one level to the sub-keys they name, and its own lines are read. Building
// in any order gives the tree a whole parse gives; a built key's values are read when they are first asked
// for (Data::read_values); the whole-hive methods (format, warnings, counts) build
// what is left first.

#include "platform/registry.h"
#include "support/function_ref.h"
#include "support/same_bytes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::platform::registry {

// Four ASCII bytes of w, lowest first, as four UTF-16 units at `to`, and the next four after them.
inline void widen(uint64_t w, char16_t* to) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
    for (int half = 0; half < 2; ++half) {
        uint64_t x = (w >> (32 * half)) & 0xffffffffu;
        x = (x | (x << 16)) & 0x0000ffff0000ffffu;
        x = (x | (x << 8)) & 0x00ff00ff00ff00ffu;
        std::memcpy(to + 4 * half, &x, 8);
    }
#endif
}

// Whether name a comes before b, unit by unit as std::u16string_view orders them: four units a step to the
// first that differs. Keys are kept sorted and looked up by their folded names, many of which begin alike.
inline bool units_less(std::u16string_view a, std::u16string_view b) {
    const size_t size = std::min(a.size(), b.size());
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= size; i += 4) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) {
                i += static_cast<size_t>(std::countr_zero(x ^ y) / 16);
                return a[i] < b[i];
            }
        }
    }
    for (; i < size; ++i)
        if (a[i] != b[i])
            return a[i] < b[i];
    return a.size() < b.size();
}

// Whether names a and b are the same, four units a step.
inline bool units_equal(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && qv::SameBytes(a.data(), b.data(), a.size() * sizeof(char16_t));
}

// Case folding as Wine compares registry names: each UTF-16 unit lowered on its own.
std::u16string fold_name(std::u16string_view name);
void fold_name(std::u16string_view name, std::u16string& out);

// Header lines (indices into Hive::Data::headers) chained through HeaderLine::next, in file order: a key
// keeps its one or few lines without a block of its own. A line is in one list at a time.
struct HeaderList {
    static constexpr uint32_t kEnd = UINT32_MAX;
    uint32_t first = kEnd;
    uint32_t last = kEnd;
    bool empty() const { return first == kEnd; }
};

// Consecutive header lines handed down together: `count` lines of Hive::Data::headers from `first`, the first
// `offset` bytes of each one's path handed down already (an offset past a path's end: the line names the key
// itself). Runs (indices into Hive::Data::runs) are chained through `next`, in file order.
struct HeaderRun {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t offset = 0;
    uint32_t next = HeaderList::kEnd;
};

struct ValueNode {
    std::u16string name;
    std::u16string folded;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Frees a key: one a write made is deleted; one built from the text lies in its hive's blocks of keys
// (Hive::Data::new_key), which hold its room until the hive goes, and is only destroyed.
struct KeyNodeDelete {
    void operator()(KeyNode* key) const;
};
using KeyNodePtr = std::unique_ptr<KeyNode, KeyNodeDelete>;

struct KeyNode {
    KeyNode() = default;
    KeyNode(const KeyNode&) = delete; // its names may be views into itself
    KeyNode& operator=(const KeyNode&) = delete;

    // The name and its folded form: views into the hive's blocks of names for a key of the text, into
    // `own` for a key a write made, so that the many keys of a large hive cost no allocation for them.
    std::u16string_view name;
    std::u16string_view folded;
    std::u16string own;
    uint64_t modified = 0; // FILETIME ticks
    bool has_class = false;
    std::u16string class_name;
    bool link = false;
    bool in_block = false;           // its room is in a hive's blocks of keys (KeyNodeDelete)
    std::vector<KeyNodePtr> subkeys; // sorted by folded name
    std::vector<ValueNode> values;   // sorted by folded name
    // Runs of header lines (indices into Hive::Data::runs) naming this key or a key below it that are not
    // read yet, in file order. Subkeys, values and options are complete only while this is empty.
    HeaderList unbuilt;
    // The key's own header lines (indices into Hive::Data::headers) whose values are not read yet, in file
    // order: a built key has its sub-keys and options; its values are read when first asked for.
    HeaderList unread_values;

    // Binary search by folded name; the index where it would be inserted when absent.
    KeyNode* find_subkey(std::u16string_view folded_name, size_t* index = nullptr) const;
    const ValueNode* find_value(std::u16string_view folded_name, size_t* index = nullptr) const;
    KeyNode& add_subkey(std::u16string name, uint64_t modified);
    void set_value(std::u16string name, uint32_t type, std::vector<uint8_t> data);
    bool delete_value(std::u16string_view folded_name);
};

// One key header line of an indexed text: [Software\\Classes\\.txt] 1797075717
struct HeaderLine {
    uint64_t modified = 0;            // its time stamp as a FILETIME, or read from the text (header_time)
    uint32_t path = 0;                // text offset of the path's first byte
    uint32_t path_end = 0;            // text offset of the closing ']'
    uint32_t shared = 0;              // how many first bytes of the path the line before has the same
    uint32_t body = 0;                // text offset of the line after the header
    uint32_t body_end = 0;            // text offset of the next header line, or the text's end
    uint32_t next = HeaderList::kEnd; // the next line of the list this line is in
};

// The text of an indexed hive: its bytes, in room that was not zero-filled before they were read into it,
// and a NUL after them (header_time stops at it).
struct HiveText {
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
    const char* data() const { return bytes.get(); }
    size_t size() const { return length; }
    char operator[](size_t at) const { return bytes[at]; }
    operator std::string_view() const { return {bytes.get(), length}; }
};

struct Hive::Data {
    std::string relative_to = "REGISTRY\\\\Machine"; // as escaped in the ";; All keys relative to" line
    std::string arch;                                // "#arch=" value, empty when absent
    // The room of the keys built from the text: blocks that never move, held until the hive goes (declared
    // before the root, so that they outlive every key in them). A large hive has many thousand keys: one
    // allocation each would cost more than their build.
    std::vector<std::unique_ptr<std::byte[]>> key_blocks;
    size_t key_room = 0; // keys left in the last block
    // A new key in the blocks.
    KeyNodePtr new_key();
    KeyNode root;
    std::vector<std::string> warnings; // "line N: ..." in line order; complete once whole

    // The names of the keys built from the text (see KeyNode): blocks that never move, held until the
    // hive goes.
    std::vector<std::unique_ptr<char16_t[]>> name_blocks;
    char16_t* name_next = nullptr;
    size_t name_room = 0;
    // Gives a key built from the text its name and folded name (`same`: the name folds to itself), kept in
    // the blocks.
    void name_key(KeyNode& key, std::u16string_view name, std::u16string_view folded, bool same);

    // What is left to build: the text and its key headers, and the warnings found so far by line.
    bool whole = true;
    HiveText text;
    std::vector<HeaderLine> headers;
    std::vector<HeaderRun> runs;
    std::vector<char16_t> name_scratch; // a name being handed down, and folded, kept between builds
    std::vector<char16_t> folded_scratch;
    std::vector<KeyNodePtr> subkey_scratch; // the sub-keys of a key being built
    std::u16string decoded;                 // escaped text being decoded, and folded, kept between reads
    std::u16string decoded_folded;
    std::vector<std::pair<size_t, std::string>> notes;
    std::vector<size_t> line_starts; // found when a warning first needs a line's number

    // The 1-based number of the line holding text offset `offset`.
    size_t line_number(size_t offset);

    // Puts header line `index` at the end of a list.
    void append(HeaderList& list, uint32_t index) {
        headers[index].next = HeaderList::kEnd;
        if (list.empty())
            list.first = index;
        else
            headers[list.last].next = index;
        list.last = index;
    }

    // Puts `count` header lines from `first`, `offset` bytes of their paths handed down, at the end of a list
    // of runs (into its last run when they follow it).
    [[gnu::always_inline]] void append_run(HeaderList& list, uint32_t first, uint32_t count,
                                           uint32_t offset) {
        if (!list.empty()) {
            HeaderRun& last = runs[list.last];
            if (last.first + last.count == first && last.offset == offset) {
                last.count += count;
                return;
            }
        }
        runs.push_back({first, count, offset, HeaderList::kEnd});
        const auto index = static_cast<uint32_t>(runs.size() - 1);
        if (list.empty())
            list.first = index;
        else
            runs[list.last].next = index;
        list.last = index;
    }

    // Builds the key: hands its unread headers down to its sub-keys and reads its own option lines.
    void build(KeyNode& key);
    // Reads the values of a built key.
    void read_values(KeyNode& key);
    // The value of a built key whose folded name is given, read alone when the key's values are not read
    // yet (its other values stay unread); null when the key has none of that name.
    const ValueNode* read_value(KeyNode& key, std::u16string_view folded_name);
    // The value `folded_value` of a key's sub-key named `folded_sub` (one name, or none: the key's own), as
    // build, a walk to the sub-key and read_value would find it, but read from the key's lines without
    // building either where that is sure to give the same: Found (`out` valid until the next call), Absent,
    // or Unsure (a link on the way, a name only a decode tells): built and walked then. A survey reads one
    // value below each of many keys and nothing else of them.
    enum class Peek { Found, Absent, Unsure };
    Peek peek_value(KeyNode& key, std::u16string_view folded_sub, std::u16string_view folded_value,
                    const ValueNode*& out);
    // peek_value below the first sub-key of a key of the text (the least folded name, as build lists it
    // first), that one's first sub-key and so on, `levels` down, all read from the key's lines without
    // building any key on the way, where that is sure to give the same. `none` (with Absent) when a level
    // has no sub-key; Unsure for a key built already, a link on the way, a name only a decode tells. A
    // survey reads the first version's first locale of each of many type libraries.
    Peek peek_first_value(KeyNode& key, unsigned levels, std::u16string_view folded_sub,
                          std::u16string_view folded_value, const ValueNode*& out, bool& none);
    // A header line below a key being peeked at: the text offset where its path goes on below that key,
    // and where the name there ends.
    struct PeekLine {
        uint32_t index;
        uint32_t cursor;
        uint32_t end;
    };
    std::vector<PeekLine> peek_lines_scratch;
    // peek_first_value over the lines of one key (each going on below it), which it narrows level by level.
    Peek peek_first_lines(std::vector<PeekLine>& lines, unsigned levels, std::u16string_view folded_sub,
                          std::u16string_view folded_value, const ValueNode*& out, bool& none);
    // The survey's reader: each sub-key of a key of the text not built yet, in the order a build lists
    // them, with the value peek_value (levels 0) or peek_first_value (levels > 0) finds below it, all read
    // from the key's lines in one pass over them, no key built or made: each(name, value) for each, the name
    // as the sub-key's first line spells it (plain ASCII), the value null when there is none (valid during
    // the call). Unsure, with `each` perhaps called for some sub-keys already, where a build could list them
    // otherwise or a peek is unsure: the key built already or a link, a name only a decode tells, sub-keys
    // out of order or one named in lines apart (a file edited by hand). A survey lists one value below each
    // of the many classes, type libraries and interfaces, which a build would make a key each for.
    // A value list_values found: decoded (`node`), or a plain string left in the text (`node` null), whose
    // `plain` bytes are its code page 949 form without the NUL.
    struct ListedData {
        uint32_t type;
        const ValueNode* node;
        std::string_view plain;
    };
    using ListedValue = qv::FunctionRef<void(std::string_view, const ListedData*)>;
    Peek list_values(KeyNode& key, unsigned levels, std::u16string_view folded_sub,
                     std::u16string_view folded_value, ListedValue each);
    std::vector<PeekLine> list_lines_scratch;
    // peek_value's read over the header lines each(fn) gives: fn(header, cursor) for each in file order,
    // until it returns false.
    template <typename Each>
    Peek peek_lines(Each&& each, std::u16string_view folded_sub, std::u16string_view folded_value,
                    const ValueNode*& out);
    KeyNode peek_keys[2]; // the keys peek_value reads options into
    ValueNode peeked;     // the value peek_value found, and room for the next one
    // The bytes of the value peek_lines found last when it is a plain string left in the text: `peeked`
    // holds only its type then. A survey hands the bytes on as they are, with no UTF-16 made and narrowed
    // back; the other readers have them widened into `peeked` (widen_peeked).
    std::optional<std::string_view> peeked_plain;
    std::string peeked_plain_bytes; // where peeked_plain's bytes are, escapes taken out
    void widen_peeked();
    Peek peek_value_kept(KeyNode& key, std::u16string_view folded_sub, std::u16string_view folded_value,
                         const ValueNode*& out);
    std::vector<uint8_t> peek_spare;
    // The sub-key name peek_value compared plain first names with last, narrowed to bytes (fits: each unit
    // ASCII), kept for the next peek: a survey peeks below one name in each of many keys.
    std::u16string peek_sub;
    char peek_sub_bytes[16] = {};
    bool peek_sub_fits = false;
    // Whether the lines below a header may make its key a link (false: they surely do not).
    bool may_link(const HeaderLine& header) const;
    // Builds every key and reads every value, completes the warnings and drops the text.
    void build_all();
    // Indexes the text (Hive::index).
    static qv::Result<Hive> index(HiveText text);
};

// The current time as a FILETIME.
uint64_t filetime_now();

} // namespace qv::platform::registry
