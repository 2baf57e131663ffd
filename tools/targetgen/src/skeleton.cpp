// The Windows every target starts from, and the format's help text.

#include "targetgen/targetgen.h"

namespace targetgen {

namespace {

constexpr std::string_view skeleton_template =
    R"(# A 32-bit Windows XP (5.1) laid out as Wine lays out a prefix.
dir C:\windows\system32\drivers\etc
dir C:\windows\temp
dir C:\windows\Fonts
dir C:\Program Files\Common Files
dir C:\ProgramData\Microsoft\Windows\Start Menu\Programs\StartUp
dir C:\users\Public\Desktop
dir C:\users\Public\Documents
dir C:\users\%USER%\Desktop
dir C:\users\%USER%\Documents
dir C:\users\%USER%\Favorites
dir C:\users\%USER%\Temp
dir C:\users\%USER%\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\StartUp
dir C:\users\%USER%\AppData\Roaming\Microsoft\Windows\Recent
dir C:\users\%USER%\AppData\Roaming\Microsoft\Internet Explorer\Quick Launch
dir C:\users\%USER%\AppData\Local\Microsoft\Windows\INetCache
dir C:\users\%USER%\AppData\Local\Microsoft\Windows\INetCookies
dir C:\users\%USER%\AppData\Local\Microsoft\Windows\History
line C:\windows\system32\drivers\etc\hosts = 127.0.0.1 localhost

[HKLM\Software\Microsoft\Windows NT\CurrentVersion]
CurrentVersion = sz:5.1
CurrentBuildNumber = sz:2600
CSDVersion = sz:Service Pack 3
ProductName = sz:Microsoft Windows XP
SystemRoot = sz:C:\windows

[HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList]
ProfilesDirectory = expand:C:\users
ProgramData = expand:C:\ProgramData
Public = expand:C:\users\Public

[HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList\S-1-5-21-0-0-0-1000]
ProfileImagePath = sz:C:\users\%USER%

[HKLM\Software\Microsoft\Windows\CurrentVersion]
ProgramFilesDir = sz:C:\Program Files
CommonFilesDir = sz:C:\Program Files\Common Files

[HKLM\Software\Microsoft\Windows\CurrentVersion\Run]
[HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce]
[HKCU\Software\Microsoft\Windows\CurrentVersion\Run]
[HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce]
[HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall]
[HKLM\Software\Classes\CLSID]
[HKLM\System\CurrentControlSet\Services]

[HKLM\System\CurrentControlSet\Control\Session Manager\Environment]
ComSpec = expand:%SystemRoot%\system32\cmd.exe
OS = sz:Windows_NT
PATH = expand:%SystemRoot%\system32;%SystemRoot%;%SystemRoot%\system32\wbem
PATHEXT = sz:.com;.exe;.bat;.cmd;.vbs;.vbe;.js;.jse;.wsf;.wsh
PROCESSOR_ARCHITECTURE = sz:x86
TEMP = expand:%SystemRoot%\temp
TMP = expand:%SystemRoot%\temp
windir = expand:%SystemRoot%

[HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders]
Common AppData = expand:%ProgramData%
Common Desktop = expand:%PUBLIC%\Desktop
Common Documents = expand:%PUBLIC%\Documents
Common Favorites = expand:%USERPROFILE%\Favorites
Common Programs = expand:%ProgramData%\Microsoft\Windows\Start Menu\Programs
Common Start Menu = expand:%ProgramData%\Microsoft\Windows\Start Menu
Common StartUp = expand:%ProgramData%\Microsoft\Windows\Start Menu\Programs\StartUp

[HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders]
Common AppData = sz:C:\ProgramData
Common Desktop = sz:C:\users\Public\Desktop
Common Documents = sz:C:\users\Public\Documents
Common Favorites = sz:C:\users\%USER%\Favorites
Common Programs = sz:C:\ProgramData\Microsoft\Windows\Start Menu\Programs
Common Start Menu = sz:C:\ProgramData\Microsoft\Windows\Start Menu
Common StartUp = sz:C:\ProgramData\Microsoft\Windows\Start Menu\Programs\StartUp

[HKCU\Environment]
TEMP = sz:C:\users\%USER%\Temp
TMP = sz:C:\users\%USER%\Temp

[HKCU\Volatile Environment]
APPDATA = sz:C:\users\%USER%\AppData\Roaming
HOMEDRIVE = sz:C:
HOMEPATH = sz:\users\%USER%
LOCALAPPDATA = sz:C:\users\%USER%\AppData\Local
USERNAME = sz:%USER%
USERPROFILE = sz:C:\users\%USER%

[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders]
AppData = expand:%USERPROFILE%\AppData\Roaming
Cache = expand:%USERPROFILE%\AppData\Local\Microsoft\Windows\INetCache
Cookies = expand:%USERPROFILE%\AppData\Local\Microsoft\Windows\INetCookies
Desktop = expand:%USERPROFILE%\Desktop
Favorites = expand:%USERPROFILE%\Favorites
History = expand:%USERPROFILE%\AppData\Local\Microsoft\Windows\History
Local AppData = expand:%USERPROFILE%\AppData\Local
Personal = expand:%USERPROFILE%\Documents
Programs = expand:%USERPROFILE%\AppData\Roaming\Microsoft\Windows\Start Menu\Programs
Recent = expand:%USERPROFILE%\AppData\Roaming\Microsoft\Windows\Recent
Start Menu = expand:%USERPROFILE%\AppData\Roaming\Microsoft\Windows\Start Menu
StartUp = expand:%USERPROFILE%\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\StartUp

[HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders]
AppData = sz:C:\users\%USER%\AppData\Roaming
Cache = sz:C:\users\%USER%\AppData\Local\Microsoft\Windows\INetCache
Cookies = sz:C:\users\%USER%\AppData\Local\Microsoft\Windows\INetCookies
Desktop = sz:C:\users\%USER%\Desktop
Favorites = sz:C:\users\%USER%\Favorites
History = sz:C:\users\%USER%\AppData\Local\Microsoft\Windows\History
Local AppData = sz:C:\users\%USER%\AppData\Local
Personal = sz:C:\users\%USER%\Documents
Programs = sz:C:\users\%USER%\AppData\Roaming\Microsoft\Windows\Start Menu\Programs
Recent = sz:C:\users\%USER%\AppData\Roaming\Microsoft\Windows\Recent
Start Menu = sz:C:\users\%USER%\AppData\Roaming\Microsoft\Windows\Start Menu
StartUp = sz:C:\users\%USER%\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\StartUp

[HKCU\Software\Microsoft\Internet Explorer\Main]
Start Page = sz:about:blank
Search Page = sz:about:blank
)";

// Printed by --help after the usage lines. The program test searches that output for pieces such
// as "drive D:", "dword:", "expand:" and "[-HKLM", so rewording them here breaks it. The text
// describes the rules of the parser and has to follow when those change: dword:16 and dword:0x10,
// for instance, stand for the same number. As in the skeleton, a closing parenthesis directly
// before a double quote would end the literal early.
constexpr std::string_view help_text = R"(Description format (UTF-8 text, one item a line):

