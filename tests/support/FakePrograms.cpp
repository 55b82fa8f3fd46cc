/*
 * Puts small shell scripts on PATH in place of real programs and reads back the arguments they
 * were started with. Each script leaves a record file beside itself, and the existence of that
 * file is the only sign of a run that the other methods look at. An old record therefore satisfies
 * a wait at once, unless it is forgotten before the program is started again.
 */
#include "support/FakePrograms.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace brackwyn::testing {

FakePrograms::FakePrograms()
{
    // Stays empty when PATH was unset, so the destructor can tell that from a PATH set to an empty
    // text.
    if (const char* path = std::getenv("PATH")) savedPath = path;
    ::setenv("PATH", temp.path().c_str(), 1);
}

FakePrograms::~FakePrograms()
{
    if (savedPath) ::setenv("PATH", savedPath->c_str(), 1);
    else ::unsetenv("PATH");
}

std::string FakePrograms::add(const std::string& name, int exitCode)
{
    // In the script, the single quotes close before $$ so the shell expands it, and mv has its
    // full path because PATH holds only the temporary folder.
    const std::string record = temp.file(name + ".argv");
    // Written aside and moved into place, so a reader never sees half a
    // record; the aside name is per process, as runs may overlap.
    const std::string script = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + record + ".'$$ && /bin/mv '" +
                               record + ".'$$ '" + record + "'\nexit " + std::to_string(exitCode) + "\n";
    const std::string path = temp.write(name, script);
    ::chmod(path.c_str(), 0755);
    return path;
}

void FakePrograms::forgetRuns(const std::string& name) { ::unlink(temp.file(name + ".argv").c_str()); }

bool FakePrograms::ran(const std::string& name) const
{
    return ::access(temp.file(name + ".argv").c_str(), F_OK) == 0;
}

std::optional<std::vector<std::string>> FakePrograms::waitForRun(const std::string& name) const
{
    // A real detached process: nothing to inject, so the wait is bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ran(name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(temp.file(name + ".argv"), std::ios::binary);
    // No record by the deadline.
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    size_t start = 0;
    // Each argument ends in a NUL, so the bytes "a", NUL, NUL, "b c", NUL give "a", an empty
    // argument and "b c".
    while (start < bytes.size()) {
        const size_t end = bytes.find('\0', start);
        if (end == std::string::npos) break;
        argv.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return argv;
}

}  // namespace brackwyn::testing
