#pragma once

// The file-system searches of the rule scan and the per-file checks: text inside a file, the folder
// judged by its contents (the random-named folder rule), every file matching a mask, a folder tree, files
// of listed extensions, sizes and digests, the web-address heuristic and the executable header.
//
// Folders are listed through ListTargetFolder: sorted without regard to case, so results never depend
// on the order the host file system keeps; links are never listed, so no walk follows one out of the
// folder it was given, and drives outside the target (Wine's Z:) hold nothing.
//
//     CTextString folder = FindRandomNamedFolder(engine, "C:\\Program Files", 8, "glimmer", 0, 100000, 5);
//     if (!folder.IsEmpty()) ...  // "C:\Program Files\a8f3k2lq", a folder of at most 5 small entries,
//                                 // one of which holds "glimmer" (in any case, also as UTF-16)

#include "qvcore/scan_result.h"
#include "support/text_string.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class CScanEngine;
struct TargetFile;

// Attributes of a folder entry as the rules compare them (the values Windows gives).
inline constexpr std::uint32_t kAttributeDirectory = 0x10;

struct TargetFolderEntry {
    std::string name;             // as the folder spells it, code page 949
    std::uint32_t attributes = 0; // kAttributeDirectory alone for a plain folder
    std::uint32_t size = 0;       // the low 32 bits
};

// The entries of a target folder ("C:\dir"), without "." and "..", sorted without regard to case; links
// are left out. Empty for a folder that is missing, unreadable or on a drive outside the target.
std::vector<TargetFolderEntry> ListTargetFolder(CScanEngine& engine, std::string_view windowsFolder);

// True when the bytes of in hold text, compared without regard to (ASCII) case after every NUL byte is
// dropped, so UTF-16 text is found as its 8-bit letters. The stream is read in pieces whose ends overlap
// by the text's length, so a text is found wherever it lies, also when longer than a piece.
bool StreamContainsText(std::istream& in, std::string_view text);

// A file of the target holds text. minSize and maxSize bound the file's size (0: no bound).
bool FileContainsText(CScanEngine& engine, std::string_view windowsPath, std::string_view text,
                      std::uint32_t minSize, std::uint32_t maxSize);

// The folder holds at most maxCount entries whose sizes total more than minSize and at most maxSize, and
// one of its files holds text. Entries that are not plain folders (also folders with hidden or system
// bits) count as files.
bool FolderMatchesContentRule(CScanEngine& engine, std::string_view folder, std::string_view text,
                              std::int64_t minSize, std::int64_t maxSize, int maxCount);

// The last plain sub-folder of parent (in listing order) whose name is nameLength bytes long (0: any)
// and that FolderMatchesContentRule accepts; empty when there is none.
CTextString FindRandomNamedFolder(CScanEngine& engine, std::string_view parent, int nameLength,
                                  std::string_view text, std::int64_t minSize, std::int64_t maxSize,
                                  int maxCount);

// Every sub-folder (depth first, each folder's sub-folders before its files) and file below folder.
// Each one not yet reported and not filtered is reported: a folder appended to folderList, a file to
// fileList (executables also marked for the kill list) with its registry traces going to registryText.
// Reported folders are walked again, so their new files are still found.
void ReportFolderTree(CScanEngine& engine, ScanResultRecord& result, std::string_view folder,
                      CTextString& fileList, CTextString& folderList, CTextString& registryText);

// The detection name of the web-address heuristic for a file: a 128-byte block of its printable text
// that is a known string, or names a known host; empty when there is none. Trusted system files and files
// shorter than one block have none.
CTextString FindUrlTextName(CScanEngine& engine, std::string_view windowsPath);
// The same for a file the caller has examined already (StatTargetFile): its path is not resolved again.
CTextString FindUrlTextName(CScanEngine& engine, std::string_view windowsPath, const TargetFile& file);
// As FindUrlTextName, into a caller's buffer of 48 bytes (the name cut to 47 and NUL-ended): 1 when
// a name was found, else 0.
int CheckFileUrlHeuristic(CScanEngine& engine, std::string_view windowsPath, char* name48);

// The host cut from one block's text by the heuristic: after "http://" (and "www."), up to the first
// "/"; else up to and including the first ".co.kr", ".kr", ".com" or ".net". Empty when none is there.
std::string UrlHostOfBlock(std::string_view text);

// The size list of a hashed-file rule holds size as a whole "|"-separated entry ("12" is not "123").
bool SizeListHolds(std::string_view sizeList, std::uint32_t size);
