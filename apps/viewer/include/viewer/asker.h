#pragma once

// The questions and notices of the viewer's removals: the window answers them with message boxes, tests
// with a script of answers. A removal asks through this and never opens a box itself.
//
//     if (asker.Ask(name + cp949("을(를) 삭제하시겠습니까?"), cp949("ActiveX 삭제")))
//         ...
//
// Texts are code page 949.

#include <string>

namespace viewer {

class Asker {
public:
    virtual ~Asker() = default;
    // A yes/no question; true for yes.
    virtual bool Ask(const std::string& text, const std::string& caption) = 0;
    // A notice the user only acknowledges.
    virtual void Tell(const std::string& text, const std::string& caption) = 0;
};

} // namespace viewer
