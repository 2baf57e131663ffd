#pragma once

// QvFileSecret's About box content: caption "MORVA 파일보안 정보", the program's name, what it does, then
// the maker's links (uikit/about_box.h). The help menu opens it; the program shows it modally, tests
// modeless.
//
//     CAboutBox about(frame, filesecret::AboutContent());
//     about.ShowModal();

#include "uikit/about_box.h"

namespace filesecret {
inline constexpr const char* kAboutWebTarget = kMakerWebAddress;
inline constexpr const char* kAboutMailTarget = kMakerMailAddress;

AboutBoxContent AboutContent();
} // namespace filesecret
