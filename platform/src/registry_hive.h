#pragma once

// The in-memory tree of one hive.
// Private to the registry module.

#include "platform/registry.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::registry {

// Case folding as Wine compares registry names: each UTF-16 unit lowered on its own.
std::u16string fold_name(std::u16string_view name);

struct ValueNode {
    std::u16string name;
    std::u16string folded;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct KeyNode {
    std::u16string name;
    std::u16string folded;
    uint64_t modified = 0; // FILETIME ticks
    bool has_class = false;
    std::u16string class_name;
    bool link = false;
    std::vector<std::unique_ptr<KeyNode>> subkeys; // sorted by folded name
    std::vector<ValueNode> values;                 // sorted by folded name

    // Binary search by folded name; the index where it would be inserted when absent.
    KeyNode* find_subkey(std::u16string_view folded_name, size_t* index = nullptr) const;
    const ValueNode* find_value(std::u16string_view folded_name, size_t* index = nullptr) const;
    KeyNode& add_subkey(std::u16string name, uint64_t modified);
    void set_value(std::u16string name, uint32_t type, std::vector<uint8_t> data);
    bool delete_value(std::u16string_view folded_name);
};

struct Hive::Data {
    std::string relative_to = "REGISTRY\\\\Machine"; // as escaped in the ";; All keys relative to" line
    std::string arch;                                // "#arch=" value, empty when absent
    KeyNode root;
    std::vector<std::string> warnings;
};

// The current time as a FILETIME.
uint64_t filetime_now();

} // namespace qv::platform::registry
