#include "platform/PlatformWords.h"

#include <array>
#include <utility>

namespace brackwyn::platform::PlatformWords {

namespace {

// Longest phrases first so that "this Mac" wins over "Mac".
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTable{{
    {"FSEventStream", changeNotifier},
    {"FSEvents", changeNotifications},
    {"Reveal in Finder", revealInFileManager},
    {"System Integrity Protection", "system protection"},
    {"APFS Local Snapshots", localSnapshots},
    {"Apple Intelligence", onDeviceModel},
    {"Activity Monitor", systemMonitor},
    {"System Settings", systemSettings},
    {"Mac App Store", appStore},
    {"Macintosh HD", rootVolumeName},
    {"This Mac", thisComputer},
    {"this Mac", "this computer"},
    {"App Store", appStore},
    {"Finder", fileManager},
    {"macOS", operatingSystem},
    {"SIP", "system protection"},
    {"Mac's", "computer's"},
    {"Macs", "computers"},
    {"Mac", "computer"},
}};

bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || u >= 0x80;
}

}  // namespace

std::string localize(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (i == 0 || !isWordByte(text[i - 1])) {
            for (const auto& [from, to] : kTable) {
                if (text.substr(i, from.size()) != from) continue;
                const size_t end = i + from.size();
                if (end < text.size() && isWordByte(text[end])) continue;
                out.append(to);
                i = end;
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

}  // namespace brackwyn::platform::PlatformWords
