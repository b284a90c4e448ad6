/*
 * Turns a tree of FixtureNode values into FBX bytes or text, and builds the trees the reader tests
 * feed in. scene assembles models, geometries, materials and their connections from MeshSpec
 * entries, while layer, p_vec3 and p_int supply the smaller nodes. write_binary and write_ascii
 * walk the same tree depth first, so one fixture gives the same content in both forms. Binary
 * record offsets count from the start of the output buffer, so the magic and version must go in
 * before the first node.
 */
#include "fbx_fixture.h"

#include <cstring>

#include <fmt/format.h>
#include <zlib.h>

namespace tv::test_support::fbx {
namespace {

// Appends the value in the host's byte order, so the little-endian fields of FBX need a
// little-endian host. Callers name T outright because it sets the width of the field.
template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

template <class T>
void patch(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof(T));
}

// Writes three 32-bit fields (element count, encoding, stored bytes) and then the data. Three raw
// doubles give 3, 0 and 24, followed by 24 bytes. These fields stay 32 bits wide in 64-bit records
// too.
void write_array(std::vector<std::uint8_t>& out, const Value& value, bool compress) {
    std::vector<std::uint8_t> raw;
    const std::size_t count = value.type == 'i' ? value.integers.size() : value.reals.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (value.type == 'i') put<std::int32_t>(raw, static_cast<std::int32_t>(value.integers[i]));
        else put<double>(raw, value.reals[i]);
    }
    put<std::uint32_t>(out, static_cast<std::uint32_t>(count));
    if (!compress) {
        put<std::uint32_t>(out, 0);
        put<std::uint32_t>(out, static_cast<std::uint32_t>(raw.size()));
        out.insert(out.end(), raw.begin(), raw.end());
        return;
    }
    // size goes in as the room available and comes back as the compressed length, so the header
    // and the insert below must read it after the call instead of using packed.size().
    uLongf size = compressBound(raw.size());
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), raw.size(), 9);
    put<std::uint32_t>(out, 1);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(size));
    out.insert(out.end(), packed.begin(), packed.begin() + size);
}

// Writes a record as end offset, value count, value bytes, name length, name, values and children.
// The first and third sizes are known only once the rest is out, so zeros hold their places until
// the patches at the end.
void write_node(std::vector<std::uint8_t>& out, const FixtureNode& node, const BinaryOptions& options) {
    const bool wide = options.version >= 7500;
    const std::size_t start = out.size();
    auto put_size = [&](std::uint64_t v) {
        wide ? put<std::uint64_t>(out, v) : put<std::uint32_t>(out, static_cast<std::uint32_t>(v));
    };
    put_size(0);
    put_size(node.values.size());
    put_size(0);
    out.push_back(static_cast<std::uint8_t>(node.name.size()));
    out.insert(out.end(), node.name.begin(), node.name.end());
    const std::size_t properties_start = out.size();
    for (const Value& value : node.values) {
        out.push_back(static_cast<std::uint8_t>(value.type));
        switch (value.type) {
            case 'I': put<std::int32_t>(out, static_cast<std::int32_t>(value.integer)); break;
            case 'L': put<std::int64_t>(out, value.integer); break;
            case 'D': put<double>(out, value.number); break;
            case 'S':
                put<std::uint32_t>(out, static_cast<std::uint32_t>(value.text.size()));
                out.insert(out.end(), value.text.begin(), value.text.end());
                break;
            default: write_array(out, value, options.compress_arrays);
        }
    }
    // Measured before the children go out, because the field covers the values alone.
    const std::size_t property_bytes = out.size() - properties_start;
    for (const FixtureNode& child : node.children) write_node(out, child, options);
    // A list of children ends with a zeroed record header: three sizes and the name length byte,
    // so 3 * 8 + 1 = 25 or 3 * 4 + 1 = 13 bytes. A node without children gets none.
    if (!node.children.empty()) out.insert(out.end(), wide ? 25 : 13, 0);
    if (wide) {
        // The end offset is an absolute position, taken after the children and their closing
        // record. The value bytes sit two fields past start, which is 16 bytes on here and 8 in
        // the narrow form.
        patch<std::uint64_t>(out, start, out.size());
        patch<std::uint64_t>(out, start + 16, property_bytes);
    } else {
        patch<std::uint32_t>(out, start, static_cast<std::uint32_t>(out.size()));
        patch<std::uint32_t>(out, start + 8, static_cast<std::uint32_t>(property_bytes));
    }
}

std::string ascii_value(const Value& value) {
    switch (value.type) {
        case 'I':
        case 'L': return std::to_string(value.integer);
        case 'D': return fmt::format("{}", value.number);
        case 'S': {
            // In "Panel\0\1Model" the separator is found at 5, so the text from 7 on moves to the
            // front and gives "Model::Panel". Text without a separator passes unchanged.
            std::string text = value.text;
            // Binary names "Name\0\1Class" are written "Class::Name" in text.
            if (auto at = text.find(std::string_view("\0\1", 2)); at != std::string::npos)
                text = text.substr(at + 2) + "::" + text.substr(0, at);
            return "\"" + text + "\"";
        }
        case 'i': return fmt::format("*{} {{\n a: {}\n}}", value.integers.size(), fmt::join(value.integers, ","));
        default: return fmt::format("*{} {{\n a: {}\n}}", value.reals.size(), fmt::join(value.reals, ","));
    }
}

void write_ascii_node(std::string& out, const FixtureNode& node, int depth) {
    out += std::string(depth, '\t') + node.name + ": ";
    for (std::size_t i = 0; i < node.values.size(); ++i) out += (i ? ", " : "") + ascii_value(node.values[i]);
    if (!node.children.empty()) {
        out += " {\n";
        for (const FixtureNode& child : node.children) write_ascii_node(out, child, depth + 1);
        out += std::string(depth, '\t') + "}";
    }
    out += "\n";
}

