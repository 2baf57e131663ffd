#include "clam_engine.h"

#include <clamav.h>
#include <climits>
#include <dlfcn.h>
#include <mutex>

namespace kiven {
namespace {

using qv::Error;
using qv::ErrorCode;

// The matcher library is loaded when the first engine is made, not with this library: a process that
// never loads a signature database (most scans) pays nothing for it and its dependencies. Each entry
// point is taken by the type the library's header declares.
struct Library {
    decltype(&cl_init) init = nullptr;
    decltype(&cl_set_clcb_msg) set_clcb_msg = nullptr;
    decltype(&cl_strerror) strerror = nullptr;
    decltype(&cl_engine_new) engine_new = nullptr;
    decltype(&cl_engine_free) engine_free = nullptr;
    decltype(&cl_load) load = nullptr;
    decltype(&cl_engine_set_num) engine_set_num = nullptr;
    decltype(&cl_engine_set_str) engine_set_str = nullptr;
    decltype(&cl_engine_compile) engine_compile = nullptr;
    decltype(&cl_scandesc) scandesc = nullptr;
};

// The library once the first engine loaded it; null before (error_from is only reached after).
const Library* g_library = nullptr;

// The library's codes in ours, once.
Error error_from(cl_error_t code, std::string_view what) {
    std::string message = std::string(what) + ": " + g_library->strerror(code);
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

template <typename F>
bool take(void* handle, const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(handle, name));
    return entry != nullptr;
}

// Loads and starts the library once a process; it stays loaded (it keeps state of its own once started).
qv::Result<const Library*> library() {
    static std::once_flag once;
    static Library loaded;
    static std::string failure;
    std::call_once(once, [] {
        void* handle = dlopen(QV_MATCHER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            failure = std::string("the matcher library " QV_MATCHER_LIBRARY " cannot be loaded: ") +
                      (why != nullptr ? why : "");
            return;
        }
        Library l;
        if (!take(handle, "cl_init", l.init) || !take(handle, "cl_set_clcb_msg", l.set_clcb_msg) ||
            !take(handle, "cl_strerror", l.strerror) || !take(handle, "cl_engine_new", l.engine_new) ||
            !take(handle, "cl_engine_free", l.engine_free) || !take(handle, "cl_load", l.load) ||
            !take(handle, "cl_engine_set_num", l.engine_set_num) ||
            !take(handle, "cl_engine_set_str", l.engine_set_str) ||
            !take(handle, "cl_engine_compile", l.engine_compile) ||
            !take(handle, "cl_scandesc", l.scandesc)) {
            failure = "the matcher library " QV_MATCHER_LIBRARY " lacks an entry point";
            return;
        }
        l.set_clcb_msg(drop_message);
        const cl_error_t status = l.init(CL_INIT_DEFAULT);
        loaded = l;
        g_library = &loaded;
        if (status != CL_SUCCESS)
            failure = error_from(status, "matcher library start-up").message();
    });
    if (!failure.empty())
        return Error(ErrorCode::Io, failure);
    return g_library;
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
    const Library* lib = QV_TRY(library());
    cl_engine* engine = lib->engine_new();
    if (!engine)
        return Error(ErrorCode::NoMemory, "matcher engine");
    return std::unique_ptr<CClamEngine>(new CClamEngine(engine));
}

CClamEngine::~CClamEngine() {
    g_library->engine_free(m_engine);
}

qv::Result<void> CClamEngine::Load(const std::filesystem::path& file) {
    if (m_compiled)
        return Error(ErrorCode::Invalid, "matcher engine already compiled");
    unsigned int signatures = 0;
    cl_error_t status = g_library->load(file.c_str(), m_engine, &signatures, 0);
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
        cl_error_t status = g_library->engine_set_num(m_engine, limit.field, limit.value);
        if (status != CL_SUCCESS)
            return error_from(status, "setting a matcher limit");
    }
    if (settings.archive_option) {
        cl_error_t status = g_library->engine_set_num(m_engine, CL_ENGINE_MAX_RECURSION, kArchiveRecursion);
        if (status != CL_SUCCESS)
            return error_from(status, "setting the recursion limit");
    }
    if (!settings.temp_folder.empty()) {
        cl_error_t status =
            g_library->engine_set_str(m_engine, CL_ENGINE_TMPDIR, settings.temp_folder.c_str());
        if (status != CL_SUCCESS)
            return error_from(status, "setting the matcher's temporary folder");
    }
    cl_error_t status = g_library->engine_compile(m_engine);
    if (status != CL_SUCCESS)
        return error_from(status, "compiling signatures");
    m_compiled = true;
    m_settings = settings;
    return {};
}

qv::Result<std::optional<std::string>> CClamEngine::Scan(int fd, const std::string& path,
                                                         bool parse_executables) const {
    if (!m_compiled)
        return Error(ErrorCode::Invalid, "matcher engine not compiled");
    cl_scan_options options = {};
    options.parse = CL_SCAN_PARSE_ELF;
    if (parse_executables)
        options.parse |= CL_SCAN_PARSE_PE | CL_SCAN_PARSE_ARCHIVE;
    const char* name = nullptr;
    cl_error_t status = g_library->scandesc(fd, path.c_str(), &name, nullptr, m_engine, &options);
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
