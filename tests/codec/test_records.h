/*
 * Plain value structs come first, then the traits and descriptors that tell the codec how to read
 * and write them. Each Describe specialization lists fields by codec, member pointer and key, and
 * the order of that list is the order of the fields in the positional form. Descriptors nest: Doc
 * reaches Item, Knobs and Sheet, and those reach Target, Packing and Point. The structs have no
 * constructors, so tests can fill them with designated initializers, and their equality operators
 * serve the round-trip checks. The one piece of shared mutable state is the id counter that Knobs
 * draws from.
 */
#pragma once

// Small records that exercise every policy of the record engine: a plain
// record with an omittable optional, a settings record with identity draws
// and scalar-or-vector fields, an all-defaulted record, a record with a
// defaulted tail and a mid-record default, enums with and without content,
// buffers, bit words and lists.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/enums.h"
#include "codec/record.h"

namespace tv::codec::test_support {

enum class Effort : std::uint8_t { Fast, Normal, Thorough, Extra };
enum class Pixel : std::uint8_t { Corner, Center };

struct Point {
    float x = 0;
    float y = 0;
    // Compares floats by value, so a NaN coordinate makes a point unequal to itself, and 0.0
    // equals -0.0.
    bool operator==(const Point&) const = default;
};

struct Region {
    std::uint16_t id = 0;
    bool operator==(const Region&) const = default;
};

// A content-carrying enum: both variants hold a float.
struct Projection {
    std::uint32_t kind = 0;  // 0 Perspective, 1 Orthographic
    float value = 0;
    bool operator==(const Projection&) const = default;
};

// One variant with content (a list of regions), one without.
struct Target {
    // Picks the variant: true is Mesh, false is Splat. The regions belong to Mesh alone; a Splat
    // is rebuilt with an empty list, so regions set on one would not survive a round trip.
    bool is_mesh = false;
    std::vector<Region> regions;
    bool operator==(const Target&) const = default;
};

// Settings: identities drawn per decode, bare-name texts, map defaults.
struct Knobs {
    std::array<std::uint64_t, 4> ids{};  // not stored
    Effort effort = Effort::Normal;
    float threshold = 0.5f;
    std::uint32_t count = 32;
    bool enabled = true;
    // Written out to skip ids. Every decode draws new ones, so a defaulted comparison would make a
    // decoded Knobs differ from the one that was encoded. A new stored field has to be added here
    // by hand.
    bool operator==(const Knobs& o) const {
        return effort == o.effort && threshold == o.threshold && count == o.count && enabled == o.enabled;
    }
};

// Every field defaulted in both forms; an empty bin is the default.
struct Packing {
    bool keep_scale = false;
    Effort effort = Effort::Normal;
    bool use_symmetry = true;
    bool operator==(const Packing&) const = default;
};

// Required head, defaulted tail.
struct Sheet {
    std::string name;
    Point origin;
    std::uint32_t padding = 0;
    Packing packing;
    bool operator==(const Sheet&) const = default;
};

// A defaulted field between required ones.
struct Gap {
    std::string name;
    std::uint32_t middle = 0;
    std::int32_t last = 0;
    bool operator==(const Gap&) const = default;
};

// Plain record: required fields, omittable optionals, a required-key optional.
struct Item {
    std::string name;
    bool hidden = false;
    std::optional<std::uint64_t> index;                    // omittable in a map
    std::optional<Target> target;                          // omittable in a map
    std::optional<std::vector<std::array<float, 3>>> uvs;  // key required, nil allowed
    bool operator==(const Item&) const = default;
};

struct Geometry {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint32_t> hidden;
    std::vector<Region> regions;
    std::array<std::uint8_t, 2> divisions{};
    std::array<bool, 3> axes{};
    bool operator==(const Geometry&) const = default;
};

struct Texel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<std::uint8_t, 4>> data;
    bool operator==(const Texel&) const = default;
};

struct Doc {
    std::vector<Item> items;
    Knobs knobs;
    std::optional<Sheet> sheet;
    // Uses the comparison of Knobs for that member, so two documents that differ just in their ids
    // are equal.
    bool operator==(const Doc&) const = default;
};

