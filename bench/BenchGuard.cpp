// Linked into every benchmark program: before anything else runs, the
// program makes a temporary folder of its own (TMPDIR points there; on Linux
// a second one in /dev/shm, named by ORVANTA_BENCH_SHM) and runs itself as
// a child process. The parent waits for the child and then removes both
// folders, whichever way the child ended: a return, exit(), abort(), a crash
// or a signal (Ctrl-C, kill and hang-up reach the parent, which passes them
// on). The parent ends as the child did. To debug a benchmark, follow the
// child (gdb: set follow-fork-mode child).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t g_child = 0;

void passOn(int sig)
{
    if (g_child > 0)
        ::kill(g_child, sig);
}

std::string makeFolder(const char *base)
{
    std::string path = std::string(base) + "/ov-bench-XXXXXX";
    return ::mkdtemp(path.data()) ? path : std::string();
}

void removeFolder(const std::string &path)
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

// Runs before the static objects of the program (and before any thread).
__attribute__((constructor(101))) void runInAChildThatCleansUp()
{
    const char *base = std::getenv("TMPDIR");
    const std::string temp = makeFolder(base && *base ? base : "/tmp");
    if (temp.empty())
        return; // no folder of its own: run as it is
    const std::string shm = std::filesystem::is_directory("/dev/shm") ? makeFolder("/dev/shm") : std::string();
    ::setenv("TMPDIR", temp.c_str(), 1);
    if (!shm.empty())
        ::setenv("ORVANTA_BENCH_SHM", shm.c_str(), 1);

    const pid_t child = ::fork();
    if (child == 0)
        return; // the child runs the program
    if (child > 0) {
        g_child = child;
        struct sigaction action = {};
        action.sa_handler = passOn;
        sigemptyset(&action.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            ::sigaction(sig, &action, nullptr);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    removeFolder(temp);
    removeFolder(shm);
    if (child < 0)
        ::_exit(125);
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace
