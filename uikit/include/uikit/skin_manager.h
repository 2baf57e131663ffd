#pragma once

// CSkinManager: the skin object. Filled once from SKIN.XML at start-up, then only read by the dialogs.
//
//     CSkinManager skin(LoadSkinBitmap);                 // uikit/skin_image.h: loads bitmaps with wxWidgets
//     if (skin.LoadSkin(program_folder + "SKIN/default") != 0)
//         show(ID_ERROR_SKINXML);
//     const SkinButtonRecord& home = skin.Button(SkinButtonKey::IDC_BTN_HOME);
//
// The walker reads only the attribute ID of every element below the root, whatever the nesting, and fills
// the record of that key (see docs/uikit.md for every key and attribute). Nothing in the file is an error to
// it: what it does not know is passed over, missing attributes give defaults. Texts longer than their fields
// are cut at a character boundary; an image path that does not fit its field is left empty, never cut (a
// cut path could name another file). Each of these is noted in a SkinReport when one is attached.

#include "uikit/skin_keys.h"
#include "uikit/skin_records.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CXML;

// Loads one image of the skin; path is code page 949 text as the records hold it. nullptr when it cannot.
using SkinImageLoader = std::function<std::unique_ptr<SkinBitmap>(const std::string& path)>;

// What the walker noticed, for the lint mode of the skin tool.
struct SkinNote {
    std::string key;       // the ID as the element gives it
    std::string attribute; // the attribute concerned
    std::string message;   // code page 949 text
};
struct SkinReport {
    std::set<std::string> keys_read; // canonical key names of the elements that were read
    std::vector<SkinNote> notes;
};

class CSkinManager {
public:
    // Without a loader no image loads (their records keep no bitmap): enough for tests and the fuzzer.
    CSkinManager();
    explicit CSkinManager(SkinImageLoader loader);
    CSkinManager(const CSkinManager&) = delete;
    CSkinManager& operator=(const CSkinManager&) = delete;
    virtual ~CSkinManager();

    // 0 when the skin was read, 1 when not: skin_folder (a host folder) missing, SKIN.XML missing or
    // unreadable, no start tag, or a root element without children. The file is UTF-8, or code page 949 when
    // its bytes are not valid UTF-8.
    int LoadSkin(std::string_view skin_folder);

    // The walker over root's descendants (a child after its own children); root's own attributes are not
    // read.
    void ParseSkin(const CXML& root);

    void ReadImageRecord(SkinImageRecord& record, const CXML& element);
    void ReadButtonRecord(SkinButtonRecord& record, const CXML& element);
    void ReadLabelRecord(SkinLabelRecord& record, const CXML& element);
    void ReadInfoListRecord(SkinInfoListRecord& record, const CXML& element);
    void ReadTreeRecord(SkinTreeRecord& record, const CXML& element);
    void ReadResultListRecord(SkinResultListRecord& record, const CXML& element);
    void ReadControlRecord(SkinControlRecord& record, const CXML& element);
    void ReadListRecord(SkinListRecord& record, const CXML& element);

    // The skin folder with its trailing separator (code page 949); image paths begin with it.
    std::string GetSkinDir() const { return m_skinDir; }
    // Sets the folder that image names are relative to, as LoadSkin does (a separator is added when missing).
    void SetSkinDir(std::string_view skin_dir_cp949);
    void ResetSkinPaths();
    // Notes of the following loads and walks go to report (nullptr: none); the caller keeps it alive.
    void SetReport(SkinReport* report) { m_report = report; }

    static bool IsDirectory(std::string_view host_path);
    // The folder of the running program, with a trailing separator (host path): process::
    // required_program_folder. The language file is common::GetLanguageFilePath (the target's locale).
    static std::string GetProgramFolder();
    int LoadLanguageFile(std::string_view) { return 0; }

