// The pure parts of the process layer: name comparison and the /proc text parsers.

#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace qv::platform::process {

namespace {

bool has_extension(std::string_view path) {
    return file_name(path).find('.') != std::string_view::npos;
}

std::string_view next_field(std::string_view& line) {
    // Fields are short: a plain loop beats two searches through the library.
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ')
        ++start;
    std::size_t end = start;
    while (end < line.size() && line[end] != ' ')
        ++end;
    std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

// The numbers of a maps line, read as from_chars reads them without a sign (digits only, no overflow),
// with the base known at compile time: a busy host has tens of thousands of such lines.
template <unsigned Base>
bool parse_unsigned(std::string_view text, std::uint64_t& out) {
    constexpr unsigned kDigits = Base == 16 ? 16 : 19; // at most this many never overflow
    std::size_t i = 0;
    while (i + 1 < text.size() && text[i] == '0') // leading zeros never overflow either
        ++i;
    if (text.empty() || text.size() - i > kDigits + (Base == 10))
        return false;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        unsigned digit = c - '0';
        if (Base == 16 && digit > 9) {
            digit = (c | 0x20) - 'a';
            digit = digit < 6 ? digit + 10 : Base;
        }
        if (digit >= Base)
            return false;
        if (Base == 10 && text.size() - i == 1 && value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * Base + digit;
    }
    out = value;
    return true;
}

template <typename T>
bool parse_number(std::string_view text, T& out, int base) {
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool is_drive_path(std::string_view s) {
    return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' &&
           (s[2] == '\\' || s[2] == '/');
}

} // namespace

std::string_view file_name(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool same_image(std::string_view a, std::string_view b) {
    using qv::platform::text::equal_ignoring_case_cp949;
    if (equal_ignoring_case_cp949(a, b))
        return true;
    auto ends_exe = [](std::string_view s) {
        return s.size() > 4 && equal_ignoring_case_cp949(s.substr(s.size() - 4), ".exe");
    };
    if (ends_exe(b) && !has_extension(a))
        return equal_ignoring_case_cp949(std::string(a) + ".exe", b);
    if (ends_exe(a) && !has_extension(b))
        return equal_ignoring_case_cp949(std::string(b) + ".exe", a);
    return false;
}

// 55a411084000-55a411086000 r--p 00000000 fe:00 248056                     /usr/bin/sleep
std::vector<MapsEntry> parse_maps(std::string_view text) {
    std::vector<MapsEntry> out;
    out.reserve(text.size() / 64); // a line with a path is 70 to 150 bytes, one without about 50
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);

        MapsEntry e;
        std::string_view range = next_field(line);
        std::size_t dash = range.find('-');
        if (dash == std::string_view::npos || !parse_unsigned<16>(range.substr(0, dash), e.start) ||
            !parse_unsigned<16>(range.substr(dash + 1), e.end) || e.end < e.start)
            continue;
        e.perms = next_field(line);
        if (e.perms.size() != 4)
            continue;
        if (!parse_unsigned<16>(next_field(line), e.offset))
            continue;
        e.device = next_field(line);
        if (e.device.find(':') == std::string::npos)
            continue;
        if (!parse_unsigned<10>(next_field(line), e.inode))
            continue;
        std::size_t path_start = line.find_first_not_of(' ');
        if (path_start != std::string_view::npos) {
            std::string_view path = line.substr(path_start);
            constexpr std::string_view deleted = " (deleted)";
            if (path.ends_with(deleted) && e.inode != 0) {
                path.remove_suffix(deleted.size());
                e.deleted = true;
            }
            e.path = path;
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ModuleSpan> modules_from_maps(const std::vector<MapsEntry>& maps) {
    // Every file's span in the order of its first mapping; only files mapped executable somewhere are
    // modules (special areas such as "[vdso]" and anonymous memory never are).
    struct Span {
        std::string_view path;
        std::uint64_t start;
        std::uint64_t end;
        bool deleted;
        bool executable;
    };
    std::vector<Span> spans;
    std::unordered_map<std::string_view, std::size_t> index;
    std::size_t last = 0; // a file's mappings mostly follow one another
    for (const auto& e : maps) {
        // An anonymous memory file ("/memfd:...") is mapped like a file but is no module of any folder.
        if (e.path.empty() || e.path[0] != '/' || is_anonymous_file(e.path))
            continue;
        if (spans.empty() || spans[last].path != e.path) {
            auto [it, fresh] = index.try_emplace(e.path, spans.size());
            if (fresh)
                spans.push_back({e.path, e.start, e.end, e.deleted, false});
            last = it->second;
        }
        Span& span = spans[last];
        span.start = std::min(span.start, e.start);
        span.end = std::max(span.end, e.end);
        span.executable = span.executable || (e.inode != 0 && e.perms[2] == 'x');
    }

    std::vector<ModuleSpan> out;
    for (const Span& span : spans)
        if (span.executable)
            out.push_back({std::string(span.path), span.start, span.end - span.start, span.deleted});
    return out;
}

// 7ffe0000-7ffe1000 r--s 00000000 fe:00 11003117   /tmp/.wine-0/server-fe00-a7e05b/tmpmap-5a4006bb (deleted)
namespace {

// The wineserver a mapped file's path names: "/tmp/.wine-0/server-fe00-a7e05b/tmpmap-4a845cd9".
std::optional<WineServerId> server_of(std::string_view path) {
    constexpr std::string_view marker = "/server-";
    std::size_t at = path.find(marker);
    if (at == std::string_view::npos || path.find("wine", 0) == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = path.substr(at + marker.size());
    std::size_t dash = rest.find('-');
    std::size_t slash = rest.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    WineServerId id;
    if (parse_number(rest.substr(0, dash), id.device, 16) &&
        parse_number(rest.substr(dash + 1, slash - dash - 1), id.inode, 16))
        return id;
    return std::nullopt;
}

} // namespace

std::optional<WineServerId> wine_server_from_maps(const std::vector<MapsEntry>& maps) {
    for (const auto& e : maps)
        if (auto id = server_of(e.path))
            return id;
    return std::nullopt;
}

WineServerMatch match_wine_server(std::string_view maps_text, const WineServerId& target) {
    // Only the lines naming a server folder are parsed: a Wine process maps some three hundred areas, and
    // one of them lies in its server's folder.
    constexpr std::string_view marker = "/server-";
    const auto find = [maps_text, marker](std::size_t from) {
        const void* found =
            ::memmem(maps_text.data() + from, maps_text.size() - from, marker.data(), marker.size());
        return found == nullptr
                   ? std::string_view::npos
                   : static_cast<std::size_t>(static_cast<const char*>(found) - maps_text.data());
    };
    for (std::size_t at = find(0); at != std::string_view::npos; at = find(at + 1)) {
        const std::size_t begin = maps_text.rfind('\n', at) + 1; // 0 for the first line (npos + 1)
        std::size_t end = maps_text.find('\n', at);
        end = end == std::string_view::npos ? maps_text.size() : end + 1;
        for (const MapsEntry& entry : parse_maps(maps_text.substr(begin, end - begin)))
            if (entry.start <= kSharedUserData && kSharedUserData < entry.end)
                if (auto id = server_of(entry.path))
                    return *id == target ? WineServerMatch::Target : WineServerMatch::Other;
        at = end - 1;
    }
    return WineServerMatch::None;
}

std::vector<std::string> parse_cmdline(std::string_view raw) {
    std::vector<std::string> args;
    while (!raw.empty()) {
        std::size_t nul = raw.find('\0');
        args.emplace_back(raw.substr(0, nul));
        raw.remove_prefix(nul == std::string_view::npos ? raw.size() : nul + 1);
    }
    while (!args.empty() && args.back().empty())
        args.pop_back();
    return args;
}

// 13912 (cmd.exe) S 1 13832 4770 0 -1 4194304 1186 0 1 0 1 1 0 0 20 0 1 0 42414 ...
std::optional<StatInfo> parse_stat(std::string_view text) {
    std::size_t open = text.find(" (");
    std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    StatInfo s;
    if (!parse_number(text.substr(0, open), s.pid, 10))
        return std::nullopt;
    s.comm = text.substr(open + 2, close - open - 2);
    std::string_view rest = text.substr(close + 1);
    // Fields after the name, numbered as proc(5) does from 3 (state).
    std::string_view state = next_field(rest);
    if (state.size() != 1)
        return std::nullopt;
    s.state = state[0];
    if (!parse_number(next_field(rest), s.parent_pid, 10))
        return std::nullopt;
    for (int field = 5; field < 22; ++field)
        if (next_field(rest).empty())
            return std::nullopt;
    if (!parse_number(next_field(rest), s.start_time, 10))
        return std::nullopt;
    return s;
}

bool is_wine_loader(std::string_view host_exe) {
    std::string_view name = file_name(host_exe);
    return name == "wine" || name == "wine64" || name == "wine-preloader" || name == "wine64-preloader";
}

std::optional<std::string> wine_image_from_cmdline(const std::vector<std::string>& args) {
    if (args.empty())
        return std::nullopt;
    // Wine rewrites its arguments to the Windows program's; a loader started by hand may still show
    // "wine64 C:\path\app.exe" for a moment.
    std::size_t first = is_wine_loader(args[0]) && args.size() > 1 ? 1 : 0;
    std::string_view image = args[first];
    if (is_drive_path(image) || image.starts_with("\\\\"))
        return std::string(image);
    return std::nullopt;
}

bool is_wine_builtin(std::string_view host_path) {
    for (std::string_view folder :
         {"/wine/x86_64-windows/", "/wine/i386-windows/", "/wine/aarch64-windows/"}) {
        std::size_t at = host_path.find(folder);
        if (at != std::string_view::npos && host_path.find('/', at + folder.size()) == std::string_view::npos)
            return true;
    }
    return false;
}

} // namespace qv::platform::process
