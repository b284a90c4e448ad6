/*
 * Describes at compile time how the in-memory document types map to MessagePack maps or arrays.
 * Small value classes supply read, from_byte and write for types that need conversion, and the
 * Describe specialisations list a record's fields as a value class, a member pointer and a key.
 * Decoding starts at an outer record and goes down through the nested Record fields to the leaves
 * that take bytes from the Reader; encoding follows the same path with a Writer. A descriptor has
 * to be declared before code that instantiates its Record, which is why mesh records come first,
 * Model and Document last, and RgbaTextureValue sits between two groups of descriptors.
 */
#pragma once

// MessagePack descriptors of every document record: the document file, the
// debug save and the undo snapshots read and write the records through these
// (codec/record.h explains descriptors and the forms they read).
//
//   Record<Document>, Record<Model>, Record<Object>, Record<EditMesh>, ...
//       the record value classes; `codec::encode<Record<Model>>(sink, model,
//       {.named_fields = false})` writes a model snapshot, and
//       `codec::decode<Record<Model>>(bytes)` reads one.
//   TargetGeometryValue, RgbaTextureValue, RegionsValue
//       records whose memory layout differs from their file layout (the
//       regions block under its lock, 4-byte texels); use these in place of
//       a Record<...> of the same type.
//
// Memory types that are not the file's types are bridged by small value
// classes below: settings held in Property<T> (a read value replaces only
// the value and keeps the property id drawn when the record was made),
// Vec2/Vec3 and the column matrix as fixed arrays of f32, the target's
// shared arrays as bins.
//
// Field order and spelling are those of the k<Record>FieldNames arrays of the
// record headers; the descriptors below use the same names (including the
// misspelt "sharp_edge_theshold" and the type names SnapTargetGeomety and
// TextureSetOuput), and a static check ties each descriptor to its array.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "codec/enums.h"
#include "codec/record.h"
#include "codec/values.h"
#include "document/edit_mesh.h"
#include "document/enums.h"
#include "document/export_configuration.h"
#include "document/model.h"
#include "document/object.h"
#include "document/property.h"
#include "document/texture_set.h"
#include "document/viewport_layout.h"
#include "editmesh/mesh.h"
#include "target/bit_vec.h"
#include "target/shared_array.h"
#include "target/target.h"

// ---------------------------------------------------------------------------
// [Enumerations]

namespace tv::codec {

// Every unit enumeration of the document records, from its document::EnumInfo.
template <class E>
requires requires { document::EnumInfo<E>::kTypeName; }
struct EnumTraits<E> {
    // The span refers to kNames instead of copying it, so a name added to that array shows up here
    // with no further change.
    static constexpr EnumInfo info{document::EnumInfo<E>::kTypeName,
                                   std::span<const std::string_view>(document::EnumInfo<E>::kNames)};
};

}  // namespace tv::codec

namespace tv::document::records {

namespace codec = tv::codec;

// ---------------------------------------------------------------------------
// [Bridging value classes]

// A settings field: read and written as C, stored in a Property<C::Value>.
template <codec::ValueClass C>
struct Prop {
    using Value = typename C::Value;
    // Returns the bare C::Value, not a Property, because a file has no id from which to build one.
    static codec::Result<Value> read(codec::Reader& r) { return C::read(r); }
    static codec::Result<Value> from_byte(std::uint8_t b) { return C::from_byte(b); }
    static codec::WriteStatus write(codec::Writer& w, const Value& v) { return C::write(w, v); }
    // Overload for the stored form: p.value alone goes to the writer, so the property id never
    // reaches the file. The overload above takes a value that has already been unwrapped.
    static codec::WriteStatus write(codec::Writer& w, const Property<Value>& p) { return C::write(w, p.value); }
};

// These texts are template arguments of codec::Fixed and so part of the type: a pair of I32 with
// kSeq2I32 and one with kArrayOf2 would be two different types, though their values have the same
// form.
inline constexpr codec::Text kSeq2F32 = "a sequence of 2 f32 values";
inline constexpr codec::Text kSeq3F32 = "a sequence of 3 f32 values";
inline constexpr codec::Text kSeq16F32 = "a sequence of 16 f32values";  // sic: the text files were checked against
inline constexpr codec::Text kSeq2I32 = "a sequence of 2 i32 values";
inline constexpr codec::Text kArrayOf2 = "an array of length 2";
inline constexpr codec::Text kArrayOf3 = "an array of length 3";

// Goes through a fixed array of two floats: the sequence [1.5, 2] gives x = 1.5 and y = 2, and
// write lists the members in that same order. If Group fails, TV_CODEC_TRY returns its error
// before a Vec2 is built.
struct Vec2Value {
    using Value = Vec2;
    using Group = codec::Fixed<codec::F32, 2, kSeq2F32>;
    static codec::Result<Value> read(codec::Reader& r) {
        TV_CODEC_TRY(a, Group::read(r));
        return Vec2{a[0], a[1]};
    }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        TV_CODEC_TRY(a, Group::from_byte(b));
        return Vec2{a[0], a[1]};
    }
    // The braces build a Group::Value, so the order x, y here must match the a[0], a[1] of both
    // readers.
    static codec::WriteStatus write(codec::Writer& w, const Value& v) { return Group::write(w, {v.x, v.y}); }
};

// Same scheme as Vec2Value with a third element. It is meant for single vectors; whole arrays of
// vectors go through PodBuffer as one bin.
struct Vec3Value {
    using Value = Vec3;
    using Group = codec::Fixed<codec::F32, 3, kSeq3F32>;
    static codec::Result<Value> read(codec::Reader& r) {
        TV_CODEC_TRY(a, Group::read(r));
        return Vec3{a[0], a[1], a[2]};
    }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        TV_CODEC_TRY(a, Group::from_byte(b));
        return Vec3{a[0], a[1], a[2]};
    }
    static codec::WriteStatus write(codec::Writer& w, const Value& v) { return Group::write(w, {v.x, v.y, v.z}); }
};

// The 4x4 matrix, column after column (the file's order is the memory order).
struct Mat4Value {
    using Value = editmesh::Mat4Columns;
    using Group = codec::Fixed<codec::F32, 16, kSeq16F32>;
    // i / 4 picks the column and i % 4 the row within it: element 6 goes to m[1][2], and elements
    // 12 to 14 go to the first three rows of the last column. Both readers share this function so
    // that they cannot disagree about the order.
    static Value from_flat(const Group::Value& a) {
        Value m{};
        for (std::size_t i = 0; i < 16; ++i) m[i / 4][i % 4] = a[i];
        return m;
    }
    static codec::Result<Value> read(codec::Reader& r) {
        TV_CODEC_TRY(a, Group::read(r));
        return from_flat(a);
    }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        TV_CODEC_TRY(a, Group::from_byte(b));
        return from_flat(a);
    }
    static codec::WriteStatus write(codec::Writer& w, const Value& m) {
        Group::Value a{};
        // Exact inverse of from_flat: m[1][2] goes back to element 6. Changing the index
        // arithmetic in one of the two alone would transpose matrices on a round trip.
        for (std::size_t i = 0; i < 16; ++i) a[i] = m[i / 4][i % 4];
        return Group::write(w, a);
    }
};

// A target array shared between copies: read into a new array of its own.
template <class T>
struct SharedBuffer {
    using Value = target::SharedArray<T>;
    using Buffer = codec::PodBuffer<T>;
    // Buffer yields an ordinary vector, which is moved into the new SharedArray, so the result
    // shares its storage with no other geometry.
    static codec::Result<Value> read(codec::Reader& r) {
        TV_CODEC_TRY(v, Buffer::read(r));
        return Value(std::move(v));
    }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        TV_CODEC_TRY(v, Buffer::from_byte(b));
        return Value(std::move(v));
    }
    // Only the elements are written, not the fact that they are shared. Two geometries that share
    // one array each write it in full and come back with separate arrays.
    static codec::WriteStatus write(codec::Writer& w, const Value& v) { return Buffer::write(w, v.vector()); }
};

// Texel bytes of `TexelBytes` bytes per texel, kept as plain bytes; a length
// that is no whole number of texels is refused.
template <std::size_t TexelBytes>
struct TexelBuffer {
    using Value = std::vector<std::uint8_t>;
    // Shared by read and from_byte, so both report the same expectation when the input is of
    // another type.
    static constexpr std::string_view kExpecting = "byte array";
    static codec::Result<Value> read(codec::Reader& r) {
        TV_CODEC_TRY(bytes, codec::read_byte_buffer(r, kExpecting));
        // With 4-byte texels, 16 bytes pass as four texels, while 18 leave a remainder of 2 and
        // are refused. An empty buffer passes, since 0 % TexelBytes is 0.
        if (bytes.size() % TexelBytes != 0) {
            return std::unexpected(codec::DecodeError::custom(std::string(codec::kUnalignedByteLength)));
        }
        return Value(bytes.begin(), bytes.end());
    }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        // A single byte counts as an unsigned integer here, not as a byte array of length one, so
        // every b ends in an error: 7 is reported as an unsigned 7 where a byte array was
        // expected.
        return std::unexpected(codec::invalid_type(codec::Found::of_unsigned(b), kExpecting));
    }
    // The bytes go out unchanged whatever TexelBytes is. RgbaTextureValue::write relies on this
    // when it writes 4-byte texels through the 1-byte record.
    static codec::WriteStatus write(codec::Writer& w, const Value& v) { return w.bin(v); }
};

// A tile texture with 4-byte texels (`color`, `tangent_normal`); the plain
// Texture record is the 1-byte kind (`occlusion`). Both are "Texture" in
// files and write the same bytes.
struct RgbaTexture : Texture {};

