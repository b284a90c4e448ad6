/*
 * Records the GPU commands for one viewport, choosing the passes by the view's role and by the
 * frame's place in a fade. Control enters at render_viewport_frame, which runs render_viewport
 * once, or twice during a fade. Outside the UV view, a background pass fills the colour, a surface
 * pass clears and writes the depth, and wire passes then bind that depth for reading; the UV view
 * arranges the same kinds of pass in its own order. Group 0 is bound when a render pass begins,
 * and the draw helpers fill the other groups. The only state carried between frames is the
 * caller's kept picture, whose key decides whether background and surface can be copied instead of
 * drawn.
 */
#include "render/viewport_render.h"

#include <algorithm>

#include "render/internal/shown_objects.h"
#include "view/framing.h"

namespace tv::render {
namespace {

// Only the outgoing view of a fade reads the previous frame's group; Single and Incoming both use
// the current one.
const gpu::BindGroup& frame_group(const ViewportRenderInputs& in, FadePass fade) {
    return fade == FadePass::Outgoing ? in.state.prev_frame_bind_group : in.state.frame_bind_group;
}

// Scales channels of 0 to 255 down to 0 to 1. The divisor is a floating-point 255.0, so a channel
// of 51 gives 0.2 and is not cut to 0.
gpu::Color background_colour(const ViewportRenderInputs& in) {
    return {in.background[0] / 255.0, in.background[1] / 255.0, in.background[2] / 255.0, in.background[3] / 255.0};
}

// Starts a view's picture. Incoming loads the colour, which keeps the outgoing view drawn just
// before it; Single and Outgoing clear to the background colour. There is no depth attachment, so
// nothing drawn here reaches the depth.
gpu::RenderPass begin_background_overlay_pass(const ViewportRenderInputs& in, gpu::CommandEncoder& encoder,
                                              FadePass fade) {
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = "render::passes::background_overlay",
         .color_attachments = {gpu::RenderPassColorAttachment{
             .view = in.framebuffer->color_view,
             .ops = {.load = fade == FadePass::Incoming ? gpu::LoadOp::Load : gpu::LoadOp::Clear},
             .clear_value = background_colour(in)}}});
    pass.set_bind_group(0, frame_group(in, fade));
    return pass;
}

// Loads the colour that the background pass left and starts again from a depth of 0. In a fade
// each view begins its own target pass, so the incoming surfaces are never tested against the
// outgoing view's depth.
gpu::RenderPass begin_target_pass(const ViewportRenderInputs& in, gpu::CommandEncoder& encoder, FadePass fade) {
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = "render::passes::target",
         .color_attachments = {gpu::RenderPassColorAttachment{.view = in.framebuffer->color_view,
                                                              .ops = {.load = gpu::LoadOp::Load}}},
         .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{.view = in.framebuffer->depth_view,
                                                                           .depth_ops = gpu::Operations{},
                                                                           .depth_clear_value = 0.0f}});
    pass.set_bind_group(0, frame_group(in, fade));
    return pass;
}

// Depth is bound here as group 2 for the shaders to read and is not an attachment, because a pass
// cannot write a texture that it also samples. A target pass therefore has to come first and be
// ended, and the helpers drawing in this pass leave group 2 alone.
gpu::RenderPass begin_editmesh_pass(const ViewportRenderInputs& in, gpu::CommandEncoder& encoder, FadePass fade) {
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = "render::passes::editmesh",
         .color_attachments = {
             gpu::RenderPassColorAttachment{.view = in.framebuffer->color_view, .ops = {.load = gpu::LoadOp::Load}}}});
    pass.set_bind_group(0, frame_group(in, fade));
    pass.set_bind_group(2, in.framebuffer->depth_bind_group);
    return pass;
}

void draw_scene_ground(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p,
                       GroundKind kind) {
    // Views without ground data keep just the cleared background.
    if (!in.scene.ground || !in.scene.ground->vertices) return;
    pass.set_pipeline(p.scene_ground[static_cast<std::size_t>(kind)]);
    pass.set_bind_group(1, in.scene.ground->bind_group);
    pass.set_vertex_buffer(0, in.scene.ground->vertices);
    // Reads six vertices from the ground's buffer, so that buffer must hold at least six.
    pass.draw(6);
}

// Draws a single triangle with no vertex buffer, so the vertex shader has to make the positions
// from the vertex index. It needs the ground's bind group but not its vertices, which is why only
// the ground itself is tested.
void draw_uv_fullscreen(gpu::RenderPass& pass, const ViewportRenderInputs& in, const gpu::RenderPipeline& pipeline) {
    if (!in.scene.ground) return;
    pass.set_pipeline(pipeline);
    pass.set_bind_group(1, in.scene.ground->bind_group);
    pass.draw(3);
}

