/*
 * Finds embedded files by a linear, exact-name scan of a table ended by a row with a null name,
 * returning a view into the embedded bytes without copying them.
 */
#include "base/assets.h"

#include "base/internal/embedded_assets.h"

namespace tv::base {

std::optional<std::string_view> asset(std::string_view name) {
    for (const internal::EmbeddedAsset* row = internal::kEmbeddedAssets; row->name != nullptr; ++row) {
        if (name == row->name) {
            return std::string_view(reinterpret_cast<const char*>(row->begin),
                                    static_cast<size_t>(row->end - row->begin));
        }
    }
    return std::nullopt;
}

}  // namespace tv::base
