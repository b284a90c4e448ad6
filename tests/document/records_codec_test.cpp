// Record descriptors: golden bytes of the writer, whole-model round trips in
// both record forms, and what the readers make of hand-made records.

#include "document/files/records_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "codec/writer.h"
#include "document/codec_fixtures.h"

namespace tv::document {
namespace {

using codec::Record;
using test_support::Bytes;
using test_support::join;
using test_support::starts_with;
using test_support::str;

// Pins the bytes that the record writer produces, then checks that whole models survive a round
// trip and how the readers treat hand-made records. A record is written either as an array of
// fields in order or as a map keyed by field name, chosen by the writer's named_fields option; the
// readers take both. encode writes a single record and encode_model a whole document, each into a
// byte vector. Expected bytes are MessagePack tags joined with the text they announce. For the
// read tests, MapBuilder assembles maps with absent, renamed or malformed fields, and some array
// records are altered byte by byte.
template <class C>
Bytes encode(const typename C::Value& value, bool named) {
    auto bytes = codec::encode_to_vector<C>(value, {.named_fields = named});
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
}

// Writes the document record, which wraps the model in a record of one field. That is why the
// expected bytes of a whole model begin with 81 or 91 before the model's own tag.
Bytes encode_model(const Model& model, bool named) {
    codec::VectorSink sink;
    codec::Writer writer(sink, {.named_fields = named});
    EXPECT_TRUE(records::write_document_record(writer, model).has_value());
    EXPECT_TRUE(writer.finish().has_value());
    return sink.take();
}

// Used for failure messages, where a readable dump shows at which byte the output left the
// expected prefix.
std::string hex(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t b : bytes) out += fmt::format("{:02x} ", b);
    return out;
}

// ---------------------------------------------------------------------------
// Golden bytes

TEST(RecordsCodecGolden, EmptyModelPrefix) {
    const Model model = default_model();
    // Read as tags: 81 is a map of one entry, a5 a string of five characters, 85 a map of five
    // entries, 90 an empty array and c0 nil, here for a model without an active object.
    EXPECT_TRUE(starts_with(encode_model(model, true), join({{0x81, 0xa5},
                                                             str("model"),
                                                             {0x85, 0xa7},
                                                             str("objects"),
                                                             {0x90, 0xac},
                                                             str("texture_sets"),
                                                             {0x90, 0xad},
                                                             str("active_object"),
                                                             {0xc0, 0xaf},
                                                             str("viewport_layout")})));
    // The array form drops the names and keeps the order: 91 for the document, 95 for the five
    // model fields, two empty lists and nil.
    EXPECT_TRUE(starts_with(encode_model(model, false), {0x91, 0x95, 0x90, 0x90, 0xc0}));
}

// Total sizes catch a field that is added, dropped or encoded differently even where no test
// spells out the bytes. Adding a field to one of these records means updating both of its numbers.
TEST(RecordsCodecGolden, RecordSizes) {
    ViewportLayout ortho;
    // The variant is stored by name, and Orthographic is one character longer than Perspective.
    // This row is therefore one byte above the default layout in both forms: 329 against 328 and
    // 906 against 905.
    ortho.shared_camera.camera_scene_split.camera.projection = {ProjectionKind::Orthographic, 2.0f};
    ExportConfiguration first_variants;
    // Four fields are set here; the other four keep their defaults, which appear in the expected
    // bytes below as Original, SingleFile, WavefrontObj and Png.
    first_variants.export_source = ExportSource::Scene;
    first_variants.object_grouping = ObjectGrouping::Disabled;
    first_variants.apply_symmetry = false;
    first_variants.texture_set_output = TextureSetOuput::Skip;
    struct Row {
        const char* name;
        Bytes array_form;
        Bytes map_form;
        std::size_t array_size;
        std::size_t map_size;
    };
    const Row rows[] = {
        {"new texture set", encode<Record<TextureSet>>(TextureSet{}, false),
         encode<Record<TextureSet>>(TextureSet{}, true), 93, 371},
        {"default viewport layout", encode<Record<ViewportLayout>>(ViewportLayout{}, false),
         encode<Record<ViewportLayout>>(ViewportLayout{}, true), 328, 905},
        {"orthographic split camera", encode<Record<ViewportLayout>>(ortho, false),
         encode<Record<ViewportLayout>>(ortho, true), 329, 906},
        {"export configuration at first variants", encode<Record<ExportConfiguration>>(first_variants, false),
         encode<Record<ExportConfiguration>>(first_variants, true), 59, 183},
        {"default distribution", encode<Record<ViewportDistribution>>(ViewportDistribution{}, false),
         encode<Record<ViewportDistribution>>(ViewportDistribution{}, true), 17, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.array_form.size(), row.array_size);
        EXPECT_EQ(row.map_form.size(), row.map_size);
    }
    // The parts add up to the 59 bytes of the size table: 1 for the array tag, then 6, 9, 1, 9, 5,
    // 11, 13 and 4 for the eight fields, where a string costs its length plus one tag byte.
    EXPECT_EQ(encode<Record<ExportConfiguration>>(first_variants, false), join({{0x98, 0xa5},
                                                                                str("Scene"),
                                                                                {0xa8},
                                                                                str("Disabled"),
                                                                                {0xc2, 0xa8},
                                                                                str("Original"),
                                                                                {0xa4},
                                                                                str("Skip"),
                                                                                {0xaa},
                                                                                str("SingleFile"),
                                                                                {0xac},
                                                                                str("WavefrontObj"),
                                                                                {0xa3},
                                                                                str("Png")}));
    EXPECT_TRUE(
        starts_with(encode<Record<ExportConfiguration>>(first_variants, true),
                    join({{0x88, 0xad}, str("export_source"), {0xa5}, str("Scene"), {0xaf}, str("object_grouping")})));
}

// The import frame is an addition to the object record: written only when
// present (the map key "import_frame", an eighth array element), read back
// from either form; an object without one keeps the seven-field record.
TEST(RecordsCodecGolden, ImportFrameIsWrittenOnlyWhenPresent) {
    Object framed;
    framed.import_frame = ImportFrame{{15.0f, 2.0f, -1.0f}, 30.0f};
    const Object plain;
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "map" : "array");
        const Bytes with = encode<Record<Object>>(framed, named);
        const Bytes without = encode<Record<Object>>(plain, named);
        ASSERT_FALSE(with.empty() || without.empty());
        // The low four bits of the tag hold the field count, so the optional frame shows in the
        // very first byte: 88 or 98 with it, 87 or 97 without.
        EXPECT_EQ(with[0], named ? 0x88 : 0x98);
        EXPECT_EQ(without[0], named ? 0x87 : 0x97);
        const auto key = str("import_frame");
        // The key text is present in the map form alone. In the array form the frame is known by
        // its position, so it has to stay the last element.
        EXPECT_EQ(std::search(with.begin(), with.end(), key.begin(), key.end()) != with.end(), named);
        EXPECT_EQ(std::search(without.begin(), without.end(), key.begin(), key.end()), without.end());
        // The reader is not told which form it gets; it has to tell from the record's first tag.
        auto read = codec::decode<Record<Object>>(with);
        ASSERT_TRUE(read) << codec::message(read.error());
        EXPECT_EQ(read->import_frame, framed.import_frame);
        auto read_plain = codec::decode<Record<Object>>(without);
        ASSERT_TRUE(read_plain) << codec::message(read_plain.error());
        EXPECT_FALSE(read_plain->import_frame);
    }
}

