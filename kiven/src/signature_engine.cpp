#include "kiven/signature_engine.h"

#include "clam_engine.h"
#include "kiven/database_file.h"
#include "kiven/pe_sections.h"
#include "kiven/signature_lines.h"
#include "private_folder.h"
#include "support/ascii.h"
#include "support/md5.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

namespace kiven {
namespace fs = std::filesystem;
namespace {

using qv::Error;
using qv::ErrorCode;

// The name the matcher library knows signature `index` by; it reports it with a suffix of its own
// (".UNOFFICIAL"), and the engine answers with the signature's real name instead.
std::string matcher_name(std::size_t index) {
    return "K" + std::to_string(index);
}

std::optional<std::size_t> index_of_matcher_name(std::string_view reported) {
    if (reported.size() < 2 || reported[0] != 'K')
        return std::nullopt;
    std::size_t index = 0, i = 1;
    for (; i < reported.size() && reported[i] >= '0' && reported[i] <= '9'; ++i)
        index = index * 10 + static_cast<std::size_t>(reported[i] - '0');
    if (i == 1 || (i < reported.size() && reported[i] != '.'))
        return std::nullopt;
    return index;
}

constexpr std::uint64_t kSmallestScannedFile = 6;
// Sections this large are never digested.
constexpr std::uint32_t kLargestDigestedSection = 0xB000000;
constexpr char kNotSection[] = "Not Section!";

CClamSettings settings_for(unsigned int options, const fs::path& folder) {
    CClamSettings settings;
    settings.unpack = (options & KIV_OPT_UNPACK) != 0;
    settings.archive_option = (options & KIV_OPT_ARCHIVE) != 0;
    settings.temp_folder = folder.string();
    return settings;
}

// The bytes of an opened file as it was when opened: nothing past the size it had then.
class CFileBytes final : public CByteSource {
public:
    explicit CFileBytes(const qv::RegularFile& file) : m_file(file) {}
    std::uint64_t Size() const override { return m_file.Size(); }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
        if (offset > m_file.Size() || size > m_file.Size() - offset)
            return false;
        auto got = m_file.ReadFullAt(offset, out, size);
        return got && *got == size;
    }

private:
    const qv::RegularFile& m_file;
};

// The MD5 of a section's raw data, read in pieces; nullopt when it cannot all be read.
std::optional<std::array<std::uint8_t, 16>> digest_section(CByteSource& file, const CPeSection& section) {
    if (!section.HasRawData() || section.rsz > kLargestDigestedSection)
        return std::nullopt;
    Md5Context context;
    CMD5::Init(&context);
    std::vector<std::uint8_t> piece(65536);
    for (std::uint32_t done = 0; done < section.rsz;) {
        std::size_t size = std::min<std::size_t>(piece.size(), section.rsz - done);
        if (!file.ReadAt(static_cast<std::uint64_t>(section.raw) + done, piece.data(), size))
            return std::nullopt;
        CMD5::Update(&context, piece.data(), size);
        done += static_cast<std::uint32_t>(size);
    }
    std::array<std::uint8_t, 16> digest{};
    CMD5::Final(digest.data(), &context);
    return digest;
}

void write_digest_text(const std::array<std::uint8_t, 16>& digest, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[32] = '\0';
}

// Only regular files that may be read are scanned: a folder cannot be read, and a pipe would block the
// caller until someone writes to it. The open descriptor is judged, and scanned.
std::optional<qv::RegularFile> open_scanned_file(const char* path) {
    if (!path)
        return std::nullopt;
    auto file = qv::RegularFile::Open(path);
    if (!file)
        return std::nullopt;
    return std::move(*file);
}

} // namespace

int KivCodeOf(const Error& error) {
    switch (error.code()) {
    case ErrorCode::NoMemory:
        return KIV_EMEM;
    case ErrorCode::NotFound:
    case ErrorCode::Denied:
        return KIV_EOPEN;
    case ErrorCode::Format:
    case ErrorCode::OutOfRange:
        return KIV_EMALFDB;
    default:
        return KIV_EIO;
    }
}

CSignatureEngine::CSignatureEngine() = default;
CSignatureEngine::~CSignatureEngine() = default;

