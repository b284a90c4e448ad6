// Writes seed inputs for the document reader fuzz target: a document that
// uses every record, and the default document, in both record forms, plain
// and zstd-compressed.
//
// Usage: <program> <output dir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <zstd.h>

#include "codec/writer.h"
#include "document/codec_fixtures.h"
#include "document/files/records_codec.h"

namespace {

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
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const tv::document::Model& model : {tv::document::test_support::rich_model(), tv::document::default_model()}) {
        for (bool named : {false, true}) {
            tv::codec::VectorSink sink;
            tv::codec::Writer writer(sink, {.named_fields = named});
            if (!tv::document::records::write_document_record(writer, model) || !writer.finish()) return 1;
            const auto& bytes = sink.bytes();
            save(dir / ("document_" + std::to_string(n++)), bytes);
            std::vector<std::uint8_t> packed(ZSTD_compressBound(bytes.size()));
            packed.resize(ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), 3));
            save(dir / ("document_" + std::to_string(n++)), packed);
        }
    }
    return 0;
}
