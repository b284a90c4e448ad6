/*
 * Decodes one MessagePack value of unknown type into an owned tree by recursion. The entry
 * function takes the marker and hands it to the helper, which picks a branch from the marker's
 * form and calls the entry function again for every array element, map key and map value. Payload
 * bytes are copied into the node, so the tree does not depend on the reader's buffer. The first
 * failure at any depth ends the whole read.
 */
#include "codec/value_tree.h"

namespace tv::codec {

namespace {

Result<ValueTree> read_after(Reader& r, std::uint8_t m) {
    ValueTree v;
    Form form = form_of(m);
    if (is_scalar(form)) {
        auto s = r.read_scalar(m);
        if (!s) {
            return std::unexpected(std::move(s.error()));
        }
        v.scalar = *s;
        return v;
    }
    if (form == Form::Reserved) {
        return std::unexpected(DecodeError::unexpected_marker(m));
    }
    auto len = r.read_length(m);
    if (!len) {
        return std::unexpected(std::move(len.error()));
    }
    if (form == Form::Str || form == Form::Bin) {
        auto p = r.read_payload(*len);
        if (!p) {
            return std::unexpected(std::move(p.error()));
        }
        // A fault from check_utf8 turns a str into Bytes; a bin stays Bytes even when it holds
        // valid text.
        v.kind = form == Form::Str && !check_utf8(*p) ? ValueTree::Kind::Str : ValueTree::Kind::Bytes;
        v.bytes.assign(p->begin(), p->end());
        return v;
    }
    if (auto ok = r.enter(); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (form == Form::Ext) {
        v.kind = ValueTree::Kind::Ext;
        auto type = r.read_ext_type();
        if (!type) {
            return std::unexpected(std::move(type.error()));
        }
        v.ext_type = static_cast<std::int8_t>(*type);
        auto p = r.read_payload(*len);
        if (!p) {
            return std::unexpected(std::move(p.error()));
        }
        v.bytes.assign(p->begin(), p->end());
    } else {
        v.kind = form == Form::Array ? ValueTree::Kind::Seq : ValueTree::Kind::Map;
        // A map header counts pairs, so a map of 3 gives 6 items; the count is widened first
        // because doubling a 32-bit length could wrap.
        std::uint64_t items = form == Form::Map ? std::uint64_t{*len} * 2 : *len;
        const std::size_t first = Reader::reserve_cap(*len, sizeof(ValueTree) * (form == Form::Map ? 2 : 1));
        if (auto ok = r.reserve_charged(v.items, first * (form == Form::Map ? 2 : 1)); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        for (std::uint64_t i = 0; i < items; ++i) {
            auto item = read_value_tree(r);
            if (!item) {
                return item;
            }
            if (auto ok = r.push_charged(v.items, std::move(*item)); !ok) {
                return std::unexpected(std::move(ok.error()));
            }
        }
    }
    r.leave();
    return v;
}

}  // namespace

Result<ValueTree> read_value_tree(Reader& reader) {
    auto m = reader.next_marker();
    if (!m) {
        return std::unexpected(std::move(m.error()));
    }
    return read_after(reader, *m);
}

}  // namespace tv::codec
