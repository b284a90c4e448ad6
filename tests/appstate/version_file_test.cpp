/*
 * Checks which file name DocumentController::next_version_file picks for a numbered save and which
 * error it gives when there is none. A table runs it on names in a temporary folder, with some
 * candidates already taken. The other tests cover documents without a folder on disk and a
 * SaveVersion message that fails.
 */
#include <gtest/gtest.h>

#include "appstate/document_controller.h"
#include "support/temp_folder.h"

namespace tv::appstate {
namespace {

TEST(VersionFile, NextFreeNumberedNameBesideTheDocument) {
    struct Row {
        const char* name;
        const char* file;
        std::vector<const char*> existing;
        std::optional<const char*> expected;  // nothing: FileVersioningError
    };
    // An underscore and exactly three digits at the end count as a version; other names get _001
    // appended. The first candidate may be 1000, as for scene_999, but skipping taken names ends
    // at 999: from scene_998 with 999 taken the result is an error, although 1000 is free.
    const Row rows[] = {
        {"first version", "scene.tv3", {}, "scene_001.tv3"},
        {"counts on", "scene_001.tv3", {}, "scene_002.tv3"},
        {"skips existing names", "scene_001.tv3", {"scene_002.tv3", "scene_003.tv3"}, "scene_004.tv3"},
        {"first version skips too", "scene.tv3", {"scene_001.tv3"}, "scene_002.tv3"},
        {"not three digits", "scene_v2.tv3", {}, "scene_v2_001.tv3"},
        {"four digits are a name", "scene_1234.tv3", {}, "scene_1234_001.tv3"},
        {"other extension", "scene.obj", {}, "scene_001.tv3"},
        {"last number", "scene_998.tv3", {}, "scene_999.tv3"},
        {"one try past 999", "scene_999.tv3", {}, "scene_1000.tv3"},
        {"overflow", "scene_999.tv3", {"scene_1000.tv3"}, std::nullopt},
        {"overflow while skipping", "scene_998.tv3", {"scene_999.tv3"}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::TempFolder folder;
        // The document's own file is not created unless listed, so its number comes from the path,
        // not from the disk.
        for (const char* name : row.existing) test_support::write_file(folder / name, {1});
        DocumentController controller;
        controller.file = PersistentFile::file_system(folder / row.file);
        auto next = controller.next_version_file();
        if (!row.expected) {
            ASSERT_FALSE(next);
            EXPECT_EQ(next.error().kind, document::DocumentErrorKind::FileVersioningError);
            continue;
        }
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, PersistentFile::file_system(folder / *row.expected));
    }
}

TEST(VersionFile, NeedsAFileOnDisk) {
    DocumentController controller;
    EXPECT_EQ(controller.next_version_file().error().kind, document::DocumentErrorKind::FileVersioningError);
    controller.file = PersistentFile::embedded("startup.tv3");
    EXPECT_EQ(controller.next_version_file().error().kind, document::DocumentErrorKind::FileVersioningError);
    // The extension is checked before the place: embedded with an extension gives
    // FileVersioningError above, without one FileExtensionError.
    controller.file = PersistentFile::embedded("startup");
    EXPECT_EQ(controller.next_version_file().error().kind, document::DocumentErrorKind::FileExtensionError);
    controller.file = PersistentFile::file_system("scene.tv3");  // no folder
    EXPECT_EQ(controller.next_version_file().error().kind, document::DocumentErrorKind::FileVersioningError);
}

TEST(VersionFile, SaveVersionFailureLeavesTheRequestIdle) {
    test_support::TempFolder folder;
    // Takes the one name that could follow scene_999, so the message has no version to save.
    test_support::write_file(folder / "scene_1000.tv3", {1});
    DocumentController controller;
    controller.file = PersistentFile::file_system(folder / "scene_999.tv3");
    auto handled =
        controller.handle_message(DocumentControllerMessage(DocumentControllerMessage::Kind::SaveVersion), false);
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error().kind, document::DocumentErrorKind::FileVersioningError);
    EXPECT_EQ(controller.request.kind, DocumentRequest::Kind::Idle);
}

}  // namespace
}  // namespace tv::appstate
