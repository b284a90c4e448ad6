/*
 * Checks tool_name over pairs of stage and tool number: some must give a full name and a short
 * label, the others a result that tests false.
 */
#include "tools/tool_names.h"

#include <gtest/gtest.h>

namespace tv::tools {
namespace {

TEST(ToolNames, NamesAndLabelsByStageAndKind) {
    struct Row {
        ToolStage stage;
        // Counted per stage: 7 is Polygonal Contour in Retopology but UV Vertex Edit in Unwrap.
        std::uint8_t tool;
        const char* name;
        const char* label;
    };
    const Row rows[] = {
        {ToolStage::Bake, 0, "Pencil", "Pencil"},
        {ToolStage::Pack, 4, "Visibility", "Visib"},
        {ToolStage::Retopology, 5, "Polygonal Build", "Build"},
        {ToolStage::Retopology, 7, "Polygonal Contour", "Tube"},
        {ToolStage::Retopology, 13, "Face Edit", "Face"},
        {ToolStage::Unwrap, 7, "UV Vertex Edit", "Vertex"},
        {ToolStage::Pack, 6, "Selected Island Distribution", "Distrib"},
        {ToolStage::Pack, 10, "UV Vertex Edit", "Vertex"},
        {ToolStage::Bake, 6, "Cage Offset Relax", "CageRel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto name = tool_name(row.stage, row.tool);
        // Ends the test at the first row without a name, as the checks below dereference the
        // result.
        ASSERT_TRUE(name);
        EXPECT_EQ(name->name, row.name);
        EXPECT_EQ(name->label, row.label);
    }
}

TEST(ToolNames, KindsAStageDoesNotHaveHaveNoName) {
    // Unwrap 8, Pack 11 and Bake 7 directly follow numbers named above; 255 is the largest
    // std::uint8_t.
    const std::pair<ToolStage, std::uint8_t> missing[] = {
        {ToolStage::Retopology, 14}, {ToolStage::Retopology, 15}, {ToolStage::Unwrap, 8},
        {ToolStage::Pack, 11},       {ToolStage::Bake, 7},        {ToolStage::Bake, 255},
    };
    // Without the cast the number would print as a character.
    for (const auto& [stage, tool] : missing) EXPECT_FALSE(tool_name(stage, tool)) << int(tool);
}

}  // namespace
}  // namespace tv::tools
