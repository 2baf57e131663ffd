// A quarantine archive as the restore reads it (outside input: a damaged or crafted file): every member is
// read with the archive password, bounded by its recorded size, and its file list parsed.
#include "qvcore/backup_archive.h"
#include "support/keyed_string_store.h"
#include "support/zip_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // minizip reads files; one per fuzzing process.
    static const std::string path = "/tmp/qv-quarantine-zip-fuzz-" + std::to_string(getpid());
    static const std::string password = CBackupArchive::BuildPassword(kQuarantinePasswordSeed);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    auto reader = ZipFileReader::Open(path, password);
    if (reader) {
        for (std::size_t i = 0; i < (*reader)->Count() && i < 64; ++i) {
            auto member = (*reader)->Member(i);
            if (!member)
                break;
            auto bytes = (*reader)->ReadAll(i, 1 << 20);
            if (bytes && bytes->size() != member->size)
                std::abort();
            if (bytes && member->name == "File.jml") {
                CKeyedStringStore list;
                list.ParseIniText(*bytes, CKeyedStringStore::Keep::No);
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