TEST(RecordsCodecGolden, ValueEncodings) {
    Object cube;
    cube.name = "Cube";
    Object indexed;
    // Integers up to 127 fit in the tag byte itself. 200 does not, so it is written as cc c8.
    indexed.texture_set_index = 200;
    EditmeshSettings settings;
    CpuUdim bare_tile;
    // The two coordinates take different widths: 1001 is cd 03 e9, a 16-bit value, while -1 is the
    // single byte ff.
    bare_tile.tile = {1001, -1};
    TextureSet named;
    // 31 characters is the longest string whose length still fits in the tag, a0 + 1f = bf; one
    // more would need a separate length byte.
    named.name = std::string(31, 'n');
    named.uv_pattern_divisions = {4, 200};

    // A variant without data is written as its bare name, while one with data becomes a map of one
    // entry from name to data. The two targets cover both cases.
    target::Target splat{target::GaussSplat{}};
    target::Target mesh{target::TargetMeshPieces(1)};
    // 33 bits spill into a second 32-bit word. Bit 0 sets the first byte and bit 32 the fifth, the
    // words being little-endian, so the data is eight bytes (c4 08), followed by the bit count 33
    // as 21.
    target::BitVec bits(33);
    bits.set(0, true);
    bits.set(32, true);

    struct Row {
        const char* name;
        Bytes actual;
        Bytes expected_prefix;
    };
    // Nested records show up as a run of tags. In the array object, 97 opens the seven fields;
    // after the name come two false flags, and 94 95 93 opens the edit mesh, its source mesh and
    // that mesh's topology.
    const Row rows[] = {
        {"array object", encode<Record<Object>>(cube, false),
         join({{0x97, 0xa4}, str("Cube"), {0xc2, 0xc2, 0x94, 0x95, 0x93}})},
        {"map object", encode<Record<Object>>(cube, true),
         join({{0x87, 0xa4}, str("name"), {0xa4}, str("Cube"), {0xaf}, str("visibility_mute")})},
        {"empty edit mesh",
         encode<Record<EditMesh>>(EditMesh{}, false),
         {0x94, 0x95, 0x93, 0xc4, 0x00, 0xc4, 0x00, 0xc4, 0x00, 0x93, 0xc4, 0x00, 0xc4, 0x00,
          0xc4, 0x00, 0x91, 0xc4, 0x00, 0x94, 0xc4, 0x00, 0xc4, 0x00, 0xc4, 0x00, 0xc4, 0x00,
          0x93, 0xc4, 0x00, 0xc4, 0x00, 0xc4, 0x00, 0xc4, 0x00, 0x95, 0xdc, 0x00, 0x10}},
        {"edit mesh keys", encode<Record<EditMesh>>(EditMesh{}, true),
         join({{0x84, 0xab},
               str("source_mesh"),
               {0x85, 0xa8},
               str("topology"),
               {0x83, 0xa4},
               str("vcon"),
               {0xc4, 0x00}})},
        {"gauss splat, map", encode<Record<target::Target>>(splat, true),
         join({{0x81, 0xa4}, str("data"), {0xaa}, str("GaussSplat")})},
        {"gauss splat, array", encode<Record<target::Target>>(splat, false), join({{0x91, 0xaa}, str("GaussSplat")})},
        {"mesh target", encode<Record<target::Target>>(mesh, false),
         join({{0x91, 0x81, 0xa4}, str("Mesh"), {0x91, 0x9a}})},
        {"region, array", encode<Record<target::RegionID>>({70}, false), {0x91, 0x46}},
        {"region, map", encode<Record<target::RegionID>>({70}, true), join({{0x81, 0xa2}, str("id"), {0x46}})},
        {"bit vector",
         encode<Record<target::BitVec>>(bits, false),
         {0x92, 0xc4, 0x08, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x21}},
        {"settings", encode<Record<EditmeshSettings>>(settings, false),
         join({{0x97, 0xa9},
               str("Automatic"),
               {0x91, 0xca, 0x3c, 0x23, 0xd7, 0x0a, 0xc2, 0x91, 0x01, 0xac},
               str("CatmullClark")})},
        {"empty tile",
         encode<Record<CpuUdim>>(bare_tile, false),
         {0x94, 0x92, 0xcd, 0x03, 0xe9, 0xff, 0xc0, 0xc0, 0xc0}},
        {"texture set name and divisions", encode<Record<TextureSet>>(named, false),
         join({{0x99, 0xbf}, str(std::string(31, 'n'))})},
        {"projection", encode<codec::DataEnum<records::ProjectionEnum>>({ProjectionKind::Perspective, 0.5f}, false),
         join({{0x81, 0xab}, str("Perspective"), {0xca, 0x3f, 0x00, 0x00, 0x00}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows fix just the start of a record, so a change further back goes unnoticed here
        // unless it alters a size checked above.
        EXPECT_TRUE(starts_with(row.actual, row.expected_prefix)) << hex(row.actual);
    }
    const Bytes index_bytes = encode<Record<Object>>(indexed, false);
    // The texture set index is the last field of an object without an import frame, so its two
    // bytes end the record.
    EXPECT_EQ(Bytes(index_bytes.end() - 2, index_bytes.end()), (Bytes{0xcc, 0xc8}));
    const Bytes divisions = encode<Record<TextureSet>>(named, false);
    const Bytes divisions_run = {0x92, 0x04, 0xcc, 0xc8};
    // The divisions lie behind the name and other fields, so their bytes are searched for instead
    // of being read at a fixed offset: 92 for the pair, 04 as it is, and cc c8 for 200.
    EXPECT_NE(std::search(divisions.begin(), divisions.end(), divisions_run.begin(), divisions_run.end()),
              divisions.end());
}

// The texel width of each tile slot: 4 bytes for colour and tangent normal,
// 1 for occlusion, in both directions.
TEST(RecordsCodecGolden, TextureData) {
    CpuUdim tile;
    // Two by three texels at 4 bytes each make 24 bytes, hence the length 18 in hex; the occlusion
    // below has one byte per texel and so 6.
    tile.color = test_support::texture(2, 3, 4, 0);
    tile.occlusion = test_support::texture(2, 3, 1, 0);
    const Bytes bytes = encode<Record<CpuUdim>>(tile, false);
    // color: 93 02 03 c4 18 + 24 bytes; tangent nil; occlusion: 93 02 03 c4 06 + 6 bytes
    ASSERT_EQ(bytes.size(), 1u + 3u + 5u + 24u + 1u + 5u + 6u);
    // Offset 4 skips the record's tag and the three bytes of the tile coordinates. The five bytes
    // compared are the texture's own tag, its two sizes and the byte-string header.
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 9), (Bytes{0x93, 0x02, 0x03, 0xc4, 0x18}));
    // The colour ends at 4 + 5 + 24 = 33, where the absent tangent normal leaves a single nil; the
    // occlusion header follows at 34.
    EXPECT_EQ(bytes[33], 0xc0);
    EXPECT_EQ(Bytes(bytes.begin() + 34, bytes.begin() + 39), (Bytes{0x93, 0x02, 0x03, 0xc4, 0x06}));
}

// ---------------------------------------------------------------------------
// Round trips

TEST(RecordsCodecRoundTrip, WholeModelBothForms) {
    const Model model = test_support::rich_model();
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "map form" : "array form");
        const Bytes bytes = encode_model(model, named);
        // The writer puts one-element settings in arrays, so its output must be readable with the
        // bare scalar form allowed or refused.
        for (bool lenient : {true, false}) {
            auto back = codec::decode<Record<Document>>(bytes, {.scalar_form_allowed = lenient});
            ASSERT_TRUE(back.has_value()) << codec::message(back.error());
            // Equality covers stored fields alone, which is why the token, the visibility and the
            // sharing of regions get checks of their own below.
            EXPECT_EQ(back->model, model);
            // Written again, the bytes are the same (property ids are not stored).
            EXPECT_EQ(encode_model(back->model, named), bytes);

            const Object& cube = back->model.objects[0];
            const auto& piece = cube.target->pieces()->at(0);
            EXPECT_EQ(*piece.read_regions(), (target::Regions{{70}, {513}}));
            // Unlike a clone, a model that has been read owns its regions: equal in content, but
            // in a block of its own.
            EXPECT_FALSE(piece.shares_regions_with(model.objects[0].target->pieces()->at(0)));
            EXPECT_TRUE(piece.triangle_hidden.get(1));
            EXPECT_FALSE(cube.effective_visibility);  // until the next model update
            EXPECT_NE(cube.token, model.objects[0].token);
            EXPECT_EQ(back->model.texture_sets[0].baked_udims[0].color, model.texture_sets[0].baked_udims[0].color);
        }
    }
}