// ProjectionType: both variants carry one f32.
struct ProjectionEnum {
    using Value = ProjectionType;
    // The variant names are those of ProjectionKind. An index into them is cast straight to the
    // enumeration below, so the order of the names must follow the enumerator values.
    static constexpr codec::EnumInfo info = codec::EnumTraits<ProjectionKind>::info;
    static bool has_content(std::uint32_t) { return true; }
    // Gives the kind with a value of 0. No variant lacks content here, so this is present for the
    // interface shared with TargetDataEnum, where one variant does.
    static Value unit(std::uint32_t index) { return {static_cast<ProjectionKind>(index), 0.0f}; }
    // Called once the variant is known, so only its f32 is left to read. The cast does not check
    // index, which must already be a valid position in info's names.
    static codec::Result<Value> read_content(codec::Reader& r, std::uint32_t index) {
        TV_CODEC_TRY(v, codec::F32::read(r));
        return Value{static_cast<ProjectionKind>(index), v};
    }
    // Inverse of the casts above: the number of the kind is also the position of its name.
    static std::uint32_t index_of(const Value& v) { return static_cast<std::uint32_t>(v.kind); }
    static codec::WriteStatus write_content(codec::Writer& w, const Value& v) { return codec::F32::write(w, v.value); }
};

// The file layout of a TargetGeometry: its fields with the regions as a
// plain list (in memory they sit in the shared block behind the lock) and
// the dirty flag as a plain bool (in memory an atomic).
struct TargetGeometryFields : target::TargetGeometry {
    // Declared in this derived struct so that the descriptor can point at a plain member. The
    // descriptor takes the other fields straight from the TargetGeometry base.
    target::Regions regions;
    bool regions_dirty = false;
};

// A TargetGeometry: reads into a new regions block of its own; writes the
// regions under the read side of the block's lock (a poisoned lock stops the
// encode with "lock poison error while serializing", nothing of `regions`
// written).
struct TargetGeometryValue {
    using Value = target::TargetGeometry;
    static codec::Result<Value> read(codec::Reader& r);
    static codec::Result<Value> from_byte(std::uint8_t b);
    static codec::WriteStatus write(codec::Writer& w, const Value& v);
};

// The regions of one geometry, as its region snapshots store them: the list
// under the read lock.
struct RegionsValue {
    using Value = target::Regions;
    static codec::Result<Value> read(codec::Reader& r);
    static codec::Result<Value> from_byte(std::uint8_t b);
    // Takes a bare list, from which no lock can be reached: a caller that passes a list still
    // inside a shared block must hold that block's lock for the whole call. write_locked takes the
    // geometry instead and does the locking itself.
    static codec::WriteStatus write(codec::Writer& w, const Value& v);
    // Writes the regions of `geometry` under its read lock.
    static codec::WriteStatus write_locked(codec::Writer& w, const target::TargetGeometry& geometry);
};

// TargetData: `Mesh` carries the pieces, `GaussSplat` nothing.
struct TargetDataEnum {
    using Value = target::TargetData;
    // The names stand in the order of the alternatives of target::TargetData, because index_of
    // returns the alternative's own index. Reordering one without the other would write data under
    // the wrong variant name.
    static constexpr codec::EnumInfo info{"TargetData", target::kTargetDataVariantNames};
    // Index 0 is `Mesh`, the variant with content; another index is built by unit() and reads
    // nothing further.
    static bool has_content(std::uint32_t index) { return index == 0; }
    // The index is ignored because GaussSplat is the one alternative without content.
    static Value unit(std::uint32_t) { return target::GaussSplat{}; }
    static codec::Result<Value> read_content(codec::Reader& r, std::uint32_t index);
    static std::uint32_t index_of(const Value& v) { return static_cast<std::uint32_t>(v.index()); }
    static codec::WriteStatus write_content(codec::Writer& w, const Value& v);
};

// The settings records' defaults for absent map keys: the values of a new
// record.
template <class T>
T new_record() {
    // A function and not a stored constant, so each call runs T's constructor again and the
    // Property members of each record draw ids of their own.
    return T{};
}

// A texture set's defaults for keys a file leaves out: a new texture set's,
// except `padding`, which files without the key have as 0.
TextureSet texture_set_file_defaults();

}  // namespace tv::document::records

// ---------------------------------------------------------------------------
// [Descriptors]

