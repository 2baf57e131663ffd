#pragma once

// The devices of the file filter and the registry guard as the controller holds them: absent when they
// could not be opened, so that every request on them can be made unconditionally.

#include "platform/service_driver.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using Device = std::optional<qv::platform::service::DeviceHandle>;

// Sends one request; false when there is no device or it refused. output, when given, gets the answer.
bool Control(const Device& device, std::uint32_t code, std::string_view input = {},
             std::string* output = nullptr, std::size_t outputSize = 0);