TEST(RecordsCodecRoundTrip, PoisonedRegionsStopTheEncode) {
    Model model = test_support::rich_model();
    // This has to be a reference; with a copy of the piece, the lock that gets poisoned need not
    // be the one the writer meets in the model.
    auto& piece = model.objects[0].target->pieces()->at(0);
    // The regions are guarded by this lock, and once it is poisoned the whole encode must end in
    // an error rather than leave them out.
    piece.regions_lock().poison();
    for (bool named : {true, false}) {
        codec::VectorSink sink;
        codec::Writer writer(sink, {.named_fields = named});
        auto done = records::write_document_record(writer, model);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error().kind, codec::EncodeErrorKind::LockPoisoned);
        EXPECT_EQ(codec::message(done.error()), "lock poison error while serializing");
    }
}

// ---------------------------------------------------------------------------
// Hand-made records

// Writes a map record field by field.
struct MapBuilder {
    // The sink must be declared before the writer, because members are initialised in declaration
    // order and the writer is constructed on it.
    codec::VectorSink sink;
    codec::Writer writer{sink, {.named_fields = true}};
    // The map's size is written before its fields, so the caller has to add exactly as many as
    // announced here. Each field or raw call adds one.
    explicit MapBuilder(std::size_t fields) { (void)writer.map_header(fields); }
    template <class C>
    MapBuilder& field(std::string_view key, const typename C::Value& v) {
        (void)writer.str(key);
        (void)C::write(writer, v);
        return *this;
    }
    // Takes a value that is already encoded, for input the typed field call cannot produce, such
    // as a bare number or an unknown variant name. The bytes must form one complete value, or the
    // keys after it would be misread.
    MapBuilder& raw(std::string_view key, Bytes bytes) {
        (void)writer.str(key);
        (void)writer.raw(bytes);
        return *this;
    }
    // Finishes the record and hands over its bytes, so it has to be the last call on a builder.
    Bytes take() {
        (void)writer.finish();
        return sink.take();
    }
};

