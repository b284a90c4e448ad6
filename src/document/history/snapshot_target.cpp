// Object and model snapshots with target arrays kept once in the store.

#include "document/history/snapshot_target.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "codec/lz4.h"
#include "codec/record.h"
#include "codec/values.h"
#include "document/files/records_codec.h"
#include "document/history/history.h"
#include "document/history/snapshot_file.h"
#include "document/model.h"
#include "document/object.h"
#include "document/validate.h"

namespace tv::codec {

// The fields are stored in this order, so reordering them would make existing side files decode
// into the wrong members.
template <>
struct Describe<document::SharedArrayRef> {
    using T = document::SharedArrayRef;
    static constexpr auto descriptor = record<T>("SharedArrayRef", field<Usize, &T::high>("high"),
                                                 field<Usize, &T::low>("low"), field<Usize, &T::bytes>("bytes"));
};

}  // namespace tv::codec

namespace tv::document {

namespace {

// bytes_of hands out the elements' memory as it stands and attach_array copies stored bytes
// straight back into elements, with no byte swapping on either side.
static_assert(std::endian::native == std::endian::little, "shared arrays are stored as little-endian images");

inline constexpr codec::Text kSixArrays = "an array of length 6";
using PieceRefsValue = codec::Fixed<codec::Optional<codec::Record<SharedArrayRef>>, kSharedTargetArrays, kSixArrays>;
using ObjectRefsValue = codec::Optional<codec::Seq<PieceRefsValue>>;
using ModelRefsValue = codec::Seq<ObjectRefsValue>;

// Kind tags folded into the content keys, so that equal bytes of different
// element types never share a key.
enum ArrayKind : std::uint32_t { kPositions = 1, kIndices, kUvs, kColors, kClusters, kComponents };

DocumentError corrupted(std::string detail) {
    return DocumentError{DocumentErrorKind::FileCorrupted, {}, std::move(detail)};
}

std::string side_file_name(std::string_view file_name) { return fmt::format("{}.shared", file_name); }

// A view, not a copy, so it must not outlive the array's storage. Six 32-bit indices give 24
// bytes. Trivially copyable elements are required because a restore rebuilds them with memcpy.
template <class T>
std::span<const std::uint8_t> bytes_of(const target::SharedArray<T>& array) {
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const std::uint8_t*>(array.span().data()), array.size() * sizeof(T)};
}

// True only if both the write and the closing finish succeed, since an LZ4 frame without its end
// is incomplete.
bool write_frame_to_fd(int fd, std::span<const std::uint8_t> bytes) {
    codec::BufferedFileSink file_sink(fd, 64 * 1024);
    auto frame = codec::Lz4FrameSink::create(file_sink);
    if (!frame) return false;
    return (*frame)->write(bytes).has_value() && (*frame)->finish().has_value();
}

// Finds or computes the content key, puts the array in the pool for a later restore and has the
// store write it compressed. `kind` must match the one attach_array is later given for the same
// slot.
template <class T>
std::expected<SharedArrayRef, DocumentError> share_array(HistoryEntry& entry, std::uint32_t kind,
                                                         const target::SharedArray<T>& array, SharedArrayPool& pool) {
    const auto bytes = bytes_of(array);
    SharedKey key;
    const void* address = array.span().data();
    // Empty arrays stay out of the address lookup: several of them can have the same address,
    // possibly null, and the key found would then carry the kind of whichever came first.
    if (auto it = pool.computed.find(address); it != pool.computed.end() && !array.empty()) {
        key = it->second;
    } else {
        key = shared_key_of(kind, bytes);
        if (!array.empty()) pool.computed.emplace(address, key);
    }
    pool.remember(key, array);
    auto ok = entry.store()->share(entry.id(), key, [&](int fd) { return write_frame_to_fd(fd, bytes); });
    if (!ok) return std::unexpected(ok.error());
    // The length is that of the raw elements, not of the LZ4 frame; attach_array needs it to
    // decode and to check the result.
    return SharedArrayRef{key.high, key.low, bytes.size()};
}

// Tries the pool first and goes to disk only on a miss. `out` is assigned only after the checks
// have passed, so on an error it keeps its previous value.
template <class T>
base::Status<DocumentError> attach_array(target::SharedArray<T>& out, std::uint32_t kind, const SharedArrayRef& ref,
                                         const HistoryEntry& entry, const SharedArrayPool& pool) {
    const SharedKey key = ref.key();
    // The pool has one map per element type, so T picks the map. A held array whose byte size
    // differs from the recorded length is passed over and the stored data is read instead.
    if (const auto* held = pool.find<T>(key); held != nullptr && held->size() * sizeof(T) == ref.bytes) {
        out = *held;
        return {};
    }
    // A length that is no whole number of elements is refused before any read. With 4-byte
    // elements, 10 bytes would make room for 2 elements, 8 bytes, and the memcpy below would write
    // 2 bytes past them.
    if (ref.bytes % sizeof(T) != 0) return std::unexpected(corrupted("shared array length"));
    auto file = entry.store()->read_shared(key);
    if (!file) return std::unexpected(corrupted("shared array missing"));
    auto bytes = codec::decode_lz4_frames(*file, ref.bytes);
    if (!bytes || bytes->size() != ref.bytes) return std::unexpected(corrupted("shared array damaged"));
    // The key covers the content: a damaged file that still decompresses is
    // caught here.
    if (shared_key_of(kind, *bytes) != key) return std::unexpected(corrupted("shared array content"));
    std::vector<T> values(bytes->size() / sizeof(T));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(values.data(), bytes->data(), bytes->size());
    out = target::SharedArray<T>(std::move(values));
    return {};
}

// strip_target keeps an optional array present but empty, so presence in the decoded piece and in
// the side file must agree. Both absent is a valid pair and leaves nothing to fill.
template <class T>
base::Status<DocumentError> attach_optional(std::optional<target::SharedArray<T>>& out, std::uint32_t kind,
                                            const std::optional<SharedArrayRef>& ref, const HistoryEntry& entry,
                                            const SharedArrayPool& pool) {
    if (out.has_value() != ref.has_value()) return std::unexpected(corrupted("optional target array"));
    if (!ref) return {};
    return attach_array(*out, kind, *ref, entry, pool);
}

// The Object and Model descriptors, field by field.
using ObjectFields = std::remove_cvref_t<decltype(codec::Describe<Object>::descriptor.fields)>;
template <std::size_t I>
using ObjectField = std::tuple_element_t<I, ObjectFields>;
// The writers below use these positions as plain numbers: index 4 is swapped for the stripped
// target, and the counts 7 and 8 rely on the optional field being last.
static_assert(std::tuple_size_v<ObjectFields> == 8);
static_assert(ObjectField<4>::member == &Object::target, "field 4 of an object is its target");
static_assert(ObjectField<7>::member == &Object::import_frame, "field 7, written only when present, is the frame");

using ModelFields = std::remove_cvref_t<decltype(codec::Describe<Model>::descriptor.fields)>;
template <std::size_t I>
using ModelField = std::tuple_element_t<I, ModelFields>;
static_assert(std::tuple_size_v<ModelFields> == 5);
static_assert(ModelField<0>::member == &Model::objects, "field 0 of a model is its object list");

// Writes the fields in descriptor order through a fold over &&, which runs left to right and stops
// at the first failing write, leaving that error in `result`.
template <std::size_t... I>
codec::WriteStatus write_object_fields(codec::Writer& w, const Object& object,
                                       const std::optional<target::Target>& target, std::size_t count,
                                       std::index_sequence<I...>) {
    codec::WriteStatus result;
    (void)((
               result = [&]() -> codec::WriteStatus {
                   // With count 7, index 7 ends here as a success, before its key is written, so
                   // the output matches the count in the header.
                   if (I >= count) return {};
                   using F = ObjectField<I>;
                   if (w.named_fields())
                       TV_CODEC_CHECK(w.str(std::get<I>(codec::Describe<Object>::descriptor.fields).key));
                   // The target comes from the parameter, not from the object, so the snapshot can
                   // hold the emptied copy.
                   if constexpr (I == 4) {
                       return F::Class::write(w, target);
                   } else {
                       return F::Class::write(w, object.*F::member);
                   }
               }(),
               result.has_value()) &&
           ...);
    return result;
}

// Writes the model's fields after the object list: the sequence 0 to 3 is shifted by one, giving
// fields 1 to 4.
template <std::size_t... I>
codec::WriteStatus write_model_tail(codec::Writer& w, const Model& model, std::index_sequence<I...>) {
    codec::WriteStatus result;
    (void)((
               result = [&]() -> codec::WriteStatus {
                   using F = ModelField<I + 1>;
                   if (w.named_fields())
                       TV_CODEC_CHECK(w.str(std::get<I + 1>(codec::Describe<Model>::descriptor.fields).key));
                   return F::Class::write(w, model.*F::member);
               }(),
               result.has_value()) &&
           ...);
    return result;
}

// Plain form, without the LZ4 frame of the main file, so the readers fetch it with
// read_snapshot_file and not read_frame_snapshot.
base::Status<DocumentError> write_side_file(HistoryEntry& entry, std::string_view file_name,
                                            const SnapshotEncoder& encode) {
    return write_snapshot(entry, side_file_name(file_name), SnapshotForm::Plain, encode);
}

}  // namespace