// The separator starts with a zero byte, so its length is given; from the bare literal the string
// would come out empty.
std::string object_name(const std::string& name, const char* cls) { return name + std::string("\0\1", 2) + cls; }

}  // namespace

Value i32(std::int64_t v) { return {'I', v}; }
Value i64(std::int64_t v) { return {'L', v}; }
Value f64(double v) { return {'D', 0, v}; }
Value str(std::string v) { return {'S', 0, 0, std::move(v)}; }
Value i32s(std::vector<std::int64_t> v) { return {'i', 0, 0, {}, std::move(v)}; }
Value f64s(std::vector<double> v) { return {'d', 0, 0, {}, {}, std::move(v)}; }

std::vector<std::uint8_t> write_binary(const std::vector<FixtureNode>& top, BinaryOptions options) {
    // The explicit length keeps the zero bytes inside the magic. With the version after it, the
    // first record starts at byte 27.
    constexpr std::string_view magic{"Kaydara FBX Binary  \0\x1a\0", 23};
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    put<std::uint32_t>(out, options.version);
    for (const FixtureNode& node : top) write_node(out, node, options);
    out.insert(out.end(), options.version >= 7500 ? 25 : 13, 0);
    return out;
}

std::string write_ascii(const std::vector<FixtureNode>& top) {
    std::string out = "; FBX 7.4.0 project file\n";
    for (const FixtureNode& node : top) write_ascii_node(out, node, 0);
    return out;
}

// The same type string goes with every property, so only the name tells a translation from a pivot
// or a colour.
FixtureNode p_vec3(std::string name, double x, double y, double z) {
    return {"P", {str(std::move(name)), str("Lcl Translation"), str(""), str("A"), f64(x), f64(y), f64(z)}, {}};
}

FixtureNode p_int(std::string name, std::int64_t value) {
    return {"P", {str(std::move(name)), str("enum"), str(""), str(""), i32(value)}, {}};
}

// The children keep a fixed order: mapping 0, reference 1, values 2, index 3. Tests reach in by
// these positions to damage a value, so a new child belongs at the end.
FixtureNode layer(std::string kind, std::string values_name, std::vector<double> values, std::string mapping,
                  std::string reference, std::string index_name, std::vector<std::int64_t> index) {
    FixtureNode node{std::move(kind), {i32(0)}, {}};
    node.children.push_back({"MappingInformationType", {str(std::move(mapping))}, {}});
    node.children.push_back({"ReferenceInformationType", {str(std::move(reference))}, {}});
    if (values_name == "Materials") {
        std::vector<std::int64_t> ints(values.begin(), values.end());
        node.children.push_back({values_name, {i32s(std::move(ints))}, {}});
    } else {
        node.children.push_back({values_name, {f64s(std::move(values))}, {}});
    }
    if (!index_name.empty()) node.children.push_back({std::move(index_name), {i32s(std::move(index))}, {}});
    return node;
}

std::vector<FixtureNode> scene(const std::vector<MeshSpec>& meshes) {
    FixtureNode objects{"Objects", {}, {}};
    FixtureNode connections{"Connections", {}, {}};
    std::int64_t next_material = 900;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const MeshSpec& mesh = meshes[i];
        // Ids are the position plus a base: models from 100, geometries from 500, materials from
        // 900. The ranges stay apart for up to 400 meshes.
        const std::int64_t model_id = 100 + static_cast<std::int64_t>(i);
        const std::int64_t geometry_id = 500 + static_cast<std::int64_t>(i);
        FixtureNode geometry{"Geometry",
                             {i64(geometry_id), str(object_name(mesh.geometry_name, "Geometry")), str("Mesh")},
                             {}};
        geometry.children.push_back({"Vertices", {f64s(mesh.vertices)}, {}});
        geometry.children.push_back({"PolygonVertexIndex", {i32s(mesh.polygons)}, {}});
        for (const FixtureNode& l : mesh.layers) geometry.children.push_back(l);
        FixtureNode model{"Model", {i64(model_id), str(object_name(mesh.model_name, "Model")), str("Mesh")}, {}};
        model.children.push_back({"Properties70", {}, mesh.properties});
        objects.children.push_back(std::move(geometry));
        objects.children.push_back(std::move(model));
        // Id 0 is the scene root. A parent of 0 means the first mesh and gives id 100, which is
        // why the test is for >= 0.
        const std::int64_t parent = mesh.parent >= 0 ? 100 + mesh.parent : 0;
        connections.children.push_back({"C", {str("OO"), i64(model_id), i64(parent)}, {}});
        connections.children.push_back({"C", {str("OO"), i64(geometry_id), i64(model_id)}, {}});
        // Material ids run on across meshes. Within a mesh the connection order sets the slot its
        // Materials layer refers to: for "Red", "Blue", slot 1 is Blue.
        for (const std::string& material : mesh.material_names) {
            const std::int64_t id = next_material++;
            FixtureNode node{"Material", {i64(id), str(object_name(material, "Material")), str("")}, {}};
            node.children.push_back({"Properties70", {}, {p_vec3("DiffuseColor", 0.25, 0.5, 1.0)}});
            objects.children.push_back(std::move(node));
            connections.children.push_back({"C", {str("OO"), i64(id), i64(model_id)}, {}});
        }
    }
    return {FixtureNode{"FBXHeaderExtension", {}, {{"FBXVersion", {i32(7400)}, {}}}}, std::move(objects),
            std::move(connections)};
}

}  // namespace tv::test_support::fbx
