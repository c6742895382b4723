// Force-included into every test file of a grouped test program: one program
// holds several test files of an area. Each file's main(), from QTEST_MAIN or
// its own, becomes a runner with a name of its own (OV_GROUP_ID: the file's
// name, or in a unity batch a unique id per file) that registers itself under
// the file's name; the program's main() (GroupedTestMain.cpp) runs the one
// named by its first argument, so each test file still runs in a process of
// its own and CTest still names it.
#pragma once

namespace ovtestgroup {
using Runner = int (*)(int, char **);
int add(const char *file, Runner run);
}

#define OV_GROUP_CAT2(a, b) a##b
#define OV_GROUP_CAT(a, b) OV_GROUP_CAT2(a, b)
#define OV_GROUP_NAME(p) OV_GROUP_CAT(p, OV_GROUP_ID)
#define main(...)                                                                                                  \
    OV_GROUP_NAME(ovGroupMain_)(__VA_ARGS__);                                                                      \
    static const int OV_GROUP_NAME(ovGroupAdded_) = ovtestgroup::add(__FILE__, &OV_GROUP_NAME(ovGroupMain_));      \
    int OV_GROUP_NAME(ovGroupMain_)(__VA_ARGS__)