namespace tv::codec {

// PodBuffer takes HalfEdge elements as raw structs, so a change to that struct's members, their
// order or its padding also changes the file form of hcon. None of the three fields has a default,
// so a Topology must bring them all.
template <>
struct Describe<editmesh::Topology> {
    using T = editmesh::Topology;
    static constexpr auto descriptor = record<T>("Topology", field<PodBuffer<std::uint32_t>, &T::vcon>("vcon"),
                                                 field<PodBuffer<std::uint32_t>, &T::fcon>("fcon"),
                                                 field<PodBuffer<editmesh::HalfEdge>, &T::hcon>("hcon"));
};

// Three separate bins, one for each attribute, not one interleaved list. `positions` holds packed
// base::Vec3 structs, unlike a single vector, which Vec3Value writes as a sequence of 3 f32.
template <>
struct Describe<editmesh::VertexDataContainer> {
    using T = editmesh::VertexDataContainer;
    static constexpr auto descriptor =
        record<T>("VertexDataContainer", field<PodBuffer<base::Vec3>, &T::positions>("positions"),
                  field<PodBuffer<float>, &T::cage_offsets>("cage_offsets"),
                  field<PodBuffer<std::uint8_t>, &T::flags>("flags"));
};

// One field, yet still a record: the flags stay nested under their own key, or in an array of one
// element, and not directly in the mesh's `edata`.
template <>
struct Describe<editmesh::EdgeDataContainer> {
    using T = editmesh::EdgeDataContainer;
    static constexpr auto descriptor =
        record<T>("EdgeDataContainer", field<PodBuffer<std::uint8_t>, &T::flags>("flags"));
};

// The element widths belong to the file form. A bin of 100 bytes is 100 entries in `islands` but
// would be 50 if the field were widened to 16 bits, so changing a type here alters how existing
// bins are read.
template <>
struct Describe<editmesh::FaceDataContainer> {
    using T = editmesh::FaceDataContainer;
    static constexpr auto descriptor =
        record<T>("FaceDataContainer", field<PodBuffer<std::uint16_t>, &T::loop_tags>("loop_tags"),
                  field<PodBuffer<std::uint16_t>, &T::uv_islands>("uv_islands"),
                  field<PodBuffer<std::uint8_t>, &T::islands>("islands"),
                  field<PodBuffer<std::uint8_t>, &T::flags>("flags"));
};

// `normal` holds the octahedral pairs as they are (editmesh/octahedral.h).
template <>
struct Describe<editmesh::HalfedgeDataContainer> {
    using T = editmesh::HalfedgeDataContainer;
    static constexpr auto descriptor = record<T>("HalfedgeDataContainer", field<PodBuffer<base::Vec2>, &T::uvs>("uvs"),
                                                 field<PodBuffer<base::Vec2>, &T::normal>("normal"),
                                                 field<PodBuffer<std::uint8_t>, &T::flags>("flags"));
};

// The five parts are required, since no field is marked as defaulted. Where a whole mesh may be
// missing, EditMesh says so on its own `source_mesh` field.
template <>
struct Describe<editmesh::Mesh> {
    using T = editmesh::Mesh;
    static constexpr auto descriptor = record<T>("Mesh", field<Record<editmesh::Topology>, &T::topology>("topology"),
                                                 field<Record<editmesh::VertexDataContainer>, &T::vdata>("vdata"),
                                                 field<Record<editmesh::EdgeDataContainer>, &T::edata>("edata"),
                                                 field<Record<editmesh::FaceDataContainer>, &T::fdata>("fdata"),
                                                 field<Record<editmesh::HalfedgeDataContainer>, &T::hdata>("hdata"));
};

// Both matrices are stored as independent values and neither is worked out from the other on
// reading, so they must already agree when the record is written. The two arrays of length 3 hold
// one entry per axis, in the same axis order.
template <>
struct Describe<editmesh::Symmetry> {
    using T = editmesh::Symmetry;
    static constexpr auto descriptor =
        record<T>("Symmetry", field<document::records::Mat4Value, &T::local_space>("local_space"),
                  field<document::records::Mat4Value, &T::local_space_inv>("local_space_inv"),
                  field<Fixed<Bool, 3, document::records::kArrayOf3>, &T::axis_enabled>("axis_enabled"),
                  field<Fixed<Enum<editmesh::SymmetryUVPolicy>, 3, document::records::kArrayOf3>, &T::uv_policy>(
                      "uv_policy"),
                  field<F32, &T::snap_threshold>("snap_threshold"));
};

// default_in_map covers a missing key in the map form only, with the value that new_record gives.
// The array form knows a field only by its position, so swapping two fields here changes the
// meaning of arrays already written.
template <>
struct Describe<document::EditmeshSettings> {
    using T = document::EditmeshSettings;
    // C::Value has to be the very type that the member's Property holds, because Prop writes from
    // a Property<C::Value>.
    template <class C>
    using P = document::records::Prop<C>;
    static constexpr auto descriptor =
        record<T>(
            "EditmeshSettings",
            field<P<Enum<document::RtEditmeshOcclusionMode>>, &T::rt_occlusion_mode>("rt_occlusion_mode")
                .default_in_map(),
            field<P<ScalarOrVector<F32>>, &T::rt_depth_threshold>("rt_depth_threshold").default_in_map(),
            field<P<Bool>, &T::rt_subdiv_enabled>("rt_subdiv_enabled").default_in_map(),
            field<P<ScalarOrVector<U32>>, &T::rt_subdiv_count>("rt_subdiv_count").default_in_map(),
            field<P<Enum<document::RtEditmeshSubdivScheme>>, &T::rt_subdiv_scheme>("rt_subdiv_scheme").default_in_map(),
            field<P<Bool>, &T::rt_subdiv_target_snap>("rt_subdiv_target_snap").default_in_map(),
            field<P<Bool>, &T::uv_rectangular_grids>("uv_rectangular_grids").default_in_map())
            .settings()
            .with_default(&document::records::new_record<T>);
};

// Every field may be left out (map) or cut off (array): a new edit mesh's
// value fills in. The default is built on every decode.
template <>
struct Describe<document::EditMesh> {
    using T = document::EditMesh;
    // For example, an array of two elements sets source_mesh and build_points, and symmetry and
    // settings then come from the new EditMesh. The nested records keep their own rules: a
    // source_mesh that is present must be complete.
    static constexpr auto descriptor =
        record<T>("EditMesh", field<Record<editmesh::Mesh>, &T::source_mesh>("source_mesh").defaulted(),
                  field<PodBuffer<base::Vec3>, &T::build_points>("build_points").defaulted(),
                  field<Record<editmesh::Symmetry>, &T::symmetry>("symmetry").defaulted(),
                  field<Record<document::EditmeshSettings>, &T::settings>("settings").defaulted())
            .with_default(&document::records::new_record<T>)
            .default_always();
};

// The id stays wrapped in a record of one field, so a region list is a list of maps or one-element
// arrays and not of bare numbers.
template <>
struct Describe<target::RegionID> {
    using T = target::RegionID;
    static constexpr auto descriptor = record<T>("RegionID", field<U16, &T::id>("id"));
};

// The length must be stored beside the words, because bits are kept in whole words and the last
// word cannot tell how many of its bits count.
template <>
struct Describe<target::BitVec> {
    using T = target::BitVec;
    static constexpr auto descriptor =
        record<T>("BitVec", field<BitWords, &T::bits>("bits"), field<Usize, &T::size>("size"));
};

// Every key is required, also those of the optional arrays (nil = absent).
template <>
struct Describe<document::records::TargetGeometryFields> {
    using T = document::records::TargetGeometryFields;
    using G = target::TargetGeometry;
    template <class E>
    using Shared = document::records::SharedBuffer<E>;
    static constexpr auto descriptor =
        record<T>("TargetGeometry", field<Shared<target::Vec3>, &G::positions>("positions"),
                  field<Shared<std::uint32_t>, &G::indices>("indices"),
                  field<Optional<Shared<target::Vec2>>, &G::uvs>("uvs"),
                  field<Optional<Shared<target::Rgb8>>, &G::colors>("colors"),
                  field<Seq<Record<target::RegionID>>, &T::regions>("regions"),
                  field<Bool, &T::regions_dirty>("regions_dirty"),
                  field<Shared<target::TargetCluster>, &G::clusters>("clusters"),
                  field<Record<target::BitVec>, &G::triangle_hidden>("triangle_hidden"),
                  field<Usize, &G::triangle_hidden_count>("triangle_hidden_count"),
                  field<Shared<std::uint8_t>, &G::triangle_component>("triangle_component"));
};

// The pieces are wrapped twice: this record has the single field `data`, and inside it
// TargetDataEnum names the variant before any content.
template <>
struct Describe<target::Target> {
    using T = target::Target;
    static constexpr auto descriptor =
        record<T>("Target", field<DataEnum<document::records::TargetDataEnum>, &T::data>("data"));
};

// A map that holds only uv2d_grid is complete: the other five settings take the values of a new
// SnapSettings. An empty map therefore gives the defaults throughout.
template <>
struct Describe<document::SnapSettings> {
    using T = document::SnapSettings;
    template <class C>
    using P = document::records::Prop<C>;
    static constexpr auto descriptor =
        record<T>(
            "SnapSettings", field<P<Bool>, &T::rt_target>("rt_target").default_in_map(),
            field<P<Bool>, &T::rt_symmetry>("rt_symmetry").default_in_map(),
            field<P<Enum<document::SnapTargetGeomety>>, &T::rt_target_geometry>("rt_target_geometry").default_in_map(),
            field<P<Bool>, &T::uv2d_grid>("uv2d_grid").default_in_map(),
            field<P<Bool>, &T::uv2d_pixel>("uv2d_pixel").default_in_map(),
            field<P<Enum<document::SnapUVPixel>>, &T::uv2d_pixel_mode>("uv2d_pixel_mode").default_in_map())
            .settings()
            .with_default(&document::records::new_record<T>);
};

// The frame as a whole is optional in Object, but one that is present needs both its centre and
// its extent.
template <>
struct Describe<document::ImportFrame> {
    using T = document::ImportFrame;
    static constexpr auto descriptor =
        record<T>("ImportFrame", field<document::records::Vec3Value, &T::centre>("centre"),
                  field<F32, &T::extent>("extent"));
};

template <>
struct Describe<document::Object> {
    using T = document::Object;
    // A read object is new to this process: fresh token, every change mark
    // raised, effective visibility false until the next model update.
    static void reset(T& object) { object.reset_after_read(); }
    // `target` and `texture_set_index` may be missing altogether, and a missing key and a nil both
    // leave the optional empty. `editmesh` and `snap_settings` are required even though their own
    // fields have defaults, so in the map form an empty map is the least that will do for either.
    static constexpr auto descriptor =
        record<T>("Object", field<String, &T::name>("name"), field<Bool, &T::visibility_mute>("visibility_mute"),
                  field<Bool, &T::visibility_solo>("visibility_solo"),
                  field<Record<document::EditMesh>, &T::editmesh>("editmesh"),
                  field<Optional<Record<target::Target>>, &T::target>("target").omittable(),
                  field<Record<document::SnapSettings>, &T::snap_settings>("snap_settings"),
                  field<Optional<Usize>, &T::texture_set_index>("texture_set_index").omittable(),
                  field<Optional<Record<document::ImportFrame>>, &T::import_frame>("import_frame").extra())
            .begin_hook(&reset);
};

template <>
struct Describe<document::BakeSettings> {
    using T = document::BakeSettings;
    template <class C>
    using P = document::records::Prop<C>;
    // The key and the member sharp_edge_threshold differ in spelling, and the key is what files
    // contain. Under a corrected key the stored value would not be found, and default_in_map would
    // put the default in its place without an error.
    static constexpr auto descriptor =
        record<T>(
            "BakeSettings", field<P<Bool>, &T::bake_normal>("bake_normal").default_in_map(),
            field<P<Bool>, &T::bake_color>("bake_color").default_in_map(),
            field<P<Bool>, &T::bake_occlusion>("bake_occlusion").default_in_map(),
            field<P<ScalarOrVector<U32>>, &T::occlusion_samples>("occlusion_samples").default_in_map(),
            field<P<Enum<document::OcclusionDenoise>>, &T::occlusion_denoise>("occlusion_denoise").default_in_map(),
            field<P<ScalarOrVector<F32>>, &T::sharp_edge_threshold>("sharp_edge_theshold").default_in_map())
            .settings()
            .with_default(&document::records::new_record<T>);
};

// Two Vec2 values one after the other, position first: the array form is [[x, y], [x, y]].
template <>
struct Describe<document::Rect> {
    using T = document::Rect;
    static constexpr auto descriptor = record<T>("Rect", field<document::records::Vec2Value, &T::position>("position"),
                                                 field<document::records::Vec2Value, &T::size>("size"));
};

// Unlike the other settings records, the fields are plain members without a Property and use
// defaulted(), so a shortened array is accepted as well as a map with missing keys.
template <>
struct Describe<document::PackSettings> {
    using T = document::PackSettings;
    static constexpr auto descriptor = record<T>("PackSettings", field<Bool, &T::keep_scale>("keep_scale").defaulted(),
                                                 field<Bool, &T::keep_rotation>("keep_rotation").defaulted(),
                                                 field<Bool, &T::allow_flips>("allow_flips").defaulted(),
                                                 field<Enum<document::SearchEffort>, &T::effort>("effort").defaulted(),
                                                 field<Bool, &T::use_symmetry>("use_symmetry").defaulted())
                                           .with_default(&document::records::new_record<T>);
};

template <>
struct Describe<document::Texture> {
    using T = document::Texture;
    // The record does not say how large a texel is. The reader knows it only from the field in
    // which the texture stands, so CpuUdim must choose the right value class for each of its
    // textures.
    static constexpr auto descriptor =
        record<T>("Texture", field<U32, &T::width>("width"), field<U32, &T::height>("height"),
                  field<document::records::TexelBuffer<document::kOcclusionTexelBytes>, &T::data>("data"));
};

// A separate type is needed because a type can have only one descriptor and the texel size is
// fixed in it. The members are inherited, hence the pointers through B.
template <>
struct Describe<document::records::RgbaTexture> {
    using T = document::records::RgbaTexture;
    using B = document::Texture;
    static constexpr auto descriptor =
        record<T>("Texture", field<U32, &B::width>("width"), field<U32, &B::height>("height"),
                  field<document::records::TexelBuffer<document::kColorTexelBytes>, &B::data>("data"));
};

}  // namespace tv::codec

