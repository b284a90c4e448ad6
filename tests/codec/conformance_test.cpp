// Table-driven decoding: each row is MessagePack input (hex) for one decode
// target and the value or the exact error it must give. Every row runs over
// every byte source: a memory slice, a buffered file, a zstd-compressed file
// and a source that trickles single bytes between interrupted reads.

#include <gtest/gtest.h>

#include "codec/record.h"
#include "test_support.h"

namespace tv::codec::test_support {
namespace {

using DecodeFn = std::string (*)(Reader&);

// One decode to run: the test turns input into bytes, hands a Reader over them to decode, and
// compares the string that comes back with expected. A value and an error arrive as the same kind
// of string, so a row needs no flag for which of the two it awaits. The depth test further down
// builds short-lived rows from name and decode alone; input and expected are then null, which
// works only because the fixture's helpers read nothing but decode and lenient.
struct Row {
    const char* name;
    DecodeFn decode;
    // Bytes in the notation of bytes_of: hex pairs, text in single quotes, and a pair with a star
    // and a count for repetition. "d3 00*7 c8" is the int64 marker, seven zero bytes and c8, nine
    // bytes in all, which read as 200. "a1 'x'" is the two bytes a1 78. A length in a header is
    // written by hand and not worked out from what follows, so a row can announce more than it
    // holds.
    const char* input;
    // Compared as a whole string, so a change of wording, quoting or number format breaks rows
    // even where the decoded value is right. Floats keep a fraction: the integer bytes 01 02 read
    // into a Point show as 1.0 and 2.0.
    const char* expected;
    // Becomes the reader's scalar_form_allowed. It does more than widen what is accepted: a bare
    // float is refused without it and read with it, while the bin c4 02 07 09 gives 7.0 without it
    // and matches no variant with it. Error texts change too: an empty array is "invalid length 0"
    // in one mode and an unmatched variant in the other.
    bool lenient = false;
};

// Turns a codec type into the function pointer a Row wants. The pointer's type no longer mentions
// C, so rows for integers, records and enums can share one array although each uses its own
// instance of decode_render. That function has to fit DecodeFn, a string from a Reader reference,
// for each C named in a row, or this line does not compile.
template <class C>
constexpr DecodeFn as = &decode_render<C>;

using Vec3 = Fixed<F32, 3, "a sequence of 3 f32 values">;
using Pair = Fixed<U8, 2, "an array of length 2">;
using Axes = Fixed<Bool, 3, "an array of length 3">;

// Several rows put a byte that would fail by itself just past the point where decoding should
// stop, and so pin the order of checks. In "82 a1 'x' 01 a1 'x' c1" the repeated key is followed
// by the reserved marker c1, yet a duplicate field is expected: the key is judged before its value
// is read. "93 01 02 c1" likewise fails on its length with the third element unread. The other way
// round, "91 c3" is too short for a Point but fails on the boolean, since present elements are
// read before a missing one is noticed. Keep such bytes when editing rows.
const Row kRows[] = {
    // Integers take any form whose value fits; the width does not matter.
    {"u8 from uint16", as<U8>, "cd 00 ff", "255"},
    {"u8 out of range", as<U8>, "cd 01 00", "invalid value: integer `256`, expected u8"},
    {"u8 from int8", as<U8>, "d0 05", "5"},
    {"u8 negative", as<U8>, "d0 ff", "invalid value: integer `-1`, expected u8"},
    {"u8 negative fixint", as<U8>, "e0", "invalid value: integer `-32`, expected u8"},
    {"u8 from int64", as<U8>, "d3 00*7 c8", "200"},
    {"u16 from int32", as<U16>, "d2 00 01 00 00", "invalid value: integer `65536`, expected u16"},
    {"u32 from uint64", as<U32>, "cf 00 00 00 01 00 00 00 00", "invalid value: integer `4294967296`, expected u32"},
    {"u32 from int64", as<U32>, "d3 00 00 00 00 ff ff ff ff", "4294967295"},
    {"usize max", as<Usize>, "cf ff*8", "18446744073709551615"},
    {"usize negative", as<Usize>, "d3 ff*8", "invalid value: integer `-1`, expected usize"},
    {"i32 above", as<I32>, "ce 80 00 00 00", "invalid value: integer `2147483648`, expected i32"},
    {"i32 min", as<I32>, "d3 ff ff ff ff 80 00 00 00", "-2147483648"},
    {"i32 fixint", as<I32>, "e0", "-32"},
    {"u32 float", as<U32>, "ca 3d cc cc cd", "invalid type: floating point `0.10000000149011612`, expected u32"},
    {"u32 bool", as<U32>, "c3", "invalid type: boolean `true`, expected u32"},
    {"u32 nil", as<U32>, "c0", "invalid type: unit value, expected u32"},
    {"u32 str", as<U32>, "a1 'x'", "[UnexpectedMarker] unexpected marker 0xa1"},
    {"u32 bin", as<U32>, "c4 01 00", "[UnexpectedMarker] unexpected marker 0xc4"},
    {"u32 bin marker at end", as<U32>, "c4", "[UnexpectedMarker] unexpected marker 0xc4"},
    {"u32 array", as<U32>, "91 00", "[UnexpectedMarker] unexpected marker 0x91"},
    {"u32 reserved", as<U32>, "c1", "[UnexpectedMarker] unexpected marker 0xc1"},
    {"u32 cut short", as<U32>, "ce 00 01", "[DataReadFailed] error while reading data: failed to fill whole buffer"},
    {"empty input", as<U32>, "", "[MarkerReadFailed] error while reading marker byte: failed to fill whole buffer"},
    {"f32 from float64", as<F32>, "cb 80 00*7", "-0.0"},
    {"f32 overflow", as<F32>, "cb 7e 37 e4 3c 88 00 75 9c", "inf"},
    {"f32 negative overflow", as<F32>, "cb fe 37 e4 3c 88 00 75 9c", "-inf"},
    {"f32 from uint64 rounds", as<F32>, "cf 00 00 00 00 01 00 00 01", "16777216.0"},
    {"f32 from uint64 max", as<F32>, "cf ff*8", "18446744073709552000.0"},  // 2^64, shortest digits
    {"f32 from int8", as<F32>, "d0 80", "-128.0"},
    {"f32 bool", as<F32>, "c3", "invalid type: boolean `true`, expected f32"},
    {"bool from int", as<Bool>, "01", "invalid type: integer `1`, expected a boolean"},
    {"bool nil", as<Bool>, "c0", "invalid type: unit value, expected a boolean"},
    {"bool str", as<Bool>, "a1 'x'", "[UnexpectedMarker] unexpected marker 0xa1"},

    // Found-value texts where a record stands.
    {"record u64", as<Record<Point>>, "cf ff*8", "invalid type: integer `18446744073709551615`, expected struct Point"},
    {"record i64 min", as<Record<Point>>, "d3 80 00*7",
     "invalid type: integer `-9223372036854775808`, expected struct Point"},
    {"record float32", as<Record<Point>>, "ca 3d cc cc cd",
     "invalid type: floating point `0.10000000149011612`, expected struct Point"},
    {"record 1e20", as<Record<Point>>, "cb 44 15 af 1d 78 b5 8c 40",
     "invalid type: floating point `100000000000000000000.0`, expected struct Point"},
    {"record 1e-7", as<Record<Point>>, "cb 3e 7a d7 f2 9a bc af 48",
     "invalid type: floating point `0.0000001`, expected struct Point"},
    {"record 2.0", as<Record<Point>>, "cb 40 00*7", "invalid type: floating point `2.0`, expected struct Point"},
    {"record -0.0", as<Record<Point>>, "cb 80 00*7", "invalid type: floating point `-0.0`, expected struct Point"},
    {"record NaN", as<Record<Point>>, "cb 7f f8 00*6", "invalid type: floating point `NaN`, expected struct Point"},
    {"record inf", as<Record<Point>>, "cb 7f f0 00*6", "invalid type: floating point `inf`, expected struct Point"},
    {"record nil", as<Record<Point>>, "c0", "invalid type: unit value, expected struct Point"},
    {"record bool", as<Record<Point>>, "c3", "invalid type: boolean `true`, expected struct Point"},
    {"record str", as<Record<Point>>, "a3 'a\"b'", "invalid type: string \"a\\\"b\", expected struct Point"},
    {"record str not utf8", as<Record<Point>>, "a2 ff fe",
     "[InvalidUtf8] invalid utf-8 sequence of 1 bytes after 0 valid bytes"},
    {"record ext", as<Record<Point>>, "d4 01 02", "invalid type: newtype struct, expected struct Point"},
    {"record reserved", as<Record<Point>>, "c1", "[UnexpectedMarker] unexpected marker 0xc1"},
    {"settings nil", as<Record<Knobs>>, "c0", "invalid type: unit value, expected Knobs"},
    {"record uint64 cut", as<Record<Point>>, "cf 00 00 00",
     "[DataReadFailed] error while reading data: failed to fill whole buffer"},

    // Map form: keys by name, bytes or index, unknown keys skipped.
    {"map reordered", as<Record<Point>>, "82 a1 'y' 02 a1 'x' 01", "Point(1.0,2.0)"},
    {"map index keys", as<Record<Point>>, "82 01 02 00 01", "Point(1.0,2.0)"},
    {"map bin key", as<Record<Point>>, "82 c4 01 'x' 01 a1 'y' 02", "Point(1.0,2.0)"},
    {"map unknown key skipped", as<Record<Point>>, "83 a1 'x' 01 a1 'z' 92 81 c0 c0 91 c4 00 a1 'y' 02",
     "Point(1.0,2.0)"},
    {"map unknown index", as<Record<Point>>, "83 00 01 02 05 01 02", "Point(1.0,2.0)"},
    {"map index 256 is unknown", as<Record<Point>>, "83 cd 01 00 05 00 01 01 02", "Point(1.0,2.0)"},
    {"map index u64 max is unknown", as<Record<Point>>, "83 cf ff*8 05 00 01 01 02", "Point(1.0,2.0)"},
    {"map non-utf8 key skipped", as<Record<Point>>, "83 a2 'x' ff 05 a1 'x' 01 a1 'y' 02", "Point(1.0,2.0)"},
    {"map key case", as<Record<Point>>, "82 a1 'X' 01 a1 'y' 02", "missing field `x`"},
    {"map signed key zero", as<Record<Point>>, "81 d0 00 01", "invalid type: integer `0`, expected field identifier"},
    {"map negative key", as<Record<Point>>, "81 ff 01", "invalid type: integer `-1`, expected field identifier"},
    {"map nil key", as<Record<Point>>, "81 c0 01", "invalid type: unit value, expected field identifier"},
    {"map bool key", as<Record<Point>>, "81 c3 01", "invalid type: boolean `true`, expected field identifier"},
    {"map float key", as<Record<Point>>, "81 ca 3f 00 00 00 01",
     "invalid type: floating point `0.5`, expected field identifier"},
    {"map array key", as<Record<Point>>, "81 91 c1 01", "invalid type: sequence, expected field identifier"},
    {"map map key", as<Record<Point>>, "81 80 01", "invalid type: map, expected field identifier"},
    {"map reserved key", as<Record<Point>>, "81 c1 01", "[UnexpectedMarker] unexpected marker 0xc1"},
    {"map duplicate before value", as<Record<Point>>, "82 a1 'x' 01 a1 'x' c1", "duplicate field `x`"},
    {"map duplicate name then index", as<Record<Point>>, "82 a1 'x' 01 00 02", "duplicate field `x`"},
    {"map empty", as<Record<Point>>, "80", "missing field `x`"},
    {"map bad value before missing", as<Record<Point>>, "81 a1 'y' c3", "invalid type: boolean `true`, expected f32"},
    {"map reserved in skipped value", as<Record<Point>>, "83 a1 'x' 01 a1 'z' 91 91 c1 a1 'y' 02",
     "[UnexpectedMarker] unexpected marker 0xc1"},
    {"map ends after header", as<Record<Point>>, "82 a1 'x'",
     "[MarkerReadFailed] error while reading marker byte: failed to fill whole buffer"},
    {"map16 count cut", as<Record<Point>>, "de 00",
     "[DataReadFailed] error while reading data: failed to fill whole buffer"},
    {"str key payload cut", as<Record<Point>>, "81 d9 05 'ab'",
     "[DataReadFailed] error while reading data: unexpected end of file"},
    {"str32 announcing 4 GiB", as<Record<Point>>, "81 db ff ff ff ff 'abc'",
     "[DataReadFailed] error while reading data: unexpected end of file"},

    // Array form.
    {"array", as<Record<Point>>, "92 01 ca 40 20 00 00", "Point(1.0,2.5)"},
    {"array empty", as<Record<Point>>, "90", "invalid length 0, expected struct Point with 2 elements"},
    {"array short", as<Record<Point>>, "91 01", "invalid length 1, expected struct Point with 2 elements"},
    {"array element error first", as<Record<Point>>, "91 c3", "invalid type: boolean `true`, expected f32"},
    {"array surplus", as<Record<Point>>, "93 01 02 03", "[LengthMismatch] length mismatch: expected 2 elements"},
    {"array surplus unread", as<Record<Point>>, "93 01 02 c1", "[LengthMismatch] length mismatch: expected 2 elements"},
    {"one-field length text", as<Record<Region>>, "90", "invalid length 0, expected struct Region with 1 element"},
    {"settings length text", as<Record<Knobs>>, "90", "invalid length 0, expected Knobs"},
    {"settings surplus", as<Record<Knobs>>, "95 00 91 00 91 00 c3 c0",
     "[LengthMismatch] length mismatch: expected 4 elements"},

    // Byte-sequence form: a bin where a record stands.
    {"bin record", as<Record<Point>>, "c4 02 01 02", "Point(1.0,2.0)"},
    {"bin record extra ignored", as<Record<Point>>, "c4 03 01 02 03", "Point(1.0,2.0)"},
    {"bin record short", as<Record<Point>>, "c4 01 07", "invalid length 1, expected struct Point with 2 elements"},
    {"bin record empty", as<Record<Point>>, "c4 00", "invalid length 0, expected struct Point with 2 elements"},
    {"bin region", as<Record<Region>>, "c4 02 05 07", "Region(5)"},
    {"bin enum field", as<Record<Knobs>>, "c4 02 00 01", "invalid type: integer `0`, expected enum Effort"},
    {"bin bool field", as<Record<Packing>>, "c4 01 00", "invalid type: integer `0`, expected a boolean"},
    {"bin all defaults", as<Record<Packing>>, "c4 00", "Packing(false,Normal,true)"},
    {"bin record field", as<Record<Sheet>>, "c4 01 05", "invalid type: integer `5`, expected a string"},
    {"bin texel short", as<Record<Texel>>, "c4 02 05 07", "invalid length 2, expected struct Texel with 3 elements"},
    {"bin texel data", as<Record<Texel>>, "c4 03 05 07 09", "invalid type: integer `9`, expected byte array"},
    {"bin payload cut", as<Record<Point>>, "c4 05 01",
     "[DataReadFailed] error while reading data: unexpected end of file"},

    // Unit enums.
    {"enum name", as<Enum<Effort>>, "a8 'Thorough'", "Thorough"},
    {"enum index", as<Enum<Effort>>, "03", "Extra"},
    {"enum uint16 index", as<Enum<Effort>>, "cd 00 01", "Normal"},
    {"enum index out of range", as<Enum<Effort>>, "04",
     "invalid value: integer `4`, expected variant index 0 <= i < 4"},
    {"enum index u64 max", as<Enum<Effort>>, "cf ff*8",
     "invalid value: integer `18446744073709551615`, expected variant index 0 <= i < 4"},
    {"enum unknown name", as<Enum<Effort>>, "a8 'thorough'",
     "unknown variant `thorough`, expected one of `Fast`, `Normal`, `Thorough`, `Extra`"},
    {"enum unknown empty name", as<Enum<Effort>>, "a0",
     "unknown variant ``, expected one of `Fast`, `Normal`, `Thorough`, `Extra`"},
    {"enum unknown of two", as<Enum<Pixel>>, "a4 'Zoom'", "unknown variant `Zoom`, expected `Corner` or `Center`"},
    {"enum bin name", as<Enum<Pixel>>, "c4 06 'Center'", "Center"},
    {"enum bin lossy", as<Enum<Pixel>>, "c4 02 4d ff",
     "unknown variant `M\xEF\xBF\xBD`, expected `Corner` or `Center`"},
    {"enum str not utf8", as<Enum<Pixel>>, "a5 'Fast' ff",
     "[InvalidUtf8] invalid utf-8 sequence of 1 bytes after 4 valid bytes"},
    {"enum signed index", as<Enum<Effort>>, "d0 01", "invalid type: integer `1`, expected variant identifier"},
    {"enum nil", as<Enum<Effort>>, "c0", "invalid type: unit value, expected variant identifier"},
    {"enum float", as<Enum<Effort>>, "cb 3f f0 00*6",
     "invalid type: floating point `1.0`, expected variant identifier"},
    {"enum array", as<Enum<Effort>>, "91 00", "invalid type: sequence, expected variant identifier"},
    {"enum map to nil", as<Enum<Pixel>>, "81 a6 'Center' c0", "Center"},
    {"enum map index key", as<Enum<Pixel>>, "81 01 c0", "Center"},
    {"enum map to value", as<Enum<Pixel>>, "81 a6 'Center' 00", "[UnexpectedMarker] unexpected marker 0x00"},
    {"enum map two entries", as<Enum<Pixel>>, "82 a6 'Center' c0 a6 'Corner' c0",
     "[LengthMismatch] length mismatch: expected 2 elements"},
    {"enum map empty", as<Enum<Pixel>>, "80", "[LengthMismatch] length mismatch: expected 0 elements"},
    {"enum map ends after key", as<Enum<Pixel>>, "81 a6 'Center'",
     "[MarkerReadFailed] error while reading marker byte: failed to fill whole buffer"},
    {"enum reserved", as<Enum<Pixel>>, "c1", "[UnexpectedMarker] unexpected marker 0xc1"},

    // Enums with content.
    {"content variant", as<DataEnum<ProjectionEnum>>, "81 ac 'Orthographic' ca 40 20 00 00", "Orthographic(2.5)"},
    {"content from integer", as<DataEnum<ProjectionEnum>>, "81 ab 'Perspective' 01", "Perspective(1.0)"},
    {"content variant alone", as<DataEnum<ProjectionEnum>>, "ab 'Perspective'",
     "invalid type: unit variant, expected newtype variant"},
    {"content unknown alone", as<DataEnum<ProjectionEnum>>, "a3 'Foo'",
     "unknown variant `Foo`, expected `Perspective` or `Orthographic`"},
    {"unit of mixed enum", as<DataEnum<TargetEnum>>, "a5 'Splat'", "Splat"},
    {"unit of mixed enum in map", as<DataEnum<TargetEnum>>, "81 a5 'Splat' c0", "Splat"},
    {"unit of mixed enum value", as<DataEnum<TargetEnum>>, "81 a5 'Splat' 01",
     "[UnexpectedMarker] unexpected marker 0x01"},
    {"list variant alone", as<DataEnum<TargetEnum>>, "a4 'Mesh'",
     "invalid type: unit variant, expected newtype variant"},
    {"list variant", as<DataEnum<TargetEnum>>, "81 a4 'Mesh' 92 91 05 81 a2 'id' 46", "Mesh[Region(5),Region(70)]"},
    {"list variant empty bin", as<DataEnum<TargetEnum>>, "81 a4 'Mesh' c4 00", "Mesh[]"},
    {"list variant bin", as<DataEnum<TargetEnum>>, "81 a4 'Mesh' c4 01 05",
     "invalid type: integer `5`, expected struct Region"},
    {"list variant map", as<DataEnum<TargetEnum>>, "81 a4 'Mesh' 80", "invalid type: map, expected a sequence"},

    // Lists.
    {"list nil", as<Seq<Record<Point>>>, "c0", "invalid type: unit value, expected a sequence"},
    {"list int", as<Seq<Record<Point>>>, "03", "invalid type: integer `3`, expected a sequence"},
    {"list empty bin", as<Seq<Record<Point>>>, "c4 00", "[]"},
    {"list bin", as<Seq<Record<Point>>>, "c4 01 07", "invalid type: integer `7`, expected struct Point"},
    {"list map", as<Seq<Record<Point>>>, "80", "invalid type: map, expected a sequence"},
    {"list ext", as<Seq<Record<Point>>>, "c7 00 05", "invalid type: newtype struct, expected a sequence"},
    {"list str", as<Seq<Record<Point>>>, "a1 'x'", "invalid type: string \"x\", expected a sequence"},
    {"list mixed forms", as<Seq<Record<Point>>>, "93 92 01 02 82 a1 'x' 03 a1 'y' 04 c4 02 05 06",
     "[Point(1.0,2.0),Point(3.0,4.0),Point(5.0,6.0)]"},
    {"list huge count", as<Seq<Record<Point>>>, "dd ff ff ff ff 92 01 02",
     "[MarkerReadFailed] error while reading marker byte: failed to fill whole buffer"},

    // Fixed groups.
    {"vec3 mixed numbers", as<Vec3>, "93 01 cb 40 04 00*6 ff", "[1.0,2.5,-1.0]"},
    {"vec3 short", as<Vec3>, "92 01 02", "invalid length 2, expected a sequence of 3 f32 values"},
    {"vec3 long", as<Vec3>, "94 01 02 03 04", "[LengthMismatch] length mismatch: expected 3 elements"},
    {"vec3 bin", as<Vec3>, "c4 04 01 02 03 04", "[1.0,2.0,3.0]"},
    {"vec3 short bin", as<Vec3>, "c4 02 01 02", "invalid length 2, expected a sequence of 3 f32 values"},
    {"vec3 nil", as<Vec3>, "c0", "invalid type: unit value, expected a sequence of 3 f32 values"},
    {"vec3 number", as<Vec3>, "05", "invalid type: integer `5`, expected a sequence of 3 f32 values"},
    {"vec3 str element", as<Vec3>, "93 a1 'x' 01 02", "[UnexpectedMarker] unexpected marker 0xa1"},
    {"vec3 map", as<Vec3>, "83 a1 'x' 01 a1 'y' 02 a1 'z' 03",
     "invalid type: map, expected a sequence of 3 f32 values"},
    {"pair", as<Pair>, "92 04 cc c8", "[4,200]"},
    {"pair bin", as<Pair>, "c4 02 05 07", "[5,7]"},
    {"pair out of range", as<Pair>, "92 05 cd 01 2c", "invalid value: integer `300`, expected u8"},
    {"pair short bin", as<Pair>, "c4 01 05", "invalid length 1, expected an array of length 2"},
    {"pair bools", as<Pair>, "92 c3 c2", "invalid type: boolean `true`, expected u8"},
    {"axes bin", as<Axes>, "c4 03 01 00 01", "invalid type: integer `1`, expected a boolean"},
    {"axes float", as<Axes>, "ca 3f 80 00 00", "invalid type: floating point `1.0`, expected an array of length 3"},

    // Texts and byte buffers.
    {"string int", as<String>, "05", "invalid type: integer `5`, expected a string"},
    {"string from bin", as<String>, "c4 02 'ab'", "\"ab\""},
    {"string bin not utf8", as<String>, "c4 01 ff", "invalid value: byte array, expected a string"},
    {"string not utf8", as<String>, "a2 c3 28", "[InvalidUtf8] invalid utf-8 sequence of 1 bytes after 0 valid bytes"},
    {"string truncated sequence", as<String>, "a2 'a' e2",
     "[InvalidUtf8] invalid utf-8: incomplete sequence after 1 valid bytes"},
    {"string array", as<String>, "90", "invalid type: sequence, expected a string"},
    {"bytes nil", as<Bytes>, "c0", "invalid type: unit value, expected byte array"},
    {"bytes from non-utf8 str", as<Bytes>, "a1 ff", "[255]"},
    {"bytes from empty str", as<Bytes>, "a0", "invalid type: string \"\", expected byte array"},
    {"bytes", as<Bytes>, "c4 02 01 02", "[1,2]"},
    {"pod unaligned", as<PodBuffer<std::array<float, 3>>>, "c4 0d 00*13", "byte length not aligned to element size"},
    {"pod empty", as<PodBuffer<std::array<float, 3>>>, "c4 00", "[]"},
    {"pod bytes any length", as<PodBuffer<std::uint8_t>>, "c4 03 01 02 03", "[1,2,3]"},
    {"pod texels", as<PodBuffer<std::array<std::uint8_t, 4>>>, "c4 05 00*5", "byte length not aligned to element size"},
    {"words", as<BitWords>, "c4 04 01 02 03 04", "[67305985]"},
    {"words unaligned", as<BitWords>, "c4 06 00*6", "bit word bytes not a multiple of 4"},
    {"words array", as<BitWords>, "93 01 02 ce ff ff ff ff", "[1,2,4294967295]"},
    {"words array negative", as<BitWords>, "92 01 ff", "invalid value: integer `-1`, expected u32"},
    {"words array too big", as<BitWords>, "91 cf 00 00 00 01 00 00 00 00",
     "invalid value: integer `4294967296`, expected u32"},
    {"words array str", as<BitWords>, "91 a1 'x'", "[UnexpectedMarker] unexpected marker 0xa1"},
    {"words map", as<BitWords>, "80", "invalid type: map, expected a byte array or an array of integers"},
    {"words int", as<BitWords>, "07", "invalid type: integer `7`, expected a byte array or an array of integers"},
    {"words non-utf8 str", as<BitWords>, "a4 ff 00 00 00", "[255]"},
    {"words non-utf8 str unaligned", as<BitWords>, "a3 ff 00 00",
     "[InvalidUtf8] invalid utf-8 sequence of 1 bytes after 0 valid bytes"},

    // Optional values.
    {"optional nil", as<Optional<Usize>>, "c0", "none"},
    {"optional value", as<Optional<Usize>>, "cc 05", "5"},
    {"optional str", as<Optional<Usize>>, "a1 'x'", "[UnexpectedMarker] unexpected marker 0xa1"},

    // Scalar or vector, strict.
    {"sov strict array", as<ScalarOrVector<F32>>, "91 ca 3e 80 00 00", "0.25"},
    {"sov strict bare float", as<ScalarOrVector<F32>>, "ca 3e 80 00 00",
     "invalid type: floating point `0.25`, expected an array of length 1"},
    {"sov strict bare int", as<ScalarOrVector<U32>>, "40", "invalid type: integer `64`, expected an array of length 1"},
    {"sov strict empty", as<ScalarOrVector<F32>>, "90", "invalid length 0, expected an array of length 1"},
    {"sov strict two", as<ScalarOrVector<F32>>, "92 01 c1", "[LengthMismatch] length mismatch: expected 1 elements"},
    {"sov strict nil element", as<ScalarOrVector<F32>>, "91 c0", "invalid type: unit value, expected f32"},
    {"sov strict negative", as<ScalarOrVector<U32>>, "91 ff", "invalid value: integer `-1`, expected u32"},
    {"sov strict float for u32", as<ScalarOrVector<U32>>, "91 cb 40 1e 00*6",
     "invalid type: floating point `7.5`, expected u32"},
    {"sov strict str", as<ScalarOrVector<F32>>, "a3 '0.5'",
     "invalid type: string \"0.5\", expected an array of length 1"},
    {"sov strict map", as<ScalarOrVector<F32>>, "80", "invalid type: map, expected an array of length 1"},
    {"sov strict ext", as<ScalarOrVector<F32>>, "d4 00 00",
     "invalid type: newtype struct, expected an array of length 1"},
    {"sov strict bin", as<ScalarOrVector<F32>>, "c4 02 07 09", "7.0"},
    {"sov strict empty bin", as<ScalarOrVector<F32>>, "c4 00", "invalid length 0, expected an array of length 1"},
    {"sov strict reserved", as<ScalarOrVector<F32>>, "91 c1", "[UnexpectedMarker] unexpected marker 0xc1"},
    {"sov strict nested", as<ScalarOrVector<F32>>, "91 91 ca 3f 00 00 00", "[UnexpectedMarker] unexpected marker 0x91"},

    // Scalar or vector, lenient.
    {"sov bare float", as<ScalarOrVector<F32>>, "cb 3f e0 00*6", "0.5", true},
    {"sov bare int", as<ScalarOrVector<F32>>, "cc c8", "200.0", true},
    {"sov array int", as<ScalarOrVector<F32>>, "91 fd", "-3.0", true},
    {"sov big int", as<ScalarOrVector<F32>>, "ce 01 00 00 01", "16777216.0", true},
    {"sov 1e300", as<ScalarOrVector<F32>>, "cb 7e 37 e4 3c 88 00 75 9c", "inf", true},
    {"sov u32 max", as<ScalarOrVector<U32>>, "ce ff ff ff ff", "4294967295", true},
    {"sov u32 from int8", as<ScalarOrVector<U32>>, "d0 05", "5", true},
    {"sov u32 in array", as<ScalarOrVector<U32>>, "91 0c", "12", true},
    {"sov u32 above", as<ScalarOrVector<U32>>, "cf 00 00 00 01 00 00 00 00",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov u32 negative", as<ScalarOrVector<U32>>, "ff",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov u32 float", as<ScalarOrVector<U32>>, "ca 40 00 00 00",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov empty", as<ScalarOrVector<F32>>, "90", "data did not match any variant of untagged enum ScalarOrVector",
     true},
    {"sov two", as<ScalarOrVector<F32>>, "92 01 02", "data did not match any variant of untagged enum ScalarOrVector",
     true},
    {"sov nested", as<ScalarOrVector<F32>>, "91 91 01",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov nil element", as<ScalarOrVector<F32>>, "91 c0",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov str", as<ScalarOrVector<F32>>, "a3 '0.5'", "data did not match any variant of untagged enum ScalarOrVector",
     true},
    {"sov non-utf8 str", as<ScalarOrVector<F32>>, "a2 ff fe",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov bin", as<ScalarOrVector<F32>>, "c4 02 07 09",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov map", as<ScalarOrVector<F32>>, "81 a1 'a' 01",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov ext", as<ScalarOrVector<F32>>, "d5 01 00 00",
     "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov bool", as<ScalarOrVector<F32>>, "c3", "data did not match any variant of untagged enum ScalarOrVector", true},
    {"sov reserved inside", as<ScalarOrVector<F32>>, "91 c1", "[UnexpectedMarker] unexpected marker 0xc1", true},
    {"sov cut", as<ScalarOrVector<F32>>, "ca 3f 80",
     "[DataReadFailed] error while reading data: failed to fill whole buffer", true},

    // Settings records: map defaults, array requires every field.
    {"settings empty map", as<Record<Knobs>>, "80", "Knobs(Normal,0.5,32,true)"},
    {"settings one key", as<Record<Knobs>>, "81 a7 'enabled' c2", "Knobs(Normal,0.5,32,false)"},
    {"settings array", as<Record<Knobs>>, "94 a4 'Fast' 91 ca 3e 80 00 00 91 07 c3", "Knobs(Fast,0.25,7,true)"},
    {"settings array bare strict", as<Record<Knobs>>, "94 00 ca 3e 80 00 00 07 c3",
     "invalid type: floating point `0.25`, expected an array of length 1"},
    {"settings array bare lenient", as<Record<Knobs>>, "94 00 ca 3e 80 00 00 07 c3", "Knobs(Fast,0.25,7,true)", true},
    {"settings nil value", as<Record<Knobs>>, "81 a7 'enabled' c0", "invalid type: unit value, expected a boolean"},
    {"settings bin short", as<Record<Knobs>>, "c4 00", "invalid length 0, expected Knobs"},

    // Defaulted tails and defaults between required fields.
    {"tail defaults", as<Record<Sheet>>, "92 a1 'n' 92 01 02",
     "Sheet(\"n\",Point(1.0,2.0),0,Packing(false,Normal,true))"},
    {"tail given", as<Record<Sheet>>, "94 a1 'n' 92 01 02 07 93 c3 a4 'Fast' c2",
     "Sheet(\"n\",Point(1.0,2.0),7,Packing(true,Fast,false))"},
    {"tail partial packing", as<Record<Sheet>>, "94 a1 'n' 92 01 02 07 91 c3",
     "Sheet(\"n\",Point(1.0,2.0),7,Packing(true,Normal,true))"},
    {"tail surplus", as<Record<Sheet>>, "95 a1 'n' 92 01 02 07 90 c0",
     "[LengthMismatch] length mismatch: expected 4 elements"},
    {"tail missing head", as<Record<Sheet>>, "81 a4 'name' a1 'n'", "missing field `origin`"},
    {"tail short head", as<Record<Sheet>>, "91 a1 'n'", "invalid length 1, expected struct Sheet with 4 elements"},
    {"gap short", as<Record<Gap>>, "91 a1 'a'", "invalid length 2, expected struct Gap with 3 elements"},
    {"gap two", as<Record<Gap>>, "92 a1 'a' 05", "invalid length 2, expected struct Gap with 3 elements"},
    {"gap map", as<Record<Gap>>, "82 a4 'last' ff a4 'name' a1 'a'", "Gap(\"a\",0,-1)"},
    {"gap bin", as<Record<Gap>>, "c4 01 05", "invalid type: integer `5`, expected a string"},

    // Optional fields of both kinds.
    {"omittable absent", as<Record<Item>>, "83 a4 'name' a1 'a' a6 'hidden' c2 a3 'uvs' c0",
     "Item(\"a\",false,none,none,none)"},
    {"required optional key", as<Record<Item>>, "82 a4 'name' a1 'a' a6 'hidden' c2", "missing field `uvs`"},
    {"missing order", as<Record<Item>>, "81 a3 'uvs' c0", "missing field `name`"},
    {"nil counts as present", as<Record<Item>>, "84 a4 'name' a1 'a' a6 'hidden' c2 a3 'uvs' c0 a3 'uvs' c0",
     "duplicate field `uvs`"},
    {"array needs optional slot", as<Record<Item>>, "94 a1 'a' c2 c0 c0",
     "invalid length 4, expected struct Item with 5 elements"},
    {"array optionals", as<Record<Item>>, "95 a1 'a' c3 05 a5 'Splat' c4 0c 00*8 00 00 80 3f",
     "Item(\"a\",true,5,Splat,[[0.0,0.0,1.0]])"},

    // Trailing bytes after the value are not examined.
    {"trailing bytes", as<Record<Point>>, "92 01 02 c1 c1", "Point(1.0,2.0)"},
};

// Holds no state; it lends the tests two ways to run a row, over bytes in memory and over a
// ByteSource. Both make a fresh Reader with the row's lenient setting and leave the other options
// at their defaults, so a reader's position and spent depth do not carry over from one run to the
// next.
class Conformance : public ::testing::Test {
protected:
    static std::string run_slice(const Row& row, std::span<const std::uint8_t> bytes) {
        Reader reader(bytes, {.scalar_form_allowed = row.lenient});
        // What follows the decoded value is not looked at here, in keeping with the "trailing
        // bytes" row, where "92 01 02 c1 c1" reads as a Point and the two c1 bytes are left
        // behind.
        return row.decode(reader);
    }
    // Borrows the source; the caller owns it and must keep it alive for the call. Reading moves a
    // source forward, so each check below builds its own and does not pass on one that an earlier
    // run has used.
    static std::string run_source(const Row& row, ByteSource& source) {
        Reader reader(source, {.scalar_form_allowed = row.lenient});
        return row.decode(reader);
    }
};

// Five runs per row are held to the same expected string, so an error text may not depend on how
// the bytes arrive. Wrong results use EXPECT and let the other sources and rows report as well; a
// file that does not open uses ASSERT and ends the whole test, because the next line would
// dereference a missing source. The runs go from the least machinery to the most, from plain
// memory to a compressed file, so the first one to fail helps to narrow down the layer at fault.
TEST_F(Conformance, EveryRowOverEverySource) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> bytes = bytes_of(row.input);

