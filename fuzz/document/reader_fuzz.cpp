// Fuzz target of the document reader (libFuzzer interface). Each input is
// read as a document file would be (plain and through a zstd stream,
// leniently) and as a debug save (strictly), then validated; whatever
// decodes must encode to bytes that decode and encode to the same bytes, in
// both record forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>

#include "codec/record.h"
#include "codec/writer.h"
#include "codec/zstd_source.h"
#include "document/files/records_codec.h"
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
    try {
        auto document = decode(input);
        if (!document) {
            (void)tv::codec::message(document.error());
            return;
        }
        (void)tv::document::validate_document(*document);
        check_round_trip(*document);
    } catch (const std::bad_alloc&) {
        // Inputs may announce more than the fuzzer's memory limit allows;
        // the document read reports that as a failed read.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    read(+[](std::span<const std::uint8_t> in) {
        return tv::codec::decode<Record<Document>>(in, {.scalar_form_allowed = true});
    }, input);
    read(+[](std::span<const std::uint8_t> in) {
        return tv::codec::decode<Record<Document>>(in, {.scalar_form_allowed = false});
    }, input);
    read(+[](std::span<const std::uint8_t> in) -> tv::codec::Result<Document> {
        auto stream = tv::codec::ZstdSource::create(std::make_unique<tv::codec::SliceSource>(in));
        if (!stream) return std::unexpected(tv::codec::DecodeError::custom("no zstd stream"));
        return tv::codec::decode<Record<Document>>(**stream, {.scalar_form_allowed = true});
    }, input);
    return 0;
}
