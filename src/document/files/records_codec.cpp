// The document records whose memory layout differs from their file layout:
// the target geometry (regions in a shared block behind a lock, an atomic
// dirty flag), its region list and the TargetData variant. The other records
// are descriptors only (records_codec.h).

#include "document/files/records_codec.h"

#include <utility>

namespace tv::document::records {
namespace {

using codec::Record;
using codec::WriteStatus;

// The descriptor's keys must be the record header's field names, in order.
template <class T, std::size_t N>
constexpr bool keys_match(const std::array<std::string_view, N>& names) {
    // Works on types alone, without an instance, so the whole comparison can run inside a
    // static_assert.
    constexpr auto& descriptor = codec::Describe<T>::descriptor;
    // The count is compared first, which also keeps names[i] within the array below.
    if (std::tuple_size_v<decltype(descriptor.fields)> != N) return false;
    bool same = true;
    std::size_t i = 0;
    // The fold visits the fields in declaration order and advances i by one for each match. Keys
    // a, b against names a, c give true, then false; after a mismatch the && skips all further
    // comparisons.
    std::apply([&](const auto&... field) { ((same = same && field.key == names[i++]), ...); }, descriptor.fields);
    return same;
}

// A field renamed, added or moved in only one of the two places stops the build here. In array
// form the position is the only thing that identifies a field, so the order counts as much as the
// name.
static_assert(keys_match<Document>(kDocumentFieldNames));
static_assert(keys_match<Model>(kModelFieldNames));
static_assert(keys_match<Object>(kObjectFieldNames));
static_assert(keys_match<ImportFrame>(kImportFrameFieldNames));
static_assert(keys_match<EditMesh>(kEditMeshFieldNames));
static_assert(keys_match<editmesh::Mesh>(kMeshFieldNames));
static_assert(keys_match<editmesh::Topology>(kTopologyFieldNames));
static_assert(keys_match<editmesh::VertexDataContainer>(kVertexDataContainerFieldNames));
static_assert(keys_match<editmesh::EdgeDataContainer>(kEdgeDataContainerFieldNames));
static_assert(keys_match<editmesh::FaceDataContainer>(kFaceDataContainerFieldNames));
static_assert(keys_match<editmesh::HalfedgeDataContainer>(kHalfedgeDataContainerFieldNames));
static_assert(keys_match<editmesh::Symmetry>(kSymmetryFieldNames));
static_assert(keys_match<EditmeshSettings>(kEditmeshSettingsFieldNames));
static_assert(keys_match<SnapSettings>(kSnapSettingsFieldNames));
static_assert(keys_match<target::Target>(target::kTargetFieldNames));
// This check also guards TargetGeometryValue::write, which picks its keys from the same list by
// index.
static_assert(keys_match<TargetGeometryFields>(target::kTargetGeometryFieldNames));
static_assert(keys_match<target::RegionID>(target::kRegionIdFieldNames));
static_assert(keys_match<target::BitVec>(target::kBitVecFieldNames));
static_assert(keys_match<TextureSet>(kTextureSetFieldNames));
static_assert(keys_match<BakeSettings>(kBakeSettingsFieldNames));
static_assert(keys_match<Rect>(kRectFieldNames));
static_assert(keys_match<PackSettings>(kPackSettingsFieldNames));
static_assert(keys_match<CpuUdim>(kCpuUdimFieldNames));
static_assert(keys_match<Texture>(kTextureFieldNames));
// Both texture records share one list of names, so a change to the keys of one has to be made in
// the other too.
static_assert(keys_match<RgbaTexture>(kTextureFieldNames));
static_assert(keys_match<ViewportLayout>(kViewportLayoutFieldNames));
static_assert(keys_match<SharedCamera>(kSharedCameraFieldNames));
static_assert(keys_match<ViewportCamera3D>(kViewportCamera3DFieldNames));
static_assert(keys_match<Camera>(kCameraFieldNames));
static_assert(keys_match<ViewportCamera2D>(kViewportCamera2DFieldNames));
static_assert(keys_match<Camera2D>(kCamera2DFieldNames));
static_assert(keys_match<ViewportSettings>(kViewportSettingsFieldNames));
static_assert(keys_match<ViewportDistribution>(kViewportDistributionFieldNames));
static_assert(keys_match<ExportConfiguration>(kExportConfigurationFieldNames));

using GeometryRecord = Record<TargetGeometryFields>;
using RegionList = codec::Seq<Record<target::RegionID>>;

// Turns the plain record the descriptor can fill into the live geometry, whose regions sit behind
// a lock and whose flag is atomic. Both are carried over by hand; the other fields move with the
// base part.
target::TargetGeometry from_fields(TargetGeometryFields&& fields) {
    target::Regions regions = std::move(fields.regions);
    const bool dirty = fields.regions_dirty;
    // The cast selects the base part, so its contents are moved rather than the record as a whole.
    target::TargetGeometry geometry(std::move(static_cast<target::TargetGeometry&>(fields)));
    geometry.replace_regions_block(std::move(regions));
    // Stored after the regions are replaced, so the value from the file is the one that stands.
    // Relaxed order is enough because the geometry is still local to this function and no other
    // thread can see it.
    geometry.regions_dirty.store(dirty, std::memory_order_relaxed);
    return geometry;
}

// The key in map form, then the value.
template <class F>
WriteStatus put_field(codec::Writer& w, std::string_view key, F&& value) {
    // In array form the value stands alone, identified by its position. The value comes as a
    // callable so that it is written after its key, and not at all if writing the key failed.
    if (w.named_fields()) {
        TV_CODEC_CHECK(w.str(key));
    }
    return value();
}

}  // namespace

// Both ways of reading end in from_fields, so a geometry gets its regions block and flag set up
// whichever form the input had.
codec::Result<target::TargetGeometry> TargetGeometryValue::read(codec::Reader& r) {
    TV_CODEC_TRY(fields, GeometryRecord::read(r));
    return from_fields(std::move(fields));
}

codec::Result<target::TargetGeometry> TargetGeometryValue::from_byte(std::uint8_t b) {
    TV_CODEC_TRY(fields, GeometryRecord::from_byte(b));
    return from_fields(std::move(fields));
}

// Written field by field instead of through GeometryRecord, because the live geometry keeps its
// regions behind a lock. The header announces keys.size() entries, so the put_field calls must
// match that count and order: ten keys, indices 0 to 9. A new field needs both a name and a call,
// or readers would lose their place.
WriteStatus TargetGeometryValue::write(codec::Writer& w, const target::TargetGeometry& g) {
    const auto& keys = target::kTargetGeometryFieldNames;
    if (w.named_fields()) {
        TV_CODEC_CHECK(w.map_header(keys.size()));
    } else {
        TV_CODEC_CHECK(w.array_header(keys.size()));
    }
    TV_CODEC_CHECK(put_field(w, keys[0], [&] { return SharedBuffer<target::Vec3>::write(w, g.positions); }));
    TV_CODEC_CHECK(put_field(w, keys[1], [&] { return SharedBuffer<std::uint32_t>::write(w, g.indices); }));
    TV_CODEC_CHECK(put_field(w, keys[2], [&] { return codec::Optional<SharedBuffer<target::Vec2>>::write(w, g.uvs); }));
    TV_CODEC_CHECK(
        put_field(w, keys[3], [&] { return codec::Optional<SharedBuffer<target::Rgb8>>::write(w, g.colors); }));
    // The lock is taken for this one field and released before the next is written.
    TV_CODEC_CHECK(put_field(w, keys[4], [&] { return RegionsValue::write_locked(w, g); }));
    // Only the flag's own value is wanted and nothing else is ordered by it, so a relaxed load
    // does.
    TV_CODEC_CHECK(put_field(w, keys[5], [&] { return w.boolean(g.regions_dirty.load(std::memory_order_relaxed)); }));
    TV_CODEC_CHECK(put_field(w, keys[6], [&] { return SharedBuffer<target::TargetCluster>::write(w, g.clusters); }));
    TV_CODEC_CHECK(put_field(w, keys[7], [&] { return Record<target::BitVec>::write(w, g.triangle_hidden); }));
    TV_CODEC_CHECK(put_field(w, keys[8], [&] { return w.uint(g.triangle_hidden_count); }));
    return put_field(w, keys[9], [&] { return SharedBuffer<std::uint8_t>::write(w, g.triangle_component); });
}

codec::Result<target::Regions> RegionsValue::read(codec::Reader& r) { return RegionList::read(r); }

codec::Result<target::Regions> RegionsValue::from_byte(std::uint8_t b) { return RegionList::from_byte(b); }

// Takes no lock: it is for regions the caller already has direct access to. Regions inside a live
// geometry go through write_locked.
WriteStatus RegionsValue::write(codec::Writer& w, const target::Regions& v) { return RegionList::write(w, v); }

WriteStatus RegionsValue::write_locked(codec::Writer& w, const target::TargetGeometry& geometry) {
    // The guard lives until the function returns, so the regions cannot change while they are
    // being encoded.
    auto guard = geometry.regions_lock().read();
    if (!guard) {
        // A poisoned lock ends the save with an error instead of writing regions that a failed
        // change may have left half done. It is not an I/O error, so write_document reports it as
        // SerializationError.
        return std::unexpected(codec::EncodeError::lock_poisoned());
    }
    return RegionList::write(w, **guard);
}

// The variant index is ignored, as the content is read as a list of geometries in every case.
codec::Result<target::TargetData> TargetDataEnum::read_content(codec::Reader& r, std::uint32_t) {
    TV_CODEC_TRY(pieces, codec::Seq<TargetGeometryValue>::read(r));
    return target::TargetData(std::move(pieces));
}

WriteStatus TargetDataEnum::write_content(codec::Writer& w, const target::TargetData& v) {
    // std::get throws if another alternative is held, so the value must hold TargetMeshPieces.
    return codec::Seq<TargetGeometryValue>::write(w, std::get<target::TargetMeshPieces>(v));
}

// Differs from a newly made TextureSet only in its padding, which is zero here whatever the type's
// own default is.
TextureSet texture_set_file_defaults() {
    TextureSet set;
    set.padding = 0;
    return set;
}

}  // namespace tv::document::records