// Fills the indirect buffers that draw_target_part later draws from. The targets are gathered
// first because the buffer clears are encoder commands and cannot be recorded once the compute
// pass is open, so the list is walked twice.
void run_target_culling(const ViewportRenderInputs& in, const ViewportPipelines& p, gpu::CommandEncoder& encoder) {
    std::vector<const TargetGpu*> targets;
    for_each_shown_object(in, [&](std::size_t, const ObjectGpu& object) {
        for (const TargetGpuSlot& slot : object.target_pieces) {
            if (slot.gpu) targets.push_back(&*slot.gpu);
        }
    });
    if (targets.empty()) return;
    // Zeroes what the last culling left. An indirect entry that stays zero has an index count of 0
    // and draws nothing, so old commands cannot show up again.
    for (const TargetGpu* target : targets) {
        encoder.clear_buffer(target->stats);
        encoder.clear_buffer(target->indirect);
    }
    gpu::ComputePass pass = encoder.begin_compute_pass({.label = "render::renderer::target::culling_compute_pass"});
    pass.set_pipeline(p.target_culling);
    pass.set_bind_group(0, in.state.culling_bind_group);
    for (const TargetGpu* target : targets) {
        pass.set_bind_group(1, target->culling_bind_group);
        // Rounds up to one workgroup per 256 clusters: 256 clusters give 1 group, 257 give (257 +
        // 255) / 256 = 2, and 0 give none.
        pass.dispatch_workgroups(static_cast<std::uint32_t>((target->cluster_count + 255) / 256));
    }
}

void draw_target_part(gpu::RenderPass& pass, const ViewportPipelines& p, const gpu::BindGroup& object,
                      const TargetGpu& target, bool debug, FadePass fade) {
    // Skips a target without geometry before its buffers are bound.
    if (target.cluster_count == 0 || target.indices.byte_size() == 0) return;
    pass.set_bind_group(1, object);
    pass.set_bind_group(2, target.vertex_data_bind_group);
    pass.set_vertex_buffer(0, target.vertices.buffer());
    pass.set_index_buffer(target.indices.buffer(), gpu::IndexFormat::Uint32);
    // One indirect command per cluster. The count stays the full cluster count however many
    // survive the culling, since the CPU does not know that number.
    const auto count = static_cast<std::uint32_t>(target.cluster_count);
    // The prepass keeps only the nearest surface while a fade makes the
    // target translucent.
    if (fade != FadePass::Single) {
        // The groups and buffers bound above serve both draws; only the pipeline changes, and both
        // replay the same indirect commands, so prepass and colour draw cover the same clusters.
        pass.set_pipeline(p.target_depth_prepass);
        pass.multi_draw_indexed_indirect(target.indirect, 0, count);
    }
    pass.set_pipeline(debug ? p.target_debug : p.target);
    pass.multi_draw_indexed_indirect(target.indirect, 0, count);
}

void draw_targets(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p, FadePass fade) {
    for_each_shown_object(in, [&](std::size_t, const ObjectGpu& object) {
        for (const TargetGpuSlot& slot : object.target_pieces) {
            if (slot.gpu) draw_target_part(pass, p, object.object_bind_group, *slot.gpu, in.debug_target, fade);
        }
    });
}

std::uint64_t length_of(const EditMeshGpu& gpu, EditMeshBuffer which) { return gpu.buffer(which).length(); }

// The mesh an object's faces are drawn from: the evaluated one while the
// subdivision preview is on and has faces, else the source mesh; the
// evaluated one's pieces when it lies in pieces.
struct SurfaceBuffers {
    // The members refer to buffers owned by the EditMeshGpu, so a SurfaceBuffers must not outlive
    // it. Here it is built and used within one draw.
    const GpuByteArray& vertices;
    const GpuByteArray& triangles;
    // When this is not empty, draw_surface draws the pieces alone and ignores the two buffers
    // above.
    std::span<const EvalPiece> pieces;
};
bool shows_subdivision(const document::Object& object, const EditMeshGpu& gpu) {
    // The setting alone is not enough: until evaluated triangles or pieces exist, the answer is
    // false and surface_of falls back to the source mesh, so the object does not vanish.
    return object.editmesh.settings.rt_subdiv_enabled.value &&
           (length_of(gpu, EditMeshBuffer::EvalTriangles) > 0 || !gpu.eval_pieces.empty());
}
SurfaceBuffers surface_of(const document::Object& object, const EditMeshGpu& gpu) {
    if (shows_subdivision(object, gpu)) {
        return {gpu.buffer(EditMeshBuffer::EvalVertices), gpu.buffer(EditMeshBuffer::EvalTriangles), gpu.eval_pieces};
    }
    // The empty span makes draw_surface take the whole source buffers.
    return {gpu.buffer(EditMeshBuffer::SourceVertices), gpu.buffer(EditMeshBuffer::SourceTriangles), {}};
}