  # comment                     blank lines and lines starting with '#' or ';' are skipped;
                                spaces at the ends of a line are dropped
  drive D: = cdrom              drive D: is the folder "cdrom" of the prefix (C: and Z: are always made)
  dir C:\Program Files\Adware   a folder, with its parents
  file C:\a.txt                 an empty file
  file C:\a.txt = some text     a file holding the text as written (no line end is added)
  line C:\hosts = 1.2.3.4 ad    appends the text and CR LF to the file, making it when missing
  bytes C:\a.bin = 4D 5A 90 00  a file of these bytes
  copy C:\a.exe = data/a.bin    a copy of a host file (relative to the description's folder)

  [HKLM\Software\Adware]        a registry key (HKLM, HKCU, HKU, HKCR or their long names), made if
                                missing; the value lines below it go into it
  [-HKLM\Software\Adware]       deletes the key with everything below it
  Name = sz:text                REG_SZ                    @ = sz:text sets the default value
  Name = expand:%SystemRoot%\x  REG_EXPAND_SZ             "A name = with =" = sz:x quotes a name
  Name = multi:one|two|three    REG_MULTI_SZ
  Name = dword:16  (or 0x10)    REG_DWORD                 Name = qword:... REG_QWORD
  Name = hex:4d,5a,90           REG_BINARY
  Name = -                      deletes the value

Paths are Windows paths on the target's drives; a path may not contain " = ". Text is written as
code page 949, the target's own. Nothing is escaped: a backslash is a backslash.
Unless --bare is given, a skeleton comes first: a 32-bit Windows XP (5.1) laid out as Wine lays out
a prefix, with the profile C:\users\<user>, its shell folders, environment and Run keys.
)";

} // namespace

std::string skeleton_description(std::string_view user) {
    std::string out;
    // Only this view shrinks as the loop goes on; the template behind it is constant and can be
    // used again by the next call.
    std::string_view rest = skeleton_template;
    constexpr std::string_view placeholder = "%USER%";
    while (true) {
        // The search includes both percent signs and is case-sensitive. That is why %USERPROFILE%,
        // which starts with the same letters, is not taken for the placeholder.
        std::size_t at = rest.find(placeholder);
        // When nothing is found, at is npos and substr(0, npos) gives all that is left, so this
        // one line also copies the tail after the last placeholder.
        out += rest.substr(0, at);
        // The exit has to stand between the copy above and the cut below. Leaving earlier would
        // lose the tail, and going on with npos would wrap round: npos + 6 is 5, which would drop
        // five characters and copy the rest again.
        if (at == std::string_view::npos)
            break;
        // The name goes straight to the output and is not searched again, so a name that itself
        // contained the placeholder could not make the loop run forever.
        out += user;
        rest.remove_prefix(at + placeholder.size());
    }
    return out;
}

// The view points at a string literal, so it stays valid for the whole run and the caller has
// nothing to free or copy.
std::string_view description_help() {
    return help_text;
}

} // namespace targetgen
