// SelectionRecorder: the selection flags of per-object edit meshes.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "codec/record.h"
#include "document/history/internal/snapshot_records.h"
#include "document/history/recorders.h"
#include "document/history/snapshot_file.h"
#include "document/model.h"
#include "document/object.h"
#include "document/update/object_edits.h"

namespace tv::document {

namespace {

constexpr std::string_view kSelectionPrefix = "selection_";

SelectionFlags selection_flags(const editmesh::Mesh& mesh) {
    return {.vertices = mesh.vdata.flags,
            .edges = mesh.edata.flags,
            .faces = mesh.fdata.flags,
            .islands = mesh.fdata.islands,
            .corners = mesh.hdata.flags};
}

// Why the flags cannot be the mesh's own; empty when they fit. The island
// bytes may differ in number: the update pass sizes them to the islands it
// finds.
std::string misfit(const SelectionFlags& flags, const editmesh::Mesh& mesh) {
    const auto check = [](std::string_view what, std::size_t stored, std::size_t held) {
        return stored == held ? std::string() : fmt::format("{} {} flags for {}", stored, what, held);
    };
    for (std::string text : {check("vertex", flags.vertices.size(), mesh.vdata.flags.size()),
                             check("edge", flags.edges.size(), mesh.edata.flags.size()),
                             check("face", flags.faces.size(), mesh.fdata.flags.size()),
                             check("corner", flags.corners.size(), mesh.hdata.flags.size())}) {
        if (!text.empty()) return text;
    }
    return {};
}

// What a selection change marks (as the selection tools do): the drawn
// flags, the preview and the counts.
void mark_selection_restored(Object& object) {
    object.changes.attributes_changed = true;
    object.changes.preview_stale = true;
    mark_render_data_stale(object);
    object.update_flags.stats_dirty = true;
}

}  // namespace

base::Status<DocumentError> SelectionRecorder::store_selection(const std::vector<Object>& objects,
                                                               std::uint64_t position) {
    const std::string name = item_file_name(kSelectionPrefix, position);
    return store_item(entry_, stored_selections_, position, objects.size(), [&] {
        return write_snapshot(entry_, name, SnapshotForm::Block, [&](codec::Writer& w) {
            return codec::Record<SelectionFlags>::write(w, selection_flags(objects[position].editmesh.source_mesh));
        });
    });
}

std::expected<std::unique_ptr<Recorder>, DocumentError> SelectionRecorder::apply(HistoryEntry entry, Model& model) {
    auto inverse = std::make_unique<SelectionRecorder>(std::move(entry));

    // 1. Every snapshot read, decoded and held against its mesh first.
    std::vector<std::pair<std::uint64_t, SelectionFlags>> restored;
    for (const std::uint64_t i : stored_selections_) {
        const std::string name = item_file_name(kSelectionPrefix, i);
        auto bytes = read_block_snapshot(entry_, name);
        if (!bytes) return std::unexpected(bytes.error());
        auto flags = decode_snapshot<codec::Record<SelectionFlags>>(*bytes, name);
        if (!flags) return std::unexpected(flags.error());
        if (i >= model.objects.size()) continue;
        if (std::string why = misfit(*flags, model.objects[i].editmesh.source_mesh); !why.empty()) {
            return std::unexpected(corrupt_snapshot(name, why));
        }
        restored.emplace_back(i, std::move(*flags));
    }

    // 2. The inverse step: the selection about to be replaced.
    for (const auto& [i, flags] : restored) {
        if (auto ok = inverse->store_selection(model.objects, i); !ok) return std::unexpected(ok.error());
    }

    // 3. The restore itself cannot fail.
    for (auto& [i, flags] : restored) {
        Object& object = model.objects[i];
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        mesh.vdata.flags = std::move(flags.vertices);
        mesh.edata.flags = std::move(flags.edges);
        mesh.fdata.flags = std::move(flags.faces);
        mesh.fdata.islands = std::move(flags.islands);
        mesh.hdata.flags = std::move(flags.corners);
        mark_selection_restored(object);
    }
    return inverse;
}

}  // namespace tv::document
