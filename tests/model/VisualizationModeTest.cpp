/*
 * Fixes the order, stored text and titles of the visualization modes, and checks that the stored
 * text decodes back to the same mode while near misses are rejected.
 */
#include "model/VisualizationMode.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

using namespace brackwyn;

TEST(VisualizationMode, CasesRawValuesTitlesAndIdentity)
{
    struct Row {
        VisualizationMode mode;
        std::string_view raw;
        std::string_view title;
    };
    const Row rows[] = {{VisualizationMode::treemap, "treemap", "Treemap"},
                        {VisualizationMode::list, "list", "List View"},
                        {VisualizationMode::sunburst, "sunburst", "Sunburst"}};
    // Must stop the test on failure, as the loop reads three entries by index.
    ASSERT_EQ(allVisualizationModes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(allVisualizationModes[i], rows[i].mode);
        EXPECT_EQ(rawValue(rows[i].mode), rows[i].raw);
        EXPECT_EQ(id(rows[i].mode), rows[i].raw);
        EXPECT_EQ(title(rows[i].mode), rows[i].title);
        // Round trip through the stored text.
        EXPECT_EQ(visualizationModeFromRaw(rows[i].raw), rows[i].mode);
    }
    // Three entries remain only if the modes are distinct; the set also needs the mode to be
    // hashable.
    const std::unordered_set<VisualizationMode> set(allVisualizationModes.begin(), allVisualizationModes.end());
    EXPECT_EQ(set.size(), 3u);
}

TEST(VisualizationMode, OnlyExactRawValuesDecode)
{
    // Decoding neither trims blanks nor ignores case, and the display title "List View" does not
    // stand in for the stored "list".
    for (std::string_view text : {"Treemap", " list", "", "List View", "sunburst ", "TREEMAP"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(visualizationModeFromRaw(text), std::nullopt);
    }
}
