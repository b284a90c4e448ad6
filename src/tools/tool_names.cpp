#include "tools/tool_names.h"

#include <array>
#include <span>

namespace tv::tools {
namespace {

constexpr std::array<ToolName, 5> kShared = {{
    {"Pencil", "Pencil"},
    {"Move", "Move"},
    {"Relax", "Relax"},
    {"Tweak", "Tweak"},
    {"Visibility", "Visib"},
}};

// The stage's own tools, from kind 5 on.
constexpr std::array<ToolName, 9> kRetopology = {{
    {"Polygonal Build", "Build"},
    {"Polygonal Extend", "Extend"},
    {"Polygonal Contour", "Tube"},
    {"Polygonal Loop", "Loop"},
    {"Knife Cut", "Knife"},
    {"Poly Fill", "Fill"},
    {"Vertex Edit", "Vertex"},
    {"Edge Edit", "Edge"},
    {"Face Edit", "Face"},
}};
constexpr std::array<ToolName, 3> kUnwrap = {{
    {"UV Seam Marker Tool", "Seam"},
    {"Island Edit", "Island"},
    {"UV Vertex Edit", "Vertex"},
}};
constexpr std::array<ToolName, 6> kPack = {{
    {"UV Seam Marker Tool", "Seam"},
    {"Selected Island Distribution", "Distrib"},
    {"Packing Area Transform", "Pack"},
    {"UV Transform", "Transf"},
    {"Island Edit", "Island"},
    {"UV Vertex Edit", "Vertex"},
}};
constexpr std::array<ToolName, 2> kBake = {{
    {"Sharp Marker", "Sharp"},
    {"Cage Offset Relax", "CageRel"},
}};

std::span<const ToolName> own_tools(ToolStage stage) {
    switch (stage) {
        case ToolStage::Retopology: return kRetopology;
        case ToolStage::Unwrap: return kUnwrap;
        case ToolStage::Pack: return kPack;
        case ToolStage::Bake: return kBake;
    }
    return {};
}

}  // namespace

std::optional<ToolName> tool_name(ToolStage stage, std::uint8_t tool) {
    if (tool < kShared.size()) return kShared[tool];
    const std::span<const ToolName> own = own_tools(stage);
    const std::size_t index = tool - kShared.size();
    if (index >= own.size()) return std::nullopt;
    return own[index];
}

}  // namespace tv::tools