// Draws an indexed list over `vertices` with the bound pipeline; `pairs`
// keeps whole pairs (lines). Nothing when empty.
void draw_indexed_list(gpu::RenderPass& pass, const GpuByteArray& vertices, const GpuByteArray& indices,
                       bool pairs = false) {
    // The integer division drops a trailing odd index: 7 indices give 7 / 2 * 2 = 6, three whole
    // lines, and a single index gives 0 and draws nothing.
    const std::uint64_t count = pairs ? indices.length() / 2 * 2 : indices.length();
    if (count == 0) return;
    pass.set_vertex_buffer(0, vertices.buffer());
    pass.set_index_buffer(indices.buffer(), gpu::IndexFormat::Uint32);
    pass.draw_indexed(static_cast<std::uint32_t>(count));
}

// Draws the triangles of `mesh` with the bound pipeline, piece by piece
// when it lies in pieces.
void draw_surface(gpu::RenderPass& pass, const SurfaceBuffers& mesh) {
    // Each piece binds its own records, so its indices count from the start of that piece and not
    // from the start of the mesh.
    for (const EvalPiece& piece : mesh.pieces) draw_indexed_list(pass, piece.records, piece.triangles);
    if (mesh.pieces.empty()) draw_indexed_list(pass, mesh.vertices, mesh.triangles);
}

// The evaluated mesh's edges as hardware lines (base or subdivision
// wireframe); the object group must be bound.
void draw_editmesh_lines(gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline, const EditMeshGpu& gpu) {
    const GpuByteArray& wires = gpu.buffer(EditMeshBuffer::EvalWires);
    // Fewer than two indices make no line. With pieces that test does not apply, because their
    // wires lie in the pieces and not in this buffer.
    if (!pipeline || (wires.length() < 2 && gpu.eval_pieces.empty())) return;
    pass.set_pipeline(pipeline);
    for (const EvalPiece& piece : gpu.eval_pieces) draw_indexed_list(pass, piece.records, piece.wires, true);
    if (gpu.eval_pieces.empty()) draw_indexed_list(pass, gpu.buffer(EditMeshBuffer::EvalVertices), wires, true);
}

// One quad of six vertices per edge of the pair list `indices`.
void draw_wire_quads(gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline, const EditMeshGpu& gpu,
                     EditMeshBuffer indices, EditMeshBindGroup group) {
    // Only the length of `indices` is used. No vertex or index buffer is set, so the edge data has
    // to reach the shader through `group`; callers must name a buffer and a group that describe
    // the same list.
    const std::uint64_t count = length_of(gpu, indices);
    if (count < 2) return;
    pass.set_pipeline(pipeline);
    pass.set_bind_group(3, gpu.bind_group(group));
    // Two indices make an edge and an edge takes six vertices, so 10 indices give 10 / 2 * 6 = 30.
    // Dividing first drops an unpaired last index.
    pass.draw(static_cast<std::uint32_t>(count / 2 * 6));
}

void draw_thick_wireframe(gpu::RenderPass& pass, const ViewportPipelines& p, const EditMeshGpu& gpu, ThickWire kind,
                          EditMeshBuffer indices, EditMeshBindGroup group) {
    draw_wire_quads(pass, p.thick_wireframe[static_cast<std::size_t>(kind)], gpu, indices, group);
}

void draw_vertex_discs(gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline, const EditMeshGpu& gpu) {
    // One instance of six vertices for each source vertex, whatever is selected. The selection
    // only decides in the callers whether this runs at all.
    const std::uint64_t records = length_of(gpu, EditMeshBuffer::SourceVertices);
    if (records == 0) return;
    pass.set_pipeline(pipeline);
    pass.set_bind_group(3, gpu.bind_group(EditMeshBindGroup::SourceVertexOnly));
    pass.draw(6, static_cast<std::uint32_t>(records));
}

// The active object when it is shown and its GPU state exists.
const ObjectGpu* active_object_gpu(const ViewportRenderInputs& in) {
    // The index is checked against both lists, since the model and the scene may differ in length.
    // A non-null result also means that in.model.active_object holds a valid index, which callers
    // rely on when they dereference it without another test.
    if (!in.model.active_object) return nullptr;
    const std::size_t active = *in.model.active_object;
    if (active >= in.model.objects.size() || active >= in.scene.objects.size()) return nullptr;
    if (!in.model.objects[active].effective_visibility) return nullptr;
    const ObjectGpu& object = in.scene.objects[active];
    return object.object_bind_group ? &object : nullptr;
}

