#include "formatio/export/internal/file_replace.h"

#include <string_view>

#include "base/atomic_file.h"
#include "base/system_error.h"

namespace tv::formatio::internal {

std::expected<void, std::string> replace_file(const std::filesystem::path& destination,
                                              std::span<const std::uint8_t> bytes) {
    // Exports go into folders the user picked, where a planted link must
    // not redirect the write.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto replaced = base::replace_file(destination, text, base::LinkAtDestination::Replace); !replaced) {
        return std::unexpected(base::system_error_text("write", destination.string(), replaced.error()));
    }
    return {};
}

}  // namespace tv::formatio::internal
