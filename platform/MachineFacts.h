#pragma once

// What the About window and a support request say about the machine: the
// operating system's version, the hardware model and the processor family
// this program was built for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::MachineFacts {

// The kernel's version as major.minor.patch from its release string
// ("6.1.0-18-amd64" gives 6.1.0, "6.8" gives 6.8.0); each number is the
// leading digits of its part, 0 when a part is missing or has none.
std::string kernelVersion(std::string_view release);
// The running kernel's version; 0.0.0 when uname does not say.
std::string runningKernelVersion();

// Where the firmware names the machine, tried in order: the DMI product
// name (PCs), then the device-tree model (Arm boards).
std::vector<std::string> hardwareModelFiles();
// The first of the files that gives a model: its bytes up to the first
// zero byte, as UTF-8 with bad sequences replaced, trimmed of white space
// and line breaks; a file that is missing, unreadable or empty after
// trimming gives way to the next. Nothing when none gives one.
std::optional<std::string> hardwareModel(const std::vector<std::string>& files = hardwareModelFiles());

// "x86-64" or "Arm64": the processor this program was built for, not the
// one it runs on.
std::string_view buildArchitecture();

}  // namespace brackwyn::platform::MachineFacts
