#pragma once

// The language file's texts of a scan run: each text read once a run, the file parsed once a run, and
// the labels every detection and log line take put together at the first that asks. A new run (Reset)
// reads the file anew, so a changed language file shows at the next run.
//
//     CRunTexts texts(options.languageFile);
//     texts.Reset();
//     std::string status = texts.Text("ID_DEFAULT_SCANING", "Scanning");
//     const CRunTexts::Labels& labels = texts.OfRun();   // the scan's thread only

#include "common/text_forms.h"
#include "platform/ini.h"
#include "scan_run/scan_engine.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace scan_run {

class CRunTexts {
public:
    explicit CRunTexts(std::string languageFile);
    ~CRunTexts();

    // Forgets every text read: the next question reads the language file again.
    void Reset();
    // The language file, which the run may choose once it has opened the target's registry.
    std::string LanguageFile() const;
    void SetLanguageFile(std::string file);

    // The language file's text of key, or fallback when it has none (or there is no language file).
    std::string Text(std::string_view key, std::string_view fallback) const;
    // The notice texts and monitor title for the engine; nothing when the language file lacks one of
    // them, so that the engine keeps its own (an empty title would leave it unable to find the monitor).
    std::optional<EngineTexts> ForEngine() const;

    // The labels each detection and each log line take, read once a run (the scan's thread only).
    struct Labels {
        std::string registry, file, folder, repairBefore, found, logKind;
        common::DateWords dateWords;
    };
    const Labels& OfRun();

    // The detection types: the number of a class word of the engine (TypeCount() for one it has no type
    // for), and the type column of that number, read once a run; empty where the file has none.
    static std::size_t TypeOf(std::string_view classWord);
    static constexpr std::size_t TypeCount() { return kTypeCount; }
    const std::string& TypeText(std::size_t type);

private:
    static constexpr std::size_t kTypeCount = 10;
    const qv::platform::ini::Document& Language() const; // m_mutex held

    // The language file's texts asked in this run, each read once: every detection asks the same few, and
    // reading the file again for each held a scan of 50,000 findings for minutes. The file is parsed once
    // a run, not once a text.
    mutable std::mutex m_mutex;
    std::string m_languageFile;
    mutable std::map<std::string, std::string, std::less<>> m_texts;
    mutable std::optional<qv::platform::ini::Document> m_language;
    // Null until the run's first detection or log line.
    std::unique_ptr<Labels> m_labels;
    std::array<std::optional<std::string>, kTypeCount + 1> m_types;
};

} // namespace scan_run
