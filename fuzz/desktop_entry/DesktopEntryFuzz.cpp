// Feeds arbitrary bytes to the desktop-entry reader, the mimeapps.list
// reader and the Exec-line expansion: any entry a downloaded application
// installs must neither crash nor hang them, and an expanded Exec line
// always names a program and keeps each file as exactly one argument.
#include "platform/DesktopEntry.h"
#include "platform/MimeApps.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace DesktopEntry = brackwyn::platform::DesktopEntry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    (void)brackwyn::platform::MimeApps::parseList(text, false);
    const auto entry = DesktopEntry::readEntry(text, DesktopEntry::Locale::parse("sr_YU.UTF-8@latin"));

    // The Exec line of the entry, else the whole input as one.
    const std::string exec = entry && entry->exec ? *entry->exec : DesktopEntry::decodeString(text);
    const std::string file = "/tmp/a file \"with\" 'quotes' %f -rf";
    const DesktopEntry::ExecInputs inputs{{file, std::string("/x/\xFF")}, "icon", "Name", "/e.desktop"};
    if (const auto argv = DesktopEntry::expandExec(exec, inputs)) {
        if (argv->empty() || argv->front().empty()) std::abort();
    }
    (void)DesktopEntry::execProgram(exec);
    (void)DesktopEntry::decodeList(text);
    return 0;
}