        // The run the others are measured by, with no ByteSource involved. A row that fails here
        // too points to the decoding or to the table itself; one that fails only further down
        // points to the way its bytes are fetched.
        EXPECT_EQ(run_slice(row, bytes), row.expected) << "slice";

        // The same bytes in memory, now behind the ByteSource interface, so a difference from the
        // check above comes from how the reader handles sources and not from files or compression.
        SliceSource slice(bytes);
        EXPECT_EQ(run_source(row, slice), row.expected) << "slice as stream";

        // Anything longer than one byte has to be gathered over several reads here. For "ce 00 01"
        // the reader gets the marker and two of the four payload bytes before the end, and must
        // report the cut in the same words as over a slice. The same goes for "db ff ff ff ff
        // 'abc'", which announces 4294967295 bytes and delivers three.
        TrickleSource trickle(bytes);
        EXPECT_EQ(run_source(row, trickle), row.expected) << "one byte at a time";

        // Kept in scope until the run is done, since the file is reached by its path. For the
        // empty row this is a file of zero bytes, which still has to open: the failure is expected
        // from the decode, at the missing first marker, and not from open.
        TempFile plain(bytes);
        auto file = BufferedFileSource::open(plain.path());
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(run_source(row, **file), row.expected) << "buffered file";

        // Rows that are cut short are cut before compression, so the compressed data itself is
        // whole and the missing bytes show only once it has been decompressed. The empty row also
        // gives a file with content, because zstd wraps empty input in a frame.
        std::vector<std::uint8_t> packed = zstd_compress(bytes);
        TempFile compressed(packed);
        auto opened = open_document_source(compressed.path());
        ASSERT_TRUE(opened.has_value());
        // Checked before decoding: only the path was passed, so the opening call had to find out
        // the compression by itself. Were the file taken as plain, its frame would be decoded as
        // MessagePack and rows would fail with misleading texts.
        ASSERT_EQ(opened->compression, Compression::Zstd);
        EXPECT_EQ(run_source(row, *opened->source), row.expected) << "zstd file";
    }
}

