// Writes seed inputs for the reader fuzz target: sample documents in both
// record forms, plain and zstd-compressed.
//
// Usage: <program> <output dir>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <zstd.h>

#include "codec/record.h"
#include "test_records.h"

using namespace tv::codec;
using namespace tv::codec::test_support;

namespace {

// Binary mode keeps the bytes exact on platforms that translate newlines. The folder has to exist
// by now, which main sees to before the first call.
void save(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // The first item fills the optional parts and mixes small and larger numbers: region 5 fits in
    // one byte, 300 does not.
    Doc doc;
    doc.items.push_back({.name = "Cube",
                         .hidden = true,
                         .index = 3,
                         .target = Target{.is_mesh = true, .regions = {{5}, {300}}},
                         .uvs = std::vector<std::array<float, 3>>{{0.5f, -1.0f, 2.0f}}});
    // This item leaves hidden, index and uvs at their defaults and carries a default target.
    doc.items.push_back({.name = "Plane", .target = Target{}});
    doc.knobs = {.effort = Effort::Thorough, .threshold = 0.01f, .count = 300, .enabled = false};
    doc.sheet = Sheet{.name = "UV", .origin = {0.25f, 4.0f}, .padding = 9};
    int n = 0;
    // The counter runs on across both forms, so doc_0 and doc_1 are the unnamed form plain and
    // packed, doc_2 and doc_3 the named one.
    for (bool named : {false, true}) {
        auto bytes = encode_to_vector<Record<Doc>>(doc, {.named_fields = named});
        if (!bytes) {
            return 1;
        }
        save(dir / ("doc_" + std::to_string(n++)), *bytes);
        // The bound is the worst-case compressed size, so the call cannot run out of room; the
        // resize then cuts the buffer to the size returned.
        std::vector<std::uint8_t> packed(ZSTD_compressBound(bytes->size()));
        packed.resize(ZSTD_compress(packed.data(), packed.size(), bytes->data(), bytes->size(), 3));
        save(dir / ("doc_" + std::to_string(n++)), packed);
    }
    return 0;
}
