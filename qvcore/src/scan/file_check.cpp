// The per-file and module checks: QvPowerScan, QvMemoryScan and QvRepair.

#include "qvcore/file_check.h"

#include "kiven/kiven.h"
#include "platform/fs.h"
#include "qvcore/engine.h"
#include "qvcore/memory_expand.h"
#include "qvcore/path_macros.h"
#include "qvcore/process.h"
#include "qvcore/rule_file.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "support/cp949.h"
#include "support/pe_header.h"
#include "support/regular_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = qv::platform::fs;

namespace {

constexpr std::size_t kNameBufferSize = 50;

// The name of a match of the signature engine, or the empty text.
CTextString AskSignatureEngine(const std::string& hostPath) {
    kiv_scan_result result{};
    if (kiv_scanfile(hostPath.c_str(), &result) != KIV_MATCH || result.name == nullptr)
        return {};
    return CTextString(result.name);
}

// The hash list's name for a file's digest. The list may write its digests in either case; md5 becomes
// the spelling the list uses, so that its other entries are found under it.
CTextString HashListName(CScanEngine& engine, CTextString& md5) {
    if (md5.IsEmpty())
        return {};
    CTextString name = engine.Patterns().hashList.GetEntry(md5, "NAME");
    if (name.IsEmpty()) {
        CTextString lower = CScanEngine::ToLower(md5);
        name = engine.Patterns().hashList.GetEntry(lower, "NAME");
        if (!name.IsEmpty())
            md5 = lower;
    }
    return name;
}

bool CanOpenForReading(const std::string& hostPath) {
    return qv::RegularFile::Open(hostPath).has_value();
}

// Sizes past the signed 32-bit range are never listed.
bool ListedSize(const CScanEngine& engine, const TargetFile& file) {
    return file.size <= INT32_MAX &&
           engine.Patterns().hashList.IsSizeListed(static_cast<std::int32_t>(file.size));
}

bool InSkipRange(const CScanEngine& engine, const TargetFile& file) {
    return file.exists && !file.folder && file.size != 0 && file.size <= engine.Settings().skipSize;
}

void CopyName(char* buffer, const CTextString& name) {
    cp949::CopyToBuffer(buffer, kNameBufferSize, name.View());
}

void KillRunner(CScanEngine& engine, const char* path, PathForm form) {
    if (CTargetMachine* machine = EngineMachineOrLog(engine))
        KillProcessByImage(machine->Resolver(), path, form);
}

// The class word of a detection name: the text before its first ".".
CTextString ClassWord(const CTextString& name) {
    int dot = name.FindChar('.');
    return dot < 0 ? name : name.Left(dot);
}

} // namespace

CTextString FormDetectionName(std::string_view signature, std::uint32_t fileSize) {
    CTextString name;
    const std::string text(signature);
    if (text.find('.') == std::string::npos)
        name.Format("Adware.%s", text.c_str());
    else
        name = CTextString(std::string_view(text));
    name = name.Left(kNameBufferSize - 1);
    int lastDot = -1;
    for (int i = name.FindChar('.'); i >= 0; i = name.FindCharFrom('.', i + 1))
        lastDot = i;
    if (std::atoi(name.MidToEnd(lastDot + 1).GetString()) == 0) {
        CTextString sized;
        sized.Format("%s.%d", name.GetString(), static_cast<int>(fileSize));
        name = sized.Left(kNameBufferSize - 1);
    }
    return name;
}

bool HasMzHeader(const char* hostPath) {
    auto file = qv::RegularFile::Open(hostPath);
    if (!file)
        return false;
    std::uint8_t head[2] = {};
    auto got = file->ReadFull(head, sizeof head);
    return got && qv::pe::HasMzSignature({head, *got});
}

int PowerScanFile(CScanEngine& engine, const char* path, char* nameOut) {
    if (nameOut != nullptr)
        nameOut[0] = '\0';
    if (path == nullptr)
        return 1;
    const CTextString lowerPath = CScanEngine::ToLower(path);
    if (engine.IsFiltered(lowerPath))
        return 1;
    TargetFile file = StatTargetFileOrLog(engine, path);
    if (!InSkipRange(engine, file) || !HasMzHeader(file.hostPath.c_str()))
        return 1;

    CTextString name = AskSignatureEngine(file.hostPath);
    if (name.IsEmpty() && ListedSize(engine, file)) {
        CTextString md5 = FileMd5(engine, file.hostPath);
        name = HashListName(engine, md5);
    }
    if (name.IsEmpty() || engine.IsExamined(lowerPath))
        return 1;

    if (nameOut != nullptr)
        CopyName(nameOut, FormDetectionName(name, static_cast<std::uint32_t>(file.size)));
    KillRunner(engine, path, PathForm::AsGiven);
    return 0;
}