// The active object's thin lines: the base wireframe unless the evaluated
// mesh has the source's edges (the thick base wires show those), then the
// subdivision wireframe while the preview is subdivided, else every
// triangle's edges.
void draw_active_lines(gpu::RenderPass& pass, const ViewportPipelines& p, const document::Object& model,
                       const EditMeshGpu& gpu) {
    // Equal lengths are taken to mean the same edges: with 24 indices in both lists the thick base
    // wires already show all 12, and the thin ones are left out, while 96 against 24 draws them.
    // Pieces keep their wires outside EvalWires, so the comparison says nothing about them and
    // they are always drawn.
    if (!gpu.eval_pieces.empty() ||
        length_of(gpu, EditMeshBuffer::EvalWires) != length_of(gpu, EditMeshBuffer::SourceWires)) {
        draw_editmesh_lines(pass, p.base_wireframe, gpu);
    }
    if (shows_subdivision(model, gpu)) {
        draw_editmesh_lines(pass, p.subdiv_wireframe, gpu);
    } else if (p.triangulation_wireframe && length_of(gpu, EditMeshBuffer::SourceTriangles) > 0) {
        // This pipeline outlines the ordinary triangle list, so no separate edge list is needed.
        // It can be absent, hence the test above, and then no triangulation is shown.
        pass.set_pipeline(p.triangulation_wireframe);
        draw_surface(pass,
                     {gpu.buffer(EditMeshBuffer::SourceVertices), gpu.buffer(EditMeshBuffer::SourceTriangles), {}});
    }
}

// The base wireframe of every shown object but the active one.
void draw_other_objects_lines(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        // An empty active_object compares unequal to every index, so with nothing active all shown
        // objects get their lines.
        if (index == in.model.active_object || !object.editmesh.gpu) return;
        pass.set_bind_group(1, object.object_bind_group);
        draw_editmesh_lines(pass, p.base_wireframe, *object.editmesh.gpu);
    });
}

void draw_active_editmesh(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    const ObjectGpu* active = active_object_gpu(in);
    if (!active || !active->editmesh.gpu) return;
    const ObjectGpu& object = *active;
    const EditMeshGpu& gpu = *object.editmesh.gpu;
    const document::Object& model = in.model.objects[*in.model.active_object];
    // Stays bound for the whole function; the helpers below change only the pipeline, group 3 and
    // the buffers.
    pass.set_bind_group(1, object.object_bind_group);

    // With no depth attachment in this pass, whatever is drawn later lies over what came before.
    // The order is therefore the stacking: faces, thin lines, thick wires, build points, selected
    // edges, vertex discs.
    pass.set_pipeline(p.editmesh_rt_active);
    draw_surface(pass, surface_of(model, gpu));
    draw_active_lines(pass, p, model, gpu);
    if (in.overlays.thin_wireframe) {
        draw_thick_wireframe(pass, p, gpu, ThickWire::Thin, EditMeshBuffer::SourceWires, EditMeshBindGroup::SourceWire);
    }
    draw_thick_wireframe(pass, p, gpu, ThickWire::RtBase, EditMeshBuffer::SourceWires, EditMeshBindGroup::SourceWire);
    if (in.overlays.build_points && object.build_points && object.build_points->length() > 0) {
        pass.set_pipeline(p.build_points);
        pass.set_vertex_buffer(0, object.build_points->buffer());
        // Six vertices per instance and one instance per point.
        pass.draw(6, static_cast<std::uint32_t>(object.build_points->length()));
    }
    if (in.overlays.selected_edges) {
        draw_thick_wireframe(pass, p, gpu, ThickWire::EdgeSelection, EditMeshBuffer::EdgeSelection,
                             EditMeshBindGroup::SourceEdgeSelection);
    }
    // The selection's length is tested here because draw_vertex_discs looks only at the source
    // vertices and would draw an instance for each of them even with nothing selected.
    if (in.overlays.vertex_selection && length_of(gpu, EditMeshBuffer::VertexSelection) > 0) {
        draw_vertex_discs(pass, p.vertex_selection, gpu);
    }
    if (in.overlays.occluded_vertices) draw_vertex_discs(pass, p.vertex_occlusion, gpu);
}

// One pass per kind of the fill proposal present, faces first.
void draw_inference_passes(const ViewportRenderInputs& in, const ViewportPipelines& p, gpu::CommandEncoder& encoder,
                           FadePass fade) {
    const ObjectGpu* object = active_object_gpu(in);
    // The proposal shows for the active object only, and only while that object is visible.
    if (!in.overlays.inference || !object || !object->inference.gpu) return;
    const InferenceOverlayGpu& o = *object->inference.gpu;
    struct Draw {
        InferenceKind kind;
        std::uint32_t vertices;
        const gpu::BindGroup& group;
    };
    // The counts come in different units. Fill vertices are used as they are, guide indices pair
    // into segments, so 8 indices give 8 / 2 * 6 = 24 vertices, and wire segments take six
    // vertices each. The table's order is the drawing order.
    const Draw draws[] = {{InferenceKind::Mesh, o.fill_vertex_count, o.render_bind_group},
                          {InferenceKind::Guide, o.guide_index_count / 2 * 6, o.guide_bind_group},
                          {InferenceKind::InternalWire, o.internal_segments * 6, o.internal_wire_bind_group},
                          {InferenceKind::BoundaryWire, o.boundary_segments * 6, o.boundary_wire_bind_group}};
    for (const Draw& draw : draws) {
        // A kind that is missing from the proposal opens no pass at all.
        if (draw.vertices == 0 || !draw.group) continue;
        gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
        pass.set_pipeline(p.inference[static_cast<std::size_t>(draw.kind)]);
        pass.set_bind_group(1, object->object_bind_group);
        pass.set_bind_group(3, draw.group);
        pass.draw(draw.vertices);
    }
}

