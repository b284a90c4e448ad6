#include "codec/record.h"

namespace tv::codec {

Result<std::size_t> read_field_identifier(Reader& r, std::span<const std::string_view> keys) {
    TV_CODEC_TRY(m, r.next_marker());
    Form form = form_of(m);
    if (form == Form::Str || form == Form::Bin) {
        // Compared as bytes: a str that is not UTF-8 matches no name and is
        // skipped like any unknown key, without a UTF-8 error.
        TV_CODEC_TRY(n, r.read_length(m));
        TV_CODEC_TRY(bytes, r.read_payload(n));
        std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == name) {
                return i;
            }
        }
        return keys.size();
    }
    if (form == Form::UInt) {
        TV_CODEC_TRY(s, r.read_scalar(m));
        return s.u < keys.size() ? static_cast<std::size_t>(s.u) : keys.size();
    }
    return std::unexpected(r.reject(m, "field identifier"));
}

}  // namespace tv::codec