    const SkinFont& Font(SkinFontKey key) const { return m_fonts[static_cast<int>(key)]; }
    const SkinMainWindowRecord& MainWindow() const { return m_mainWindow; }
    // The main window's frame settings.
    int GetDefaultWidth() const { return m_mainWindow.defaultWidth; }
    int GetDefaultHeight() const { return m_mainWindow.defaultHeight; }
    int GetMinWidth() const { return m_mainWindow.minWidth; }
    int GetMinHeight() const { return m_mainWindow.minHeight; }
    int GetTitleMode() const { return m_mainWindow.title; }
    int IsResizable() const { return m_mainWindow.resize; }
    // Frees the main window's eight background images (its frame and top band, the screen, main, scan,
    // privacy, optimisation and scan-progress pages) when it closes; painters then find no bitmap.
    void FreeMainWindowImages();
    const SkinMainWindowRecord& AboutBox() const { return m_about; }
    const SkinPageRecord& Page(SkinPageKey key) const { return m_pages[static_cast<int>(key)]; }
    const SkinSetupDialogRecord& SetupDialog() const { return m_setup; }
    const SkinButtonRecord& Button(SkinButtonKey key) const { return m_buttons[static_cast<int>(key)]; }
    const SkinLabelRecord& Label(SkinLabelKey key) const { return m_labels[static_cast<int>(key)]; }
    const SkinInfoListRecord& InfoList(SkinInfoListKey key) const {
        return m_infoLists[static_cast<int>(key)];
    }
    const SkinTreeRecord& Tree(SkinTreeKey key) const { return m_trees[static_cast<int>(key)]; }
    const SkinResultListRecord& ResultList(SkinResultListKey key) const {
        return m_resultLists[static_cast<int>(key)];
    }
    const SkinListRecord& List(SkinListKey key) const { return m_lists[static_cast<int>(key)]; }
    const SkinControlRecord& Control(SkinControlKey key) const { return m_controls[static_cast<int>(key)]; }

private:
    void ReadElement(const CXML& element);
    void ReadFont(SkinFont& font, const CXML& element);
    void ReadPage(SkinPageKey key, const CXML& element);
    void FreeImage(SkinImageRecord& record);
    void ForEachImage(const std::function<void(SkinImageRecord&)>& f);
    void Note(const CXML& element, std::string_view attribute, std::string message);
    // Copies text into a field of size bytes, cut at a character boundary (noted).
    void CopyText(char* field, std::size_t size, std::string_view text, const CXML& element,
                  std::string_view attribute);
    // Skin folder + name into a path field; left empty (and noted) when it does not fit.
    void FormPath(char* field, std::size_t size, std::string_view name, const CXML& element,
                  std::string_view attribute);
    // FormPath for an image a control loads later; with a report set, an image that does not load is noted.
    void FormImagePath(char* field, std::size_t size, std::string_view name, const CXML& element,
                       std::string_view attribute);
    template <typename Record>
    void ReadFontReference(Record& record, const CXML& element);
    // The font an attribute names, or nullptr.
    const SkinFont* FontReference(const CXML& element, std::string_view attribute) const;

    SkinImageLoader m_loader;
    SkinReport* m_report = nullptr;
    std::string m_skinDir;
    std::string m_rootName;

    std::array<SkinFont, static_cast<int>(SkinFontKey::Count)> m_fonts{};
    SkinMainWindowRecord m_mainWindow{};
    SkinMainWindowRecord m_about{};
    std::array<SkinPageRecord, static_cast<int>(SkinPageKey::Count)> m_pages{};
    SkinSetupDialogRecord m_setup{};
    std::array<SkinButtonRecord, static_cast<int>(SkinButtonKey::Count)> m_buttons{};
    std::array<SkinLabelRecord, static_cast<int>(SkinLabelKey::Count)> m_labels{};
    std::array<SkinInfoListRecord, static_cast<int>(SkinInfoListKey::Count)> m_infoLists{};
    std::array<SkinTreeRecord, static_cast<int>(SkinTreeKey::Count)> m_trees{};
    std::array<SkinResultListRecord, static_cast<int>(SkinResultListKey::Count)> m_resultLists{};
    std::array<SkinListRecord, static_cast<int>(SkinListKey::Count)> m_lists{};
    std::array<SkinControlRecord, static_cast<int>(SkinControlKey::Count)> m_controls{};
};

// The pieces of a comma-separated list, empty pieces skipped ("10,,20" has two).
std::vector<std::string_view> SplitSkinList(std::string_view text);
// The text of a skin description file in code page 949: UTF-8 (without its byte-order mark) is converted,
// characters code page 949 lacks becoming '?'; bytes that are not valid UTF-8 are code page 949 already.
std::string SkinTextFromFileBytes(std::string bytes);
// A record's path (code page 949, '\' or '/' separated) as a host path (UTF-8, '/').
std::string SkinPathToHost(std::string_view path);
