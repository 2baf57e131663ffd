/*
 * Converts the two pending-repair lists between entries and file bytes: encoding ends each entry
 * with its list's separator, then XORs the whole text; decoding reverses this.
 */
#include "qvcore/boot_repair_list.h"

#include "platform/removal_rule.h"
#include "support/ascii.h"
#include "support/split.h"

#include <algorithm>

// XOR with one fixed byte undoes itself, so encoders and decoders share this call.
std::string ScrambleBootList(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kBootListScramble);
    return out;
}

// Entries "a" and "b" give "a|b|" before scrambling; an entry must not contain '|'.
std::string EncodeDriverList(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries)
        text.append(entry).push_back('|');
    return ScrambleBootList(text);
}

std::vector<std::string> DecodeDriverList(std::string_view fileBytes) {
    return SplitFields(ScrambleBootList(fileBytes), "|");
}

// Here an entry must not contain CR LF, which would split it on reading.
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
    return qv::platform::removal_rule::check_drive_path_form(path);
}
