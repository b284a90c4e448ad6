/*
 * Looks up a tool's display names in constant tables indexed by kind. Kinds below the size of the
 * shared table are answered from it whatever the stage; a higher kind is rebased by that size and
 * looked up in the table of its stage. A kind past the end of that table has no name.
 */
#include "tools/tool_names.h"

#include <array>
#include <span>

namespace tv::tools {
namespace {

// A row's position is its tool kind, and the size of this table is where the stages' own kinds
// start: adding a row here shifts every one of them.
constexpr std::array<ToolName, 5> kShared = {{
    {"Pencil", "Pencil", "tools.names.pencil"},
    {"Move", "Move", "tools.names.move"},
    {"Relax", "Relax", "tools.names.relax"},
    {"Tweak", "Tweak", "tools.names.tweak"},
    {"Visibility", "Visib", "tools.names.visibility"},
}};

// The stage's own tools, from kind 5 on.
constexpr std::array<ToolName, 9> kRetopology = {{
    {"Polygonal Build", "Build", "tools.names.build"},
    {"Polygonal Extend", "Extend", "tools.names.extend"},
    {"Polygonal Contour", "Tube", "tools.names.tube"},
    {"Polygonal Loop", "Loop", "tools.names.loop"},
    {"Knife Cut", "Knife", "tools.names.knife"},
    {"Poly Fill", "Fill", "tools.names.fill"},
    {"Vertex Edit", "Vertex", "tools.names.vertex"},
    {"Edge Edit", "Edge", "tools.names.edge"},
    {"Face Edit", "Face", "tools.names.face"},
}};
constexpr std::array<ToolName, 3> kUnwrap = {{
    {"UV Seam Marker Tool", "Seam", "tools.names.seam"},
    {"Island Edit", "Island", "tools.names.island"},
    {"UV Vertex Edit", "Vertex", "tools.names.vertex"},
}};
// Rows count from kind 5: Pack kind 8 is row 3, "UV Transform".
constexpr std::array<ToolName, 6> kPack = {{
    {"UV Seam Marker Tool", "Seam", "tools.names.seam"},
    {"Selected Island Distribution", "Distrib", "tools.names.distribute"},
    {"Packing Area Transform", "Pack", "tools.names.pack"},
    {"UV Transform", "Transf", "tools.names.transform"},
    {"Island Edit", "Island", "tools.names.island"},
    {"UV Vertex Edit", "Vertex", "tools.names.vertex"},
}};
constexpr std::array<ToolName, 2> kBake = {{
    {"Sharp Marker", "Sharp", "tools.names.sharp"},
    {"Cage Offset Relax", "CageRel", "tools.names.cage_relax"},
}};

std::span<const ToolName> own_tools(ToolStage stage) {
    switch (stage) {
        case ToolStage::Retopology: return kRetopology;
        case ToolStage::Unwrap: return kUnwrap;
        case ToolStage::Pack: return kPack;
        case ToolStage::Bake: return kBake;
    }
    // A stage value outside the four cases gets an empty table, so only its shared kinds have
    // names.
    return {};
}

}  // namespace

std::optional<ToolName> tool_name(ToolStage stage, std::uint8_t tool) {
    if (tool < kShared.size()) return kShared[tool];
    const std::span<const ToolName> own = own_tools(stage);
    // Cannot wrap, as kinds below 5 have returned already. Retopology kind 13 gives 8, the last
    // row; kind 14 gives 9 and has no name.
    const std::size_t index = tool - kShared.size();
    if (index >= own.size()) return std::nullopt;
    return own[index];
}

}  // namespace tv::tools