void draw_uv_vertex_selection(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p,
                              const EditMeshGpu& gpu, UvDiscs kind) {
    // The length only tells whether any UV vertex is selected; the discs themselves are drawn from
    // the source vertices, as in draw_vertex_discs.
    if (!in.overlays.uv_vertex_selection || length_of(gpu, EditMeshBuffer::UvVertexSelection) == 0) return;
    draw_vertex_discs(pass, p.uv_vertex_selection[static_cast<std::size_t>(kind)], gpu);
}

// The UV view edits the active object with the others of its texture set
// when that set groups them; every other object shows only as a thin
// wireframe beneath, so that its UVs never hide the edited islands.
bool edited_in_uv_view(const std::vector<std::uint64_t>& edited, std::size_t index) {
    // A linear search, repeated for each shown object in each of the UV view's loops, so its cost
    // grows with the number of edited objects.
    return std::find(edited.begin(), edited.end(), index) != edited.end();
}

void draw_uv_wire(gpu::RenderPass& pass, const ViewportPipelines& p, const EditMeshGpu& gpu, UvWire kind,
                  EditMeshBuffer indices, EditMeshBindGroup group) {
    draw_wire_quads(pass, p.uv_thick_wireframe[static_cast<std::size_t>(kind)], gpu, indices, group);
}

// The thin wireframe of every shown object the UV view does not edit.
void draw_other_uv_wires(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p,
                         const std::vector<std::uint64_t>& edited) {
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        // The exact opposite of the test in draw_uv_wires and draw_uv_faces, so no object is drawn
        // both as an edited and as an underlying one.
        if (edited_in_uv_view(edited, index) || !object.editmesh.gpu) return;
        pass.set_bind_group(1, object.object_bind_group);
        draw_uv_wire(pass, p, *object.editmesh.gpu, UvWire::Thin, EditMeshBuffer::SourceWires,
                     EditMeshBindGroup::SourceWire);
    });
}

// The UV view's wires and selected UV vertices over the edited islands.
void draw_uv_wires(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p,
                   const std::vector<std::uint64_t>& edited) {
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        if (!edited_in_uv_view(edited, index) || !object.editmesh.gpu) return;
        const EditMeshGpu& gpu = *object.editmesh.gpu;
        pass.set_bind_group(1, object.object_bind_group);
        // Each object is finished before the next one starts, so seams lie over that object's thin
        // wires and its discs over both.
        if (in.overlays.thin_wireframe) {
            draw_uv_wire(pass, p, gpu, UvWire::Thin, EditMeshBuffer::SourceWires, EditMeshBindGroup::SourceWire);
        }
        if (in.overlays.seam_wires) {
            draw_uv_wire(pass, p, gpu, UvWire::Seams, EditMeshBuffer::UvBoundary, EditMeshBindGroup::SourceUvBoundary);
        }
        draw_uv_vertex_selection(pass, in, p, gpu, UvDiscs::Uv2d);
    });
}

// The unwrap 3D view's wires over the active object: thin wireframe, seams
// and the predicted seams.
void draw_unwrap_wires(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    const ObjectGpu* object = active_object_gpu(in);
    if (!object) return;
    pass.set_bind_group(1, object->object_bind_group);
    if (const auto& gpu = object->editmesh.gpu) {
        if (in.overlays.thin_wireframe) {
            draw_thick_wireframe(pass, p, *gpu, ThickWire::Thin, EditMeshBuffer::SourceWires,
                                 EditMeshBindGroup::SourceWire);
        }
        if (in.overlays.seam_wires) {
            draw_thick_wireframe(pass, p, *gpu, ThickWire::Uv3dSeams, EditMeshBuffer::SeamWires,
                                 EditMeshBindGroup::SourceSeamWire);
        }
    }
    // Predicted seams have their own buffers and do not depend on the edit mesh's GPU state, so
    // they are drawn even when that is missing.
    const SeamPredictionGpu& seams = object->seam_prediction;
    if (in.overlays.seam_prediction && seams.segments > 0 && seams.bind_group) {
        pass.set_pipeline(p.seam_prediction);
        pass.set_bind_group(3, seams.bind_group);
        pass.draw(seams.segments * 6);
    }
    // Comes after the predicted seams so that selected vertices stay visible on top of them, which
    // is why the edit mesh is tested a second time.
    if (object->editmesh.gpu) draw_uv_vertex_selection(pass, in, p, *object->editmesh.gpu, UvDiscs::Uv3d);
}

