/*
 * Turns the text of a pci.ids file into three tables of key, tab and name. ParsePciIds walks the
 * lines once and remembers the vendor or class that the indented lines below it belong to;
 * SplitEntry checks and cuts each entry, and AddLine writes it out. At most one of vendor and
 * klass is set at a time, which decides how an indented line is read.
 */
#include "pci_ids.h"

#include "platform/text.h"

#include <cstdio>

namespace reportdll {

namespace {

bool IsHex(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 32);
    return out;
}

void AddLine(std::string& table, std::string_view key, std::string_view name) {
    table += key;
    table += '\t';
    table += qv::platform::text::utf8_to_cp949_lossy(name);
    table += "\r\n";
}

// "8086  Intel Corporation" -> id "8086" (digits digits long) and the name after the blanks.
bool SplitEntry(std::string_view line, std::size_t digits, std::string_view& id, std::string_view& name) {
    // The length test covers the id, one blank and one more character, so line[digits] is in
    // range. The outputs count only when the result is true.
    if (line.size() < digits + 2 || !IsHex(line.substr(0, digits)) || line[digits] != ' ')
        return false;
    id = line.substr(0, digits);
    name = line.substr(digits);
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
        name.remove_suffix(1);
    return !name.empty();
}

} // namespace

Tables ParsePciIds(std::string_view text) {
    Tables t;
    std::string vendor; // the vendor the device lines belong to; empty inside the class section
    std::string klass;  // the class the subclass lines belong to
    std::size_t at = 0;
    while (at < text.size()) {
        // Without the min, a last line with no line feed would give npos, and end + 1 would wrap
        // to 0 and start over.
        const auto end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        std::string_view id, name;
        if (line.starts_with("C ")) {
            vendor.clear();
            // An unreadable class line leaves klass empty, so its subclass lines are dropped.
            klass = SplitEntry(line.substr(2), 2, id, name) ? Upper(id) : "";
        } else if (line.starts_with("\t\t")) {
            continue;
        } else if (line.front() == '\t') {
            line.remove_prefix(1);
            if (!vendor.empty() && SplitEntry(line, 4, id, name)) {
                AddLine(t.devices, vendor + Upper(id), name);
            } else if (!klass.empty() && SplitEntry(line, 2, id, name)) {
                for (int interface = 0; interface < 256; ++interface) {
                    char key[8];
                    // Both ids have two digits here, so a key takes 6 characters and a NUL: "06"
                    // and "00" give "060000" to "0600FF".
                    std::snprintf(key, sizeof key, "%s%s%02X", klass.c_str(), Upper(id).c_str(), interface);
                    AddLine(t.classes, key, name);
                }
            }
        } else if (SplitEntry(line, 4, id, name)) {
            klass.clear();
            vendor = Upper(id);
            AddLine(t.vendors, vendor, name);
        } else {
            // Another section (the known-device lists of other buses) ends both.
            vendor.clear();
            klass.clear();
        }
    }
    return t;
}

} // namespace reportdll