// Containers nested `levels` deep: a root map whose unknown key holds
// levels - 1 nested arrays.
std::vector<std::uint8_t> nested(std::size_t levels, std::uint8_t container) {
    // Two entries are announced: x, which Point knows, and z, which it does not, so all the
    // nesting sits in a value that is skipped. The root map is level 1 and the loop adds levels -
    // 1 containers. For 3 levels of arrays the result is 82 a1 78 01 a1 7a 91 91 c0.
    std::vector<std::uint8_t> out = bytes_of("82 a1 'x' 01 a1 'z'");
    for (std::size_t i = 1; i < levels; ++i) {
        // container has to be a marker for a single element or entry: 0x91 opens an array of one,
        // 0x81 a map of one. The next marker pushed is then its whole content, and no level is
        // left with elements still owed after the final nil.
        out.push_back(container);
        // A map owes a key before its value. The nil key used here would be refused in a record's
        // own map, as the "map nil key" row shows, but it passes inside a skipped value, where
        // keys are not matched with fields.
        if (container == 0x81) {
            out.push_back(0xc0);  // key of the one-entry map
        }
    }
    // The innermost container still lacks its content. Without this byte, 1023 levels would end in
    // a failed marker read and not in the missing field that the test looks for. With a single
    // level it is the value of z itself.
    out.push_back(0xc0);
    return out;
}

