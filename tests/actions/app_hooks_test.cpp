/*
 * Drives the file drop and quit hooks with real messages and no window. The extension of a dropped
 * path decides which message is made, and handle_document_side_message then passes it to the
 * state's controller. With unsaved work the controller holds the request until a Proceed or Cancel
 * message answers it.
 */
#include "actions/app_hooks.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tv::actions {
namespace {

using appstate::DocumentControllerMessage;
using appstate::PersistentFile;

TEST(AppHooks, DroppedFilesPostOpenOrImport) {
    // The upper-case TV3 still matches the document extension "tv3", so case must not matter; FBX
    // below checks the same for imports.
    auto scene = dropped_file_message(PersistentFile::file_system("/a/Scene.TV3"), "tv3");
    const auto* open = dynamic_cast<const DocumentControllerMessage*>(scene.get());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->kind, DocumentControllerMessage::Kind::Open);
    EXPECT_EQ(open->file, PersistentFile::file_system("/a/Scene.TV3"));

    auto mesh = dropped_file_message(PersistentFile::file_system("/a/mesh.FBX"), "tv3");
    const auto* import = dynamic_cast<const DocumentMessage*>(mesh.get());
    ASSERT_NE(import, nullptr);
    const auto& payload = std::get<ImportSceneFile>(import->payload);
    EXPECT_EQ(*payload.path, "/a/mesh.FBX");
    EXPECT_FALSE(payload.options);

    EXPECT_EQ(dropped_file_message(PersistentFile::file_system("/a/notes.txt"), "tv3"), nullptr);
    // A leading dot makes ".obj" the whole file name, with no extension, so it is not an import.
    EXPECT_EQ(dropped_file_message(PersistentFile::file_system("/a/.obj"), "tv3"), nullptr);
}

TEST(AppHooks, ADroppedDocumentOverUnsavedWorkAsksFirstAndQuitWaitsForTheAnswer) {
    auto state = appstate::AppState::create({});
    state->history.set_modified(true);
    test_support::TempFolder folder;
    auto drop = dropped_file_message(PersistentFile::file_system(folder / "x.tv3"), "tv3");
    ASSERT_TRUE(handle_document_side_message(*state, *drop, nullptr));
    EXPECT_EQ(state->controller.request.kind, appstate::DocumentRequest::Kind::ConfirmUnsavedDocument);
    // Cancel drops only the pending open. The work still counts as unsaved, so the quit below has
    // to wait for its own answer.
    EXPECT_TRUE(handle_document_side_message(*state, DocumentControllerMessage(DocumentControllerMessage::Kind::Cancel),
                                             nullptr));

    ASSERT_TRUE(handle_document_side_message(*state, *quit_request(), nullptr));
    EXPECT_FALSE(is_quitting(*state));
    handle_document_side_message(*state, DocumentControllerMessage(DocumentControllerMessage::Kind::Proceed), nullptr);
    EXPECT_TRUE(is_quitting(*state));

    struct Other : toolkit::Message {
        std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<Other>(); }
    };
    // False tells the caller that the message was not taken.
    EXPECT_FALSE(handle_document_side_message(*state, Other{}, nullptr));
}

}  // namespace
}  // namespace tv::actions
