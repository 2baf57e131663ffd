#include "qvmain/about.h"

#include "common/settings.h"
#include "qvmain/texts.h"
#include "support/version_stamp.h"

namespace qvmain {

std::string VersionLine(const std::string& version_word, const std::string& build_word,
                        const VersionStrings& v) {
    return version_word + v.product.value_or("") + "(" + build_word + v.build.value_or("") + ")";
}

VersionStrings ReadVersionStrings(const std::string& host_file) {
    return {qv::ReadVersionString(host_file, "ProductVersion"),
            qv::ReadVersionString(host_file, "SpecialBuild")};
}

AboutTexts ReadAboutTexts(const std::string& languageFile, const std::string& programFile,
                          const std::string& engineFile, const std::string& configFile) {
    AboutTexts t;
    const std::string build = LangText(languageFile, "ID_BUILD_NUM");
    t.title = LangText(languageFile, "ID_ABOUT_TITLE");
    t.program_line =
        VersionLine(LangText(languageFile, "ID_VERSION"), build, ReadVersionStrings(programFile));
    t.engine_line =
        VersionLine(LangText(languageFile, "ID_ENGINE_VERSION"), build, ReadVersionStrings(engineFile));
    // A box that names the program's and the engine's versions but not the databases' left the one a
    // user most needs to know (is this copy up to date?) to the home page.
    t.database_line = LangText(languageFile, "ID_DB_DATE") + " " +
                      common::GetVersionText(common::VersionKind::Databases, configFile);
    t.content = LangText(languageFile, "ID_ABOUT_CONTENT");
    t.home_caption = LangText(languageFile, "ID_URL_HOME");
    t.mail_caption = LangText(languageFile, "ID_URL_EMAIL");
    return t;
}

} // namespace qvmain
