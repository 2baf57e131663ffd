#pragma once

// Path macros and the target behind them.
//
// Pattern paths begin with folder macros ("$WINDIR\x.exe", "$PROGRAMDIR/Bad/bad.exe") so that one database
// fits every computer. InitSpecialFolders (declared in rules.h) fills the engine's folder table from the
// target's shell folders; ExpandPathMacros (rules.h) replaces the macros of a text in place:
//
//     CTextString path("$PROGRAMDIR\\Glimmerbar\\glimbar.exe");
//     ExpandPathMacros(engine, path);            // "C:\Program Files\Glimmerbar\glimbar.exe"
//
// The pure part below works over any folder table, for the engine and for tests alike.
//
// CTargetMachine is the target as the engine's rules see it: the prefix's path resolver, registry and
// shell folders, opened once per prefix folder and kept for the life of the process.
//
//     if (CTargetMachine* machine = CTargetMachine::For(engine.m_targetFolder))
//         auto host = machine->Resolver().to_host("C:\\windows\\win.ini");

#include "qvcore/engine.h"
#include "support/text_string.h"

#include <memory>
#include <string>
#include <string_view>

namespace qv::platform::path {
class Resolver;
}
namespace qv::platform::registry {
class Registry;
}
namespace qv::platform::shell {
class Shell;
}

// The folders the macros stand for: "$ROOT" ("C:"), "$ROOT/" ("C:/") and the rest by SpecialFolder.
struct PathMacroFolders {
    std::string_view rootDrive;
    std::string_view rootDriveSlash;
    std::string_view folders[kSpecialFolderCount];
};

// Replaces, in this order, every occurrence of each macro by its folder: the "$ROOT" forms, the "/" forms,
// then the plain forms, longer names before the names they begin with. Letter case matters ("$windir" is
// left alone); a text without "$" is left unchanged at once.
void ExpandPathMacrosWith(const PathMacroFolders& folders, CTextString& text);

// The folders of an engine's table, as views into it.
PathMacroFolders EngineMacroFolders(const CScanEngine& engine);

// The "/" form of a folder: every "\" turned into "/" and a "/" added at the end; empty stays empty.
std::string SlashForm(std::string_view folder);

class CTargetMachine {
public:
    // The machine of a prefix folder, opened at the first call and kept; null when the folder is no
    // prefix. The registry is read lazily at the first Registry() or Shell() call.
    static CTargetMachine* For(const std::string& prefixFolder);

    ~CTargetMachine();
    CTargetMachine(const CTargetMachine&) = delete;
    CTargetMachine& operator=(const CTargetMachine&) = delete;

    qv::platform::path::Resolver& Resolver() { return *m_resolver; }
    // Null when the target's registry cannot be read.
    qv::platform::registry::Registry* Registry();
    qv::platform::shell::Shell* Shell();

    // The host path of a Windows path of the target ("C:\..."), or the empty string when it cannot be had.
    std::string HostPath(std::string_view windowsPath);

private:
    CTargetMachine() = default;

    std::string m_folder;
    std::unique_ptr<qv::platform::path::Resolver> m_resolver;
    std::unique_ptr<qv::platform::registry::Registry> m_registry;
    std::unique_ptr<qv::platform::shell::Shell> m_shell;
    bool m_registryTried = false;
};

// The machine of the engine's target, or null.
CTargetMachine* EngineMachine(const CScanEngine& engine);
