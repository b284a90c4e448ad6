#pragma once

// A whole MessagePack value held in memory, for values whose type is known
// only after they were read (the untagged scalar-or-vector settings).

#include <cstdint>
#include <string>
#include <vector>

#include "codec/reader.h"

namespace tv::codec {

struct ValueTree {
    enum class Kind : std::uint8_t { Scalar, Str, Bytes, Seq, Map, Ext };
    Kind kind = Kind::Scalar;
    Scalar scalar;                    // Kind::Scalar (nil, bool, numbers as announced)
    std::vector<std::uint8_t> bytes;  // Str (valid UTF-8), Bytes (also a str that is not UTF-8), Ext data
    std::int8_t ext_type = 0;
    std::vector<ValueTree> items;  // Seq elements; Map keys and values alternating (duplicates kept)

    bool is_number() const { return kind == Kind::Scalar && scalar.form != Form::Nil && scalar.form != Form::Bool; }
};

// Reads one whole value under the reader's nesting budget; read errors, 0xc1
// and the depth error pass through unchanged.
Result<ValueTree> read_value_tree(Reader& reader);

}  // namespace tv::codec
