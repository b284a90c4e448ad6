/*
 * Copies of document messages are compared with their originals: same alternative, equal payload,
 * and the right split between what is shared and what is duplicated. One test walks through every
 * alternative at compile time, while the others look closely at a shared path, an owned text and
 * import options.
 */
#include "actions/document_message.h"

#include <gtest/gtest.h>

namespace tv::actions {
namespace {

// The fold runs one lambda for each index. Because the assertion sits inside the lambda, a failure
// ends only that alternative's check and the rest still run. Each alternative has to be
// default-constructible and comparable.
template <std::size_t... I>
void expect_every_alternative_copies(std::index_sequence<I...>) {
    (
        [] {
            DocumentMessage original{std::variant_alternative_t<I, DocumentMessagePayload>{}};
            auto copy = original.clone();
            const auto* typed = dynamic_cast<const DocumentMessage*>(copy.get());
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(typed->index(), I);
            EXPECT_EQ(typed->payload, original.payload) << I;
            EXPECT_EQ(discriminant_text(*typed), "Discriminant(" + std::to_string(I) + ")");
        }(),
        ...);
}

TEST(DocumentMessage, EveryAlternativeSurvivesACopyInItsPlace) {
    expect_every_alternative_copies(std::make_index_sequence<kDocumentMessageCount>{});
    // These two pin the order: an alternative inserted before one of them shifts its index.
    EXPECT_EQ(message_index<DeleteFaces>(), 38u);
    EXPECT_EQ(message_index<WriteUvIslandsDebugSvg>(), 138u);
}

TEST(DocumentMessage, CopiesShareSharedPayloadsAndOwnTheirTexts) {
    auto path = std::make_shared<const std::string>("/a/mesh.obj");
    ImportSceneFile import;
    import.path = path;
    DocumentMessage with_path{import};
    auto copy = with_path.clone();
    // Compares the pointers, so an equal text in a new allocation would fail.
    EXPECT_EQ(std::get<ImportSceneFile>(static_cast<DocumentMessage&>(*copy).payload).path, path);
    EXPECT_FALSE(std::get<ImportSceneFile>(static_cast<DocumentMessage&>(*copy).payload).options);

    auto text = std::make_unique<DocumentMessage>(CameraEvent{ViewportText{"typed", 1, 2}});
    auto text_copy = text->clone();
    // The original goes first, so the copy cannot be reading the original's text.
    text.reset();
    const auto& event = std::get<CameraEvent>(static_cast<DocumentMessage&>(*text_copy).payload).event;
    EXPECT_EQ(std::get<ViewportText>(event).text, "typed");
}

TEST(DocumentMessage, CopiedImportOptionsAreNewTogglesWithTheSameValues) {
    auto options = formatio::ImportOptions::defaults();
    options.merge.value = true;
    ImportSceneFile import;
    import.options = options;
    const DocumentMessage original{import};
    const DocumentMessage copy = original;
    const auto& copied = *std::get<ImportSceneFile>(copy.payload).options;
    EXPECT_EQ(copied.merge.value, true);
    EXPECT_EQ(copied.normalize_scale.value, options.normalize_scale.value);
    for (const auto& [a, b] :
         {std::pair{copied.merge.id, options.merge.id}, std::pair{copied.as_edit_mesh.id, options.as_edit_mesh.id},
          std::pair{copied.new_document.id, options.new_document.id}}) {
        // Values carry over to the copy, but ids do not.
        EXPECT_NE(a, b);
    }
}

}  // namespace
}  // namespace tv::actions
