#include "platform/PlatformWords.h"

#include <array>

namespace brackwyn::platform::PlatformWords {

namespace {

// Longest phrases first so that "this Mac" wins over "Mac".
struct Row {
    std::string_view from;
    std::string_view to;
    // A name spelled in lower case ("inotify") keeps its spelling at the
    // start of a sentence; common words take a capital there.
    bool keepsCase = false;
};

constexpr std::array<Row, 26> kTable{{
    // Nothing in Settings turns the model on: it is the person's own model
    // server, and it is not running.
    {"Turn on Apple Intelligence in System Settings to get answers",
     "The on-device model is not running. Start it to get answers"},
    // The data folder carries the backup-exclusion mark that backup tools
    // may honour; there is no one backup tool to name.
    {"Time Machine doesn't back it up.", "Backup tools that honour its exclusion mark skip it."},
    {"System Integrity Protection guards", "System protection guards"},
    {"its Application Support folder", "its data folder"},
    {"FSEventStream", changeNotifier, true},
    {"FSEvents", changeNotifications, true},
    // Whole phrases first, so that "SIP" alone does not rewrite them into
    // "system protection (system protection)".
    {"System Integrity Protection (SIP)", "system protection"},
    {"Reveal in Finder", revealInFileManager},
    {"System Integrity Protection", "system protection"},
    {"SIP Protected", "System Protected"},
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
    // A program "for Mac" is one for this operating system.
    {"for Mac", "for Linux"},
    {"Mac's", "computer's"},
    {"Macs", "computers"},
    {"Mac", "computer"},
}};

bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || u >= 0x80;
}

// Where a sentence begins, a replacement that starts in lower case
// ("the on-device model") takes a capital, as the phrase it replaces had.
bool startsSentence(std::string_view text, size_t i)
{
    size_t j = i;
    while (j > 0 && text[j - 1] == ' ') --j;
    if (j == 0) return i == 0;  // a fragment that begins with a blank continues a sentence
    const char c = text[j - 1];
    return c == '\n' || ((c == '.' || c == '!' || c == '?') && j < i);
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
            for (const auto& [from, to, keepsCase] : kTable) {
                if (text.substr(i, from.size()) != from) continue;
                const size_t end = i + from.size();
                if (end < text.size() && isWordByte(text[end])) continue;
                const size_t start = out.size();
                out.append(to);
                if (!keepsCase && out[start] >= 'a' && out[start] <= 'z' && startsSentence(text, i))
                    out[start] = static_cast<char>(out[start] - 'a' + 'A');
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
