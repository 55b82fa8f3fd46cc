#pragma once

// Stand-ins for the programs the application starts (openers, file
// managers, applications): small scripts in a temporary folder that is put
// on PATH, each recording the exact argv it was started with. The recorded
// arguments are the bytes the program received, NUL-separated, so spaces,
// quotes and invalid UTF-8 can be checked one argument at a time.

#include "support/TempDir.h"

#include <optional>
#include <string>
#include <vector>

namespace brackwyn::testing {

class FakePrograms {
public:
    // PATH becomes the folder alone (so no real opener is found), restored
    // on destruction.
    FakePrograms();
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // Adds a program that records its run and then exits with `exitCode`
    // (a failing desktop opener exits at once with a code of its own);
    // returns its path.
    std::string add(const std::string& name, int exitCode = 0);
    // The arguments of its latest run (argv[0] first), waiting up to 30
    // seconds for the run: the program runs detached.
    std::optional<std::vector<std::string>> waitForRun(const std::string& name) const;
    // Forgets its runs so far: the next waitForRun waits for a new one.
    void forgetRuns(const std::string& name);
    // Whether it has run (no waiting).
    bool ran(const std::string& name) const;
    const std::string& folder() const { return temp.path(); }

private:
    TempDir temp;
    std::optional<std::string> savedPath;
};

}  // namespace brackwyn::testing
