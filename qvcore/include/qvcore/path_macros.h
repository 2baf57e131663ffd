#pragma once

// Path macros and the target behind them.
//
// Pattern paths begin with folder macros ("$WINDIR\x.exe", "$PROGRAMDIR/Bad/bad.exe") so that one database
// fits every computer. InitSpecialFolders fills the engine's folder table from the target's shell folders;
// ExpandPathMacros replaces the macros of a text in place:
//
//     CTextString path("$PROGRAMDIR\\Glimmerbar\\glimbar.exe");
//     ExpandPathMacros(engine, path);            // "C:\Program Files\Glimmerbar\glimbar.exe"
//
// The pure part below works over any folder table, for the engine and for tests alike.

#include "qvcore/engine.h"
#include "support/text_string.h"

#include <string>
#include <string_view>

// Fills the engine's root drive and special folders from its target; run by the constructor, and again
// by whoever points the engine at another target folder.
void InitSpecialFolders(CScanEngine& engine);
// Replaces every path macro ("$WINDIR/", "$SYSDIR", ...) in text by the engine's folder.
void ExpandPathMacros(const CScanEngine& engine, CTextString& text);
// The text with its macros expanded: the text itself when it holds none, else room's text (no copy of a
// text the rules read as it is, such as a registry record).
std::string_view ExpandPathMacros(const CScanEngine& engine, std::string_view text, CTextString& room);
// The same into a room its caller keeps from text to text, so that it is allocated once; the text is at
// the room's start, which may hold more after it.
std::string_view ExpandPathMacros(const CScanEngine& engine, std::string_view text, std::string& room);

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
