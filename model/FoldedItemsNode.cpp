/*
 * Builds the single node that replaces a folder's small items, with an identifier made from a
 * fixed prefix and the folder's path.
 */
#include "model/FoldedItemsNode.h"

#include <string>

namespace brackwyn {

DiskNode foldedItemsNode(std::string_view folderPath, std::int64_t count, std::int64_t bytes, Date now)
{
    std::string name = std::to_string(count) + " smaller item";
    // Only a count of 1 stays singular: 1 gives "1 smaller item", 0 gives "0 smaller items".
    if (count != 1) name.push_back('s');
    DiskNode node(std::string(foldedItemsIdPrefix) + std::string(folderPath), name, folderPath);
    node.setSize(bytes)
        .setSizeIsKnown(true)
        .setCategory(StorageCategory::other)
        .setIsDirectory(false)
        .setModifiedDate(now)
        .setAccessedDate(now)
        .setIsSafeToDelete(false)
        .setIsSIPProtected(false)
        .setFileCount(count);
    return node;
}

}  // namespace brackwyn