// The bake view's wires over the active object: hard edges, thin wireframe
// and the cage, in that order.
void draw_bake_wires(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    const ObjectGpu* object = active_object_gpu(in);
    if (!object || !object->editmesh.gpu) return;
    const EditMeshGpu& gpu = *object->editmesh.gpu;
    // Needed before the wires below, whose helper binds only group 3.
    pass.set_bind_group(1, object->object_bind_group);
    if (in.overlays.hard_edges) {
        draw_thick_wireframe(pass, p, gpu, ThickWire::BkHardEdges, EditMeshBuffer::SharpWires,
                             EditMeshBindGroup::SourceSharpWire);
    }
    if (in.overlays.thin_wireframe) {
        draw_thick_wireframe(pass, p, gpu, ThickWire::Thin, EditMeshBuffer::SourceWires, EditMeshBindGroup::SourceWire);
    }
    if (in.overlays.cage) {
        draw_thick_wireframe(pass, p, gpu, ThickWire::BkCage, EditMeshBuffer::CageWires,
                             EditMeshBindGroup::SourceCageWire);
    }
}

// The secondary retopology view: every shown edit mesh as a plain lit
// surface (no object group).
void draw_preview_faces(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    // One pipeline serves all objects, so it is set once before the loop; only the vertex and
    // index buffers change from object to object.
    pass.set_pipeline(p.editmesh_rt_preview);
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        if (object.editmesh.gpu) draw_surface(pass, surface_of(in.model.objects[index], *object.editmesh.gpu));
    });
}

// The unwrap 3D view: the active object's checkered surface.
void draw_uv3d_faces(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    const ObjectGpu* object = active_object_gpu(in);
    if (!object || !object->editmesh.gpu) return;
    pass.set_pipeline(p.editmesh_uv3d_active);
    pass.set_bind_group(1, object->object_bind_group);
    // Shows the subdivided mesh when the preview is on, unlike the flat UV view, which draws the
    // source mesh.
    draw_surface(pass, surface_of(in.model.objects[*in.model.active_object], *object->editmesh.gpu));
}

// The bake view: each shown object with its texture set's baked maps.
void draw_bake_faces(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p) {
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        const document::Object& model = in.model.objects[index];
        if (!object.editmesh.gpu || !model.texture_set_index) return;
        const std::uint64_t set = *model.texture_set_index;
        // The object may name a texture set beyond the list or one whose slot is still empty. Such
        // an object is left out altogether and not drawn untextured.
        if (set >= in.scene.texture_sets.size() || !in.scene.texture_sets[set]) return;
        const TextureSetGpu& textures = *in.scene.texture_sets[set];
        if (!textures.bind_group) return;
        pass.set_pipeline(p.editmesh_bk);
        pass.set_bind_group(1, object.object_bind_group);
        // Group 2 is free for the maps here because the depth is an attachment in this pass. In
        // the edit mesh passes the same slot holds the depth.
        pass.set_bind_group(2, textures.bind_group);
        draw_surface(pass, surface_of(model, *object.editmesh.gpu));
    });
}

void draw_uv_faces(gpu::RenderPass& pass, const ViewportRenderInputs& in, const ViewportPipelines& p,
                   const std::vector<std::uint64_t>& edited) {
    for_each_shown_object(in, [&](std::size_t index, const ObjectGpu& object) {
        if (!edited_in_uv_view(edited, index) || !object.editmesh.gpu) return;
        const EditMeshGpu& gpu = *object.editmesh.gpu;
        // Takes the source triangles even while subdivision is on, so the faces match the wires
        // and discs, which also come from the source mesh.
        const std::uint64_t triangles = length_of(gpu, EditMeshBuffer::SourceTriangles);
        if (triangles == 0) return;
        pass.set_pipeline(p.editmesh_uv2d_active);
        pass.set_bind_group(1, object.object_bind_group);
        pass.set_vertex_buffer(0, gpu.buffer(EditMeshBuffer::SourceVertices).buffer());
        pass.set_index_buffer(gpu.buffer(EditMeshBuffer::SourceTriangles).buffer(), gpu::IndexFormat::Uint32);
        pass.draw_indexed(static_cast<std::uint32_t>(triangles));
    });
}

