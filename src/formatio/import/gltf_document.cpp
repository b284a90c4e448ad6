// glTF container and buffers. A GLB is a 12-byte header ("glTF", version 2,
// total length) and chunks of (length, type, payload): JSON first, then
// optionally BIN. Whether JSON text or GLB, every buffer that a mesh
// primitive uses is loaded through its buffer view's "buffer" field (the GLB
// binary chunk for a GLB's first buffer without a "uri", a data URI, or a
// file beside the asset) and the buffers are laid end to end, so that later
// stages read one byte sequence through the rewritten views. Buffers that no
// primitive uses (animation, images) are never loaded.

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "codec/texts.h"
#include "formatio/import/internal/gltf.h"
#include "formatio/import/internal/source.h"

namespace tv::formatio::gltf {
namespace {

using Kind = SceneIoError::Kind;

// These hold the four characters with the first in the lowest byte, which is how read_u32 sees
// them on a little-endian host: 'g' is 0x67, the last two digits here.
constexpr std::uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"

using gltf::Reason;

// The text goes into the detail argument and the third one stays empty; read_document fills that
// third one for JSON and extension refusals.
SceneIoError directory_error(Reason reason, std::string detail) {
    return refusal(Kind::InvalidDirectory, reason, {}, std::move(detail));
}

SceneIoError broken_reference(std::string detail) {
    return directory_error(Reason::BrokenReference, std::move(detail));
}

// Keeps the number beside the text, so a caller can use the version without parsing the message.
// The reason is set to AssetVersion, which open_container replaces for a container version.
SceneIoError version_error(std::uint32_t version, std::string detail) {
    return {Kind::UnsupportedGltfVersion, {}, version, Reason::AssetVersion, std::move(detail)};
}

// Copies rather than casts, since `at` need not be aligned for a 32-bit read. There is no bounds
// check: the caller must know that four bytes are present from `at` on.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}


// The line and column of byte `offset`, both counting from 1.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// The deepest nesting of arrays and objects, found without building
// anything: the tree builder must never see input deep enough to exhaust a
// stack. Returns the offset of the first bracket past the limit.
std::optional<std::size_t> too_deep_at(std::string_view text) {
    // One forward pass that tracks strings, because brackets inside them do not nest. It does not
    // check that brackets match; that is left to the parser.
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth equal to the limit is still accepted; the bracket that goes one deeper is the
            // one reported.
            if (++depth > kMaxJsonDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, because the unsigned count would wrap
            // around. The parser reports it later.
            --depth;
        }
    }
    return std::nullopt;
}

// Both members are views into the input bytes and hold no copy, so those bytes must outlive the
// container.
struct Container {
    std::string_view json;
    std::optional<std::span<const std::uint8_t>> bin;  // the GLB binary chunk
};

// Input shorter than 12 bytes, or without the magic number, is taken whole as JSON text, so a
// damaged GLB header shows up as a text or JSON error.
std::expected<Container, SceneIoError> open_container(std::span<const std::uint8_t> bytes) {
    const bool glb = bytes.size() >= 12 && read_u32(bytes, 0) == kMagic;
    if (!glb) {
        if (auto fault = codec::check_utf8(bytes))
            return std::unexpected(directory_error(Reason::NotUtf8, fmt::format("the JSON text is not UTF-8 at byte {}",
                                                                                fault->valid_up_to)));
        return Container{{reinterpret_cast<const char*>(bytes.data()), bytes.size()}, std::nullopt};
    }
    const std::uint32_t version = read_u32(bytes, 4);
    if (version != 2) {
        SceneIoError error = version_error(version, fmt::format("a GLB container of version {}", version));
        // version_error marks the asset's own version; the container's is a different fault and
        // gets its own reason.
        error.reason = Reason::GlbVersion;
        return std::unexpected(std::move(error));
    }
    // The first chunk's length is at byte 12, its type at 16 and its payload at 20. Checking for
    // 20 bytes first keeps both header reads, and the subtraction below, in range.
    if (bytes.size() < 20 || read_u32(bytes, 16) != kJsonChunk)
        return std::unexpected(directory_error(Reason::GlbContainer, "the GLB container has no JSON chunk at byte 12"));
    const std::uint64_t json_length = read_u32(bytes, 12);
    if (json_length > bytes.size() - 20)
        return std::unexpected(
            directory_error(Reason::GlbContainer,
                            fmt::format("the GLB JSON chunk of {} bytes runs past the file's {} bytes", json_length,
                                        bytes.size())));
    Container container{{reinterpret_cast<const char*>(bytes.data() + 20), json_length}, std::nullopt};
    // The sum is made in 64 bits and cannot wrap. The JSON check has kept it at or below the file
    // size, so the subtractions below cannot go negative.
    const std::uint64_t bin_header = 20 + json_length;
    // A missing, differently typed or overlong second chunk leaves `bin` empty and is not an error
    // here. It becomes one in load_buffer if a needed buffer turns out to depend on it.
    if (bytes.size() - bin_header >= 8 && read_u32(bytes, bin_header + 4) == kBinChunk) {
        const std::uint64_t bin_length = read_u32(bytes, bin_header);
        if (bin_length <= bytes.size() - bin_header - 8) container.bin = bytes.subspan(bin_header + 8, bin_length);
    }
    return container;
}

// Marks every buffer view that a triangle primitive's accessors read.
std::expected<std::vector<bool>, SceneIoError> used_views(const Json& root) {
    // The result has one flag per buffer view. If "bufferViews" is missing or not an array it is
    // empty, and an accessor that names a view is then refused as a broken reference.
    const Json* views = member(root, "bufferViews");
    std::vector<bool> used(views && views->is_array() ? views->size() : 0, false);
    const Json* meshes = member(root, "meshes");
    if (!meshes || !meshes->is_array()) return used;
    const Json* accessors = member(root, "accessors");
    for (const Json& mesh : *meshes) {
        const Json* primitives = member(mesh, "primitives");
        if (!primitives || !primitives->is_array()) continue;
        for (const Json& primitive : *primitives) {
            if (!primitive.is_object()) continue;
            const Json* mode = member(primitive, "mode");
            // An integer mode other than 4 (triangles) is skipped with its accessors. A missing
            // mode, or one that is not an integer, counts as triangles, which is also glTF's
            // default.
            if (mode && mode->is_number_integer() && !(is_integer(mode) && mode->get<std::uint64_t>() == 4)) continue;
            const Json* attributes = member(primitive, "attributes");
            // An accessor reached just through another attribute, such as TEXCOORD_1, does not
            // mark its view, so its buffer may stay unloaded. A further attribute for later stages
            // has to be added here too.
            const Json* references[] = {attributes ? member(*attributes, "POSITION") : nullptr,
                                        member(primitive, "indices"),
                                        attributes ? member(*attributes, "NORMAL") : nullptr,
                                        attributes ? member(*attributes, "TEXCOORD_0") : nullptr,
                                        attributes ? member(*attributes, "TANGENT") : nullptr,
                                        attributes ? member(*attributes, "COLOR_0") : nullptr};
            for (const Json* reference : references) {
                // Absent attributes are null here and are passed over, as are references that are
                // not integers.
                if (!is_integer(reference)) continue;
                const std::uint64_t index = reference->get<std::uint64_t>();
                if (!accessors || !accessors->is_array() || index >= accessors->size())
                    return std::unexpected(broken_reference(fmt::format("accessor {} does not exist", index)));
                const Json* view = member((*accessors)[index], "bufferView");
                // glTF allows an accessor without a buffer view, so it marks nothing and is not an
                // error.
                if (!view) continue;
                if (!is_integer(view) || view->get<std::uint64_t>() >= used.size())
                    return std::unexpected(
                        broken_reference(fmt::format("accessor {} names a buffer view that does not exist", index)));
                used[view->get<std::uint64_t>()] = true;
            }
        }
    }
    return used;
}

// Shared by the binary chunk and by buffers loaded from a uri, so both shortfalls read alike.
SceneIoError short_buffer(std::size_t index, std::uint64_t byte_length, std::uint64_t present) {
    return directory_error(Reason::BufferLength,
                           fmt::format("buffer {} announces {} bytes and has {}", index, byte_length, present));
}

// A buffer's bytes: read into `owned`, or the GLB binary chunk's first
// `byteLength` bytes in `chunk`, left in the file's bytes.
struct LoadedBuffer {
    std::vector<std::uint8_t> owned;
    // When set, `owned` is empty. It points into the input bytes, so it is valid as long as they
    // are.
    std::optional<std::span<const std::uint8_t>> chunk;
};

std::expected<LoadedBuffer, SceneIoError> load_buffer(const Json& buffer, std::size_t index, const Container& container,
                                                      const std::filesystem::path& path) {
    // A zero length is refused along with a missing one, so a loaded buffer has at least one byte.
    const Json* length = member(buffer, "byteLength");
    if (!is_integer(length) || length->get<std::uint64_t>() == 0)
        return std::unexpected(
            directory_error(Reason::BufferLength, fmt::format("buffer {} has no byteLength above 0", index)));
    const std::uint64_t byte_length = length->get<std::uint64_t>();
    const Json* uri = member(buffer, "uri");
    std::vector<std::uint8_t> bytes;
    // A uri that is present but not a string matches neither this branch nor the next, which needs
    // it absent, and ends as a missing source. A later buffer without a uri ends the same way, as
    // the binary chunk belongs to buffer 0.
    if (uri && uri->is_string()) {
        auto loaded = load_buffer_uri(path, uri->get<std::string>(), byte_length);
        if (!loaded) return std::unexpected(loaded.error());
        bytes = std::move(*loaded);
    } else if (!uri && index == 0 && container.bin) {
        // The binary chunk may be padded past the buffer's length.
        if (byte_length > container.bin->size())
            return std::unexpected(short_buffer(index, byte_length, container.bin->size()));
        // Cut to the announced length, so that padding does not count as buffer content when the
        // views are checked.
        return LoadedBuffer{{}, container.bin->first(byte_length)};
    } else {
        return std::unexpected(
            directory_error(Reason::BufferSource,
                            fmt::format("buffer {} has no uri and is not the GLB binary chunk", index)));
    }
    if (bytes.size() < byte_length) return std::unexpected(short_buffer(index, byte_length, bytes.size()));
    // Drops what the source holds beyond byteLength: 12 bytes for an announced 10 keep 10. Ranges
    // and view checks then follow the announced size whatever the source was.
    bytes.resize(byte_length);
    return LoadedBuffer{std::move(bytes), std::nullopt};
}

// Works in three steps: mark the buffers that used views name, load them and note where each lies
// in document.binary, then rewrite the used views against that one sequence. The ranges must be
// complete before a view is rewritten.
base::Status<SceneIoError> load_buffers(Document& document, const Container& container,
                                        const std::filesystem::path& path) {
    auto used = used_views(document.tree);
    if (!used) return std::unexpected(used.error());
    const bool any_used = std::find(used->begin(), used->end(), true) != used->end();
    // Asks contains first, because operator[] on a mutable tree would insert a null "buffers"
    // entry.
    Json* buffers = document.tree.contains("buffers") ? &document.tree["buffers"] : nullptr;
    // An asset without buffers is fine as long as no triangle primitive needs data from one.
    if (!buffers)
        return any_used ? base::Status<SceneIoError>(std::unexpected(broken_reference("the asset has no buffers")))
                        : base::Status<SceneIoError>();
    if (!buffers->is_array()) return std::unexpected(broken_reference("\"buffers\" is not an array"));
    // If the key is missing, this inserts a null. `used` is then empty, so the loops below do not
    // index into it.
    Json& views = document.tree["bufferViews"];
    std::vector<bool> needed(buffers->size(), false);
    for (std::size_t v = 0; v < used->size(); ++v) {
        if (!(*used)[v]) continue;
        const Json* buffer = member(views[v], "buffer");
        if (!is_integer(buffer) || buffer->get<std::uint64_t>() >= buffers->size())
            return std::unexpected(
                broken_reference(fmt::format("buffer view {} names a buffer that does not exist", v)));
        needed[buffer->get<std::uint64_t>()] = true;
    }
    // Half-open byte ranges within document.binary, by buffer number. Buffers that are not needed
    // keep {0, 0}.
    std::vector<std::pair<std::size_t, std::size_t>> ranges(buffers->size(), {0, 0});
    // A GLB's meshes mostly read its binary chunk alone: then the data is
    // the chunk inside the file's bytes, not a copy of it.
    const bool single = std::count(needed.begin(), needed.end(), true) == 1;
    bool borrowed = false;
    for (std::size_t b = 0; b < buffers->size(); ++b) {
        if (!needed[b]) continue;
        auto bytes = load_buffer((*buffers)[b], b, container, path);
        if (!bytes) return std::unexpected(bytes.error());
        if (single && bytes->chunk) {
            // The document now refers to the caller's bytes, so they must outlive it. This is
            // possible just when the chunk is the one needed buffer; with a second one the data
            // has to be joined in `owned`.
            document.binary = *bytes->chunk;
            ranges[b] = {0, bytes->chunk->size()};
            borrowed = true;
            continue;
        }
        std::vector<std::uint8_t>& owned = document.owned;
        // Taken before the bytes are added, so it is where this buffer begins. Needed buffers of
        // 100 and 40 bytes get the ranges {0, 100} and {100, 140}.
        const std::size_t start = owned.size();
        // The chunk is a view and has to be copied. The first loaded buffer is moved in whole,
        // which leaves its start at 0, and later ones are appended.
        if (bytes->chunk) owned.insert(owned.end(), bytes->chunk->begin(), bytes->chunk->end());
        else if (owned.empty()) owned = std::move(bytes->owned);
        else owned.insert(owned.end(), bytes->owned.begin(), bytes->owned.end());
        ranges[b] = {start, owned.size()};
    }
    // Set after the last append, because growing `owned` may move its bytes and leave an earlier
    // view dangling.
    if (!borrowed) document.binary = document.owned;
    // Views that are not marked keep their original buffer and offset, so they must not be used to
    // read document.binary.
    for (std::size_t v = 0; v < used->size(); ++v) {
        if (!(*used)[v]) continue;
        Json& view = views[v];
        const Json* buffer = member(view, "buffer");
        const Json* offset = member(view, "byteOffset");
        const Json* length = member(view, "byteLength");
        if (!is_integer(buffer) || buffer->get<std::uint64_t>() >= ranges.size())
            return std::unexpected(
                broken_reference(fmt::format("buffer view {} names a buffer that does not exist", v)));
        // byteOffset may be left out and then counts as 0; byteLength must be there and above 0.
        if ((offset && !is_integer(offset)) || !is_integer(length) || length->get<std::uint64_t>() == 0)
            return std::unexpected(
                directory_error(Reason::ViewRange,
                                fmt::format("buffer view {} has no whole byteOffset and byteLength", v)));
        const auto [start, end] = ranges[buffer->get<std::uint64_t>()];
        const std::uint64_t view_offset = offset ? offset->get<std::uint64_t>() : 0;
        const std::uint64_t view_length = length->get<std::uint64_t>();
        // Compares by subtraction so that huge offsets and lengths cannot overflow a sum. The
        // offset is tested first, which keeps the second subtraction from wrapping. In a buffer of
        // 100 bytes, offset 90 with length 20 fails, since 20 is more than the 10 left.
        if (view_offset > end - start || view_length > end - start - view_offset)
            return std::unexpected(
                directory_error(Reason::ViewRange,
                                fmt::format("buffer view {} (bytes {} to {}) reaches past its buffer of {} bytes", v,
                                            view_offset, view_offset + view_length, end - start)));
        // The offset now counts from the start of the joined data: a view at 8 in a buffer that
        // starts at 100 becomes 108 in buffer 0. Running this twice on a view would shift it
        // twice.
        view["buffer"] = 0u;
        view["byteOffset"] = static_cast<std::uint64_t>(start + view_offset);
    }
    return {};
}

}  // namespace