qv::Result<void> CSignatureEngine::HandOver(std::string_view text, std::string_view extension,
                                            CPrivateFolder& folder, std::string_view temp_base) {
    if (text.empty())
        return {};
    // The first load, or loads after a build: a new library engine with what was loaded before.
    if (!m_clam || m_clam->Compiled())
        QV_TRY(LoadEverything(folder, temp_base));
    fs::path where = QV_TRY(folder.Path(temp_base));
    CPrivateFile file = QV_TRY(CPrivateFile::Write(where, extension, text));
    return m_clam->Load(file.path());
}

qv::Result<void> CSignatureEngine::LoadEverything(CPrivateFolder& folder, std::string_view temp_base) {
    // Made aside and kept only whole: a half-loaded engine must never be compiled and scanned with.
    std::unique_ptr<CClamEngine> fresh = QV_TRY(CClamEngine::Create());
    fs::path where = QV_TRY(folder.Path(temp_base));
    if (!m_ndb_text.empty()) {
        CPrivateFile file = QV_TRY(CPrivateFile::Write(where, ".ndb", m_ndb_text));
        QV_TRY(fresh->Load(file.path()));
    }
    if (!m_md5_text.empty()) {
        CPrivateFile file = QV_TRY(CPrivateFile::Write(where, ".mdb", m_md5_text));
        QV_TRY(fresh->Load(file.path()));
    }
    m_clam = std::move(fresh);
    return {};
}

qv::Result<void> CSignatureEngine::AddNdbText(std::string_view text, CPrivateFolder& folder,
                                              std::string_view temp_base) {
    // Names are taken at once and given back when the text does not reach the matcher library.
    const std::size_t names_before = m_names.size();
    std::string matcher_text;
    matcher_text.reserve(text.size()); // the rewritten lines are about as long as those read
    auto added = for_each_signature_line(text, [&](std::string_view line) -> qv::Result<void> {
        auto parsed = QV_TRY(parse_ndb_signature_line(line));
        // Skipped lines, and offsets that can never hold, need no matcher.
        if (!parsed || parsed->never_matches)
            return {};
        matcher_text += to_matcher_ndb_line(*parsed, matcher_name(m_names.size()));
        m_names.push_back(std::move(parsed->name));
        return {};
    });
    if (added)
        added = HandOver(matcher_text, ".ndb", folder, temp_base);
    if (!added) {
        m_names.resize(names_before);
        return added;
    }
    m_ndb_text += matcher_text;
    return {};
}

qv::Result<void> CSignatureEngine::AddMd5Text(std::string_view text, CPrivateFolder& folder,
                                              std::string_view temp_base) {
    std::vector<md5_section_signature_line> lines;
    std::string matcher_text;
    auto walked = for_each_signature_line(text, [&](std::string_view line) -> qv::Result<void> {
        auto parsed = QV_TRY(parse_md5_section_signature_line(line));
        // No section has raw data of size 0: such a line never matches.
        if (parsed.size != 0)
            matcher_text += to_matcher_md5_line(parsed, matcher_name(m_names.size() + lines.size()));
        lines.push_back(std::move(parsed));
        return {};
    });
    if (!walked)
        return std::move(walked).error();
    QV_TRY(HandOver(matcher_text, ".mdb", folder, temp_base));
    m_md5_text += matcher_text;
    for (md5_section_signature_line& line : lines) {
        m_section_digests.try_emplace({line.size, line.digest}, m_names.size());
        m_section_sizes.push_back(line.size);
        m_names.push_back(std::move(line.name));
    }
    // Sorted once for the whole text: a database names thousands of distinct sizes.
    std::sort(m_section_sizes.begin(), m_section_sizes.end());
    m_section_sizes.erase(std::unique(m_section_sizes.begin(), m_section_sizes.end()), m_section_sizes.end());
    return {};
}

qv::Result<void> CSignatureEngine::Compile(const CClamSettings& settings, CPrivateFolder& folder,
                                           std::string_view temp_base) {
    if (m_clam && m_clam->Compiled() && m_clam->Settings() == settings)
        return {};
    if (!m_clam || m_clam->Compiled())
        QV_TRY(LoadEverything(folder, temp_base));
    fs::path where = QV_TRY(folder.Path(temp_base));
    CPrivateFile configuration =
        QV_TRY(CPrivateFile::Write(where, ".cfg", CClamEngine::ConfigurationText(settings)));
    QV_TRY(m_clam->Load(configuration.path()));
    auto compiled = m_clam->Compile(settings);
    if (!compiled) {
        m_clam.reset();
        return std::move(compiled).error();
    }
    return {};
}