// Tests both sides of the limit. Each container on the way down costs one unit of a budget of
// 1024, and the last unit cannot be spent: the 1023rd container leaves 1 and the 1024th is
// refused. The root map counts too, so 1023 levels are the root and 1022 containers inside it. The
// nest sits under an unknown key, so this also holds skipping to the limit; a skip that did not
// count would let the 1024 cases through.
TEST_F(Conformance, NestingBudgetAllowsLevel1023AndFails1024) {
    struct Case {
        const char* name;
        std::size_t levels;
        std::uint8_t container;
        // Chooses between two error texts, because even the input that fits is not a complete
        // Point.
        bool fits;
    };
    // Arrays and maps each get both sides of the limit. A map nested in a map is reached through
    // the value half of an entry and must still cost one unit, not one for the key and another for
    // the value.
    const Case cases[] = {
        {"arrays 1023", 1023, 0x91, true},
        {"arrays 1024", 1024, 0x91, false},
        {"maps 1023", 1023, 0x81, true},
        {"maps 1024", 1024, 0x81, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same depth comes in different lengths: 1023 levels make 1029 bytes with arrays (6
        // before the nest, 1022 markers and the final nil) and 2051 with maps, where each marker
        // brings a key. The limit has to follow the nesting and not the size.
        std::vector<std::uint8_t> bytes = nested(c.levels, c.container);
        // A missing field is the sign of success here. It is reported once both announced entries
        // have been read, so the whole nest must have been skipped without an error.
        if (c.fits) {
            // The skipped key is followed by nothing, so the value of "y" is missing.
            EXPECT_EQ(run_slice({c.name, as<Record<Point>>}, bytes), "missing field `y`");
        } else {
            EXPECT_EQ(run_slice({c.name, as<Record<Point>>}, bytes), "[DepthLimit] nesting too deep");
        }
        TrickleSource trickle(bytes);
        EXPECT_EQ(run_source({c.name, as<Record<Point>>}, trickle),
                  c.fits ? "missing field `y`" : "[DepthLimit] nesting too deep");
    }
}

// The reader is brought to the edge by hand: 1023 array markers are read and entered one at a
// time, and only then does the decoding of an enum begin. The enum is thus the only value decoded,
// and the text that comes back is its own answer to having one unit left.
TEST_F(Conformance, DepthIsSpentOnRejectedContainersButNotOnEnumMaps) {
    // With one unit left, an enum given as a one-entry map still reads, while
    // an array where the enum stands fails on depth before its rejection.
    struct Case {
        // Placed in the innermost array as its single element. It also serves as the trace text,
        // since these cases have no name.
        const char* value;
        const char* expected;
    };
    // The map would fail just as the array does if its one entry cost a unit, so its success shows
    // that it costs none. The bare name opens no container and shows that the reader still works
    // at this depth. With depth to spare, the array gives "invalid type: sequence, expected
    // variant identifier", as in the "enum array" row; here the depth error has to win.
    const Case cases[] = {
        {"81 a6 'Center' c0", "Center"},
        {"a6 'Center'", "Center"},
        {"91 00", "[DepthLimit] nesting too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // 1023 arrays use the budget down to 1; the innermost holds the enum.
        std::vector<std::uint8_t> bytes(1023, 0x91);
        auto tail = bytes_of(c.value);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        Reader reader(bytes);
        std::string got;
        for (int i = 0; i < 1023; ++i) {
            auto m = reader.next_marker();
            ASSERT_TRUE(m.has_value());
            // Has to succeed all 1023 times. Nothing in the loop gives a unit back, so all of them
            // stay spent when the enum is decoded.
            ASSERT_TRUE(reader.enter().has_value());
        }
        // 1024 less 1023 is 1, and the cases rest on it: with 2 units left, the array could be
        // entered and would be refused for its type, so the third expected text would no longer
        // hold.
        EXPECT_EQ(reader.depth_left(), 1u);
        // Called directly and not through a Row, because the helpers would start a new Reader.
        // This one is already part way into its input, and the decode has to go on from its
        // current position and depth.
        EXPECT_EQ(decode_render<Enum<Pixel>>(reader), c.expected);
    }
}

}  // namespace
}  // namespace tv::codec::test_support
