// Path macros over the engine's folder table.

#include "qvcore/path_macros.h"

#include "platform/registry.h"
#include "platform/shell.h"
#include "qvcore/scan_context.h"
#include "support/find_byte.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace shell = qv::platform::shell;

namespace {

struct MacroEntry {
    std::string_view macro;
    int folder; // SpecialFolder, or one of the two below
};

constexpr int kRootDrive = -1;
constexpr int kRootDriveSlash = -2;

// Longer forms first, so that "$ROOT/" is not taken for "$ROOT" and "$STARTUP/" not for "$STARTUP".
constexpr MacroEntry kMacroOrder[] = {
    {"$ROOT/", kRootDriveSlash},
    {"$ROOT", kRootDrive},
    {"$STARTUP/", kFolderStartupSlash},
    {"$PROFILE/", kFolderProfileSlash},
    {"$WINDIR/", kFolderWindowsSlash},
    {"$SYSDIR/", kFolderSystemSlash},
    {"$PROGRAMS/", kFolderProgramsSlash},
    {"$PROGRAMDIR/", kFolderProgramFilesSlash},
    {"$DESKTOP/", kFolderDesktopSlash},
    {"$APPDATA/", kFolderAppDataSlash},
    {"$COMMON_DESKTOP/", kFolderCommonDesktopSlash},
    {"$COMMON_PROGRAMS/", kFolderCommonProgramsSlash},
    {"$COMMON_STARTUP/", kFolderCommonStartupSlash},
    {"$COMMON_APPDATA/", kFolderCommonAppDataSlash},
    {"$PROGRAMDIR", kFolderProgramFiles},
    {"$PROFILE", kFolderProfile},
    {"$WINDIR", kFolderWindows},
    {"$SYSDIR", kFolderSystem},
    {"$DESKTOP", kFolderDesktop},
    {"$CACHE", kFolderCache},
    {"$COOKIES", kFolderCookies},
    {"$STARTMENU", kFolderStartMenu},
    {"$PROGRAMS", kFolderPrograms},
    {"$QUICK_LAUNCH", kFolderQuickLaunch},
    {"$STARTUP", kFolderStartup},
    {"$FAVORITES", kFolderFavorites},
    {"$TEMP", kFolderTemp},
    {"$APPDATA", kFolderAppData},
    {"$RECENT", kFolderRecent},
    {"$MYDOC", kFolderMyDocuments},
    {"$COMMON_DESKTOP", kFolderCommonDesktop},
    {"$COMMON_STARTUP", kFolderCommonStartup},
    {"$COMMON_PROGRAMS", kFolderCommonPrograms},
    {"$COMMON_STARTMENU", kFolderCommonStartMenu},
    {"$COMMON_FAVORITES", kFolderCommonFavorites},
    {"$COMMON_APPDATA", kFolderCommonAppData},
};

// The macros without the "/" at their end (the plain forms), each with its "/" form when it has one: a
// text is matched against the plain forms alone, then a "/" after the one it holds picks its "/" form.
struct PlainMacro {
    int number = 0; // in the order
    int slash = -1; // the "/" form's number in the order, or -1
};
constexpr bool IsSlashForm(std::string_view macro) {
    return macro.ends_with('/');
}
constexpr std::size_t kPlainCount = static_cast<std::size_t>(
    std::count_if(std::begin(kMacroOrder), std::end(kMacroOrder),
                  [](const MacroEntry& entry) { return !IsSlashForm(entry.macro); }));
constexpr std::array<PlainMacro, kPlainCount> kPlainMacros = [] {
    std::array<PlainMacro, kPlainCount> plains{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(kMacroOrder); ++i) {
        const std::string_view macro = kMacroOrder[i].macro;
        if (IsSlashForm(macro))
            continue;
        plains[count].number = static_cast<int>(i);
        for (std::size_t j = 0; j < std::size(kMacroOrder); ++j)
            if (IsSlashForm(kMacroOrder[j].macro) && kMacroOrder[j].macro.substr(0, macro.size()) == macro &&
                kMacroOrder[j].macro.size() == macro.size() + 1)
                plains[count].slash = static_cast<int>(j);
        ++count;
    }
    return plains;
}();

// Why the plain forms are enough: the only macro that begins with another is that one's "/" form, which
// comes before it in the order. So at most one plain form is written at a "$", and the first macro of the
// order written there is its "/" form when a "/" follows, else the plain form itself.
static_assert([] {
    for (const MacroEntry& shorter : kMacroOrder)
        for (const MacroEntry& longer : kMacroOrder) {
            if (&shorter == &longer || !longer.macro.starts_with(shorter.macro))
                continue;
            if (longer.macro.size() != shorter.macro.size() + 1 || !IsSlashForm(longer.macro) ||
                &longer > &shorter)
                return false;
        }
    // Every "/" form is a plain form's.
    for (const MacroEntry& entry : kMacroOrder)
        if (IsSlashForm(entry.macro) &&
            std::none_of(std::begin(kMacroOrder), std::end(kMacroOrder), [&entry](const MacroEntry& plain) {
                return plain.macro == entry.macro.substr(0, entry.macro.size() - 1);
            }))
            return false;
    return true;
}());

// The plain forms that may be written at a "$", by the bytes at three places after it: bit i for
// kPlainMacros[i] in kPlainSieve[k][byte] when the plain form ends before place kSievePlaces[k] or has
// that byte there. At a macro the three leave its plain form, beside at most one other ("$STARTMENU" and
// "$STARTUP", and their "$COMMON_" forms), where the order's macros with that letter were up to eight.
constexpr std::size_t kSievePlaces[] = {1, 4, 8};
static_assert(kPlainCount <= 32);
constexpr auto kPlainSieve = [] {
    std::array<std::array<std::uint32_t, 256>, std::size(kSievePlaces)> sieve{};
    for (std::size_t k = 0; k < std::size(kSievePlaces); ++k)
        for (std::size_t byte = 0; byte < 256; ++byte)
            for (std::size_t i = 0; i < kPlainCount; ++i) {
                const std::string_view macro = kMacroOrder[kPlainMacros[i].number].macro;
                const std::size_t place = kSievePlaces[k];
                if (macro.size() <= place || static_cast<unsigned char>(macro[place]) == byte)
                    sieve[k][byte] |= std::uint32_t{1} << i;
            }
    return sieve;
}();

// Each macro of the order as words of text and masks of its bytes, so that a candidate is compared in a
// few word comparisons: the longest macro is 17 bytes.
constexpr std::size_t kMacroWords = 3;
struct MacroPattern {
    std::uint64_t words[kMacroWords] = {};
    std::uint64_t masks[kMacroWords] = {};

