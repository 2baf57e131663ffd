// The Explorer menu's command as its library ZoZuzeDa.dll runs it (loaded as the shell loads it): the chosen
// items land in QvFileSecret.lst beside the library, after any list the window has not taken yet, and
// then either the running window gets its code or the program is started with its switch.

#include "filesecret/shell_menu.h"
#include "platform/com_server.h"
#include "platform/ipc.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qv_paths.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;

std::string Read(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A stand-in window of QvFileSecret on its own thread, recording the codes it gets.
class StandInWindow {
public:
    StandInWindow() {
        m_thread = std::thread([this] {
            auto window =
                ipc::Window::open(std::string(filesecret::kWindowTitle), [this](const ipc::Message& m) {
                    m_code = m.code;
                    return std::int64_t{0};
                });
            m_opened = window.has_value();
            m_ready = true;
            while (window && !m_stop)
                (*window)->wait(std::chrono::milliseconds(20));
        });
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StandInWindow() {
        m_stop = true;
        m_thread.join();
    }
    bool Opened() const { return m_opened; }
    std::uint32_t Code() const { return m_code; }

private:
    std::atomic<bool> m_ready{false}, m_opened{false}, m_stop{false};
    std::atomic<std::uint32_t> m_code{0};
    std::thread m_thread;
};

TEST(ShellMenu, TheCommandListsTheItemsAndWakesTheProgram) {
    struct Row {
        const char* name;
        int command; // the library's: 0 encrypt, 1 delete
        bool windowRuns;
        const char* earlierList; // a list the window has not taken yet
        std::uint32_t code;      // what the running window gets
        const char* started;     // or the program's switch
        const char* list;        // the list left for the window
    };
    const Row rows[] = {
        {"encrypt, no window", 0, false, nullptr, 0, "/E", "C:\\a.txt\r\nC:\\B\r\n"},
        {"delete, no window", 1, false, nullptr, 0, "/D", "C:\\a.txt\r\nC:\\B\r\n"},
        {"encrypt, window", 0, true, nullptr, 100, nullptr, "C:\\a.txt\r\nC:\\B\r\n"},
        {"delete, window, a list pending", 1, true, "C:\\old.doc", 101, nullptr,
         "C:\\old.doc\r\nC:\\a.txt\r\nC:\\B\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qv_test::TempFolder folder("qv-shell-menu");
        const stdfs::path runtime = folder / "run";
        stdfs::create_directories(runtime);
        stdfs::permissions(runtime, stdfs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        const std::string saved = old != nullptr ? old : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        stdfs::copy_file(QV_ZOZUZEDA_LIBRARY, folder / "ZoZuzeDa.dll");
        const std::string program =
            folder.Write("QvFileSecret", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started.tmp\" && mv "
                                         "\"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
        stdfs::permissions(program, stdfs::perms::owner_all);
        if (row.earlierList != nullptr)
            folder.Write("QvFileSecret.lst", row.earlierList);
        std::optional<StandInWindow> window;
        if (row.windowRuns) {
            window.emplace();
            ASSERT_TRUE(window->Opened());
        }

        // Never closed: a program it started is reaped by a thread of the library's own.
        void* library = ::dlopen((folder / "ZoZuzeDa.dll").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library, nullptr) << ::dlerror();
        using Invoke = std::int32_t (*)(std::int32_t, const char* const*, std::int32_t);
        auto invoke = reinterpret_cast<Invoke>(::dlsym(library, "ZoZuzeDa_Invoke"));
        ASSERT_NE(invoke, nullptr);
        const char* items[] = {"C:\\a.txt", "C:\\B"};
        EXPECT_EQ(invoke(row.command, items, 2), 0);
        EXPECT_NE(invoke(7, items, 2), 0) << "no such command";

        EXPECT_EQ(Read(folder / "QvFileSecret.lst"), row.list);
        if (row.started != nullptr) {
            for (int i = 0; i < 600 && !stdfs::exists(folder / "started"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Read(folder / "started"), std::string(row.started) + "\n");
        } else {
            EXPECT_EQ(window->Code(), row.code);
            EXPECT_FALSE(stdfs::exists(folder / "started"));
        }
        window.reset();
        if (saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
}

// What a shell does with the menu, and nothing more: for the chosen items it looks up the context-menu
// handlers of their kind ("*" for files, "Directory" for folders) in the target's classes, takes an
// approved class's InprocServer32 library, loads it, asks it for its entries and runs the one chosen.
class ShellHost {
    using QueryFn = std::int32_t (*)(const char* const*, std::int32_t, filesecret::ZoZuzeDaMenuItem*,
                                     std::int32_t);
    using InvokeFn = std::int32_t (*)(std::int32_t, const char* const*, std::int32_t);

public:
    ShellHost(const registry::Registry& registry, qv::platform::path::Resolver& resolver)
        : m_registry(registry), m_resolver(resolver) {}

    struct Entry {
        std::int32_t command;
        std::string verb, text, help;
    };
    // The entries the registered handlers offer for items of one kind; every handler's library loaded.
    std::vector<Entry> QueryMenu(std::string_view kind, const std::vector<const char*>& items) {
        std::vector<Entry> menu;
        const std::string handlers = std::string(kind) + "\\shellex\\ContextMenuHandlers";
        auto key = m_registry.open_key(registry::Root::ClassesRoot, handlers);
        if (!key)
            return menu;
        auto approved =
            m_registry.open_key(registry::Root::LocalMachine,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved");
        for (const std::string& name : key->subkey_names().value_or(std::vector<std::string>{})) {
            auto handler = key->open(name);
            const std::string clsid = handler ? handler->query_string("").value_or("") : "";
            if (clsid.empty() || !approved || !approved->has_value(clsid))
                continue; // a shell runs approved extensions only
            auto server =
                m_registry.open_key(registry::Root::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32");
            const std::string library = server ? server->query_string("").value_or("") : "";
            auto host = m_resolver.to_host(library);
            if (!host)
                continue;
            void* loaded = ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (loaded == nullptr)
                continue;
            auto query = reinterpret_cast<QueryFn>(::dlsym(loaded, "ZoZuzeDa_QueryMenu"));
            auto invoke = reinterpret_cast<InvokeFn>(::dlsym(loaded, "ZoZuzeDa_Invoke"));
            if (query == nullptr || invoke == nullptr)
                continue;
            const auto count = static_cast<std::int32_t>(items.size());
            // Asked once for the number, then with room for all of them, as a shell sizes its menu.
            const std::int32_t wanted = query(items.data(), count, nullptr, 0);
            if (wanted <= 0)
                continue;
            std::vector<filesecret::ZoZuzeDaMenuItem> got(static_cast<std::size_t>(wanted));
            if (query(items.data(), count, got.data(), wanted) != wanted)
                continue;
            for (const filesecret::ZoZuzeDaMenuItem& item : got) {
                menu.push_back({item.command, item.verb, item.text, item.help});
                m_invoke.push_back(invoke);
            }
        }
        return menu;
    }
    // Runs entry i of the last menu over the items; the handler's result.
    std::int32_t Invoke(std::size_t i, const std::vector<const char*>& items,
                        const std::vector<Entry>& menu) {
        return m_invoke.at(i)(menu.at(i).command, items.data(), static_cast<std::int32_t>(items.size()));
    }

private:
    const registry::Registry& m_registry;
    qv::platform::path::Resolver& m_resolver;
    std::vector<InvokeFn> m_invoke;
};

std::string Utf8(std::string_view cp949) {
    return qv::platform::text::cp949_to_utf8(cp949).value_or("(not code page 949)");
}

// The menu's library registered in a target by the registration tool, found by a shell through the keys it
// wrote, its two entries shown for files and for folders, and the delete entry run over a file and a folder:
// the running window gets code 101 and the hand-over list holds both.
TEST(ShellMenu, AShellFindsTheMenuThroughTheRegistryAndItsEntryHandsTheItemsOver) {
    qv_test::TempFolder folder("qv-shell-host");
    const std::string prefix = (folder / "prefix").string();
    auto description = targetgen::parse_description("dir C:\\Docs\\Old\nfile C:\\Docs\\a.txt = text\n");
    ASSERT_TRUE(description) << description.error().message();
    ASSERT_TRUE(targetgen::build_target(*description, prefix, {}));
    const stdfs::path program = stdfs::path(prefix) / "drive_c" / "Program Files" / "Morva Secret";
    stdfs::create_directories(program);
    stdfs::copy_file(QV_ZOZUZEDA_LIBRARY, program / "ZoZuzeDa.dll");
    const stdfs::path runtime = folder / "run";
    stdfs::create_directories(runtime);
    stdfs::permissions(runtime, stdfs::perms::owner_all);
    struct Environment {
        std::string name, saved;
        bool had;
        Environment(const char* n, const std::string& value) : name(n) {
            const char* old = std::getenv(n);
            had = old != nullptr;
            saved = had ? old : "";
            ::setenv(n, value.c_str(), 1);
        }
        ~Environment() {
            had ? (void)::setenv(name.c_str(), saved.c_str(), 1) : (void)::unsetenv(name.c_str());
        }
    } wineprefix("WINEPREFIX", prefix), xdg("XDG_RUNTIME_DIR", runtime.string());

    auto target = qv::platform::target::Target::open(prefix);
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    ASSERT_TRUE(qv::platform::com::run_registration_tool(
        resolver,
        filesecret::ShellMenuToolParameters(true, "C:\\Program Files\\Morva Secret\\ZoZuzeDa.dll")));
    auto reg =
        registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
    ASSERT_TRUE(reg);

    ShellHost shell(*reg, resolver);
    const std::vector<const char*> items{"C:\\Docs\\a.txt", "C:\\Docs\\Old"};
    const auto files = shell.QueryMenu("*", items);
    ASSERT_EQ(files.size(), 2u) << "the menu has its entries";
    EXPECT_EQ(files[0].verb, "encrypt");
    EXPECT_EQ(Utf8(files[0].text), "MORVA 파일보안으로 암호화(&E)");
    EXPECT_EQ(Utf8(files[0].help), "선택한 파일과 폴더를 암호화된 실행파일로 만듭니다.");
    EXPECT_EQ(files[1].verb, "shred");
    EXPECT_EQ(Utf8(files[1].text), "MORVA 파일보안으로 완전삭제(&D)");
    EXPECT_EQ(Utf8(files[1].help), "선택한 파일과 폴더를 복구할 수 없도록 지웁니다.");
    const auto folders = shell.QueryMenu("Directory", items);
    ASSERT_EQ(folders.size(), 2u) << "folders get the same entries";
    EXPECT_TRUE(shell.QueryMenu("*", {}).empty()) << "nothing chosen, no entries";

    StandInWindow window;
    ASSERT_TRUE(window.Opened());
    EXPECT_EQ(shell.Invoke(1, items, folders), 0);
    EXPECT_EQ(window.Code(), 101u);
    EXPECT_EQ(Read(program / "QvFileSecret.lst"), "C:\\Docs\\a.txt\r\nC:\\Docs\\Old\r\n");

    // Unregistered, the shell finds no menu.
    ASSERT_TRUE(qv::platform::com::run_registration_tool(
        resolver,
        filesecret::ShellMenuToolParameters(false, "C:\\Program Files\\Morva Secret\\ZoZuzeDa.dll")));
    reg = registry::Registry::open({prefix + "/system.reg", prefix + "/user.reg", prefix + "/userdef.reg"});
    ASSERT_TRUE(reg);
    ShellHost after(*reg, resolver);
    EXPECT_TRUE(after.QueryMenu("*", items).empty());
}

} // namespace
