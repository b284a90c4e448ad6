#pragma once

// The six kinds of undo step kept on disk (document/history.h explains the
// protocol they share).
//
//   EditMeshRecorder  per object: the edit mesh ("emesh_<i>", block) and the
//                     inference guides ("inference_guides_<i>", block)
//   SelectionRecorder per object: the selection flags of the edit mesh
//                     ("selection_<i>", block), for steps that change
//                     nothing else
//   ObjectRecorder    whole objects ("object_<i>", frame + side file)
//   ModelRecorder     the whole model ("model", frame + side file)
//   SceneRecorder     names, visibility, assignments, symmetry and packing
//                     settings ("scene.bin", plain)
//   RegionRecorder    the region lists of an object's target ("region_<i>",
//                     block)
//
// Per-object stores are "store once": within one step the first store of an
// object wins. A store at a position at or beyond the object count succeeds
// without writing. Stores fail with FileSystemPermissionDenied (folder) or
// FileWriteFailed (file).
//
// Restores are all or nothing (unlike a plain replay that skips what it
// cannot read): every snapshot of the step is read and decoded, and the
// inverse step is written, before the model is touched; any failure leaves
// the model as it was and fails the step.
//
// Thread safety: main thread only. The region store and restore take each
// target piece's regions lock for that piece's copy only.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "base/error.h"
#include "document/document_error.h"
#include "document/history/history.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_target.h"

namespace tv::document {

struct Model;
struct Object;

class EditMeshRecorder final : public Recorder {
public:
    explicit EditMeshRecorder(HistoryEntry entry) : entry_(std::move(entry)) {}

    base::Status<DocumentError> store_edit_mesh(const std::vector<Object>& objects, std::uint64_t position);
    base::Status<DocumentError> store_inference_guides(const std::vector<Object>& objects, std::uint64_t position);

    // Stores the active object's edit mesh; without an active object, or
    // when the store fails, the recorder is destroyed and null returned.
    static std::unique_ptr<EditMeshRecorder> store_active_or_discard(std::unique_ptr<EditMeshRecorder> recorder,
                                                                     const Model& model);

    std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) override;
    const HistoryEntry* history_entry() const override { return &entry_; }
    HistoryEntry* history_entry() override { return &entry_; }

    const StoredSet& stored_edit_meshes() const { return stored_edit_meshes_; }
    const StoredSet& stored_guides() const { return stored_guides_; }

private:
    HistoryEntry entry_;
    StoredSet stored_edit_meshes_;
    StoredSet stored_guides_;
};

// A step that changes only what is selected keeps the flag bytes of the
// edit mesh (about 8 bytes a face) rather than the whole mesh (over 80).
// The restore takes each flag array whole: the step left the bits beside
// the selection alone, so they come back as they were. A snapshot whose
// arrays do not fit the object's mesh fails the step.
class SelectionRecorder final : public Recorder {
public:
    explicit SelectionRecorder(HistoryEntry entry) : entry_(std::move(entry)) {}

    base::Status<DocumentError> store_selection(const std::vector<Object>& objects, std::uint64_t position);

    std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) override;
    const HistoryEntry* history_entry() const override { return &entry_; }
    HistoryEntry* history_entry() override { return &entry_; }

    const StoredSet& stored_selections() const { return stored_selections_; }

private:
    HistoryEntry entry_;
    StoredSet stored_selections_;
};

class ObjectRecorder final : public Recorder {
public:
    explicit ObjectRecorder(HistoryEntry entry) : entry_(std::move(entry)) {}

    base::Status<DocumentError> store(const std::vector<Object>& objects, std::uint64_t position);
    // store(); on failure the recorder is destroyed and null returned.
    static std::unique_ptr<ObjectRecorder> store_or_discard(std::unique_ptr<ObjectRecorder> recorder,
                                                            const std::vector<Object>& objects, std::uint64_t position);

    std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) override;
    const HistoryEntry* history_entry() const override { return &entry_; }
    HistoryEntry* history_entry() override { return &entry_; }

    const StoredSet& stored_objects() const { return stored_objects_; }

private:
    base::Status<DocumentError> store_with_pool(const std::vector<Object>& objects, std::uint64_t position,
                                                SharedArrayPool& pool);

    HistoryEntry entry_;
    StoredSet stored_objects_;
};

class ModelRecorder final : public Recorder {
public:
    // Writes the whole model into the entry.
    static base::Status<DocumentError> store(HistoryEntry& entry, const Model& model);
    // store() and wrap the entry. A failed store is reported on standard
    // error and returned; the entry is destroyed, so no step that could not
    // be undone is ever made.
    static std::expected<std::unique_ptr<ModelRecorder>, DocumentError> store_or_discard(HistoryEntry entry,
                                                                                         const Model& model);

    explicit ModelRecorder(HistoryEntry entry) : entry_(std::move(entry)) {}

    std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) override;
    const HistoryEntry* history_entry() const override { return &entry_; }
    HistoryEntry* history_entry() override { return &entry_; }

private:
    HistoryEntry entry_;
};

class SceneRecorder final : public Recorder {
public:
    // Writes the model's scene summary into the entry.
    static base::Status<DocumentError> store(HistoryEntry& entry, const Model& model);
    // store() and wrap the entry; on failure the entry is destroyed and null
    // returned.
    static std::unique_ptr<SceneRecorder> store_or_discard(HistoryEntry entry, const Model& model);

    explicit SceneRecorder(HistoryEntry entry) : entry_(std::move(entry)) {}

    std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) override;
    const HistoryEntry* history_entry() const override { return &entry_; }
    HistoryEntry* history_entry() override { return &entry_; }

private:
    HistoryEntry entry_;
};

class RegionRecorder final : public Recorder {
public:
    explicit RegionRecorder(HistoryEntry entry) : entry_(std::move(entry)) {}

    base::Status<DocumentError> store(const std::vector<Object>& objects, std::uint64_t position);

    std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) override;
    const HistoryEntry* history_entry() const override { return &entry_; }
    HistoryEntry* history_entry() override { return &entry_; }

    const StoredSet& stored_regions() const { return stored_regions_; }

private:
    HistoryEntry entry_;
    StoredSet stored_regions_;
};

}  // namespace tv::document