// A texture set map without the keys after `multi_object_mode`.
Bytes texture_set_head(std::size_t extra_fields) {
    // The values come from a new set, so what the reader fills in for the absent keys can be
    // compared with what a new set holds.
    const TextureSet set;
    // The 6 stands for the six field calls below and must change with them.
    MapBuilder b(6 + extra_fields);
    b.field<codec::String>("name", set.name)
        .field<Record<BakeSettings>>("bake_settings", set.bake_settings)
        .field<Record<Rect>>("pack_rect", set.pack_rect)
        .field<codec::Fixed<codec::I32, 2, records::kSeq2I32>>("resolution", set.resolution)
        .field<codec::Fixed<codec::U8, 2, records::kArrayOf2>>("uv_pattern_divisions", set.uv_pattern_divisions)
        .field<codec::Enum<MultiObjectMode>>("multi_object_mode", set.multi_object_mode);
    return b.take();
}

TEST(RecordsCodecRead, DefaultsAndTolerance) {
    // A texture set without its tail keys: no tiles, padding 0 (not the 1 of
    // a new set), default pack settings.
    auto set = codec::decode<Record<TextureSet>>(texture_set_head(0));
    ASSERT_TRUE(set.has_value()) << codec::message(set.error());
    EXPECT_EQ(set->padding, 0u);
    EXPECT_TRUE(set->baked_udims.empty());
    EXPECT_EQ(set->pack_settings, PackSettings{});

    // An empty map is a new edit mesh.
    auto mesh = codec::decode<Record<EditMesh>>(Bytes{0x80});
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(*mesh, EditMesh{});
    // Fixes one default as a number; the comparison above would pass with any default, since both
    // sides take the same one.
    EXPECT_EQ(mesh->symmetry.local_space_inv[3][0], -0.01f);

    // The correctly spelt key is not the file's key: skipped, default kept.
    MapBuilder bake(1);
    bake.field<codec::ScalarOrVector<codec::F32>>("sharp_edge_threshold", 0.9f);
    auto settings = codec::decode<Record<BakeSettings>>(bake.take());
    ASSERT_TRUE(settings.has_value());
    // The record holds 0.9 under a key the reader does not know, so the default 0.5 staying in
    // place shows that the key was passed over without an error.
    EXPECT_EQ(settings->sharp_edge_threshold.value, 0.5f);

    // Bare numbers for one-element settings only where the reader allows it.
    MapBuilder bare(1);
    // ca 3f 40 00 00 is the 32-bit float 0.75 without the 91 that would make it an array of one.
    // The key is spelt as the reader expects it, so the value's form is all that is being tried.
    bare.raw("sharp_edge_theshold", {0xca, 0x3f, 0x40, 0x00, 0x00});
    const Bytes bare_bytes = bare.take();
    auto lenient = codec::decode<Record<BakeSettings>>(bare_bytes, {.scalar_form_allowed = true});
    ASSERT_TRUE(lenient.has_value());
    EXPECT_EQ(lenient->sharp_edge_threshold.value, 0.75f);
    auto strict = codec::decode<Record<BakeSettings>>(bare_bytes, {.scalar_form_allowed = false});
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(codec::message(strict.error()), "invalid type: floating point `0.75`, expected an array of length 1");
}