// The packing run's islands in place of the edit meshes.
void draw_packer_preview(gpu::RenderPass& pass, const PackingPreviewGpu& preview, const ViewportPipelines& p) {
    // A preview with any of its three parts missing is skipped as a whole.
    if (!preview.vertices || !preview.indices || !preview.bind_group) return;
    pass.set_pipeline(p.packer_preview);
    pass.set_bind_group(1, preview.bind_group);
    pass.set_vertex_buffer(0, preview.vertices);
    pass.set_index_buffer(preview.indices, gpu::IndexFormat::Uint32);
    // The ranges are slices of one shared index buffer: a range with first 30 and count 12 draws
    // indices 30 to 41.
    for (const PackIndexRange& range : preview.ranges) pass.draw_indexed(range.count, 1, range.first);
}

void render_uv_view(const ViewportRenderInputs& in, const ViewportPipelines& p, gpu::CommandEncoder& encoder,
                    FadePass fade) {
    {
        // The braces matter here and below: a pass ends when it goes out of scope, and the encoder
        // takes one open pass at a time.
        gpu::RenderPass pass = begin_background_overlay_pass(in, encoder, fade);
        draw_uv_fullscreen(pass, in, p.uv_background);
    }
    if (in.scene.packing_preview) {
        gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
        draw_packer_preview(pass, *in.scene.packing_preview, p);
        // Comes after the islands so that the grid lies over them.
        draw_uv_fullscreen(pass, in, p.uv_pixel_grid);
        return;
    }
    // Worked out once and handed to all the loops below, so that they agree on which objects are
    // edited.
    const std::vector<std::uint64_t> edited = view::editing_object_indices(in.model, true);
    {
        // The other objects' wires read the depth of this frame's islands,
        // none yet: an empty target pass clears it.
        gpu::RenderPass clear = begin_target_pass(in, encoder, fade);
    }
    {
        // Comes before the islands' faces, so that the faces cover these wires.
        gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
        draw_other_uv_wires(pass, in, p, edited);
    }
    {
        // The edited islands' faces, depth-ordered by island id.
        gpu::RenderPass pass = begin_target_pass(in, encoder, fade);
        // This second target pass clears the depth again but loads the colour, so the other
        // objects' wires stay in the picture under the islands.
        draw_uv_faces(pass, in, p, edited);
    }
    // Reads the depth that the faces have just written, so it can begin only after their pass has
    // ended.
    gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
    draw_uv_wires(pass, in, p, edited);
    draw_uv_fullscreen(pass, in, p.uv_pixel_grid);
}

GroundKind ground_of(view::ViewportRole role) {
    switch (role) {
        case view::ViewportRole::RetopoPrimary:
        case view::ViewportRole::RetopoSecondary: return GroundKind::Rt;
        case view::ViewportRole::Unwrap3D:
        case view::ViewportRole::UnwrapUv: return GroundKind::Uv;
        // Both bake roles end here.
        default: return GroundKind::Bk;
    }
}

bool draws_target(view::ViewportRole role) {
    // Governs both the culling and the keeping of the picture. It has to agree with the default
    // case in draw_background_and_surface_passes: a role that reached draw_targets but was not
    // named here would draw from indirect buffers that were not refreshed for it.
    return role == view::ViewportRole::RetopoPrimary || role == view::ViewportRole::BakeSecondary;
}

void draw_background_and_surface_passes(view::ViewportRole role, const ViewportRenderInputs& in,
                                        const ViewportPipelines& p, gpu::CommandEncoder& encoder, FadePass fade) {
    // Has to come before the passes below, since a compute pass cannot be recorded inside a render
    // pass and draw_targets reads what it writes.
    if (draws_target(role)) run_target_culling(in, p, encoder);
    {
        gpu::RenderPass pass = begin_background_overlay_pass(in, encoder, fade);
        draw_scene_ground(pass, in, p, ground_of(role));
    }
    // Also clears the depth the wires are tested against.
    gpu::RenderPass pass = begin_target_pass(in, encoder, fade);
    switch (role) {
        case view::ViewportRole::RetopoSecondary: draw_preview_faces(pass, in, p); break;
        case view::ViewportRole::Unwrap3D: draw_uv3d_faces(pass, in, p); break;
        case view::ViewportRole::BakePrimary: draw_bake_faces(pass, in, p); break;
        // RetopoPrimary and BakeSecondary, the two roles named in draws_target.
        default: draw_targets(pass, in, p, fade); break;
    }
}

void copy_color(gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to) {
    // The extent is that of `from`, so `to` must be at least as large. No pass may be open on the
    // encoder at this point.
    encoder.copy_texture_to_texture({.texture = from}, {.texture = to}, from.size());
}

