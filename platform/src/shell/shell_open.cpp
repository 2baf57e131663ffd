// WARNING: host system headers (posix_spawn, waitpid) belong in the platform layer only.

#include "platform/shell_open.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts host programs through posix_spawn with ready-made argument lists, so no shell interprets
// or splits what callers pass. One route returns as soon as the child runs and leaves a detached
// thread to reap it; the other blocks and turns the child's end into an exit code. Both build
// char* arrays over local strings that have to stay alive and unmoved until the spawn call
// returns. The text helpers convert between an argument list and a single parameter string.
extern char** environ;

namespace qv::platform::shell {

namespace {

qv::Result<void> spawn(const std::string& file, const std::vector<std::string>& args, bool search_path) {
    std::vector<std::string> argv_text;
    argv_text.push_back(file);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // Pointers are taken only once argv_text is complete: a later push_back could move the strings
    // and leave these dangling.
    std::vector<char*> argv;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // glibc's posix_spawn reports a failed exec as its own result, so a missing program is seen here.
    const int rc = search_path ? ::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ)
                               : ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0)
        return qv::Error::from_errno(rc, "start " + file);
    // The program runs on its own; this thread only collects its exit status.
    std::thread([pid] {
        int status = 0;
        // An interrupted wait is retried, since giving up would leave the child a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace

qv::Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' counts as a name in full, because substr accepts npos. Names are
        // compared case-sensitively, so "A=2" from the caller displaces an inherited "A=1" but not
        // "a=1".
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : environment)
            replaced = replaced || std::string_view(extra).substr(0, extra.find('=')) == name;
        if (!replaced)
            env_text.emplace_back(entry);
    }
    env_text.insert(env_text.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data())
                          : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0)
        return qv::Error::from_errno(rc, "start " + program);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return qv::Error::from_errno(errno, "wait for " + program);
    }
    // As shells report it: a child killed by signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Joins without quoting: the arguments "a b" and "c" give "a b c", which split_parameters would
// cut into three.
std::string command_line(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// Quotes group and are dropped, even inside an argument: a"b c"d gives "ab cd". An unclosed quote
// runs to the end, and a backslash is an ordinary character.
std::vector<std::string> split_parameters(std::string_view parameters) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false;
    bool quoted = false;
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so that "" yields an empty argument.
            in_arg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_arg)
                args.push_back(std::move(current));
            current.clear();
            in_arg = false;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (in_arg)
        args.push_back(std::move(current));
    return args;
}

qv::Result<void> start_program(const std::string& host_program, const std::vector<std::string>& args) {
    struct stat st {};
    if (::stat(host_program.c_str(), &st) != 0)
        return qv::Error::from_errno(errno, "start " + host_program);
    // Directories usually carry the execute bit too, hence the test for a regular file.
    if (!S_ISREG(st.st_mode) || ::access(host_program.c_str(), X_OK) != 0)
        return qv::Error(qv::ErrorCode::Denied, host_program + " is not an executable program");
    return spawn(host_program, args, false);
}

// Success means only that xdg-open started, not that it could open anything.
qv::Result<void> open_with_desktop(std::string_view what) {
    if (what.empty())
        return qv::Error(qv::ErrorCode::Invalid, "nothing to open");
    return spawn("xdg-open", {std::string(what)}, true);
}

} // namespace qv::platform::shell
