/*
 * Keeps the GPU buffers of an edited mesh in step with its render arrays, sending as little as the
 * change allows. sync_editmesh_gpu first has slot.uploaded brought up to date, then sends the
 * difference: listed elements when refresh_moved_positions succeeds, runs of rewritten elements
 * after a fuller update, or whole new buffers through create. The spec table, the byte views and
 * the run lists share one index, the value of EditMeshBuffer. While the evaluated mesh lies in
 * pieces, its vertices, triangles and wires go to eval_pieces and their plain buffers stay empty.
 * A BufferTooLarge error on any route ends in refuse, which drops the GPU data until the mesh is
 * dirty again or bake_shown changes.
 */
#include "render/editmesh_gpu.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "base/log.h"
#include "document/object.h"
#include "render/internal/editmesh_gpu_pieces.h"

namespace tv::render {

namespace {

using gpu::BufferUsage;
using gpu::ShaderStage;

// How one buffer is created. element_size is also the unit in which write_rewrites turns element
// runs into byte offsets, so it has to match the element type of the array behind the buffer.
struct BufferSpec {
    const char* label;
    gpu::Flags<BufferUsage> usage;
    std::uint64_t element_size;
};

// The entries stand in the order of EditMeshBuffer, and array_bytes lists its spans in the same
// order. An entry moved here alone would pair a buffer with another array's data, since create and
// sync_editmesh_gpu index both with the same number.
const std::array<BufferSpec, kEditMeshBufferCount>& buffer_specs() {
    // CopyDst is in every set because later edits are copied into the existing buffers. Vertices
    // and lists also carry Storage, as make_group binds them as storage buffers; the triangle
    // buffers appear in no bind group and do without it.
    const auto vertices = BufferUsage::Vertex | BufferUsage::Storage | BufferUsage::CopyDst | kReadBack;
    const auto triangles = BufferUsage::Index | BufferUsage::CopyDst | kReadBack;
    const auto lists = BufferUsage::Storage | BufferUsage::Index | BufferUsage::CopyDst | kReadBack;
    static const std::array<BufferSpec, kEditMeshBufferCount> specs = {{
        {"EditMesh_SourceVertices", vertices, sizeof(StorageVertex)},
        {"EditMesh_EvalVertices", vertices, sizeof(StorageVertex)},
        {"EditMesh_SourceTriangleIndices", triangles, 4},
        {"EditMesh_EvalTriangleIndices", triangles, 4},
        {"EditMesh_SourceWireIndices", lists, 4},
        {"EditMesh_EvalWireIndices", lists, 4},
        {"EditMesh_SourceSeamWireIndices", lists, 4},
        {"EditMesh_SourceSharpWireIndices", lists, 4},
        {"EditMesh_SourceCageWireIndices", lists, 4},
        {"EditMesh_SourceVertexSelectionIndices", lists, 4},
        {"EditMesh_SourceEdgeSelectionIndices", lists, 4},
        {"EditMesh_SourceUVVertexSelectionIndices", lists, 4},
        {"EditMesh_SourceUVBoundaryIndices", lists, 4},
    }};
    return specs;
}

// Which buffers a bind group reads: vertices at binding 0 and, if given, indices at binding 1.
// sync_editmesh_gpu uses the same two fields to tell whether a group has gone stale.
struct GroupSpec {
    const char* label;
    EditMeshBuffer vertices;
    std::optional<EditMeshBuffer> indices;  // none: the vertex-only layout
};

// The position here is the group's index in EditMeshGpu::bind_groups, so reordering the rows
// changes which group a reader of that array gets.
constexpr std::array<GroupSpec, kEditMeshBindGroupCount> kGroups = {{
    {"EditMesh_SourceWireBindGroup", EditMeshBuffer::SourceVertices, EditMeshBuffer::SourceWires},
    {"EditMesh_SourceEdgeSelectionBindGroup", EditMeshBuffer::SourceVertices, EditMeshBuffer::EdgeSelection},
    {"EditMesh_SourceSeamWireBindGroup", EditMeshBuffer::SourceVertices, EditMeshBuffer::SeamWires},
    {"EditMesh_SourceSharpWireBindGroup", EditMeshBuffer::SourceVertices, EditMeshBuffer::SharpWires},
    {"EditMesh_SourceCageWireBindGroup", EditMeshBuffer::SourceVertices, EditMeshBuffer::CageWires},
    {"EditMesh_SourceVertexOnlyBindGroup", EditMeshBuffer::SourceVertices, std::nullopt},
    {"EditMesh_SourceUVBoundaryBindGroup", EditMeshBuffer::SourceVertices, EditMeshBuffer::UvBoundary},
    {"EditMesh_EvalWireBindGroup", EditMeshBuffer::EvalVertices, EditMeshBuffer::EvalWires},
}};

template <class T>
std::span<const std::byte> bytes(const std::vector<T>& values) {
    return std::as_bytes(std::span(values));
}

// The spans point into the vectors of `a` and own nothing. They have to be taken again after an
// update that may resize the arrays, which is why sync_editmesh_gpu calls this after
// update_arrays.
std::array<std::span<const std::byte>, kEditMeshBufferCount> array_bytes(const EditMeshRenderArrays& a) {
    return {bytes(a.source_vertices),  bytes(a.eval_vertices),  bytes(a.source_triangles),
            bytes(a.eval_triangles),   bytes(a.source_wires),   bytes(a.eval_wires),
            bytes(a.seam_wires),       bytes(a.sharp_wires),    bytes(a.cage_wires),
            bytes(a.vertex_selection), bytes(a.edge_selection), bytes(a.uv_vertex_selection),
            bytes(a.uv_boundary)};
}

// A bind group keeps referring to the buffer it was made with, so it must be made again whenever
// one of its buffers is recreated. Both layouts must already be set in `gpu`.
gpu::BindGroup make_group(const gpu::Device& device, const EditMeshGpu& gpu, const GroupSpec& group) {
    gpu::BindGroupDescriptor descriptor{.label = group.label};
    descriptor.entries.push_back({.binding = 0, .resource = gpu::BufferBinding{gpu.buffer(group.vertices).buffer()}});
    if (group.indices) {
        descriptor.layout = gpu.wire_layout;
        descriptor.entries.push_back(
            {.binding = 1, .resource = gpu::BufferBinding{gpu.buffer(*group.indices).buffer()}});
    } else {
        descriptor.layout = gpu.vertex_only_layout;
    }
    return device.create_bind_group(descriptor);
}

gpu::BindGroupLayoutEntry read_only_storage(std::uint32_t binding) {
    return {.binding = binding,
            .visibility = ShaderStage::Vertex,
            .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage}};
}

// The evaluated mesh's arrays, which its pieces hold instead while it lies
// in pieces.
bool held_by_pieces(std::size_t buffer) {
    const auto which = static_cast<EditMeshBuffer>(buffer);
    return which == EditMeshBuffer::EvalVertices || which == EditMeshBuffer::EvalTriangles ||
           which == EditMeshBuffer::EvalWires;
}

// Builds everything in a local object, so a failure halfway hands back no partly filled
// EditMeshGpu. `written` is passed on to make_pieces only; the initial contents of the plain
// buffers are not added to it here.
std::expected<EditMeshGpu, BufferTooLarge> create(const editmesh::Mesh& evaluated, const EditMeshRenderArrays& arrays,
                                                  const GpuUpload& upload, std::uint64_t& written) {
    EditMeshGpu gpu;
    const auto data = array_bytes(arrays);
    const bool in_pieces = gpu_pieces::needs_pieces(arrays, upload.device);
    if (in_pieces) {
        auto pieces = gpu_pieces::make_pieces(evaluated, arrays, upload.device, written);
        if (!pieces) return std::unexpected(pieces.error());
        gpu.eval_pieces = std::move(*pieces);
    }
    for (std::size_t i = 0; i < kEditMeshBufferCount; ++i) {
        const BufferSpec& buffer = buffer_specs()[i];
        // The evaluated arrays are not uploaded twice: with pieces, their plain buffers are
        // created from no bytes. They still have to exist, because the evaluated wire group below
        // binds them.
        const std::span<const std::byte> bytes = in_pieces && held_by_pieces(i) ? std::span<const std::byte>() : data[i];
        // With room for the elements the next edits add.
        auto array =
            GpuByteArray::with_data(upload.device, buffer.label, buffer.usage, buffer.element_size, bytes, true);
        if (!array) return std::unexpected(array.error());
        gpu.buffers[i] = std::move(*array);
    }
    gpu.wire_layout = upload.device.create_bind_group_layout(
        {.label = "render::renderer::editmesh_thick_wireframe::vertex_bind_group_layout",
         .entries = {read_only_storage(0), read_only_storage(1)}});
    gpu.vertex_only_layout = upload.device.create_bind_group_layout(
        {.label = "render::renderer::editmesh_vertex_selection::bind_group_layout", .entries = {read_only_storage(0)}});
    // Comes after the buffers and layouts, since make_group reads both from `gpu`.
    for (std::size_t g = 0; g < kEditMeshBindGroupCount; ++g)
        gpu.bind_groups[g] = make_group(upload.device, gpu, kGroups[g]);
    return gpu;
}

// Gap between two runs, in bytes, up to which one write covers both: fewer,
// larger copies for a few unchanged bytes more.
constexpr std::uint64_t kJoinedGapBytes = 1024;

// Brings `array`, which holds what `data` held before update_render_arrays
// rewrote `runs`, up to `data`: the runs are written into the buffer, after
// the GPU copied the rest into a larger one when it outgrew its capacity.
std::expected<GpuArrayWrite, BufferTooLarge> write_rewrites(GpuByteArray& array, std::span<const std::byte> data,
                                                            std::span<const ElementRun> runs,
                                                            const GpuUpload& upload, std::uint64_t& written) {
    const std::uint64_t element = array.element_size();
    const std::uint64_t count = data.size() / element;
    // Growing comes before the writes: array.buffer() may be a different buffer afterwards, and
    // the runs must land in the one that stays. The length is then set to the new count, which may
    // also be smaller than before.
    const auto grown = array.grow_keeping(upload.device, upload.encoder, count);
    if (!grown) return grown;
    array.set_length(count);
    std::size_t i = 0;
    while (i < runs.size()) {
        const std::uint64_t begin = std::uint64_t{runs[i].first} * element;
        std::uint64_t end = (std::uint64_t{runs[i].first} + runs[i].count) * element;
        // Runs come in ascending order. With 4-byte elements, runs {10, 5} and {200, 2} cover
        // bytes 40 to 60 and 800 to 808; the gap of 740 is within the limit, so one write covers
        // 40 to 808. A third run starting at element 600 begins at byte 2400, a gap of 1592, and
        // gets its own write.
        for (++i; i < runs.size() && std::uint64_t{runs[i].first} * element - end <= kJoinedGapBytes; ++i)
            end = (std::uint64_t{runs[i].first} + runs[i].count) * element;
        // The unchanged elements in a joined gap are written too. That does no harm, since `data`
        // holds their current values, but it means `written` counts them: 768 bytes in the example
        // above, not 28.
        gpu_buffer_write(upload.belt, upload.device, upload.encoder, array.buffer(), begin,
                         data.subspan(begin, end - begin));
        written += end - begin;
    }
    // Recreated takes precedence over Empty, even for a count of zero, because the caller must
    // learn that bind groups on the old buffer are stale.
    if (*grown == GpuArrayWrite::Recreated) return GpuArrayWrite::Recreated;
    return count == 0 ? GpuArrayWrite::Empty : GpuArrayWrite::Written;
}

// Writes the listed elements of `values` (ascending), one write per run of
// consecutive elements.
template <class T>
void write_elements(const GpuByteArray& array, const std::vector<T>& values, std::span<const std::uint32_t> elements,
                    const GpuUpload& upload, std::uint64_t& written) {
    const auto data = bytes(values);
    std::size_t i = 0;
    // Elements {3, 4, 5, 9} of 4 bytes give two writes: 12 bytes at offset 12 and 4 bytes at
    // offset 36. Unlike write_rewrites this neither grows the buffer nor sets its length, so it
    // suits changes that leave the element count alone.
    while (i < elements.size()) {
        std::size_t end = i + 1;
        while (end < elements.size() && elements[end] == elements[end - 1] + 1) ++end;
        const std::size_t offset = std::size_t{elements[i]} * sizeof(T);
        const std::size_t size = (end - i) * sizeof(T);
        gpu_buffer_write(upload.belt, upload.device, upload.encoder, array.buffer(), offset,
                         data.subspan(offset, size));
        written += size;
        i = end;
    }
}

// Brings the pieces up to the arrays after the face slots in
// slot.piece_faces changed, or makes them again when they no longer cover
// the arrays' face slots.
std::expected<void, BufferTooLarge> write_pieces(EditMeshGpuSlot& slot, const editmesh::Mesh& evaluated,
                                                 const GpuUpload& upload) {
    EditMeshGpu& gpu = *slot.gpu;
    if (gpu_pieces::write_faces(gpu.eval_pieces, evaluated, slot.uploaded, slot.piece_faces, upload,
                                slot.uploaded_bytes))
        return {};
    // From here the pieces are made from the whole arrays, so the list of changed face slots no
    // longer matters.
    slot.piece_faces.clear();
    auto pieces = gpu_pieces::make_pieces(evaluated, slot.uploaded, upload.device, slot.uploaded_bytes);
    if (!pieces) return std::unexpected(pieces.error());
    gpu.eval_pieces = std::move(*pieces);
    return {};
}

// Sends what refresh_moved_positions listed in slot.changes. Only vertices and triangles are
// written: moving positions can change which diagonal splits a quad, while the wire and selection
// lists are left as they are.
std::expected<void, BufferTooLarge> write_refreshed(EditMeshGpuSlot& slot, const editmesh::Mesh& evaluated,
                                                    const GpuUpload& upload) {
    const EditMeshRenderArrays& a = slot.uploaded;
    const RenderArrayChanges& c = slot.changes;
    EditMeshGpu& gpu = *slot.gpu;
    const auto buffer = [&](EditMeshBuffer which) -> const GpuByteArray& { return gpu.buffer(which); };
    write_elements(buffer(EditMeshBuffer::SourceVertices), a.source_vertices, c.source_vertices, upload,
                   slot.uploaded_bytes);
    write_elements(buffer(EditMeshBuffer::SourceTriangles), a.source_triangles, c.source_triangles, upload,
                   slot.uploaded_bytes);
    // The evaluated arrays then live in the pieces and their plain buffers are empty, so the two
    // writes further down must not be reached.
    if (!gpu.eval_pieces.empty()) {
        gpu_pieces::collect_faces(evaluated, c.eval_vertices, c.eval_triangles, slot.piece_faces);
        return write_pieces(slot, evaluated, upload);
    }
    write_elements(buffer(EditMeshBuffer::EvalVertices), a.eval_vertices, c.eval_vertices, upload,
                   slot.uploaded_bytes);
    write_elements(buffer(EditMeshBuffer::EvalTriangles), a.eval_triangles, c.eval_triangles, upload,
                   slot.uploaded_bytes);
    return {};
}

// Drops whatever the slot holds and waits for the next change.
void refuse(EditMeshGpuSlot& slot, const BufferTooLarge& error, bool bake_shown, bool& dirty, const GpuUpload& upload) {
    slot.gpu.reset();
    // Without buffers to match them the arrays have no use as a base for differences; the next
    // attempt fills them and creates everything anew.
    slot.uploaded = EditMeshRenderArrays{};
    if (remember_refusal(slot.refused, error)) upload.report(error);
    // Together with the cleared dirty flag this lets sync_editmesh_gpu return at once on later
    // calls, instead of building the arrays and failing again each time. A different bake_shown
    // lifts the block, as it may change what the arrays hold.
    slot.refused_with_tangents = bake_shown;
    dirty = false;
}

}  // namespace

