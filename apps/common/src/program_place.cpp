/*
 * Gathers a program folder with its registry, settings file and language file; the language file
 * comes last because finding it needs the opened registry.
 */
#include "common/program_place.h"

#include "common/files.h"
#include "common/settings.h"

namespace common {

ProgramPlace OpenProgramPlace() {
    return OpenProgramPlace(GetProgramFolder());
}

ProgramPlace OpenProgramPlace(const std::string& folder) {
    ProgramPlace place{folder, OpenTargetRegistry(), {}, GetConfigPath(folder)};
    place.languageFile = GetLanguageFilePath(place.Registry(), folder);
    return place;
}

} // namespace common