namespace tv::document::records {

// Reads as RgbaTexture, so the length is checked against 4-byte texels, then returns a plain
// Texture. Callers thus handle one texture type for both kinds. It stands after both texture
// descriptors because its functions use Record of each.
struct RgbaTextureValue {
    using Value = Texture;
    using Inner = codec::Record<RgbaTexture>;
    static codec::Result<Value> read(codec::Reader& r) {
        TV_CODEC_TRY(v, Inner::read(r));
        // Moves only the base part out. RgbaTexture adds no members, so nothing is lost and the
        // texel vector is not copied.
        return Value(std::move(static_cast<Texture&>(v)));
    }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        TV_CODEC_TRY(v, Inner::from_byte(b));
        return Value(std::move(static_cast<Texture&>(v)));
    }
    // The Texture record can write 4-byte texels because neither the type name nor the bytes
    // depend on the texel size.
    static codec::WriteStatus write(codec::Writer& w, const Value& v) { return codec::Record<Texture>::write(w, v); }
};

}  // namespace tv::document::records

namespace tv::codec {

template <>
struct Describe<document::CpuUdim> {
    using T = document::CpuUdim;
    // Tile coordinates are signed. For a tile of 2 by 2 texels, `color` and `tangent_normal` hold
    // 16 bytes each and `occlusion` holds 4. Any of the three textures may be missing, which
    // leaves its optional empty.
    static constexpr auto descriptor = record<T>(
        "CpuUdim", field<Fixed<I32, 2, document::records::kSeq2I32>, &T::tile>("tile"),
        field<Optional<document::records::RgbaTextureValue>, &T::color>("color").omittable(),
        field<Optional<document::records::RgbaTextureValue>, &T::tangent_normal>("tangent_normal").omittable(),
        field<Optional<Record<document::Texture>>, &T::occlusion>("occlusion").omittable());
};

template <>
struct Describe<document::TextureSet> {
    using T = document::TextureSet;
    // The first six fields are required and the last three may be left out or cut off. An array of
    // six elements gets its padding of 0 from texture_set_file_defaults; with new_record in its
    // place, such a file would come back with the padding of a new set.
    static constexpr auto descriptor =
        record<T>("TextureSet", field<String, &T::name>("name"),
                  field<Record<document::BakeSettings>, &T::bake_settings>("bake_settings"),
                  field<Record<document::Rect>, &T::pack_rect>("pack_rect"),
                  field<Fixed<I32, 2, document::records::kSeq2I32>, &T::resolution>("resolution"),
                  field<Fixed<U8, 2, document::records::kArrayOf2>, &T::uv_pattern_divisions>("uv_pattern_divisions"),
                  field<Enum<document::MultiObjectMode>, &T::multi_object_mode>("multi_object_mode"),
                  field<Seq<Record<document::CpuUdim>>, &T::baked_udims>("baked_udims").defaulted(),
                  field<U32, &T::padding>("padding").defaulted(),
                  field<Record<document::PackSettings>, &T::pack_settings>("pack_settings").defaulted())
            .with_default(&document::records::texture_set_file_defaults);
};

template <>
struct Describe<document::Camera> {
    using T = document::Camera;
    using V3 = document::records::Vec3Value;
    // Every field is required. `projection` is an enum with content, so its f32 is stored together
    // with the name of the kind and means nothing without it.
    static constexpr auto descriptor =
        record<T>("Camera", field<V3, &T::position>("position"), field<V3, &T::forward>("forward"),
                  field<V3, &T::up>("up"), field<F32, &T::near>("near"), field<F32, &T::far>("far"),
                  field<DataEnum<document::records::ProjectionEnum>, &T::projection>("projection"));
};

// The camera keeps a record of its own inside this one, so `origin` stands beside it and not among
// the camera's fields.
template <>
struct Describe<document::ViewportCamera3D> {
    using T = document::ViewportCamera3D;
    static constexpr auto descriptor =
        record<T>("ViewportCamera3D", field<Record<document::Camera>, &T::camera>("camera"),
                  field<document::records::Vec3Value, &T::origin>("origin"));
};

// `size` is a single f32 here, unlike the Vec2 of the same name in Rect.
template <>
struct Describe<document::Camera2D> {
    using T = document::Camera2D;
    using V2 = document::records::Vec2Value;
    static constexpr auto descriptor = record<T>("Camera2D", field<V2, &T::position>("position"),
                                                 field<V2, &T::up>("up"), field<F32, &T::size>("size"));
};

// The extra level is part of the file form: a 2D viewport camera is a record holding a Camera2D
// record, even though nothing else stands beside it.
template <>
struct Describe<document::ViewportCamera2D> {
    using T = document::ViewportCamera2D;
    static constexpr auto descriptor =
        record<T>("ViewportCamera2D", field<Record<document::Camera2D>, &T::camera>("camera"));
};

template <>
struct Describe<document::SharedCamera> {
    using T = document::SharedCamera;
    // The cameras are written whatever use_camera_scene_shared says, so turning the flag over
    // after a load still finds both scene cameras with their stored values.
    static constexpr auto descriptor =
        record<T>("SharedCamera", field<Bool, &T::use_camera_scene_shared>("use_camera_scene_shared"),
                  field<Record<document::ViewportCamera3D>, &T::camera_scene_shared>("camera_scene_shared"),
                  field<Record<document::ViewportCamera3D>, &T::camera_scene_split>("camera_scene_split"),
                  field<Record<document::ViewportCamera2D>, &T::camera_view2d>("camera_view2d"));
};

template <>
struct Describe<document::ViewportSettings> {
    using T = document::ViewportSettings;
    template <class C>
    using P = document::records::Prop<C>;
    using Wrapped = P<ScalarOrVector<F32>>;
    // The five f32 settings share the Wrapped form, while switches and enumerations go through P
    // directly. As each key may be absent, a map without a given setting still loads and gets that
    // setting's default.
    static constexpr auto descriptor =
        record<T>(
            "ViewportSettings",
            field<Wrapped, &T::rt_editmesh_geometry_opacity>("rt_editmesh_geometry_opacity").default_in_map(),
            field<Wrapped, &T::rt_editmesh_wire_thickness>("rt_editmesh_wire_thickness").default_in_map(),
            field<P<Bool>, &T::rt_target_show_vertex_colors>("rt_target_show_vertex_colors").default_in_map(),
            field<P<Enum<document::UV3DColorPattern>>, &T::uv_island_id_color_pattern>("uv_island_id_color_pattern")
                .default_in_map(),
            field<P<Bool>, &T::uv_island_orientation_triangles>("uv_island_orientation_triangles").default_in_map(),
            field<Wrapped, &T::uv3d_editmesh_lighting>("uv3d_editmesh_lighting").default_in_map(),
            field<Wrapped, &T::target_surface_contrast>("target_surface_contrast").default_in_map(),
            field<P<Enum<document::BakeDisplayMode>>, &T::bake_display_mode>("bake_display_mode").default_in_map(),
            field<P<Enum<document::MeshTargetDisplayMode>>, &T::bake_mesh_target_display_mode>(
                "bake_mesh_target_display_mode")
                .default_in_map(),
            field<Wrapped, &T::bake_wireframe_opacity>("bake_wireframe_opacity").default_in_map())
            .settings()
            .with_default(&document::records::new_record<T>);
};

// No defaults here, in contrast to ViewportSettings: an entry must bring its layout, content and
// ui_swap.
template <>
struct Describe<document::ViewportDistribution> {
    using T = document::ViewportDistribution;
    static constexpr auto descriptor =
        record<T>("ViewportDistribution", field<Enum<document::ViewportDistributionLayout>, &T::layout>("layout"),
                  field<Enum<document::ViewportDistributionContent>, &T::content>("content"),
                  field<Bool, &T::ui_swap>("ui_swap"));
};

template <>
struct Describe<document::ViewportLayout> {
    using T = document::ViewportLayout;
    // The sequence is tied to kStageGroupCount at compile time, so changing that constant also
    // changes how this field is read and written. The two records before it must both be present.
    static constexpr auto descriptor = record<T>(
        "ViewportLayout", field<Record<document::SharedCamera>, &T::shared_camera>("shared_camera"),
        field<Record<document::ViewportSettings>, &T::settings>("settings"),
        field<PaddedSeq<Record<document::ViewportDistribution>, document::kStageGroupCount>, &T::distributions>(
            "distributions"));
};

template <>
struct Describe<document::ExportConfiguration> {
    using T = document::ExportConfiguration;
    // Takes the enumeration itself, not a value class as the P of the other settings records does.
    // The Bool field below therefore has to spell out Prop<Bool>.
    template <class E>
    using P = document::records::Prop<Enum<E>>;
    static constexpr auto descriptor =
        record<T>(
            "ExportConfiguration",
            field<P<document::ExportSource>, &T::export_source>("export_source").default_in_map(),
            field<P<document::ObjectGrouping>, &T::object_grouping>("object_grouping").default_in_map(),
            field<document::records::Prop<Bool>, &T::apply_symmetry>("apply_symmetry").default_in_map(),
            field<P<document::TopologyProcessing>, &T::topology_processing>("topology_processing").default_in_map(),
            field<P<document::TextureSetOuput>, &T::texture_set_output>("texture_set_output").default_in_map(),
            field<P<document::FileOutput>, &T::file_output>("file_output").default_in_map(),
            field<P<document::SceneFormat>, &T::scene_format>("scene_format").default_in_map(),
            field<P<document::ImageFormat>, &T::texture_format>("texture_format").default_in_map())
            .settings()
            .with_default(&document::records::new_record<T>);
};

template <>
struct Describe<document::Model> {
    using T = document::Model;
    // Only active_object may be missing. Index 0 is a present value and differs from nil, which
    // leaves the optional empty. Both lists are required keys but may be empty.
    static constexpr auto descriptor =
        record<T>("Model", field<Seq<Record<document::Object>>, &T::objects>("objects"),
                  field<Seq<Record<document::TextureSet>>, &T::texture_sets>("texture_sets"),
                  field<Optional<Usize>, &T::active_object>("active_object").omittable(),
                  field<Record<document::ViewportLayout>, &T::viewport_layout>("viewport_layout"),
                  field<Record<document::ExportConfiguration>, &T::export_configuration>("export_configuration"));
};

template <>
struct Describe<document::Document> {
    using T = document::Document;
    // write_document_record below writes this same wrapper by hand, so a field added here must be
    // added there too, along with the element counts in its headers.
    static constexpr auto descriptor = record<T>("Document", field<Record<document::Model>, &T::model>("model"));
};

}  // namespace tv::codec

namespace tv::document::records {

// A Document holding `model`, in the writer's record form (the Document
// record owns its model, so this writes one without moving the model).
inline codec::WriteStatus write_document_record(codec::Writer& w, const Model& model) {
    // The wrapper must take the form the writer uses for every other record, or the outer level
    // would be an array around maps or the reverse.
    if (w.named_fields()) {
        // The count is the number of fields in the Document record, and exactly one key and one
        // value must follow it.
        TV_CODEC_CHECK(w.map_header(1));
        // Taking the key from the shared name array keeps it equal to the one in the Document
        // descriptor.
        TV_CODEC_CHECK(w.str(kDocumentFieldNames[0]));
    } else {
        // The array form has no keys, so the model itself is the only element.
        TV_CODEC_CHECK(w.array_header(1));
    }
    // Supplies the one value that either header announced. The model is only borrowed, and its
    // nested records follow the same writer settings.
    return codec::Record<Model>::write(w, model);
}

}  // namespace tv::document::records