    bool Matches(const std::uint64_t (&text)[kMacroWords]) const {
        for (std::size_t i = 0; i < kMacroWords; ++i)
            if ((text[i] & masks[i]) != words[i])
                return false;
        return true;
    }
};
const std::array<MacroPattern, std::size(kMacroOrder)> kMacroPatterns = [] {
    std::array<MacroPattern, std::size(kMacroOrder)> patterns{};
    for (std::size_t i = 0; i < std::size(kMacroOrder); ++i) {
        const std::string_view macro = kMacroOrder[i].macro;
        char bytes[sizeof patterns[i].words] = {};
        char ones[sizeof patterns[i].masks] = {};
        std::memcpy(bytes, macro.data(), macro.size());
        std::memset(ones, 0xFF, macro.size());
        std::memcpy(patterns[i].words, bytes, sizeof bytes);
        std::memcpy(patterns[i].masks, ones, sizeof ones);
    }
    return patterns;
}();
static_assert(std::all_of(std::begin(kMacroOrder), std::end(kMacroOrder),
                          [](const MacroEntry& entry) { return entry.macro.size() <= 8 * kMacroWords; }));

// The shell folders behind the table, by their CSIDL numbers.
struct ShellFolderEntry {
    int folder;
    shell::Folder csidl;
};

constexpr ShellFolderEntry kShellFolders[] = {
    {kFolderProfile, shell::Folder::Profile},
    {kFolderWindows, shell::Folder::Windows},
    {kFolderSystem, shell::Folder::System},
    {kFolderDesktop, shell::Folder::Desktop},
    {kFolderCache, shell::Folder::InternetCache},
    {kFolderCookies, shell::Folder::Cookies},
    {kFolderStartMenu, shell::Folder::StartMenu},
    {kFolderStartup, shell::Folder::Startup},
    {kFolderFavorites, shell::Folder::Favorites},
    {kFolderProgramFiles, shell::Folder::ProgramFiles},
    {kFolderPrograms, shell::Folder::Programs},
    {kFolderAppData, shell::Folder::AppData},
    {kFolderRecent, shell::Folder::Recent},
    {kFolderMyDocuments, shell::Folder::Personal},
    {kFolderCommonStartup, shell::Folder::CommonStartup},
    {kFolderCommonStartMenu, shell::Folder::CommonStartMenu},
    {kFolderCommonDesktop, shell::Folder::CommonDesktopDirectory},
    {kFolderCommonFavorites, shell::Folder::CommonFavorites},
    {kFolderCommonPrograms, shell::Folder::CommonPrograms},
    {kFolderCommonAppData, shell::Folder::CommonAppData},
};

struct SlashEntry {
    int slashForm;
    int folder;
};

constexpr SlashEntry kSlashForms[] = {
    {kFolderWindowsSlash, kFolderWindows},
    {kFolderSystemSlash, kFolderSystem},
    {kFolderProgramFilesSlash, kFolderProgramFiles},
    {kFolderProfileSlash, kFolderProfile},
    {kFolderStartupSlash, kFolderStartup},
    {kFolderProgramsSlash, kFolderPrograms},
    {kFolderCommonStartupSlash, kFolderCommonStartup},
    {kFolderCommonProgramsSlash, kFolderCommonPrograms},
    {kFolderDesktopSlash, kFolderDesktop},
    {kFolderCommonDesktopSlash, kFolderCommonDesktop},
    {kFolderAppDataSlash, kFolderAppData},
    {kFolderCommonAppDataSlash, kFolderCommonAppData},
};

// A folder goes into its 260-byte buffer whole or not at all: a cut path would name another folder.
void SetFolder(CScanEngine& engine, int folder, std::string_view text,
               std::size_t limit = kPathBufferSize - 1) {
    char* buffer = engine.Target().specialFolders[folder];
    if (text.size() > limit) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

} // namespace

std::string SlashForm(std::string_view folder) {
    if (folder.empty())
        return {};
    std::string slash(folder);
    for (char& c : slash)
        if (c == '\\')
            c = '/';
    slash += '/';
    return slash;
}

namespace {

// folderOf(entry.folder) gives the folder of a macro, asked only for the macros the text holds. The text
// expanded is written to the start of room, which grows as needed and is not cut to it (a room kept from
// text to text is allocated and filled once); its size, or npos (room untouched) when the text holds no
// "$". The text is taken up to its first NUL, as a CTextString would hold it: a macro holds no NUL and no
// folder does, so this is the expansion of the whole text cut at its first NUL.
// Room for at least `size` bytes, and more for the texts after.
__attribute__((noinline)) void Grow(std::string& room, std::size_t size) {
    room.resize(std::max(room.size() * 2, size + 64));
}

// The offset of the first "$" or NUL of text at or after from, or the text's size: one look for both, where
// two calls of the library's search cost more than the short texts it is asked about.
inline std::size_t FindDollarOrNul(std::string_view text, std::size_t from) {
    const std::size_t at = qv::FindEitherByte(text, from, '$', '\0');
    return at == std::string_view::npos ? text.size() : at;
}

// Inline in each caller: the FILE record of every section gets here, and the call cost more than its
// look for a "$" in a record without one.
template <typename FolderOf>
[[gnu::always_inline]] inline std::size_t ExpandMacrosInto(const FolderOf& folderOf, std::string_view in,
                                                           std::string& room) {
    // One pass over the text: at each "$" the first macro of the order that is written there is replaced.
    // This is what replacing each macro in turn gives, since no macro of the order is a prefix of one that
    // comes before it, and "$" is never the trail byte of a double-byte character.
    // Most paths begin with a macro; most registry records hold none, found in one look.
    if ((in.empty() || in.front() != '$') && in.find('$') == std::string_view::npos)
        return std::string_view::npos;
    std::size_t size = 0;
    const auto put = [&room, &size](std::string_view piece) {
        if (room.size() - size < piece.size()) [[unlikely]]
            Grow(room, size + piece.size());
        std::memcpy(room.data() + size, piece.data(), piece.size());
        size += piece.size();
    };
    // The text ends at its first NUL: a macro holds none, so none is matched across it.
    std::size_t done = 0;
    for (;;) {
        const std::size_t dollar = FindDollarOrNul(in, done);
        if (dollar > done) // most texts begin with a macro, and macros follow each other
            put(in.substr(done, dollar - done));
        if (dollar == in.size() || in[dollar] == '\0')
            return size;
        done = dollar;
        const std::string_view rest = in.substr(dollar);
        // The text from the "$" on, as words to compare the candidates with (zeros past its end).
        std::uint64_t words[kMacroWords] = {};
        if (rest.size() >= sizeof words)
            std::memcpy(words, rest.data(), sizeof words); // a fixed size: three loads
        else
            std::memcpy(words, rest.data(), rest.size());
        const auto* bytes = reinterpret_cast<const unsigned char*>(words);
        std::uint32_t candidates = kPlainSieve[0][bytes[kSievePlaces[0]]] &
                                   kPlainSieve[1][bytes[kSievePlaces[1]]] &
                                   kPlainSieve[2][bytes[kSievePlaces[2]]];
        for (; candidates != 0; candidates &= candidates - 1) {
            const PlainMacro& plain = kPlainMacros[static_cast<std::size_t>(std::countr_zero(candidates))];
            const std::size_t length = kMacroOrder[plain.number].macro.size();
            if (rest.size() < length ||
                !kMacroPatterns[static_cast<std::size_t>(plain.number)].Matches(words))
                continue;
            const int number =
                plain.slash >= 0 && rest.size() > length && rest[length] == '/' ? plain.slash : plain.number;
            const MacroEntry& entry = kMacroOrder[number];
            put(folderOf(entry.folder));
            done = dollar + entry.macro.size();
            break;
        }
        if (done == dollar) {
            put("$");
            ++done;
        }
    }
}

template <typename FolderOf>
void ExpandMacros(const FolderOf& folderOf, CTextString& text) {
    std::string out;
    const std::size_t size = ExpandMacrosInto(folderOf, text.View(), out);
    if (size != std::string_view::npos)
        text = CTextString(std::string_view(out).substr(0, size));
}

// The folder of a macro in the engine's table. The engine's folders are measured only when the text names
// them, not all 37 for every path.
auto EngineFolderOf(const CScanEngine& engine) {
    return [&engine](int folder) {
        return folder == kRootDrive        ? engine.Target().rootDrive.View()
               : folder == kRootDriveSlash ? engine.Target().rootDriveSlash.View()
                                           : std::string_view(engine.Target().specialFolders[folder]);
    };
}

} // namespace

void ExpandPathMacrosWith(const PathMacroFolders& folders, CTextString& text) {
    ExpandMacros(
        [&folders](int folder) {
            return folder == kRootDrive        ? folders.rootDrive
                   : folder == kRootDriveSlash ? folders.rootDriveSlash
                                               : folders.folders[folder];
        },
        text);
}

PathMacroFolders EngineMacroFolders(const CScanEngine& engine) {
    PathMacroFolders folders;
    folders.rootDrive = engine.Target().rootDrive.View();
    folders.rootDriveSlash = engine.Target().rootDriveSlash.View();
    for (int i = 0; i < kSpecialFolderCount; ++i)
        folders.folders[i] = engine.Target().specialFolders[i];
    return folders;
}

void ExpandPathMacros(const CScanEngine& engine, CTextString& text) {
    ExpandMacros(EngineFolderOf(engine), text);
}

std::string_view ExpandPathMacros(const CScanEngine& engine, std::string_view text, CTextString& room) {
    std::string out;
    const std::size_t size = ExpandMacrosInto(EngineFolderOf(engine), text, out);
    if (size == std::string_view::npos)
        return text;
    room = CTextString(std::string_view(out).substr(0, size));
    return room.View();
}

std::string_view ExpandPathMacros(const CScanEngine& engine, std::string_view text, std::string& room) {
    const std::size_t size = ExpandMacrosInto(EngineFolderOf(engine), text, room);
    return size == std::string_view::npos ? text : std::string_view(room).substr(0, size);
}

void InitSpecialFolders(CScanEngine& engine) {
    engine.Target().rootDrive.Empty();
    engine.Target().rootDriveSlash.Empty();
    for (auto& folder : engine.Target().specialFolders)
        folder[0] = '\0';

    auto machine = EngineMachine(engine);
    auto opened = machine ? (*machine)->Shell() : qv::Result<shell::Shell*>(machine.error());
    if (!opened) {
        engine.NoteScanLog("special folders not known: " + opened.error().message());
        return;
    }
    shell::Shell* folders = *opened;
    // Some forty reads of two keys: one look at the hive files for all of them.
    auto registry = (*machine)->Registry();
    std::optional<qv::platform::registry::Registry::Hold> hold;
    if (registry)
        hold.emplace(**registry);
    for (const ShellFolderEntry& entry : kShellFolders)
        if (auto folder = folders->folder(entry.csidl))
            SetFolder(engine, entry.folder, *folder);

    const std::string_view windows = engine.Target().specialFolders[kFolderWindows];
    if (windows.size() >= 2) {
        engine.Target().rootDrive = CTextString(windows.substr(0, 2));
        engine.Target().rootDriveSlash = CTextString::ConcatStringText(engine.Target().rootDrive, "/");
    }
    // The temporary folder as the system reports it: at most 255 characters, ending in "\".
    SetFolder(engine, kFolderTemp, folders->temp_folder(), 255);
    if (engine.Target().specialFolders[kFolderProgramFiles][0] == '\0' && windows.size() >= 3)
        SetFolder(engine, kFolderProgramFiles, std::string(windows.substr(0, 3)) + "Program Files");
    if (engine.Target().specialFolders[kFolderAppData][0] != '\0')
        SetFolder(engine, kFolderQuickLaunch,
                  std::string(engine.Target().specialFolders[kFolderAppData]) +
                      "\\Microsoft\\Internet Explorer\\Quick Launch");
    for (const SlashEntry& entry : kSlashForms)
        SetFolder(engine, entry.slashForm, SlashForm(engine.Target().specialFolders[entry.folder]));
    if (!windows.empty()) {
        CTextString downloaded(std::string(windows) + "\\Downloaded Program Files\\");
        downloaded.MakeLower();
        SetFolder(engine, kFolderDownloadedPrograms, downloaded.View());
    }
}
