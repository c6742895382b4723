// The main() of a grouped test program: runs the test file named by the first
// argument (see GroupedTestMain.h), or lists the files it holds.
#undef main
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace ovtestgroup {
using Runner = int (*)(int, char **);
namespace {
std::map<std::string, Runner> &runners()
{
    static std::map<std::string, Runner> all;
    return all;
}
}
int add(const char *file, Runner run)
{
    std::string name(file);
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    if (!runners().emplace(name, run).second) {
        std::fprintf(stderr, "two test files named %s in one program\n", name.c_str());
        std::abort();
    }
    return 0;
}
}

int main(int argc, char **argv)
{
    const auto &all = ovtestgroup::runners();
    const auto it = argc > 1 ? all.find(argv[1]) : all.end();
    if (it == all.end()) {
        std::fprintf(stderr, "usage: %s <test> [test arguments]; tests:\n", argv[0]);
        for (const auto &[name, run] : all)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    // The test sees the program name it had as a program of its own
    // ("<area>_<test>" beside this one): it names the test's application and
    // so its settings and log files.
    std::string self(argv[0]);
    self = self.substr(0, self.find_last_of('/') + 1) + OV_TEST_AREA "_" + it->first;
    argv[1] = self.data();
    return it->second(argc - 1, argv + 1);
}
