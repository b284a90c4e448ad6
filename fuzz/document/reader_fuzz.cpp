// Fuzz target of the document reader (libFuzzer interface). Each input is
// read as a document file would be (plain and through a zstd stream,
// leniently) and as a debug save (strictly), then validated; whatever
// decodes must encode to bytes that decode and encode to the same bytes, in
// both record forms, and whatever also passes validation must survive the
// update pass that follows every open.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codec/record.h"
#include "codec/writer.h"
#include "codec/zstd_source.h"
#include "document/files/records_codec.h"
#include "document/model.h"
#include "document/validate.h"

namespace {

using tv::codec::Record;
using tv::document::Document;

std::vector<std::uint8_t> encode(const tv::document::Model& model, bool named) {
    tv::codec::VectorSink sink;
    tv::codec::Writer writer(sink, {.named_fields = named});
    if (!tv::document::records::write_document_record(writer, model) || !writer.finish()) std::abort();
    return sink.take();
}

void check_round_trip(const Document& document) {
    for (bool named : {false, true}) {
        auto bytes = encode(document.model, named);
        auto back = tv::codec::decode<Record<Document>>(bytes);
        if (!back) std::abort();
        if (encode(back->model, named) != bytes) std::abort();
    }
}

void read(tv::codec::Result<Document> (*decode)(std::span<const std::uint8_t>), std::span<const std::uint8_t> input) {
    auto document = decode(input);
    if (!document) {
        (void)tv::codec::message(document.error());
        return;
    }
    check_round_trip(*document);
    if (tv::document::validate_document(*document)) document->model.update_object_meshes(false);
}

// A budget below a document file's floor: a list that grows by doubling up
// to the budget must stay under the fuzzer's single-allocation limit.
constexpr std::uint64_t kFuzzMemoryBudget = std::uint64_t{64} << 20;

tv::codec::ReadOptions options(bool scalar_form_allowed) {
    return {.scalar_form_allowed = scalar_form_allowed, .memory_budget = kFuzzMemoryBudget};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    read(
        +[](std::span<const std::uint8_t> in) { return tv::codec::decode<Record<Document>>(in, options(true)); },
        input);
    read(
        +[](std::span<const std::uint8_t> in) { return tv::codec::decode<Record<Document>>(in, options(false)); },
        input);
    read(
        +[](std::span<const std::uint8_t> in) -> tv::codec::Result<Document> {
            auto stream = tv::codec::ZstdSource::create(std::make_unique<tv::codec::SliceSource>(in));
            if (!stream) return std::unexpected(tv::codec::DecodeError::custom("no zstd stream"));
            return tv::codec::decode<Record<Document>>(**stream, options(true));
        },
        input);
    return 0;
}