// ---------------------------------------------------------------------------
// [Targets]

std::optional<target::Target> strip_target(const std::optional<target::Target>& target) {
    if (!target) return std::nullopt;
    target::Target copy = *target;
    // A target without mesh pieces has no arrays to share; its copy is returned unchanged and goes
    // whole into the main file.
    if (auto* pieces = copy.pieces()) {
        const target::TargetMeshPieces& source = *target->pieces();
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            target::TargetGeometry& piece = (*pieces)[i];
            // A copy starts with the flag clear; the snapshot keeps the
            // stored value.
            piece.regions_dirty.store(source[i].regions_dirty.load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
            piece.positions = {};
            piece.indices = {};
            // emplace on a present optional replaces its array by an empty one but leaves it
            // present, which is what attach_optional later compares with the side file.
            if (piece.uvs) piece.uvs.emplace();
            if (piece.colors) piece.colors.emplace();
            piece.clusters = {};
            piece.triangle_component = {};
        }
    }
    return copy;
}

std::expected<ObjectRefs, DocumentError> share_target_arrays(HistoryEntry& entry,
                                                             const std::optional<target::Target>& target,
                                                             SharedArrayPool& pool) {
    // Null stands for a target without mesh pieces or no target at all. A mesh target with zero
    // pieces returns a present but empty list instead, and attach_target_arrays tells the two
    // apart.
    if (!target || target->pieces() == nullptr) return ObjectRefs{};
    std::vector<PieceRefs> pieces;
    for (const target::TargetGeometry& piece : *target->pieces()) {
        PieceRefs refs;
        auto positions = share_array(entry, kPositions, piece.positions, pool);
        if (!positions) return std::unexpected(positions.error());
        refs[0] = *positions;
        auto indices = share_array(entry, kIndices, piece.indices, pool);
        if (!indices) return std::unexpected(indices.error());
        refs[1] = *indices;
        if (piece.uvs) {
            auto uvs = share_array(entry, kUvs, *piece.uvs, pool);
            if (!uvs) return std::unexpected(uvs.error());
            refs[2] = *uvs;
        }
        if (piece.colors) {
            auto colors = share_array(entry, kColors, *piece.colors, pool);
            if (!colors) return std::unexpected(colors.error());
            refs[3] = *colors;
        }
        auto clusters = share_array(entry, kClusters, piece.clusters, pool);
        if (!clusters) return std::unexpected(clusters.error());
        refs[4] = *clusters;
        auto components = share_array(entry, kComponents, piece.triangle_component, pool);
        if (!components) return std::unexpected(components.error());
        refs[5] = *components;
        pieces.push_back(refs);
    }
    return ObjectRefs(std::move(pieces));
}

