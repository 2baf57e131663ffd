#pragma once

// The target's HOSTS file (the system folder's drivers\etc\hosts): the text functions the engine reads and
// rewrites it with. A line that begins with "#" is a comment; every other nonempty line is active. Lines
// end in "\r\n" or, in a file written on another system, in "\n" alone.
//
//     127.0.0.1	ads.Glimmer.example      active; read as "127.0.0.1 ads.Glimmer.example"
//     # 10.0.0.1 ads.glimmer.example      comment, never matched, always kept
//
//     CTextString active = ActiveHostsLines(fileText);
//     auto line = FindActiveHostsLine(active, "ads.glimmer.example");   // the first line holding it
//     HostsRewrite rewrite = RemoveHostsLines(fileText, {"ads.glimmer.example"});

#include "support/text_string.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The active lines of a HOSTS file's text, each with its tabs turned into blanks and followed by "\r\n".
CTextString ActiveHostsLines(std::string_view fileText);

// The first line of activeLines (as ActiveHostsLines gives them) that holds text without regard to case;
// nothing for an empty or blank text.
std::optional<CTextString> FindActiveHostsLine(std::string_view activeLines, std::string_view text);

struct HostsRewrite {
    std::string text; // the file's new content
    int removed = 0;  // active lines dropped
};

// The file's text without the active lines that hold one of the texts (without regard to case, tabs read
// as blanks; empty and blank texts remove nothing). Comment lines and the other active lines stay as they
// were; blank lines go. Each line kept ends as the file's lines end: "\n" for a file whose lines all end in
// "\n" alone, else "\r\n".
HostsRewrite RemoveHostsLines(std::string_view fileText, const std::vector<std::string>& texts);
