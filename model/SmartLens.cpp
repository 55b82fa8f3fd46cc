/*
 * Holds the fixed names and icons of the lenses and converts between a lens and its raw text.
 * smartLensFromRaw() reverses rawValue() by trying the lenses in turn, so the raw text is written
 * in one place. Whether a lens may be picked is a separate question, answered by isSelectable().
 */
#include "model/SmartLens.h"

namespace brackwyn {

std::string_view rawValue(SmartLens lens)
{
    switch (lens) {
    case SmartLens::all: return "all";
    case SmartLens::large: return "large";
    case SmartLens::dormant: return "dormant";
    case SmartLens::developer: return "developer";
    case SmartLens::archives: return "archives";
    case SmartLens::leftovers: return "leftovers";
    case SmartLens::snapshots: return "snapshots";
    case SmartLens::duplicates: return "duplicates";
    }
    return "all";
}

std::optional<SmartLens> smartLensFromRaw(std::string_view raw)
{
    for (const SmartLens lens : allSmartLenses)
        if (rawValue(lens) == raw) return lens;
    return std::nullopt;
}

std::string_view title(SmartLens lens)
{
    switch (lens) {
    case SmartLens::all: return "All Files";
    case SmartLens::large: return "Large Files";
    case SmartLens::dormant: return "Dormant Files";
    case SmartLens::developer: return "Developer Artifacts";
    case SmartLens::archives: return "Installers & Archives";
    case SmartLens::leftovers: return "Application Leftovers";
    case SmartLens::snapshots: return "Local Snapshots";
    case SmartLens::duplicates: return "Duplicate Files";
    }
    // A value outside the enumerators gets no title, whereas rawValue() and systemImage() fall
    // back to the data of `all`.
    return {};
}

std::string_view systemImage(SmartLens lens)
{
    switch (lens) {
    case SmartLens::all: return "folder";
    case SmartLens::large: return "checkmark.circle";
    case SmartLens::dormant: return "moon";
    case SmartLens::developer: return "chevron.left.forwardslash.chevron.right";
    case SmartLens::archives: return "archivebox";
    case SmartLens::leftovers: return "cube";
    case SmartLens::snapshots: return "clock.arrow.circlepath";
    case SmartLens::duplicates: return "doc.on.doc";
    }
    return "folder";
}

bool isSelectable(SmartLens lens)
{
    // Parsing does not apply this test: smartLensFromRaw("duplicates") still returns the lens.
    return lens != SmartLens::duplicates;
}

}  // namespace brackwyn