// The background and the viewport's surfaces (target, previews): the kept
// picture when its key still holds, else drawn, and kept when the view
// draws the target outside a fade. Any other frame leaves the framebuffer
// with another depth and drops what was kept.
void draw_background_and_surface(view::ViewportRole role, const ViewportRenderInputs& in, const ViewportPipelines& p,
                                 gpu::CommandEncoder& encoder, FadePass fade) {
    TargetPicture* picture = in.picture;
    if (picture == nullptr || fade != FadePass::Single || !draws_target(role)) {
        // The frame about to be drawn overwrites the depth that belongs to the kept colour, so the
        // key must not match again before a new picture is kept.
        if (picture != nullptr) picture->key.reset();
        draw_background_and_surface_passes(role, in, p, encoder, fade);
        return;
    }
    TargetPictureKey& key = picture->frame_key;
    write_target_picture_key(role, in, key);
    // The kept key is empty at first and after a reset. An empty optional never equals a value, so
    // those frames fall through and are drawn.
    if (picture->key == key) {
        // Only colour is copied back. The wires of the last frame were drawn over the
        // framebuffer's colour, but their passes merely read the depth, so the depth still belongs
        // to the kept picture and later wires can be tested against it.
        copy_color(encoder, in.framebuffer->kept_color, in.framebuffer->color);
        ++picture->reused;
        return;
    }
    draw_background_and_surface_passes(role, in, p, encoder, fade);
    // Must happen before the caller adds its wires, or this frame's wires would be baked into the
    // kept picture and return on every reuse.
    copy_color(encoder, in.framebuffer->color, in.framebuffer->kept_color);
    // The frame's key becomes the kept one; the old kept key's storage is
    // the next frame's to write into.
    if (picture->key) {
        std::swap(*picture->key, key);
    } else {
        // There is no older key to swap with, so this one is copied and frame_key keeps its value.
        picture->key = key;
    }
    // Counts only frames that were kept. Fades and roles that do not draw the target return
    // earlier and change neither counter.
    ++picture->drawn;
}

}  // namespace

ViewportOverlays overlays_of_options(const std::array<bool, 20>& options) {
    // Overlays without an option below, such as build_points and seam_wires, keep their default
    // values. The option constants must be below 20, because operator[] does not check its index.
    ViewportOverlays overlays;
    overlays.vertex_selection = options[kVertexSelectionOption];
    overlays.selected_edges = options[kSelectedEdgesOption];
    overlays.uv_vertex_selection = options[kUvVertexSelectionOption];
    overlays.thin_wireframe = options[kThinWireframeOption];
    overlays.hard_edges = options[kHardEdgeWiresOption];
    overlays.cage = options[kCageWiresOption];
    return overlays;
}

void render_viewport(view::ViewportRole role, const ViewportRenderInputs& in, const ViewportPipelines& p,
                     gpu::CommandEncoder& encoder, FadePass fade) {
    // With nothing to draw into, no command is recorded and the kept key stays as it was.
    if (in.framebuffer == nullptr) return;
    // A value above 4, such as 9, is drawn as BakeSecondary, so the branches below always have a
    // role they handle.
    if (static_cast<std::uint8_t>(role) > 4) role = view::ViewportRole::BakeSecondary;
    if (role == view::ViewportRole::UnwrapUv) {
        // The UV view clears and rewrites the depth, so a kept picture would no longer match it.
        // This path bypasses draw_background_and_surface and has to drop the key itself.
        if (in.picture != nullptr) in.picture->key.reset();
        render_uv_view(in, p, encoder, fade);
        return;
    }
    // Has to come first: it leaves the depth, drawn or still in place from the kept picture, that
    // every wire pass below reads.
    draw_background_and_surface(role, in, p, encoder, fade);
    // RetopoSecondary and BakeSecondary match none of the branches; their surfaces are the whole
    // view.
    if (role == view::ViewportRole::RetopoPrimary) {
        {
            // Scoped so that this pass has ended before draw_inference_passes begins its own.
            gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
            draw_active_editmesh(pass, in, p);
            draw_other_objects_lines(pass, in, p);
        }
        draw_inference_passes(in, p, encoder, fade);
    } else if (role == view::ViewportRole::Unwrap3D) {
        gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
        draw_unwrap_wires(pass, in, p);
    } else if (role == view::ViewportRole::BakePrimary) {
        gpu::RenderPass pass = begin_editmesh_pass(in, encoder, fade);
        draw_bake_wires(pass, in, p);
    }
}

void render_viewport_frame(view::ViewportRole role, std::optional<view::ViewportRole> outgoing,
                           const ViewportRenderInputs& in, const ViewportPipelines& p, gpu::CommandEncoder& encoder) {
    // Only this path can reuse or keep a picture, since both views of a fade drop the key. The
    // first target view after a fade is therefore drawn in full.
    if (!outgoing) {
        render_viewport(role, in, p, encoder, FadePass::Single);
        return;
    }
    // The outgoing view has to come first: its background pass clears the colour, while the
    // incoming one loads it and draws on top. In the other order the clear would wipe the incoming
    // view.
    render_viewport(*outgoing, in, p, encoder, FadePass::Outgoing);
    render_viewport(role, in, p, encoder, FadePass::Incoming);
}

}  // namespace tv::render