ScanResultRecord MemoryScanFile(CScanEngine& engine, const char* path) {
    ScanResultRecord record{};
    record.status = kScanStatusNothing;
    if (path == nullptr)
        return record;
    const CTextString lowerPath = CScanEngine::ToLower(path);
    if (engine.IsFiltered(lowerPath))
        return record;
    TargetFile file = StatTargetFileOrLog(engine, path);
    if (!InSkipRange(engine, file))
        return record;
    // Each module file is examined once until the databases are released.
    if (engine.IsExamined(lowerPath))
        return record;
    engine.MarkExamined(lowerPath);

    CTextString md5;
    CTextString name;
    if (ListedSize(engine, file)) {
        // A file that cannot be opened is only left unnamed: its process is not ended for that alone.
        if (CanOpenForReading(file.hostPath)) {
            md5 = FileMd5(engine, file.hostPath);
            name = HashListName(engine, md5);
        }
    }
    if (name.IsEmpty())
        name = AskSignatureEngine(file.hostPath);
    if (name.IsEmpty() && lowerPath.Find("rerazirid00.dll") < 0)
        name = CallStep(engine, CTextString(), DetectByFileText, engine, path, file);
    if (name.IsEmpty())
        return record;

    // The module's path as the tables keep it, normalised once for the check below and the findings.
    CTextString modulePath(path);
    CTextString longPath = lowerPath;
    if (auto normal = qv::platform::path::normalize(path, qv::platform::path::Limit::None)) {
        modulePath = CTextString(std::string_view(*normal));
        longPath = CScanEngine::ToLower(modulePath.View());
    }
    // Reported already by the rule scan or another module: nothing new to show.
    if (engine.IsReported(longPath))
        return record;

    record.status = kScanStatusDetected;
    name = FormDetectionName(name, static_cast<std::uint32_t>(file.size));
    for (CTextString* text :
         {&engine.Results().fileList, &engine.Results().registryList, &engine.Results().recordFileList,
          &engine.Results().recordRegistryList, &engine.Results().folderList, &engine.Repair().userinitFiles})
        text->Empty();
    ExpandMemoryDetection(engine, record, modulePath, engine.Results().fileList,
                          engine.Results().recordRegistryList);

    name = engine.UniqueResultName(name.View());
    CopyName(record.itemName, name);
    cp949::CopyToBuffer(record.classWord, sizeof record.classWord, ClassWord(name).View());
    record.threatLevel = CScanEngine::ThreatLevelOfClass(ClassWord(name));

    // A module that stands in the Winlogon Userinit value: the record shows the value, the repair takes
    // the module out of it. The line is shown, not removed: it stays out of the item's registry entry.
    if (!engine.Repair().userinitFiles.IsEmpty() &&
        engine.AppendUserinitLine(engine.Results().registryList)) {
        engine.Results().table.SetEntry(name, ResultKind::kWinlogonUserinit, engine.Repair().userinitFiles);
        ++record.traceCount;
    }
    engine.Results().registryList.AppendString(engine.Results().recordRegistryList);
    if (!engine.Results().fileList.IsEmpty())
        engine.Results().table.SetEntry(name, ResultKind::kFile, engine.Results().fileList);
    if (!engine.Results().recordRegistryList.IsEmpty())
        engine.Results().table.SetEntry(name, ResultKind::kRegistry, engine.Results().recordRegistryList);
    if (!md5.IsEmpty())
        engine.Results().table.SetEntry(name, ResultKind::kReboot,
                                        engine.Patterns().hashList.GetEntry(md5, "REBOOT"));

    KillRunner(engine, modulePath.GetString(), PathForm::Normalised);
    record.fileList = engine.Results().fileList.GetString();
    record.registryList = engine.Results().registryList.GetString();
    return record;
}

int RepairFile(CScanEngine& engine, const char* path) {
    if (path == nullptr || path[0] == '\0')
        return 0;
    TargetFile file = StatTargetFileOrLog(engine, path);
    CTargetMachine* machine = EngineMachineOrLog(engine);
    if (!file.exists || machine == nullptr)
        return 0;
    auto& resolver = machine->Resolver();
    (void)fs::set_attributes(resolver, path, fs::kNormal);
    if (file.folder)
        return 0;
    if (fs::remove_file(resolver, path))
        return 0;
    CTextString lowerPath = CScanEngine::ToLower(path);
    if (lowerPath.Right(3).View() == "exe" || lowerPath.Right(3).View() == "com")
        KillProcessByImage(resolver, path);
    if (fs::remove_file(resolver, path))
        return 0;
    engine.Repair().bootRepairList.Append(path).Append("\r\n");
    return 1;
}
