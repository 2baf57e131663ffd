#pragma once

// The names of registry paths: split, converted from code page 949 and folded as Wine compares them, the
// root words, and the texts that name a key in messages. Private to the registry module.

#include "platform/registry.h"
#include "platform/text.h"
#include "registry/hive.h"
#include "support/ascii.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::registry {

constexpr size_t kMaxKeyName = 255;

std::string root_word(Root root);

// The names of a path, empty ones (doubled or outer separators) left out; views into path.
std::vector<std::u16string_view> split_path_views(std::u16string_view path);
std::vector<std::u16string> split_path(std::u16string_view path);

// The names of a path given in code page 949; for a key to be made, each checked for its length.
qv::Result<std::vector<std::u16string>> parse_path(std::string_view path, bool for_create);

// An ASCII unit folded as fold_name folds it: only A to Z change.
constexpr char16_t fold_ascii(unsigned char c) {
    return static_cast<char16_t>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
}

// No byte of text is past ASCII: eight bytes a step.
bool plain_ascii(std::string_view text);

// The names of a path for a read, each as given and folded, back to back in two buffers that keep their
// room from one path to the next: split as split_path_views splits the path's UTF-16 form, with no
// allocation once the buffers have grown. A plain ASCII path (nearly every one) is widened and folded in
// one pass; another is converted from code page 949 first.
class PathNames {
public:
    // The names of path, after the fixed names of `head` ("Software", "Classes" for ClassesRoot, each
    // given with its folded form).
    void assign(std::span<const std::u16string_view> head, std::string_view path) {
        m_length = 0;
        m_ends.clear();
        for (size_t i = 0; i + 1 < head.size(); i += 2)
            add(head[i], head[i + 1]);
        if (!plain_ascii(path))
            return assign_converted(path);
        // Eight units of room past the path: a name is widened eight bytes a step, and a step may run past
        // its end (into the separator and the next name, which are written over after it).
        room(m_length + path.size() + 8);
        char16_t* given = m_given.get() + m_length;
        char16_t* folded = m_folded.get() + m_length;
        size_t at = 0;
        for (size_t pos = 0; pos < path.size();) {
            const void* sep = std::memchr(path.data() + pos, '\\', path.size() - pos);
            const size_t stop =
                sep ? static_cast<size_t>(static_cast<const char*>(sep) - path.data()) : path.size();
            size_t i = pos;
            if constexpr (std::endian::native == std::endian::little) {
                for (; i < stop && i + 8 <= path.size(); i += 8) {
                    uint64_t w;
                    std::memcpy(&w, path.data() + i, 8);
                    widen(w, given + at + (i - pos));
                    widen(ascii::LowerWord(w), folded + at + (i - pos));
                }
            }
            for (; i < stop; ++i) {
                const auto c = static_cast<unsigned char>(path[i]);
                given[at + (i - pos)] = c;
                folded[at + (i - pos)] = fold_ascii(c);
            }
            at += stop - pos;
            if (stop > pos)
                m_ends.push_back(static_cast<uint32_t>(m_length + at));
            pos = stop + 1;
        }
        m_length += at;
    }

    size_t size() const { return m_ends.size(); }
    std::u16string_view folded(size_t i) const { return view(m_folded.get(), i); }
    std::u16string_view given(size_t i) const { return view(m_given.get(), i); }
    // Where name i ends in the folded names, and the folded names back to back.
    uint32_t end(size_t i) const { return m_ends[i]; }
    std::u16string_view all_folded() const { return {m_folded.get(), m_length}; }

private:
    // A path that is not plain ASCII: its names as split_path_views splits its UTF-16 form.
    void assign_converted(std::string_view path) {
        while (!m_ends.empty() && m_ends.back() > m_length)
            m_ends.pop_back();
        m_wide = text::cp949_to_utf16_lossy(path);
        for (std::u16string_view name : split_path_views(m_wide)) {
            fold_name(name, m_scratch);
            add(name, m_scratch);
        }
    }
    // Each unit folds to one unit: a name and its folded form have the same length.
    void add(std::u16string_view name, std::u16string_view folded) {
        room(m_length + name.size());
        std::copy(name.begin(), name.end(), m_given.get() + m_length);
        std::copy(folded.begin(), folded.end(), m_folded.get() + m_length);
        m_length += name.size();
        m_ends.push_back(static_cast<uint32_t>(m_length));
    }
    void room(size_t units) {
        if (units <= m_room)
            return;
        const size_t size = std::max<size_t>(256, units * 2);
        auto given = std::make_unique_for_overwrite<char16_t[]>(size);
        auto folded = std::make_unique_for_overwrite<char16_t[]>(size);
        std::copy(m_given.get(), m_given.get() + m_length, given.get());
        std::copy(m_folded.get(), m_folded.get() + m_length, folded.get());
        m_given = std::move(given);
        m_folded = std::move(folded);
        m_room = size;
    }
    std::u16string_view view(const char16_t* names, size_t i) const {
        const uint32_t begin = i == 0 ? 0 : m_ends[i - 1];
        return {names + begin, m_ends[i] - begin};
    }

    std::unique_ptr<char16_t[]> m_given;
    std::unique_ptr<char16_t[]> m_folded;
    size_t m_length = 0; // units in each
    size_t m_room = 0;
    std::vector<uint32_t> m_ends;
    std::u16string m_scratch;
    std::u16string m_wide;
};

// The fixed names ClassesRoot's paths begin with in each hive, given and folded.
constexpr std::u16string_view kClassesHead[] = {u"Software", u"software", u"Classes", u"classes"};

// A value's or key's name folded as fold_name folds it, from code page 949; an ASCII name without a
// conversion.
void fold_cp949_name(std::string_view name, std::u16string& out);

// A path without the separators at its ends.
std::string_view trim_separators(std::string_view sub);

std::string join_path(std::string_view base, std::string_view sub);

// Key::name of a path.
std::string_view name_of(std::string_view path);

// "HKCU\path" and the words after it, in one block: callers walking a tree meet many absent keys.
std::string key_text(Root root, std::string_view path, std::initializer_list<std::string_view> words,
                     bool separator = false);
// The same for the path join_path(base, sub) names.
std::string key_text(Root root, std::string_view base, std::string_view sub,
                     std::initializer_list<std::string_view> words, bool separator = false);

} // namespace qv::platform::registry
