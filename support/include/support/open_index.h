#pragma once

// OpenIndex: the open-addressed index of the arena tables (folded_text_set.h, arena_keyed_table.h): each slot
// holds an entry's number plus one (0: free), probed linearly from the entry's stored hash. At most half the
// slots are used, so a probe ends within a few slots; growing places the entries again by their stored
// hashes, reading no key.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class OpenIndex {
public:
    // The slot of the entry for which matches(entry number) holds, or the free slot where it would go.
    // Grow first when an entry is to be added.
    template <class Matches>
    std::uint32_t& Probe(std::uint64_t hash, Matches&& matches) {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            std::uint32_t& slot = m_slots[at];
            if (slot == 0 || matches(slot - 1))
                return slot;
        }
    }

    bool IsEmpty() const { return m_slots.empty(); }

    // Makes room for one more than `entries` entries; hashOf(entry number) gives an entry's stored hash.
    template <class HashOf>
    void MakeRoom(std::size_t entries, HashOf&& hashOf) {
        if ((entries + 1) * 2 <= m_slots.size())
            return;
        Place(entries, std::max<std::size_t>(m_slots.size() * 2, kMinSlots), hashOf);
    }

    // Room for `count` entries without growing.
    template <class HashOf>
    void Reserve(std::size_t count, std::size_t entries, HashOf&& hashOf) {
        std::size_t slots = kMinSlots;
        while (slots < count * 2)
            slots *= 2;
        if (slots > m_slots.size())
            Place(entries, slots, hashOf);
    }

    // Frees the slots.
    void Release() { std::vector<std::uint32_t>().swap(m_slots); }

private:
    static constexpr std::size_t kMinSlots = 16;

    template <class HashOf>
    void Place(std::size_t entries, std::size_t slots, HashOf& hashOf) {
        m_slots.assign(slots, 0);
        const std::size_t mask = slots - 1;
        for (std::size_t entry = 0; entry < entries; ++entry) {
            std::size_t at = hashOf(entry) & mask;
            while (m_slots[at] != 0)
                at = (at + 1) & mask;
            m_slots[at] = static_cast<std::uint32_t>(entry + 1);
        }
    }

    std::vector<std::uint32_t> m_slots; // a power of two of them, or none
};

} // namespace qv