base::Status<DocumentError> attach_target_arrays(std::optional<target::Target>& target, const ObjectRefs& refs,
                                                 const HistoryEntry& entry, const SharedArrayPool& pool) {
    target::TargetMeshPieces* pieces = target ? target->pieces() : nullptr;
    if ((pieces != nullptr) != refs.has_value()) return std::unexpected(corrupted("target kind"));
    if (pieces == nullptr) return {};
    if (pieces->size() != refs->size()) return std::unexpected(corrupted("target piece count"));
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        target::TargetGeometry& piece = (*pieces)[i];
        const PieceRefs& r = (*refs)[i];
        // Only slots 2 and 3, uvs and colors, may be null. The check also makes the direct
        // dereferences of the other four below valid.
        if (!r[0] || !r[1] || !r[4] || !r[5]) return std::unexpected(corrupted("required target array"));
        base::Status<DocumentError> ok;
        // Slots and kind tags are paired as in share_target_arrays. The target is filled in place,
        // so after an error it can be partly restored; the readers below then return the error
        // instead of the object.
        if (ok = attach_array(piece.positions, kPositions, *r[0], entry, pool); !ok) return ok;
        if (ok = attach_array(piece.indices, kIndices, *r[1], entry, pool); !ok) return ok;
        if (ok = attach_optional(piece.uvs, kUvs, r[2], entry, pool); !ok) return ok;
        if (ok = attach_optional(piece.colors, kColors, r[3], entry, pool); !ok) return ok;
        if (ok = attach_array(piece.clusters, kClusters, *r[4], entry, pool); !ok) return ok;
        if (ok = attach_array(piece.triangle_component, kComponents, *r[5], entry, pool); !ok) return ok;
    }
    return {};
}

