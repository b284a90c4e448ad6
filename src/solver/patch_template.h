#pragma once

// The patch solver's view of the template library's records: the records
// themselves, a placement's reference to one, and the template's patch
// graph in the solver's own half-edge form.

#include <cstdint>
#include <memory>

#include "models/patch_template.h"
#include "solver/topology.h"

namespace tv::solver {

using models::PatchTemplate;
using models::PatchTemplateLibrary;
using models::TemplateCorner;
using models::TemplateSide;

// Placements and mapped patches live within one solver call, while the
// caller holds the library: they refer to its templates directly.
using TemplateRef = const PatchTemplate*;

// Restricted templates (those with triangles) are used only when odd
// boundaries are allowed.
inline bool is_restricted(const PatchTemplate& t) { return t.triangle_count != 0; }

// The template's mesh as the solver's Topology, with the same vertex, edge
// and face ids; built once per template and shared.
std::shared_ptr<const Topology> template_graph(const PatchTemplate& t);

}  // namespace tv::solver
