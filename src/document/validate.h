#pragma once

// The check a decoded document passes before anything uses it. The decoder
// checks each value on its own (types, lengths, element sizes); this checks
// what the values say about each other, so that no later index can leave
// its array:
//   - each object's mesh: every topology reference in range (half-edge
//     count even; vertex and face handles and every half-edge's face,
//     vertex, prev and next below their counts), the links every walk
//     relies on (next and prev inverse, so that each loop closes; a loop in
//     one face; twins ending at different vertices and each next starting
//     where its half-edge ends; vertex handles leaving their vertex; face
//     loops of three or more half-edges holding all of the face's), and
//     every data-container array at its element count;
//   - each object's target: target::validate_target;
//   - each object's texture_set_index below the number of texture sets, and
//     the model's active_object below the number of objects;
//   - each baked tile texture: data of exactly texel bytes x width x height.
// Deeper mesh checks (duplicate edges, manifold vertices) are left to the
// edit operations, which check every id they follow.

#include <expected>

#include "document/document_error.h"
#include "document/model.h"

namespace tv::document {

// Done, or DeserializationError whose detail names the first fault (object
// or texture-set index, record, field and the values involved). Never
// stops the program. Cost: linear in the document's size; reads only.
std::expected<void, DocumentError> validate_model(const Model& model);
std::expected<void, DocumentError> validate_document(const Document& document);

// The mesh part alone, for readers of single edit meshes (undo snapshots):
// the first fault as a sentence naming the record and field.
std::expected<void, std::string> validate_mesh(const editmesh::Mesh& mesh);

}  // namespace tv::document