TEST(RecordsCodecRead, Errors) {
    Object six;
    Bytes short_object = encode<Record<Object>>(six, false);
    // The count in the tag is lowered together with the removed byte. With 97 left in place the
    // input would end inside the record, which is a different error from a short but complete
    // array.
    short_object[0] = 0x96;  // drops the texture_set_index (nil, the last byte)
    short_object.pop_back();

    MapBuilder export_config(1);
    // b5 announces 21 characters, the length of this spelling. The reader knows the variant under
    // another spelling, so this one must be refused as unknown.
    export_config.raw("texture_set_output", join({{0xb5}, str("SingleExternalTexture")}));

    CpuUdim tile;
    tile.color = test_support::texture(1, 1, 4, 0);
    Bytes ragged_color = encode<Record<CpuUdim>>(tile, false);
    // Offset 8 is the length byte of the colour data, after one byte of record tag, three of
    // coordinates and four of texture header. Shortening the length and the data together keeps
    // the rest of the record in step, so the reader gets as far as the texel check.
    ragged_color[8] = 0x03;  // c4 04 -> c4 03: three bytes of 4-byte texels
    ragged_color.erase(ragged_color.begin() + 9);

    struct Row {
        const char* name;
        // The rows decode different record types, so each brings its own function; returning text
        // in place of the record gives them one common signature.
        codec::Result<std::string> (*decode)(const Bytes&);
        Bytes input;
        std::string message;
    };
    // The unary plus turns the lambda into a plain function pointer, the type that the table's
    // decode member holds.
    auto model_error = +[](const Bytes& b) -> codec::Result<std::string> {
        auto r = codec::decode<Record<Model>>(b);
        if (r) return std::string("ok");
        return std::unexpected(r.error());
    };
    auto object_error = +[](const Bytes& b) -> codec::Result<std::string> {
        auto r = codec::decode<Record<Object>>(b);
        if (r) return std::string("ok");
        return std::unexpected(r.error());
    };
    auto export_error = +[](const Bytes& b) -> codec::Result<std::string> {
        auto r = codec::decode<Record<ExportConfiguration>>(b);
        if (r) return std::string("ok");
        return std::unexpected(r.error());
    };
    auto tile_error = +[](const Bytes& b) -> codec::Result<std::string> {
        auto r = codec::decode<Record<CpuUdim>>(b);
        if (r) return std::string("ok");
        return std::unexpected(r.error());
    };
    // The inputs are complete values, so the errors concern content and not truncation. For
    // example, 81 ff 90 is a map of one entry whose key is the integer -1, and the empty map 80
    // stands where a list of objects belongs.
    const Row rows[] = {
        {"model without objects", model_error, join({{0x81, 0xac}, str("texture_sets"), {0x90}}),
         "missing field `objects`"},
        {"objects twice", model_error, join({{0x82, 0xa7}, str("objects"), {0x90, 0xa7}, str("objects"), {0x90}}),
         "duplicate field `objects`"},
        {"objects as a map", model_error, join({{0x81, 0xa7}, str("objects"), {0x80}}),
         "invalid type: map, expected a sequence"},
        {"short object array", object_error, short_object, "invalid length 6, expected struct Object with 7 elements"},
        {"object key -1", object_error, {0x81, 0xff, 0x90}, "invalid type: integer `-1`, expected field identifier"},
        {"corrected variant spelling", export_error, export_config.take(),
         "unknown variant `SingleExternalTexture`, expected one of `Skip`, `SingleBundledTexture`, "
         "`SingleExtermalTexture`, `Udims`"},
        {"colour texels not whole", tile_error, ragged_color, "byte length not aligned to element size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = row.decode(row.input);
        ASSERT_FALSE(result.has_value());
        // The whole text is compared, including the list of accepted variants, so adding or
        // renaming a variant changes the expected message as well.
        EXPECT_EQ(codec::message(result.error()), row.message);
    }
}

}  // namespace
}  // namespace tv::document
