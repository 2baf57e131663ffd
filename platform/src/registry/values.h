#pragma once

// Value data as the hive keeps it (strings in UTF-16LE) and as the ANSI functions hand it out (strings in
// code page 949). Private to the registry module.

#include "platform/registry.h"
#include "registry/hive.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::registry {

std::vector<uint8_t> utf16_bytes(std::u16string_view units);
std::u16string utf16_units(const std::vector<uint8_t>& bytes);
bool is_string_type(uint32_t type);

// The low bytes of `units` UTF-16LE units at `from`, written to `to`; false when a unit is past ASCII
// (its code page 949 bytes are then not its low byte, and what was written is to be dropped).
bool narrow_ascii(const uint8_t* from, size_t units, uint8_t* to);

// Appends the data as the ANSI functions return it to out: strings in CP949 (their NULs kept), the rest as
// stored.
void append_ansi(const ValueNode& node, std::vector<uint8_t>& out);
Value ansi_value(const ValueNode& node);
// The data as the hive keeps it of a value given as the ANSI functions give it.
std::vector<uint8_t> stored_data(const Value& value);

// A value read for a buffer of max_bytes: OutOfRange when it does not fit.
qv::Result<Value> within(Value value, std::string_view name, size_t max_bytes);

} // namespace qv::platform::registry
