/*
 * Checks that a dropped path is sorted into document, mesh or ignored by its last extension,
 * whatever its case.
 */
#include "appstate/dropped_files.h"

#include <gtest/gtest.h>

namespace tv::appstate {
namespace {

TEST(DroppedFiles, DocumentsOpenMeshesImportTheRestIsIgnored) {
    // In "archive.tv3.zip" only the final .zip counts. The name ".obj" is a dot file without an
    // extension, and "scene." has an empty one, so both are ignored.
    const std::pair<const char*, DroppedFileKind> rows[] = {
        {"/a/Scene.tv3", DroppedFileKind::Document},      {"/a/Scene.TV3", DroppedFileKind::Document},
        {"/a/mesh.FBX", DroppedFileKind::Mesh},           {"/a/mesh.obj", DroppedFileKind::Mesh},
        {"/a/mesh.GlB", DroppedFileKind::Mesh},           {"/a/mesh.gltf", DroppedFileKind::Mesh},
        {"/a/mesh.vrm", DroppedFileKind::Mesh},           {"/a/mesh.stl", DroppedFileKind::Mesh},
        {"/a/notes.txt", DroppedFileKind::Ignored},       {"/a/.obj", DroppedFileKind::Ignored},
        {"/a/folder/", DroppedFileKind::Ignored},         {"/a/..", DroppedFileKind::Ignored},
        {"/a/archive.tv3.zip", DroppedFileKind::Ignored}, {"/a/scene.", DroppedFileKind::Ignored},
    };
    for (const auto& [path, kind] : rows) {
        // The document extension is passed without its dot. No file is created for these paths.
        EXPECT_EQ(classify_dropped_file(PersistentFile::file_system(path), "tv3"), kind) << path;
    }
}

}  // namespace
}  // namespace tv::appstate
