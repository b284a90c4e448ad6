#pragma once

// A small FBX writer for test fixtures: a tree of nodes with typed values,
// written as binary FBX (32- or 64-bit records, arrays raw or
// zlib-compressed) or as ASCII FBX.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tv::test_support::fbx {

struct Value {
    // 'I' i32, 'L' i64, 'D' f64, 'S' string, 'i' i32 array, 'd' f64 array.
    char type;
    std::int64_t integer = 0;
    double number = 0.0;
    std::string text;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
};

Value i32(std::int64_t v);
Value i64(std::int64_t v);
Value f64(double v);
Value str(std::string v);
Value i32s(std::vector<std::int64_t> v);
Value f64s(std::vector<double> v);

struct FixtureNode {
    std::string name;
    std::vector<Value> values;
    std::vector<FixtureNode> children;
};

struct BinaryOptions {
    std::uint32_t version = 7400;  // 7500 and up: 64-bit records
    bool compress_arrays = false;
};

std::vector<std::uint8_t> write_binary(const std::vector<FixtureNode>& top, BinaryOptions options = {});
std::string write_ascii(const std::vector<FixtureNode>& top);

// A scene: one model per entry, each with its own geometry, connected to
// the root (or to the model `parent`), with Properties70 entries for the
// transform. `polygons` uses FBX's convention (last corner as ~index).
struct MeshSpec {
    std::string model_name;
    std::string geometry_name = "Geo";
    std::vector<double> vertices;
    std::vector<std::int64_t> polygons;
    std::vector<FixtureNode> layers;          // LayerElement... nodes
    std::vector<FixtureNode> properties;      // "P" entries
    int parent = -1;                          // index of another MeshSpec's model
    std::vector<std::string> material_names;  // connected in order
};

std::vector<FixtureNode> scene(const std::vector<MeshSpec>& meshes);

// A "P" entry with three numbers (a vector property).
FixtureNode p_vec3(std::string name, double x, double y, double z);
FixtureNode p_int(std::string name, std::int64_t value);

// A LayerElement node of `kind` with the given mapping, reference, values
// and optional index array.
FixtureNode layer(std::string kind, std::string values_name, std::vector<double> values, std::string mapping,
                  std::string reference = "Direct", std::string index_name = {}, std::vector<std::int64_t> index = {});

}  // namespace tv::test_support::fbx
