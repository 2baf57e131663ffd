#pragma once

// The folder scan's walk: every file of a folder tree whose name matches one of the masks, sub-folders
// first, each folder read through a descriptor opened beneath its drive (links are listed, never
// followed, so the walk cannot go in a circle or leave the target).
//
//     CFolderScanner scanner;
//     scanner.SetMasks({"*.exe", "*.dll"});
//     scanner.SetCallback([&](CFolderScanner& s, CFolderScanner::Reason why) { ... });
//     scanner.ScanFolderTree(resolver, "C:\\Program Files", control);

#include "platform/path.h"
#include "scan_run/run_control.h"

#include <functional>
#include <string>
#include <vector>

namespace scan_run {

class CFolderScanner {
public:
    enum class Reason {
        File = 0,        // CurrentFile() was examined
        Folder = 2,      // the files of CurrentFolder() are about to be examined
        NotExamined = 3, // CurrentFolder() could not be read (Failure() says why); its tree is passed over
    };
    // Told of each folder and of each file after it was examined.
    using Callback = std::function<void(CFolderScanner&, Reason)>;
    // Examines one file (a Windows path); called before the File callback.
    using Examine = std::function<void(const std::string& windowsPath)>;

    virtual ~CFolderScanner() = default;

    void SetMasks(std::vector<std::string> masks) { m_masks = std::move(masks); }
    const std::vector<std::string>& Masks() const { return m_masks; }
    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    void SetExamine(Examine examine) { m_examine = std::move(examine); }
    void ClearResults();

    // Walks folder (a Windows path) and, when subFolders, every folder below it, depth first: a folder's
    // sub-folders before its own files, then its files mask by mask in the order of the masks. Each file
    // that matches is examined and reported; the walk ends at the next entry once control asks to stop.
    void ScanFolderTree(qv::platform::path::Resolver& resolver, const std::string& folder,
                        CRunControl& control, bool subFolders = true);

    const std::string& CurrentFolder() const { return m_folder; }
    const std::string& CurrentFileName() const { return m_fileName; }
    const std::string& CurrentFile() const { return m_file; } // full Windows path
    const std::string& Failure() const { return m_failure; }

private:
    void Report(Reason reason);

    std::vector<std::string> m_masks;
    Callback m_callback;
    Examine m_examine;
    std::string m_folder;
    std::string m_fileName;
    std::string m_file;
    std::string m_failure;
};

} // namespace scan_run