// Measures the depth before the parser runs, then turns the parser's exceptions into text, so
// callers handle one kind of failure.
std::expected<Json, std::string> parse_json(std::string_view text) {
    if (auto at = too_deep_at(text)) {
        auto [line, column] = line_column(text, *at);
        return std::unexpected(
            fmt::format("nesting deeper than {} levels at line {} column {}", kMaxJsonDepth, line, column));
    }
    // parse_error derives from Json::exception, so its handler has to come first; the other way
    // round, the position would be lost.
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        // nlohmann's text is "[json.exception...] parse error at line L,
        // column C: <description>"; keep the description in our own form.
        std::string_view what = error.what();
        const std::size_t colon = what.find(": ");
        std::string_view description = colon == std::string_view::npos ? what : what.substr(colon + 2);
        // The parser counts bytes from 1 and line_column takes an offset from 0, hence the minus
        // 1. A byte of 0 stays 0 and is not allowed to wrap.
        auto [line, column] = line_column(text, error.byte == 0 ? 0 : error.byte - 1);
        return std::unexpected(fmt::format("{} at line {} column {}", description, line, column));
    } catch (const Json::exception& error) {
        // A number too large for a double is nlohmann's out_of_range, which
        // carries no position: "number overflow parsing '...'".
        std::string_view what = error.what();
        const std::size_t bracket = what.find("] ");
        return std::unexpected(std::string(bracket == std::string_view::npos ? what : what.substr(bracket + 2)));
    }
}

