#pragma once

// An entry of the sidebar's list of places: this computer, the home folder,
// or a folder given by its path.

#include "model/Rgba.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace brackwyn {

class ScanLocation {
public:
    enum class Case { thisMac, home, folder };

    static ScanLocation thisMac() { return ScanLocation(Case::thisMac, {}); }
    static ScanLocation home() { return ScanLocation(Case::home, {}); }
    static ScanLocation folder(std::string path) { return ScanLocation(Case::folder, std::move(path)); }

    Case kind() const { return case_; }
    // The folder's path (bytes, as given); empty for the other two cases.
    const std::string& path() const { return path_; }

    // "This Computer", "Home", or the folder's last path component.
    std::string title() const;
    std::string_view systemImage() const;
    Rgba color() const;

    // Folders compare by their path text as given (no normalisation).
    friend bool operator==(const ScanLocation&, const ScanLocation&) = default;
    std::size_t hashValue() const;

private:
    ScanLocation(Case c, std::string path) : case_(c), path_(std::move(path)) {}

    Case case_ = Case::thisMac;
    std::string path_;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::ScanLocation> {
    std::size_t operator()(const brackwyn::ScanLocation& location) const noexcept { return location.hashValue(); }
};
