/*
 * Sorts a dropped file by the extension of its name alone: the document extension is tested first,
 * then the importable mesh list, and whatever matches neither is ignored.
 */
#include "appstate/dropped_files.h"

#include "document/files/document_read.h"

namespace tv::appstate {

DroppedFileKind classify_dropped_file(const PersistentFile& file, std::string_view document_extension) {
    const auto extension = document::file_extension(file.file_name());
    if (!extension) return DroppedFileKind::Ignored;
    if (document::same_extension(*extension, document_extension)) return DroppedFileKind::Document;
    for (std::string_view mesh : kImportableExtensions) {
        if (document::same_extension(*extension, mesh)) return DroppedFileKind::Mesh;
    }
    return DroppedFileKind::Ignored;
}

}  // namespace tv::appstate