qv::Result<const char*> CSignatureEngine::Scan(int fd, const std::string& path,
                                               bool parse_executables) const {
    if (!m_clam || !m_clam->Compiled())
        return Error(ErrorCode::Invalid, "signatures not compiled");
    auto reported = QV_TRY(m_clam->Scan(fd, path, parse_executables));
    if (!reported)
        return static_cast<const char*>(nullptr);
    auto index = index_of_matcher_name(*reported);
    // Only our own signatures name a file; anything else the library says is not a finding.
    if (!index || *index >= m_names.size())
        return static_cast<const char*>(nullptr);
    return m_names[*index].c_str();
}

const char* CSignatureEngine::FindSectionDigest(std::uint32_t size,
                                                const std::array<std::uint8_t, 16>& digest) const {
    auto found = m_section_digests.find({size, digest});
    return found == m_section_digests.end() ? nullptr : m_names[found->second].c_str();
}

CKiven::CKiven() : m_folder(std::make_unique<CPrivateFolder>()) {}
CKiven::~CKiven() = default;

int CKiven::ParseInto(std::string_view text, bool section_digests) {
    if (!m_engine) {
        try {
            m_engine = std::make_unique<CSignatureEngine>();
        } catch (const std::bad_alloc&) {
            return KIV_EMEM;
        }
    }
    qv::Result<void> added = {};
    try {
        added = section_digests ? m_engine->AddMd5Text(text, *m_folder, m_temp_dir)
                                : m_engine->AddNdbText(text, *m_folder, m_temp_dir);
    } catch (const std::bad_alloc&) {
        added = Error(ErrorCode::NoMemory, "loading signatures");
    }
    if (added)
        return KIV_OK;
    int code = KivCodeOf(added.error());
    // The text never reached the matcher library (its temporary file failed): nothing was added and
    // the engine stays as it was.
    if (code != KIV_EMALFDB && code != KIV_EMEM)
        return KIV_EIO;
    // A malformed line, or no memory, discards the engine with all that was loaded before. The
    // byte-signature loader reports its memory failures as malformed lines, as its callers expect.
    m_engine.reset();
    return section_digests ? code : KIV_EMALFDB;
}

int CKiven::Load(const char* path, int mode) {
    // The readers open only a regular file and judge it on its descriptor (NotFound, Denied: KIV_EOPEN).
    if (!path)
        return KIV_EOPEN;
    bool plain = mode == KIV_MODE_PLAIN_MD5 || mode == KIV_MODE_PLAIN_NDB;
    auto read = plain ? ReadPlainDatabase(path) : ReadEncipheredDatabase(path);
    if (!read)
        return KivCodeOf(read.error());
    if (read->status == DatabaseStatus::TagMismatch)
        return KIV_MATCH;
    if (read->status == DatabaseStatus::NoDatabase)
        return KIV_OK;
    switch (mode) {
    case KIV_MODE_CONTAINER_MD5:
    case KIV_MODE_PLAIN_MD5:
        return ParseInto(read->text, true);
    case KIV_MODE_CONTAINER_NDB:
    case KIV_MODE_PLAIN_NDB:
        return ParseInto(read->text, false);
    default:
        return KIV_OK;
    }
}

int CKiven::Build() {
    // No engine: nothing to compile (no caller builds before loading).
    if (!m_engine)
        return KIV_EMALFDB;
    unsigned int options = m_options ? m_options : static_cast<unsigned int>(KIV_OPT_DEFAULT);
    auto folder = m_folder->Path(m_temp_dir);
    if (!folder)
        return KivCodeOf(folder.error());
    auto compiled = m_engine->Compile(settings_for(options, *folder), *m_folder, m_temp_dir);
    return compiled ? KIV_OK : KivCodeOf(compiled.error());
}

int CKiven::Unload() {
    m_engine.reset();
    m_folder->Remove();
    return KIV_OK;
}

int CKiven::SetTempDir(const char* folder) {
    // A cut path names another folder: refused, and the folder set before stays.
    if (folder && std::strlen(folder) >= sizeof m_temp_dir)
        return KIV_EOPEN;
    std::memset(m_temp_dir, 0, sizeof m_temp_dir);
    if (!folder)
        return 0;
    std::strncpy(m_temp_dir, folder, sizeof m_temp_dir - 1);
    return static_cast<int>(std::strlen(m_temp_dir));
}

