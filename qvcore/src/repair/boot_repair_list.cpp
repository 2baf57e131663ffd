#include "qvcore/boot_repair_list.h"

#include "support/ascii.h"
#include "support/split.h"

#include <algorithm>

std::string ScrambleBootList(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kBootListScramble);
    return out;
}

std::string EncodeDriverList(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
        text.append(entry).push_back('|');
    return ScrambleBootList(text);
}

std::vector<std::string> DecodeDriverList(std::string_view fileBytes) {
    return SplitFields(ScrambleBootList(fileBytes), "|");
}

std::string EncodeHelperList(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
        text.append(entry).append("\r\n");
    return ScrambleBootList(text);
}

std::vector<std::string> DecodeHelperList(std::string_view fileBytes) {
    return SplitFields(ScrambleBootList(fileBytes), "\r\n");
}

qv::Result<void> CheckDrivePathForm(std::string_view path) {
    auto denied = [](const char* why) { return qv::Error(qv::ErrorCode::Denied, why); };
    const char letter = path.empty() ? '\0' : ascii::ToLower(path[0]);
    if (path.size() < 4 || letter < 'a' || letter > 'z' || path[1] != ':' || path[2] != '\\')
        return denied("not a drive path");
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return denied("holds control characters");
    bool dotParts = false;
    ForEachField(path.substr(3), "\\",
                 [&](std::string_view part) { dotParts |= part == "." || part == ".."; });
    if (dotParts || path.find('/') != std::string_view::npos || path.find("\\\\") != std::string_view::npos)
        return denied("holds \".\", \"..\" or empty parts");
    return {};
}
