#pragma once

// OpenIndex: the open-addressed index of the arena tables (folded_text_set.h, arena_keyed_table.h): each slot
// holds an entry's number plus one (0: free) and the high half of its hash, probed linearly from the
// entry's stored hash. At most half the slots are used, so a probe ends within a few slots, and an entry is
// read only when its hash half matches, so a miss touches the slots alone; growing places the entries again
// by their stored hashes, reading no key.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class OpenIndex {
public:
    struct Slot {
        std::uint32_t entry = 0; // the entry's number plus one; 0: free
        std::uint32_t tag = 0;   // the high half of its hash
    };

    // The slot of the entry for which matches(entry number) holds, or the free slot where it would go.
    // Grow first when an entry is to be added.
    template <class Matches>
    [[gnu::always_inline]] Slot& Probe(std::uint64_t hash, Matches&& matches) {
        const std::size_t mask = m_slots.size() - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.entry == 0 || (slot.tag == tag && matches(slot.entry - 1)))
                return slot;
        }
    }

    // Puts the entry into the free slot Probe gave for its hash.
    static void Fill(Slot& slot, std::size_t entry, std::uint64_t hash) {
        slot.entry = static_cast<std::uint32_t>(entry + 1);
        slot.tag = Tag(hash);
    }

    bool IsEmpty() const { return m_slots.empty(); }
    // The entries the index takes before it grows again.
    std::size_t Room() const { return m_slots.size() / 2; }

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
    void Release() { std::vector<Slot>().swap(m_slots); }

private:
    static constexpr std::size_t kMinSlots = 16;

    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    template <class HashOf>
    void Place(std::size_t entries, std::size_t slots, HashOf& hashOf) {
        m_slots.assign(slots, Slot{});
        const std::size_t mask = slots - 1;
        for (std::size_t entry = 0; entry < entries; ++entry) {
            const std::uint64_t hash = hashOf(entry);
            std::size_t at = hash & mask;
            while (m_slots[at].entry != 0)
                at = (at + 1) & mask;
            Fill(m_slots[at], entry, hash);
        }
    }

    std::vector<Slot> m_slots; // a power of two of them, or none
};

} // namespace qv