unsigned int CKiven::ScanOpt(unsigned int options) {
    m_options = options;
    return options;
}

qv::Result<const char*> CKiven::ScanCompiled(const qv::RegularFile& file, const std::string& path,
                                             bool parse_executables) {
    fs::path folder = QV_TRY(m_folder->Path(m_temp_dir));
    // The option word may have changed since the engine was compiled: unpacking and the archive
    // limits are settings of the compiled engine, so it is made again for the new word.
    QV_TRY(m_engine->Compile(settings_for(m_options, folder), *m_folder, m_temp_dir));
    return m_engine->Scan(file.Descriptor(), path, parse_executables);
}

int CKiven::ScanBytes(const qv::RegularFile& file, const std::string& path, bool parse_executables,
                      kiv_scan_result* result) {
    if (file.Size() < kSmallestScannedFile)
        return KIV_OK;
    auto name = ScanCompiled(file, path, parse_executables);
    if (!name) {
        // The engine is there: a failure to compile it is no "no engine" (-116) for the caller.
        int code = KivCodeOf(name.error());
        return code == KIV_EMALFDB ? KIV_EIO : code;
    }
    if (!*name)
        return KIV_OK;
    if (result)
        result->name = *name;
    return KIV_MATCH;
}

int CKiven::ScanFile(const char* path, kiv_scan_result* result) {
    if (!m_engine)
        return KIV_EMALFDB;
    if (m_options == 0)
        m_options = KIV_OPT_DEFAULT;
    auto file = open_scanned_file(path);
    if (!file)
        return KIV_EOPEN;
    if (result)
        std::memset(result->section_md5, 0, 4);
    return ScanBytes(*file, path, (m_options & KIV_OPT_PE) != 0, result);
}

int CKiven::ScanMd5(const char* path, kiv_scan_result* result) {
    if (!m_engine)
        return KIV_EMALFDB;
    if (m_options == 0)
        m_options = KIV_OPT_DEFAULT;
    if (!result)
        return KIV_EOPEN;
    std::memset(result->section_md5, 0, sizeof result->section_md5);
    std::memcpy(result->section_md5, kNotSection, sizeof kNotSection);
    auto file = open_scanned_file(path);
    if (!file)
        return KIV_EOPEN;
    result->section_size = 0;
    // The byte signatures first, over the file as it is; then the section the selector names.
    int code = ScanBytes(*file, path, false, result);
    if (code != KIV_OK || !(m_options & KIV_OPT_PE) || !m_engine->HasSectionDigests())
        return code;
    return ScanSections(*file, result);
}

int CKiven::ScanSections(const qv::RegularFile& file, kiv_scan_result* result) {
    CFileBytes bytes(file);
    auto image = ReadPeSections(bytes);
    if (!image)
        return KivCodeOf(image.error());
    if (!*image)
        return KIV_OK;

    char selector_text[11] = {};
    std::memcpy(selector_text, result->section_selector, 10);
    std::string selector = ascii::Lower(selector_text);
    unsigned long long selector_size = 0;
    for (char c : selector) {
        if (c < '0' || c > '9')
            break;
        selector_size =
            std::min<unsigned long long>(selector_size * 10 + static_cast<unsigned>(c - '0'), 1ull << 40);
    }
    for (const CPeSection& section : (*image)->sections) {
        if (!section.HasRawData())
            continue;
        bool chosen = ascii::Lower(section.name).find(selector) != std::string::npos ||
                      (selector_size != 0 && selector_size == section.rsz);
        if (!chosen)
            continue;
        result->section_size = section.rsz;
        auto digest = digest_section(bytes, section);
        if (!digest)
            return KIV_OK;
        write_digest_text(*digest, result->section_md5);
        const auto& sizes = m_engine->SectionSizes();
        if (std::binary_search(sizes.begin(), sizes.end(), section.rsz)) {
            if (const char* name = m_engine->FindSectionDigest(section.rsz, *digest)) {
                result->name = name;
                return KIV_MATCH;
            }
        }
        return KIV_OK;
    }
    return KIV_OK;
}

} // namespace kiven
