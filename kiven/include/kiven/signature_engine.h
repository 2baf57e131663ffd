#pragma once

// The process's signature engine behind the seven exports: the loaded signatures, the option word,
// the temporary folder, and the scans. The exports forward to one CKiven object; tests make their own.
//
//     CKiven kiven;
//     kiven.Load("user.ndb", KIV_MODE_PLAIN_NDB);
//     kiven.Build();
//     kiv_scan_result result = {};
//     int code = kiven.ScanFile("sample.exe", &result);

#include "kiven/kiven.h"
#include "support/regular_file.h"
#include "support/result.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiven {

class CClamEngine;
class CPrivateFolder;
struct CClamSettings;

// Byte and section-digest signatures as loaded: kept as text in the matcher library's syntax (so a
// new compiled engine can be made when the options ask for other settings), with their names.
class CSignatureEngine {
public:
    CSignatureEngine();
    ~CSignatureEngine();

    // Adds the lines of one database text. Format/OutOfRange: a line is malformed; NoMemory;
    // Io: the text could not be handed to the matcher library (nothing was added).
    qv::Result<void> AddNdbText(std::string_view text, CPrivateFolder& folder, std::string_view temp_base);
    qv::Result<void> AddMd5Text(std::string_view text, CPrivateFolder& folder, std::string_view temp_base);

    // Compiles for `settings` unless the compiled engine already has them.
    qv::Result<void> Compile(const CClamSettings& settings, CPrivateFolder& folder,
                             std::string_view temp_base);

    // Scans the regular file open as fd (named path) with the compiled engine; the matched signature's
    // name (owned here) or nullptr.
    qv::Result<const char*> Scan(int fd, const std::string& path, bool parse_executables) const;

    bool HasSectionDigests() const { return !m_section_sizes.empty(); }
    // Distinct section sizes named by the section-digest signatures, ascending.
    const std::vector<std::uint32_t>& SectionSizes() const { return m_section_sizes; }
    // The name of the section-digest signature for this size and digest, or nullptr.
    const char* FindSectionDigest(std::uint32_t size, const std::array<std::uint8_t, 16>& digest) const;

private:
    qv::Result<void> HandOver(std::string_view text, std::string_view extension, CPrivateFolder& folder,
                              std::string_view temp_base);
    qv::Result<void> LoadEverything(CPrivateFolder& folder, std::string_view temp_base);

    std::deque<std::string> m_names; // index = the number in the matcher library's name "K<n>"
    std::string m_ndb_text;
    std::string m_md5_text;
    std::map<std::pair<std::uint32_t, std::array<std::uint8_t, 16>>, std::size_t> m_section_digests;
    std::vector<std::uint32_t> m_section_sizes;
    std::unique_ptr<CClamEngine> m_clam;
};

class CKiven {
public:
    CKiven();
    ~CKiven();

    int Load(const char* path, int mode);
    int Build();
    int Unload();
    int ScanFile(const char* path, kiv_scan_result* result);
    int ScanMd5(const char* path, kiv_scan_result* result);
    int SetTempDir(const char* folder);
    unsigned int ScanOpt(unsigned int options);

    unsigned int Options() const { return m_options; }
    const char* TempDir() const { return m_temp_dir; }
    bool HasEngine() const { return m_engine != nullptr; }

private:
    int ParseInto(std::string_view text, bool section_digests);
    qv::Result<const char*> ScanCompiled(const qv::RegularFile& file, const std::string& path,
                                         bool parse_executables);
    // The byte signatures over an opened file; KIV_MATCH puts the name into `result`.
    int ScanBytes(const qv::RegularFile& file, const std::string& path, bool parse_executables,
                  kiv_scan_result* result);
    int ScanSections(const qv::RegularFile& file, kiv_scan_result* result);

    std::unique_ptr<CSignatureEngine> m_engine;
    std::unique_ptr<CPrivateFolder> m_folder;
    unsigned int m_options = 0;
    char m_temp_dir[256] = {};
};

// One of the exports' result codes for an Error.
int KivCodeOf(const qv::Error& error);

} // namespace kiven