// Accepts the exact text "2.0" and refuses others, "2.1" included. The refusal carries the major
// number, so "2.1" reports 2 and "1.0" reports 1.
base::Status<SceneIoError> check_asset_version(const Json& root) {
    const Json* asset = member(root, "asset");
    const Json* version = asset && asset->is_object() ? member(*asset, "version") : nullptr;
    if (!version || !version->is_string())
        return std::unexpected(directory_error(Reason::AssetVersion, "the asset has no \"asset.version\" text"));
    const std::string& text = version->get_ref<const std::string&>();
    if (text == "2.0") return {};
    std::string_view major = std::string_view(text).substr(0, text.find('.'));
    // from_chars does not take a leading plus, so it is removed first: "+3.1" gives 3.
    if (major.starts_with('+')) major.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
    // The whole part before the dot must be a number that fits. "2a" would otherwise pass as 2,
    // because from_chars stops at the first character it cannot use; such texts report 0.
    if (major.empty() || error != std::errc() || end != major.data() + major.size()) value = 0;
    return std::unexpected(version_error(value, fmt::format("asset.version is \"{}\"", text)));
}

// An empty result means that nothing stands in the way. Required extensions outside the list below
// are let through without a message.
std::string unsupported_required_extensions(const Json& root) {
    const Json* required = member(root, "extensionsRequired");
    if (!required || !required->is_array()) return {};
    constexpr std::string_view kRefused[] = {"KHR_draco_mesh_compression", "EXT_meshopt_compression",
                                             "KHR_mesh_quantization"};
    std::vector<std::string> names;
    for (const Json& name : *required) {
        if (!name.is_string()) continue;
        const std::string& text = name.get_ref<const std::string&>();
        if (std::find(std::begin(kRefused), std::end(kRefused), text) == std::end(kRefused)) continue;
        // Keeps file order and names an extension once, even if the asset lists it twice.
        if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

// The order matters: version and extensions are checked before the buffers, so a refused asset
// does not cause its external files to be read. The result may refer to `bytes`, so the caller
// must keep them alive as long as the document.
std::expected<Document, SceneIoError> read_document(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path) {
    auto container = open_container(bytes);
    if (!container) return std::unexpected(container.error());
    auto tree = parse_json(container->json);
    if (!tree) return std::unexpected(refusal(Kind::InvalidGltf, Reason::InvalidJson, std::move(tree.error())));
    Document document{std::move(*tree), {}};
    if (auto status = check_asset_version(document.tree); !status) return std::unexpected(status.error());
    if (std::string refused = unsupported_required_extensions(document.tree); !refused.empty())
        return std::unexpected(
            refusal(Kind::UnsupportedGltfExtensions, Reason::RequiredExtensions, std::move(refused)));
    if (auto status = load_buffers(document, *container, path); !status) return std::unexpected(status.error());
    return document;
}

}  // namespace tv::formatio::gltf
