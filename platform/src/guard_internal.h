#pragma once

// What the two guard drivers share: the settings configure() gave.

#include "platform/guard.h"

namespace qv::platform::guard::internal {

// A copy of the settings in force.
Settings settings();

} // namespace qv::platform::guard::internal
