#include "clam_engine.h"

#include <clamav.h>
#include <climits>
#include <mutex>

namespace kiven {
namespace {

using qv::Error;
using qv::ErrorCode;

// The library's codes in ours, once.
Error error_from(cl_error_t code, std::string_view what) {
    std::string message = std::string(what) + ": " + cl_strerror(code);
    switch (code) {
    case CL_EMEM:
        return Error(ErrorCode::NoMemory, message);
    case CL_EOPEN:
    case CL_EACCES:
        return Error(ErrorCode::NotFound, message);
    case CL_EMALFDB:
    case CL_ECVD:
    case CL_EVERIFY:
    case CL_EARG:
    case CL_ENULLARG:
        return Error(ErrorCode::Format, message);
    default:
        return Error(ErrorCode::Io, message);
    }
}

// The engine shows nothing of its own: the library's messages are dropped.
void drop_message(enum cl_msg, const char*, const char*, void*) {}

qv::Result<void> initialise_library() {
    static std::once_flag once;
    static cl_error_t status = CL_SUCCESS;
    std::call_once(once, [] {
        cl_set_clcb_msg(drop_message);
        status = cl_init(CL_INIT_DEFAULT);
    });
    if (status != CL_SUCCESS)
        return error_from(status, "matcher library start-up");
    return {};
}

// Module switches of the executable parser (the library's "PE" configuration word).
constexpr std::uint32_t kPeParite = 0x1, kPeKriz = 0x2, kPeMagistr = 0x4, kPePolipos = 0x8, kPeMd5Sect = 0x10;
constexpr std::uint32_t kPeUpx = 0x20, kPeFsg = 0x40, kPeWwpack = 0x800, kPeNspack = 0x1000,
                        kPeUpack = 0x4000, kPeAspack = 0x8000;
// Signature and certificate checks of the library's own that no database of ours uses, kept on as
// the library ships them.
constexpr std::uint32_t kPeLibraryChecks = 0x10000 | 0x20000 | 0x40000 | 0x80000;
// The unpackers this engine runs; the library's others (Petite, PESpin, yC, MEW) stay off.
constexpr std::uint32_t kPeUnpackers = kPeUpx | kPeFsg | kPeWwpack | kPeNspack | kPeUpack | kPeAspack;

constexpr std::uint32_t kArchiveZip = 0x2;

constexpr long long kMaxEmbeddedCopy = 10485760;
constexpr long long kArchiveRecursion = 5;
constexpr long long kZipSearchLimit = 1048576;

} // namespace

std::string CClamEngine::ConfigurationText(const CClamSettings& settings) {
    std::uint32_t pe = kPeParite | kPeKriz | kPeMagistr | kPePolipos | kPeMd5Sect | kPeLibraryChecks;
    if (settings.unpack)
        pe |= kPeUnpackers;
    // Of the archive modules only the zip one: the library's search for executables embedded in other
    // files (and the rescan of some rebuilt images) runs under it.
    char lines[64];
    std::snprintf(lines, sizeof lines, "PE:0x%08x\nARCHIVE:0x%08x\n", pe, kArchiveZip);
    return lines;
}

qv::Result<std::unique_ptr<CClamEngine>> CClamEngine::Create() {
    QV_TRY(initialise_library());
    cl_engine* engine = cl_engine_new();
    if (!engine)
        return Error(ErrorCode::NoMemory, "matcher engine");
    return std::unique_ptr<CClamEngine>(new CClamEngine(engine));
}

CClamEngine::~CClamEngine() {
    cl_engine_free(m_engine);
}

qv::Result<void> CClamEngine::Load(const std::filesystem::path& file) {
    if (m_compiled)
        return Error(ErrorCode::Invalid, "matcher engine already compiled");
    unsigned int signatures = 0;
    cl_error_t status = cl_load(file.c_str(), m_engine, &signatures, 0);
    if (status != CL_SUCCESS)
        return error_from(status, "loading signatures");
    return {};
}

qv::Result<void> CClamEngine::Compile(const CClamSettings& settings) {
    struct Limit {
        cl_engine_field field;
        long long value;
    };
    // The library's default limits would pass over larger files as clean without scanning them;
    // this engine matches files of any size (the library's own ceiling is just under 2 GiB).
    const Limit limits[] = {
        {CL_ENGINE_MAX_FILESIZE, INT_MAX - 2},
        {CL_ENGINE_MAX_SCANSIZE, LLONG_MAX},
        {CL_ENGINE_MAX_SCANTIME, UINT_MAX},
        {CL_ENGINE_MAX_EMBEDDEDPE, kMaxEmbeddedCopy},
        {CL_ENGINE_MAX_ZIPTYPERCG, settings.archive_option ? kZipSearchLimit : LLONG_MAX},
        // Results must follow the option word and the databases, never an earlier scan.
        {CL_ENGINE_DISABLE_CACHE, 1},
    };
    for (const Limit& limit : limits) {
        cl_error_t status = cl_engine_set_num(m_engine, limit.field, limit.value);
        if (status != CL_SUCCESS)
            return error_from(status, "setting a matcher limit");
    }
    if (settings.archive_option) {
        cl_error_t status = cl_engine_set_num(m_engine, CL_ENGINE_MAX_RECURSION, kArchiveRecursion);
        if (status != CL_SUCCESS)
            return error_from(status, "setting the recursion limit");
    }
    if (!settings.temp_folder.empty()) {
        cl_error_t status = cl_engine_set_str(m_engine, CL_ENGINE_TMPDIR, settings.temp_folder.c_str());
        if (status != CL_SUCCESS)
            return error_from(status, "setting the matcher's temporary folder");
    }
    cl_error_t status = cl_engine_compile(m_engine);
    if (status != CL_SUCCESS)
        return error_from(status, "compiling signatures");
    m_compiled = true;
    m_settings = settings;
    return {};
}

qv::Result<std::optional<std::string>> CClamEngine::Scan(const std::string& path,
                                                         bool parse_executables) const {
    if (!m_compiled)
        return Error(ErrorCode::Invalid, "matcher engine not compiled");
    cl_scan_options options = {};
    options.parse = CL_SCAN_PARSE_ELF;
    if (parse_executables)
        options.parse |= CL_SCAN_PARSE_PE | CL_SCAN_PARSE_ARCHIVE;
    const char* name = nullptr;
    cl_error_t status = cl_scanfile(path.c_str(), &name, nullptr, m_engine, &options);
    switch (status) {
    case CL_CLEAN:
        return std::optional<std::string>();
    case CL_VIRUS:
        return std::optional<std::string>(name ? name : "");
    // A file the library cannot parse was still matched raw: clean, as a broken executable is.
    case CL_EFORMAT:
    case CL_EPARSE:
    case CL_ETIMEOUT:
    case CL_EMAXREC:
    case CL_EMAXSIZE:
    case CL_EMAXFILES:
        return std::optional<std::string>();
    default:
        return error_from(status, "scanning " + path);
    }
}

} // namespace kiven