codec::WriteStatus write_object_with_target(codec::Writer& w, const Object& object,
                                            const std::optional<target::Target>& target) {
    // The header count has to match what write_object_fields emits: 8 with an import frame, 7
    // without, where the last field is left out rather than written as nil.
    const std::size_t count = object.import_frame ? 8 : 7;
    if (w.named_fields()) {
        TV_CODEC_CHECK(w.map_header(static_cast<std::uint32_t>(count)));
    } else {
        TV_CODEC_CHECK(w.array_header(static_cast<std::uint32_t>(count)));
    }
    return write_object_fields(w, object, target, count, std::make_index_sequence<std::tuple_size_v<ObjectFields>>{});
}

// ---------------------------------------------------------------------------
// [Object snapshots]

base::Status<DocumentError> write_object_snapshot(HistoryEntry& entry, std::string_view file_name, const Object& object,
                                                  SharedArrayPool& pool) {
    // The order matters: arrays first, then the main file, then the side file. A side file is
    // therefore written only after every array it lists was shared successfully.
    auto refs = share_target_arrays(entry, object.target, pool);
    if (!refs) return std::unexpected(refs.error());
    const std::optional<target::Target> stripped = strip_target(object.target);
    auto written = write_snapshot(entry, file_name, SnapshotForm::Frame,
                                  [&](codec::Writer& w) { return write_object_with_target(w, object, stripped); });
    if (!written) return written;
    return write_side_file(entry, file_name, [&](codec::Writer& w) { return ObjectRefsValue::write(w, *refs); });
}

