// Feeds any bytes to the monitor's event-text classifier (a registry guard's event), and to the opened-file
// and started-program decisions (a filter's event path), and checks what each promises.

#include "qvmonctrl/decisions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Treats one input as the text of three events in turn and aborts when a result contradicts
// itself. The three decisions share one set of tables, built on first use and constant afterwards.
// CleanProbe answers for the program file with fixed facts, so the input text is what varies
// between runs.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Every program is clean and readable: the decisions alone are under test.
class CleanProbe final : public ImageProbe {
public:
    // 4096 is also the one entry in sizes, and Digest below returns the one key in digests, so a
    // started program can match by digest.
    std::optional<Facts> Stat(std::string_view) override { return Facts{false, 4096}; }
    std::optional<std::string> LegalCopyright(std::string_view) override { return std::nullopt; }
    bool HasMzHeader(std::string_view) override { return true; }
    int Signature(std::string_view, std::string&) override { return 0; }
    std::string Digest(std::string_view) override { return "0123456789ABCDEF0123456789ABCDEF"; }
};

std::string KeepName(std::string_view name, std::uint32_t) {
    return std::string(name);
}

const MonitorTables& Tables() {
    static const MonitorTables tables = [] {
        MonitorTables t;
        t.names["c:\\x.exe"] = "Adware.X";
        t.names["c:\\folder"] = "Adware.Folder";
        t.protection["c:\\windows\\system32\\drivers\\etc\\hosts"] = "Guard.Hosts";
        t.digests["0123456789ABCDEF0123456789ABCDEF"] = "Trojan.Digest";
        t.sizes.insert(4096);
        t.registryWatch = DefaultRegistryWatchTables();
        return t;
    }();
    return tables;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const MonitorFolders folders{"c:\\users\\me\\temp\\", "c:\\windows\\downloaded program files\\"};

    auto category = ClassifyRegistryEvent(Tables().registryWatch, text);
    Check(!category || *category <= kRegistryOther);
    // Text after the first NUL does not count toward the four fields.
    if (category)
        Check(SplitEventFields(text.substr(0, text.find('\0'))).size() >= 4);
    (void)EventProcessId(text);

    OpenDecision open = DecideOpenedFile(Tables(), folders, text);
    // This holds both ways: a refusal without a notice fails, and so does a notice without a
    // refusal.
    Check((open.answer == DriverAnswer::Deny) == open.notice.has_value());
    // Strictly less, which leaves room for the closing NUL in the array.
    if (open.notice)
        Check(NoticeText(open.notice->notice.itemName).size() < sizeof open.notice->notice.itemName);

    CleanProbe probe;
    StartDecision start = DecideStartedProgram(Tables(), folders, text, probe, &KeepName);
    Check((start.answer == DriverAnswer::Deny) == start.notice.has_value());
    // The last byte must be NUL even when a long text fills the array, or reading the field as a C
    // string would run past it.
    Check(start.record.name[sizeof start.record.name - 1] == '\0' &&
          start.record.path[sizeof start.record.path - 1] == '\0');
    return 0;
}
