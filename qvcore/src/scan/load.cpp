#include "kiven/kiven.h"
#include "platform/fs.h"
#include "platform/host_memory.h"
#include "platform/path.h"
#include "platform/target.h"
#include "qvcore/engine.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/cp949.h"
#include "support/database_container.h"

#include <array>
#include <string>
#include <utility>

namespace {

// Plain-text databases the user keeps beside the delivered ones.
constexpr std::array<std::string_view, 5> kUserFileNames = {
    "qvuser.qvd", "qvuserp.qvd", "qvusercpt.qvd", "qvuserspt.qvd", "qvuserp2.qvd",
};

// Hash-list sections are named by MD5 digests, which the engine's hash calculator prints in upper case;
// a list written with lower-case digits is stored in upper case so that its digests are found.
//
//     [d41d8cd98f00b204e9800998ecf8427e]
//     NAME=Adware.Example
std::string UpperCaseSectionHeaders(std::string_view text) {
    std::string out(text);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::size_t first = start;
        while (first < end && cp949::IsWhiteSpace(out[first]))
            ++first;
        if (first < end && out[first] == '[') {
            for (std::size_t i = first; i < end && out[i] != '\0'; ++i) {
                if (cp949::IsLeadByte(out[i]))
                    break; // a digest is plain ASCII; anything else is left as written
                out[i] = ascii::ToUpper(out[i]);
            }
        }
        start = end + 1;
    }
    return out;
}

// The text from its first section header on. Lines before the first header belong to the section that is
// open, which for a further database would be section 0 of an earlier one.
std::string_view FromFirstSection(std::string_view text) {
    CPatternLineReader reader(text);
    PatternLine line;
    while (reader.Next(line)) {
        if (line.kind == PatternLine::Kind::Section)
            return text.substr(static_cast<std::size_t>(line.key.data() - 1 - text.data()));
    }
    return {};
}

} // namespace

bool CScanEngine::IsUserFile(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (std::string_view user : kUserFileNames) {
        if (EqualsNoCase(name, user))
            return true;
    }
    return false;
}

int CScanEngine::LoadDatabase(const char* path, int type) {
    if (path == nullptr || path[0] == '\0')
        return kLoadFailed;
    try {
        return IsUserFile(path) ? LoadPlainFile(path, type) : LoadContainer(path, type);
    } catch (...) {
        return kLoadFailed;
    }
}

void CScanEngine::ParseDatabaseText(std::string_view text, int type) {
    switch (type) {
    case kDatabasePatterns:
    case kDatabaseScrambledPatterns:
        Patterns().sections.ParsePatternText(
            Patterns().sections.GetSectionCount() > 0 ? FromFirstSection(text) : text,
            CKeyedStringStore::Keep::Yes);
        if (Patterns().sections.GetSectionCount() > 0)
            Patterns().sectionCount = Patterns().sections.GetSectionCount();
        break;
    case kDatabaseHashList:
        Patterns().hashList.ParseHashList(UpperCaseSectionHeaders(text), CKeyedStringStore::Keep::Yes);
        m_hashCalculator.SetInputKind(HashInputKind::File);
        m_hashCalculator.SetOutputFormat(HashOutputFormat::Upper);
        m_hashCalculator.SetAlgorithm(HashAlgorithm::Md5);
        break;
    case kDatabaseNameList:
        Patterns().nameList.ParseNameList(text, CKeyedStringStore::Keep::Yes);
        break;
    case kDatabaseNameList2:
        Patterns().nameList2.ParseNameList(text, CKeyedStringStore::Keep::Yes);
        break;
    case kDatabaseHashList2:
        Patterns().hashList2.ParseHashList(UpperCaseSectionHeaders(text), CKeyedStringStore::Keep::Yes);
        break;
    default:
        break;
    }
}

int CScanEngine::LoadContainer(const char* path, int type) {
    const bool scrambled = type == kDatabaseScrambledPatterns;
    if (!scrambled && !SetDatabaseKey(m_cipher))
        return kLoadFailed;
    PatternDatabaseContainer container(
        ContainerFormat::Database(scrambled ? ContainerCipher::Xor : ContainerCipher::Blowfish), m_cipher);
    qv::Result<ContainerText> text = container.ReadFileText(path);
    if (!text)
        return kLoadFailed;

    // The first pattern text is read whole and handed to the store, which keeps it as the place of its
    // records' values rather than copying each one out of it.
    const bool patterns = type == kDatabasePatterns || type == kDatabaseScrambledPatterns;
    if (patterns && Patterns().sections.GetSectionCount() == 0) {
        Patterns().sections.TakePatternText(std::move(text->bytes), text->size, CKeyedStringStore::Keep::Yes);
        // Room was reserved for a record every sixteen bytes of the text; what no record reached goes back,
        // or the large page that the records end in would stay resident whole.
        Patterns().sections.VisitUnusedRoom(qv::platform::host_memory::give_back);
        if (Patterns().sections.GetSectionCount() > 0)
            Patterns().sectionCount = Patterns().sections.GetSectionCount();
    } else {
        ParseDatabaseText(text->View(), type);
    }
    if (scrambled)
        return kLoadOk;
    if (type == kDatabasePatterns && Patterns().sections.GetSectionCount() == 0) {
        Patterns().sections.Clear(); // records of lines outside any section
        return kLoadFailed;
    }
    if (Refs().collected == 0) {
        Init();
        CallStep(*this, CollectUnlinkedObjects, *this);
        Refs().collected = 1;
    }
    return kLoadOk;
}

int CScanEngine::LoadPlainFile(const char* path, int type) {
    qv::Result<std::vector<std::uint8_t>> bytes = ReadContainerBytes(path);
    if (!bytes)
        return kLoadFailed;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (type != kDatabaseScrambledPatterns)
        ParseDatabaseText(text, type);
    if (type == kDatabasePatterns && Patterns().sections.GetSectionCount() == 0) {
        Patterns().sections.Clear();
        return kLoadFailed;
    }
    if (Refs().collected == 0)
        Init();
    return kLoadOk;
}

std::string MakeWindowsTempFolder(CScanEngine& engine) {
    const std::string_view windows(engine.Target().specialFolders[kFolderWindows]);
    if (windows.empty())
        return {};
    auto target = qv::platform::target::Target::open(engine.Target().folder);
    if (!target)
        return {};
    qv::platform::path::Resolver resolver(std::move(*target));
    const std::string temp = qv::platform::path::join(windows, "TEMP");
    // An existing folder is no error; any other failure (a Windows folder named on a drive outside the
    // prefix, a link on the way) leaves the signature engine its own temporary folder.
    if (auto made = qv::platform::fs::create_directory(resolver, temp);
        !made && made.error().code() != qv::ErrorCode::Exists)
        return {};
    auto host = resolver.to_host(temp);
    return host ? *host : std::string();
}

int CScanEngine::LoadSignatures(const char* path, int mode) {
    return kiv_load(path, mode);
}

int CScanEngine::BuildSignatureEngine() {
    std::string temp = MakeWindowsTempFolder(*this);
    if (!temp.empty())
        kiv_settempdir(temp.c_str());
    return kiv_build();
}

int CScanEngine::UnloadSignatures() {
    return kiv_unload();
}
