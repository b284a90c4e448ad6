#pragma once

// Whole-object and whole-model snapshots without copies of unchanged target
// data.
//
// A target's large arrays (positions, indices, uvs, colors, clusters,
// triangle components) are immutable and usually the same from one step to
// the next. Object and model snapshots therefore write each target piece
// with those six arrays left empty, and list the arrays in a side file
// "<file>.shared" by content key (XXH3-128 of the bytes, their length and
// the array's kind). Each array goes once into the store's shared data
// (SnapshotStore::share), where every entry that lists it holds a reference.
// Restoring puts the arrays back: from a pool of arrays the caller still
// holds (no disk access at all when the target did not change) or else from
// the shared data. What a restore produces is exactly what a full snapshot
// would have produced.
//
// Side file (plain MessagePack, array form):
//   object file:  refs of one object
//   model file:   array of refs, one per object
//   refs:         nil (no Mesh target) | array with one entry per piece:
//                 fixed array of 6 [positions, indices, uvs, colors,
//                 clusters, triangle_component], each nil (absent optional)
//                 or [key high u64, key low u64, byte length u64]

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "codec/writer.h"
#include "document/document_error.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_store.h"
#include "target/target.h"

namespace tv::document {

struct Object;
struct Model;

struct SharedArrayRef {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint64_t bytes = 0;

    SharedKey key() const { return {high, low}; }
    friend bool operator==(const SharedArrayRef&, const SharedArrayRef&) = default;
};

inline constexpr std::size_t kSharedTargetArrays = 6;
using PieceRefs = std::array<std::optional<SharedArrayRef>, kSharedTargetArrays>;
using ObjectRefs = std::optional<std::vector<PieceRefs>>;

// Target arrays by content key, collected while storing and offered to a
// restore so that unchanged arrays are shared again instead of read back.
class SharedArrayPool {
public:
    template <class T>
    void remember(const SharedKey& key, const target::SharedArray<T>& array) {
        std::get<Map<T>>(maps_).emplace(key, array);
    }
    template <class T>
    const target::SharedArray<T>* find(const SharedKey& key) const {
        const auto& map = std::get<Map<T>>(maps_);
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }

    // Keys already computed for an array (by the address of its elements),
    // valid while the pool keeps the array alive.
    std::map<const void*, SharedKey> computed;

private:
    template <class T>
    using Map = std::map<SharedKey, target::SharedArray<T>>;
    std::tuple<Map<target::Vec3>, Map<std::uint32_t>, Map<target::Vec2>, Map<target::Rgb8>, Map<target::TargetCluster>,
               Map<std::uint8_t>>
        maps_;
};

// The target with its six large arrays emptied (optional ones stay present
// but empty); the regions block stays shared.
std::optional<target::Target> strip_target(const std::optional<target::Target>& target);

// Puts the target's arrays into the store's shared data for `entry` (whose
// folder must exist) and returns their references. FileWriteFailed when a
// write fails.
std::expected<ObjectRefs, DocumentError> share_target_arrays(HistoryEntry& entry,
                                                             const std::optional<target::Target>& target,
                                                             SharedArrayPool& pool);

// Fills the emptied arrays of a decoded target from `refs`. FileCorrupted
// when the structure does not match or data is missing or damaged.
base::Status<DocumentError> attach_target_arrays(std::optional<target::Target>& target, const ObjectRefs& refs,
                                                 const HistoryEntry& entry, const SharedArrayPool& pool);

// An Object in array form with `target` written in place of its own.
codec::WriteStatus write_object_with_target(codec::Writer& w, const Object& object,
                                            const std::optional<target::Target>& target);

// --- Whole snapshots (the file plus its side file) ------------------------------

// Writes object `object` into `file_name` (LZ4 frame) and its side file.
// The entry folder must exist. FileWriteFailed on any failure.
base::Status<DocumentError> write_object_snapshot(HistoryEntry& entry, std::string_view file_name, const Object& object,
                                                  SharedArrayPool& pool);
std::expected<Object, DocumentError> read_object_snapshot(const HistoryEntry& entry, std::string_view file_name,
                                                          const SharedArrayPool& pool);

base::Status<DocumentError> write_model_snapshot(HistoryEntry& entry, std::string_view file_name, const Model& model,
                                                 SharedArrayPool& pool);
std::expected<Model, DocumentError> read_model_snapshot(const HistoryEntry& entry, std::string_view file_name,
                                                        const SharedArrayPool& pool);

}  // namespace tv::document