void GpuUpload::report(const std::string& text) const {
    base::log_error("{}", text);
    if (notifications != nullptr) notifications->add_failure(text);
}

void GpuUpload::report(base::TranslatableText text,
                       std::span<const std::pair<std::string_view, std::string>> values) const {
    // The log gets the text without a translator, while the notification goes through `translate`.
    base::log_error("{}", base::translated_or_english(nullptr, text, values));
    if (notifications != nullptr) notifications->add_failure(base::translated_or_english(translate, text, values));
}

void GpuUpload::report(const BufferTooLarge& error) const {
    constexpr base::TranslatableText kTooLarge{
        "render.buffer_too_large",
        "GPU buffer %{name} needs %{size} bytes, exceeding the device allocation limit of %{max} bytes"};
    // The names must match the %{...} placeholders in the text above.
    const std::pair<std::string_view, std::string> values[] = {
        {"name", error.label}, {"size", std::to_string(error.size)}, {"max", std::to_string(error.limit)}};
    report(kTooLarge, values);
}

// Does nothing unless the mesh is dirty, bake_shown changed or there are no buffers yet. Each
// route that finishes, refusal included, clears `dirty`; the two counters in the slot describe
// this call alone.
void sync_editmesh_gpu(EditMeshGpuSlot& slot, const editmesh::Mesh& source, const editmesh::Mesh& evaluated,
                       bool bake_shown, bool& dirty, const GpuUpload& upload, const KnownMeshCounts& known,
                       const document::PreviewRewriteLog* preview_log, document::MoveMarks* preview_moves,
                       const document::CageEditLog* cage_edits) {
    // The arrays hold the preview's positions now: later moves are listed
    // from here on.
    const auto caught_up = [&] {
        if (preview_moves == nullptr) return;
        preview_moves->listed = true;
        preview_moves->vertices.clear();
    };
    const auto update_arrays = [&] {
        update_render_arrays(source, evaluated, bake_shown, slot.uploaded, slot.work, slot.rewrites, preview_log,
                             preview_moves, cage_edits);
        caught_up();
    };
    slot.rebuilt_bind_groups = 0;
    slot.uploaded_bytes = 0;
    if (slot.refused && !dirty && slot.refused_with_tangents == bake_shown) return;
    // Replaces slot.gpu once creation has succeeded as a whole. It reads slot.uploaded, so the
    // arrays must be up to date before it is called.
    const auto create_all = [&] {
        auto created = create(evaluated, slot.uploaded, upload, slot.uploaded_bytes);
        if (!created) return refuse(slot, created.error(), bake_shown, dirty, upload);
        slot.gpu = std::move(*created);
        slot.refused.reset();
        slot.gpu->tangents_shown = bake_shown;
        dirty = false;
    };
    if (!slot.gpu) {
        update_arrays();
        return create_all();
    }
    // A switch of bake_shown counts as a change of its own, since the arrays are built for one
    // setting.
    if (slot.gpu->tangents_shown != bake_shown) dirty = true;
    if (!dirty) return;
    // Tried first because it avoids the full array update and the check of every buffer. When it
    // returns false, update_arrays does the work instead.
    if (refresh_moved_positions(source, evaluated, bake_shown, slot.uploaded, slot.changes, known)) {
        // Called before the upload, since the arrays already hold the moved positions whether or
        // not the buffers can take them.
        caught_up();
        if (auto written = write_refreshed(slot, evaluated, upload); !written)
            return refuse(slot, written.error(), bake_shown, dirty, upload);
        dirty = false;
        return;
    }
    update_arrays();
    // Into pieces or out of them: every buffer is made again.
    const bool in_pieces = !slot.gpu->eval_pieces.empty();
    if (gpu_pieces::needs_pieces(slot.uploaded, upload.device) != in_pieces) {
        // create_all makes every group, so the count is set outright rather than raised one by
        // one.
        slot.rebuilt_bind_groups = kEditMeshBindGroupCount;
        return create_all();
    }
    const auto data = array_bytes(slot.uploaded);
    std::array<bool, kEditMeshBufferCount> recreated{};
    for (std::size_t i = 0; i < kEditMeshBufferCount; ++i) {
        // Skipped buffers keep `recreated` false, so the evaluated wire group, which binds the
        // empty buffers, is left alone.
        if (in_pieces && held_by_pieces(i)) continue;
        auto written =
            write_rewrites(slot.gpu->buffers[i], data[i], slot.rewrites.runs[i], upload, slot.uploaded_bytes);
        // The buffers now hold a mix of old and new arrays: none is drawn.
        if (!written) return refuse(slot, written.error(), bake_shown, dirty, upload);
        recreated[i] = *written == GpuArrayWrite::Recreated;
    }
    if (in_pieces) {
        // The runs name every element whose bytes changed, after a whole
        // update of the arrays too: the pieces are written around them.
        const auto& runs = slot.rewrites.runs;
        const auto at = [&](EditMeshBuffer which) { return std::span(runs[static_cast<std::size_t>(which)]); };
        gpu_pieces::collect_faces(
            evaluated,
            {at(EditMeshBuffer::EvalVertices), at(EditMeshBuffer::EvalTriangles), at(EditMeshBuffer::EvalWires)},
            slot.piece_faces);
        if (auto written = write_pieces(slot, evaluated, upload); !written)
            return refuse(slot, written.error(), bake_shown, dirty, upload);
    }
    for (std::size_t g = 0; g < kEditMeshBindGroupCount; ++g) {
        const GroupSpec& group = kGroups[g];
        // When the source vertex buffer is recreated, seven of the eight groups are remade; when
        // the evaluated wires alone outgrow theirs, just one is. A buffer written in place keeps
        // its groups valid.
        const bool stale = recreated[static_cast<std::size_t>(group.vertices)] ||
                           (group.indices && recreated[static_cast<std::size_t>(*group.indices)]);
        if (!stale) continue;
        slot.gpu->bind_groups[g] = make_group(upload.device, *slot.gpu, group);
        ++slot.rebuilt_bind_groups;
    }
    slot.gpu->tangents_shown = bake_shown;
    slot.refused.reset();
    dirty = false;
}

}  // namespace tv::render