// Being inline, this is one counter for all test sources linked together. It is not reset here, so
// the values a decode gets depend on what ran before it in the process.
inline std::atomic<std::uint64_t> g_next_id{0};

}  // namespace tv::codec::test_support

namespace tv::codec {

template <>
struct EnumTraits<test_support::Effort> {
    // The names stand in enumerator order, as info carries no numbers: Thorough is 2 and kNames[2]
    // is "Thorough". Reordering one without the other would swap meanings in stored data.
    static constexpr std::string_view kNames[] = {"Fast", "Normal", "Thorough", "Extra"};
    static constexpr EnumInfo info{"Effort", kNames};
};

template <>
struct EnumTraits<test_support::Pixel> {
    static constexpr std::string_view kNames[] = {"Corner", "Center"};
    static constexpr EnumInfo info{"Pixel", kNames};
};

template <>
struct Describe<test_support::Point> {
    static constexpr auto descriptor = record<test_support::Point>("Point", field<F32, &test_support::Point::x>("x"),
                                                                   field<F32, &test_support::Point::y>("y"));
};

template <>
struct Describe<test_support::Region> {
    static constexpr auto descriptor =
        record<test_support::Region>("Region", field<U16, &test_support::Region::id>("id"));
};

// Adapter between Projection and the generic enum codec: the variant index is kept as it is in
// kind, and both variants share the same float content.
struct ProjectionEnum {
    using Value = test_support::Projection;
    static constexpr std::string_view kNames[] = {"Perspective", "Orthographic"};
    static constexpr EnumInfo info{"Projection", kNames};
    static bool has_content(std::uint32_t) { return true; }
    static Value unit(std::uint32_t index) { return {.kind = index}; }
    static Result<Value> read_content(Reader& r, std::uint32_t index) {
        TV_CODEC_TRY(v, F32::read(r));
        return Value{.kind = index, .value = v};
    }
    // Passed on unchecked, so kind must be 0 or 1 to match an entry of kNames.
    static std::uint32_t index_of(const Value& v) { return v.kind; }
    static WriteStatus write_content(Writer& w, const Value& v) { return F32::write(w, v.value); }
};

// Maps the bool onto variant indexes, with true as 0 and false as 1, the reverse of the bool's own
// value. index_of, has_content and kNames must agree on this.
struct TargetEnum {
    using Value = test_support::Target;
    static constexpr std::string_view kNames[] = {"Mesh", "Splat"};
    static constexpr EnumInfo info{"Target", kNames};
    static bool has_content(std::uint32_t index) { return index == 0; }
    // The index can be ignored because Splat is the one variant without content, and a default
    // Target is a Splat. A second such variant would need the index.
    static Value unit(std::uint32_t) { return {}; }
    static Result<Value> read_content(Reader& r, std::uint32_t) {
        TV_CODEC_TRY(list, Seq<Record<test_support::Region>>::read(r));
        return Value{.is_mesh = true, .regions = std::move(list)};
    }
    static std::uint32_t index_of(const Value& v) { return v.is_mesh ? 0 : 1; }
    static WriteStatus write_content(Writer& w, const Value& v) {
        return Seq<Record<test_support::Region>>::write(w, v.regions);
    }
};

template <>
struct Describe<test_support::Knobs> {
    using K = test_support::Knobs;
    static K defaults() { return {}; }
    // Takes the ids one at a time, so they are unique across threads, but two decodes running at
    // once may interleave and leave gaps within one Knobs. Relaxed order is enough, as no other
    // data is published through the counter.
    static void draw_ids(K& k) {
        for (auto& id : k.ids) {
            id = test_support::g_next_id.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // The ids are absent from the field list and come from the hook instead. The fields have
    // defaults in the map form alone, unlike those of Packing, which are defaulted in both.
    static constexpr auto descriptor =
        record<K>("Knobs", field<Enum<test_support::Effort>, &K::effort>("effort").default_in_map(),
                  field<ScalarOrVector<F32>, &K::threshold>("threshold").default_in_map(),
                  field<ScalarOrVector<U32>, &K::count>("count").default_in_map(),
                  field<Bool, &K::enabled>("enabled").default_in_map())
            .settings()
            .with_default(&defaults)
            .begin_hook(&draw_ids);
};

template <>
struct Describe<test_support::Packing> {
    using P = test_support::Packing;
    // Supplies the member initializers, so a missing use_symmetry becomes true rather than a
    // zeroed false.
    static P defaults() { return {}; }
    static constexpr auto descriptor = record<P>("Packing", field<Bool, &P::keep_scale>("keep_scale").defaulted(),
                                                 field<Enum<test_support::Effort>, &P::effort>("effort").defaulted(),
                                                 field<Bool, &P::use_symmetry>("use_symmetry").defaulted())
                                           .with_default(&defaults);
};

template <>
struct Describe<test_support::Sheet> {
    using S = test_support::Sheet;
    static S defaults() { return {}; }
    // The defaulted fields come last, so a positional record may stop after origin and still be
    // complete, with padding 0 and a default Packing.
    static constexpr auto descriptor =
        record<S>("Sheet", field<String, &S::name>("name"), field<Record<test_support::Point>, &S::origin>("origin"),
                  field<U32, &S::padding>("padding").defaulted(),
                  field<Record<test_support::Packing>, &S::packing>("packing").defaulted())
            .with_default(&defaults);
};

template <>
struct Describe<test_support::Gap> {
    using G = test_support::Gap;
    // A map can leave out middle, but a positional record cannot skip it without shifting last
    // into its place.
    static constexpr auto descriptor =
        record<G>("Gap", field<String, &G::name>("name"), field<U32, &G::middle>("middle").defaulted(),
                  field<I32, &G::last>("last"));
};

template <>
struct Describe<test_support::Item> {
    using I = test_support::Item;
    // Of the three optionals, uvs is not marked omittable: when empty it is still written, as nil
    // under its key, while index and target may drop out of a map.
    static constexpr auto descriptor =
        record<I>("Item", field<String, &I::name>("name"), field<Bool, &I::hidden>("hidden"),
                  field<Optional<Usize>, &I::index>("index").omittable(),
                  field<Optional<DataEnum<TargetEnum>>, &I::target>("target").omittable(),
                  field<Optional<PodBuffer<std::array<float, 3>>>, &I::uvs>("uvs"));
};

template <>
struct Describe<test_support::Geometry> {
    using G = test_support::Geometry;
    // Puts the bulk buffers, the bit words and an element-by-element list side by side in one
    // record. For the fixed arrays the length stands in three places, the std::array, the number
    // and the text, which have to change together.
    static constexpr auto descriptor =
        record<G>("Geometry", field<PodBuffer<std::array<float, 3>>, &G::positions>("positions"),
                  field<PodBuffer<std::uint8_t>, &G::flags>("flags"), field<BitWords, &G::hidden>("hidden"),
                  field<Seq<Record<test_support::Region>>, &G::regions>("regions"),
                  field<Fixed<U8, 2, "an array of length 2">, &G::divisions>("divisions"),
                  field<Fixed<Bool, 3, "an array of length 3">, &G::axes>("axes"));
};

template <>
struct Describe<test_support::Texel> {
    using T = test_support::Texel;
    static constexpr auto descriptor =
        record<T>("Texel", field<U32, &T::width>("width"), field<U32, &T::height>("height"),
                  field<PodBuffer<std::array<std::uint8_t, 4>>, &T::data>("data"));
};

template <>
struct Describe<test_support::Doc> {
    using D = test_support::Doc;
    // Only sheet may be left out of a map. The knobs key is required even though each field inside
    // it has a map default.
    static constexpr auto descriptor =
        record<D>("Doc", field<Seq<Record<test_support::Item>>, &D::items>("items"),
                  field<Record<test_support::Knobs>, &D::knobs>("knobs"),
                  field<Optional<Record<test_support::Sheet>>, &D::sheet>("sheet").omittable());
};

}  // namespace tv::codec
