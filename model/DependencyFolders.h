#pragma once

// Folders a package manager fills with other people's packages and fills
// again by its own command: node_modules (npm, yarn, pnpm), bower_components,
// and Python's site-packages and dist-packages.
//
// What lies inside one belongs to the package it came with. A package's own
// dist/, out/ or build/ folder is what the package ships: no build of the
// person's makes it again, and the package manager still counts the package
// as installed, so taking it away breaks the project until its dependencies
// are installed anew. Nothing inside a dependency folder is a highlight of
// the build rules or an item Free Up offers on its own; the dependency
// folder itself (a project's node_modules beside its package.json) is.

#include <string_view>

namespace brackwyn::DependencyFolders {

// Whether `name` is one of them, in any letter case.
bool isDependencyFolderName(std::string_view name);

// Whether a folder above the last component of `path` is one of them: the
// item lies inside a dependency folder (the folder itself does not).
bool liesInside(std::string_view path);

}  // namespace brackwyn::DependencyFolders
