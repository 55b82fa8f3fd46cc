/*
 * Turns what the system reports about itself into short display strings: a three-part kernel
 * version, a hardware model name and the architecture compiled for. The kernel path has a fixed
 * fallback, while the model lookup tries its files in order and can end with nothing.
 */
#include "platform/MachineFacts.h"

#include "platform/SmallFile.h"
#include "platform/System.h"
#include "platform/Utf8.h"

#include <cctype>

namespace brackwyn::platform::MachineFacts {

std::string kernelVersion(std::string_view release)
{
    // For "6.08-rc1" the parts are "6", then "08" cut to "8"; the '-' moves i to the end, so the
    // third part is empty and the result is "6.8.0".
    std::string out;
    std::size_t i = 0;
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = i;
        while (digits < release.size() && std::isdigit(static_cast<unsigned char>(release[digits]))) ++digits;
        std::string number(release.substr(i, digits - i));
        // Leading zeros say nothing ("05" is 5), and an empty part is 0.
        const std::size_t firstNonZero = number.find_first_not_of('0');
        number = firstNonZero == std::string::npos ? "0" : number.substr(firstNonZero);
        if (part > 0) out += '.';
        out += number;
        // The next part follows only a dot right after the digits.
        if (digits < release.size() && release[digits] == '.' && digits > i) i = digits + 1;
        else i = release.size();
    }
    return out;
}

std::string runningKernelVersion()
{
    const std::optional<std::string> release = kernelBuild();
    // With no release to read, the empty view gives "0.0.0".
    return kernelVersion(release ? *release : std::string_view());
}

std::vector<std::string> hardwareModelFiles()
{
    return {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"};
}

std::optional<std::string> hardwareModel(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        const std::optional<std::string> bytes = SmallFile::read(file, 64 * 1024);
        if (!bytes) continue;
        // Device-tree strings end in a NUL, so the text is cut there; without one, find returns
        // npos and substr keeps everything.
        std::string text = Utf8::repaired(std::string_view(*bytes).substr(0, bytes->find('\0')));
        const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
        while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.pop_back();
        std::size_t start = 0;
        while (start < text.size() && isSpace(static_cast<unsigned char>(text[start]))) ++start;
        text.erase(0, start);
        // A file holding only whitespace counts as missing, and the next one is tried.
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

std::string_view buildArchitecture()
{
#if defined(__aarch64__)
    return "Arm64";
#elif defined(__x86_64__)
    return "x86-64";
#else
#error "Brackwyn is built for x86-64 and Arm64 only"
#endif
}

}  // namespace brackwyn::platform::MachineFacts
