// Fuzz target of the codec reader (libFuzzer interface). Each input is
// decoded as a record tree that uses every value class, strictly and
// leniently, from a slice and through a zstd stream; whatever decodes must
// encode to bytes that decode and encode to the same bytes. Bytes rather
// than values are compared because a decoded float may be NaN.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codec/record.h"
#include "codec/zstd_source.h"
#include "test_records.h"

namespace {

using tv::codec::Record;
using tv::codec::test_support::Doc;

void check_round_trip(const Doc& doc, bool named) {
    auto bytes = tv::codec::encode_to_vector<Record<Doc>>(doc, {.named_fields = named});
    if (!bytes) {
        std::abort();
    }
    auto back = tv::codec::decode<Record<Doc>>(*bytes);
    if (!back) {
        std::abort();
    }
    auto again = tv::codec::encode_to_vector<Record<Doc>>(*back, {.named_fields = named});
    if (!again || *again != *bytes) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    for (bool lenient : {false, true}) {
        auto doc = tv::codec::decode<Record<Doc>>(input, {.scalar_form_allowed = lenient});
        if (doc) {
            check_round_trip(*doc, lenient);
        } else {
            (void)tv::codec::message(doc.error());
        }
    }
    auto tree_reader = tv::codec::Reader(input, {});
    (void)tv::codec::read_value_tree(tree_reader);

    auto stream = tv::codec::ZstdSource::create(std::make_unique<tv::codec::SliceSource>(input));
    if (stream) {
        (void)tv::codec::decode<Record<Doc>>(**stream, {.scalar_form_allowed = true});
    }
    return 0;
}