std::expected<Object, DocumentError> read_object_snapshot(const HistoryEntry& entry, std::string_view file_name,
                                                          const SharedArrayPool& pool) {
    auto bytes = read_frame_snapshot(entry, file_name);
    if (!bytes) return std::unexpected(bytes.error());
    // The side file is needed even for an object without a target, in which case it holds nil.
    auto side = read_snapshot_file(entry, side_file_name(file_name));
    if (!side) return std::unexpected(side.error());
    auto object = decode_snapshot<codec::Record<Object>>(*bytes, file_name);
    if (!object) return std::unexpected(object.error());
    auto refs = decode_snapshot<ObjectRefsValue>(*side, side_file_name(file_name));
    if (!refs) return std::unexpected(refs.error());
    if (auto ok = attach_target_arrays(object->target, *refs, entry, pool); !ok) return std::unexpected(ok.error());
    if (auto valid = validate_mesh(object->editmesh.source_mesh); !valid) {
        return std::unexpected(corrupt_snapshot(file_name, valid.error()));
    }
    return std::move(*object);
}

// ---------------------------------------------------------------------------
// [Model snapshots]

base::Status<DocumentError> write_model_snapshot(HistoryEntry& entry, std::string_view file_name, const Model& model,
                                                 SharedArrayPool& pool) {
    // Both lists run parallel to model.objects. An object without a target still adds an entry to
    // each, so index i means the same object in all three.
    std::vector<ObjectRefs> refs;
    std::vector<std::optional<target::Target>> stripped;
    refs.reserve(model.objects.size());
    stripped.reserve(model.objects.size());
    for (const Object& object : model.objects) {
        auto object_refs = share_target_arrays(entry, object.target, pool);
        if (!object_refs) return std::unexpected(object_refs.error());
        refs.push_back(std::move(*object_refs));
        stripped.push_back(strip_target(object.target));
    }
    auto written = write_snapshot(entry, file_name, SnapshotForm::Frame, [&](codec::Writer& w) -> codec::WriteStatus {
        // The first header announces the model's 5 fields, the second opens field 0, the object
        // list. For 2 objects the output is header 5, header 2, two objects, then the four
        // remaining fields from write_model_tail.
        TV_CODEC_CHECK(w.array_header(std::tuple_size_v<ModelFields>));
        TV_CODEC_CHECK(w.array_header(model.objects.size()));
        for (std::size_t i = 0; i < model.objects.size(); ++i) {
            TV_CODEC_CHECK(write_object_with_target(w, model.objects[i], stripped[i]));
        }
        return write_model_tail(w, model, std::make_index_sequence<std::tuple_size_v<ModelFields> - 1>{});
    });
    if (!written) return written;
    return write_side_file(entry, file_name, [&](codec::Writer& w) { return ModelRefsValue::write(w, refs); });
}

std::expected<Model, DocumentError> read_model_snapshot(const HistoryEntry& entry, std::string_view file_name,
                                                        const SharedArrayPool& pool) {
    auto bytes = read_frame_snapshot(entry, file_name);
    if (!bytes) return std::unexpected(bytes.error());
    auto side = read_snapshot_file(entry, side_file_name(file_name));
    if (!side) return std::unexpected(side.error());
    auto model = decode_snapshot<codec::Record<Model>>(*bytes, file_name);
    if (!model) return std::unexpected(model.error());
    auto refs = decode_snapshot<ModelRefsValue>(*side, side_file_name(file_name));
    if (!refs) return std::unexpected(refs.error());
    // Checked before the loop, which indexes the model's objects by the side file's count: 3
    // references against 2 objects would read past the end.
    if (refs->size() != model->objects.size()) return std::unexpected(corrupted("object count"));
    for (std::size_t i = 0; i < refs->size(); ++i) {
        if (auto ok = attach_target_arrays(model->objects[i].target, (*refs)[i], entry, pool); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // Runs after the arrays are back, so validation gets the refilled targets rather than the
    // emptied ones from the main file.
    if (auto valid = validate_model(*model); !valid) {
        return std::unexpected(corrupt_snapshot(file_name, valid.error().detail));
    }
    return std::move(*model);
}

}  // namespace tv::document
