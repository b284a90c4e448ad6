#pragma once

// Records that exist only inside undo snapshots, with their descriptors:
// the inference guides of an object ("inference_guides_<i>"), the selection
// flags of an object's edit mesh ("selection_<i>") and the scene summary of
// a model ("scene.bin").
//
//   InferenceGuides  [guides: [Guide]]           "struct InferenceGuides with 1 element"
//   Guide            [points: [GuidePoint]]      "struct Guide with 1 element"
//   GuidePoint       [position: 3 x f32]         "struct GuidePoint with 1 element"
//   SelectionFlags   [vertices, edges, faces, islands, corners: bin]
//                                                "struct SelectionFlags with 5 elements"
//   SceneRecorderData            [active_object?, objects, texture_sets]
//   SceneRecorderObjectData      [name, visibility_mute, visibility_solo,
//                                 texture_set_index?, editmesh_symmetry]
//   SceneRecorderTextureSetData  [name, pack_rect, pack_settings, resolution,
//                                 padding]; pack_settings may be left out
//
// Written in array form; readers also take the map form keyed by the field
// names (codec/record.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/record.h"
#include "codec/values.h"
#include "document/files/records_codec.h"
#include "document/object.h"
#include "document/texture_set.h"

namespace tv::document {

struct InferenceGuides {
    std::vector<Guide> guides;
    friend bool operator==(const InferenceGuides&, const InferenceGuides&) = default;
};

// The flag bytes of an edit mesh's vertices, edges, faces and corners (each
// array whole, the bits beside the selection with it) and its per-island
// selection.
struct SelectionFlags {
    std::vector<std::uint8_t> vertices, edges, faces, islands, corners;
    friend bool operator==(const SelectionFlags&, const SelectionFlags&) = default;
};

struct SceneRecorderObjectData {
    std::string name;
    bool visibility_mute = false;
    bool visibility_solo = false;
    std::optional<std::uint64_t> texture_set_index;
    Symmetry editmesh_symmetry = default_symmetry();
    friend bool operator==(const SceneRecorderObjectData&, const SceneRecorderObjectData&) = default;
};

struct SceneRecorderTextureSetData {
    std::string name;
    Rect pack_rect;
    PackSettings pack_settings;
    std::array<std::int32_t, 2> resolution{};
    std::uint32_t padding = 0;
    friend bool operator==(const SceneRecorderTextureSetData&, const SceneRecorderTextureSetData&) = default;
};

struct SceneRecorderData {
    std::optional<std::uint64_t> active_object;
    std::vector<SceneRecorderObjectData> objects;
    std::vector<SceneRecorderTextureSetData> texture_sets;
    friend bool operator==(const SceneRecorderData&, const SceneRecorderData&) = default;
};

namespace records {

// The optional active object: nil or an index. A byte of a bin standing for
// the whole record is no option.
struct OptionalIndex {
    using Value = std::optional<std::uint64_t>;
    static codec::Result<Value> read(codec::Reader& r) { return codec::Optional<codec::Usize>::read(r); }
    static codec::Result<Value> from_byte(std::uint8_t b) {
        return std::unexpected(codec::invalid_type(codec::Found::of_unsigned(b), "option"));
    }
    static codec::WriteStatus write(codec::Writer& w, const Value& v) {
        return codec::Optional<codec::Usize>::write(w, v);
    }
};

}  // namespace records

}  // namespace tv::document

namespace tv::codec {

template <>
struct Describe<document::GuidePoint> {
    using T = document::GuidePoint;
    static constexpr auto descriptor =
        record<T>("GuidePoint", field<document::records::Vec3Value, &T::position>("position"));
};

template <>
struct Describe<document::Guide> {
    using T = document::Guide;
    static constexpr auto descriptor =
        record<T>("Guide", field<Seq<Record<document::GuidePoint>>, &T::points>("points"));
};

template <>
struct Describe<document::InferenceGuides> {
    using T = document::InferenceGuides;
    static constexpr auto descriptor =
        record<T>("InferenceGuides", field<Seq<Record<document::Guide>>, &T::guides>("guides"));
};

template <>
struct Describe<document::SelectionFlags> {
    using T = document::SelectionFlags;
    static constexpr auto descriptor =
        record<T>("SelectionFlags", field<PodBuffer<std::uint8_t>, &T::vertices>("vertices"),
                  field<PodBuffer<std::uint8_t>, &T::edges>("edges"),
                  field<PodBuffer<std::uint8_t>, &T::faces>("faces"),
                  field<PodBuffer<std::uint8_t>, &T::islands>("islands"),
                  field<PodBuffer<std::uint8_t>, &T::corners>("corners"));
};

template <>
struct Describe<document::SceneRecorderObjectData> {
    using T = document::SceneRecorderObjectData;
    static constexpr auto descriptor =
        record<T>("SceneRecorderObjectData", field<String, &T::name>("name"),
                  field<Bool, &T::visibility_mute>("visibility_mute"),
                  field<Bool, &T::visibility_solo>("visibility_solo"),
                  field<Optional<Usize>, &T::texture_set_index>("texture_set_index").omittable(),
                  field<Record<editmesh::Symmetry>, &T::editmesh_symmetry>("editmesh_symmetry"));
};

template <>
struct Describe<document::SceneRecorderTextureSetData> {
    using T = document::SceneRecorderTextureSetData;
    static T defaults() { return {}; }
    static constexpr auto descriptor =
        record<T>("SceneRecorderTextureSetData", field<String, &T::name>("name"),
                  field<Record<document::Rect>, &T::pack_rect>("pack_rect"),
                  field<Record<document::PackSettings>, &T::pack_settings>("pack_settings").defaulted(),
                  field<Fixed<I32, 2, document::records::kSeq2I32>, &T::resolution>("resolution"),
                  field<U32, &T::padding>("padding"))
            .with_default(&defaults);
};

template <>
struct Describe<document::SceneRecorderData> {
    using T = document::SceneRecorderData;
    static constexpr auto descriptor =
        record<T>("SceneRecorderData",
                  field<document::records::OptionalIndex, &T::active_object>("active_object").omittable(),
                  field<Seq<Record<document::SceneRecorderObjectData>>, &T::objects>("objects"),
                  field<Seq<Record<document::SceneRecorderTextureSetData>>, &T::texture_sets>("texture_sets"));
};

}  // namespace tv::codec
