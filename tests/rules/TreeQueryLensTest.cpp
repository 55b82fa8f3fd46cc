// The list queries of the scan tree with the real rule engine behind their
// lenses: the developer lens of the node query asks the highlight rules'
// match mask for the developer group's categories, dormancy uses the age
// groups, and the whole-tree query leaves out the same top-level folders of
// "/" as the highlight walk.

#include "model/CleanupVocabulary.h"
#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"
#include "rules/EngineLensRules.h"
#include "rules/HighlightIndexer.h"
#include "rules/HighlightMatcher.h"
#include "scan/tree/TreeFilterQuery.h"
#include "scan/tree/TreeQueryOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn;

namespace {

const Date now = Date(std::chrono::seconds(1'781'524'800));

// What the explorer passes to the node query.
TreeLensRules engineRules()
{
    return engineTreeLensRules();
}

DiskNode item(const std::string& parent, const std::string& name, std::int64_t size, bool dir,
              std::optional<DiskNode::Children> children = std::nullopt)
{
    const std::string path = parent + "/" + name;
    DiskNode node = DiskNode::item(path, name);
    node.setSize(size).setIsDirectory(dir).setModifiedDate(now).setAccessedDate(now).setChildren(std::move(children));
    return node;
}

}  // namespace

TEST(TreeQueryLens, DeveloperGroupMask)
{
    // Categories 0-14 are the developer group.
    EXPECT_EQ(engineRules().developerGroupMask, 0x7FFFu);
}

TEST(TreeQueryLens, DeveloperLensUsesTheRules)
{
    const std::string home = "/home/u";
    const std::string project = home + "/app";
    const DiskNode root = item("/home", "u", 4000, true,
        DiskNode::Children{
            // Python's bytecode folder: a developer highlight by its name alone.
            item(home, "__pycache__", 3000, true, DiskNode::Children{}),
            // A disk image matches a documents highlight, not a developer one.
            item(home, "ubuntu.iso", 900, false),
            item(home, "notes", 10, true, DiskNode::Children{item(home + "/notes", "todo.txt", 10, false)}),
            item(home, "app", 90, true, DiskNode::Children{item(project, "main.py", 90, false)}),
        });
    const TreeLensRules rules = engineRules();
    const auto developer = TreeQuery::filterNodes(root, TreeQueryOptions(SmartLens::developer, 0, false, false, "", 200),
                                                  rules, now);
    std::vector<std::string> names;
    for (const DiskNode& node : developer) names.emplace_back(node.name());
    EXPECT_NE(HighlightIndexer::matchMask(root.children()->at(1), root.children()->at(1).path()), 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"__pycache__"}));
}

TEST(TreeQueryLens, SameSystemTopLevelAsTheHighlightWalk)
{
    EXPECT_EQ(TreeFilterQuery::systemRootNames(), HighlightIndexer::systemRootNames());
}
