/*
 * Drives the mesh import dialog through a simulated panel device: a test puts imports in the
 * state's queue, rebuilds the layers so that the dialog appears, taps its controls and then reads
 * the document and the queue. The dialog works on the import at the front of the queue, which
 * leaves it on a successful confirm or a discard. Confirming starts a background build, so new
 * objects are read only after finish_imports() has run frames until that is done.
 */
#include "panels/import_modal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "appstate/messages.h"
#include "panels/document_route.h"
#include "panels/support/panel_device.h"
#include "toolkit/widgets/button.h"

namespace tv::panels {
namespace {

using testing::PanelDevice;

// A mesh of `vertices` points and `faces` triangles over the first three.
formatio::MeshArrays import_modal_mesh(std::size_t vertices, std::size_t faces) {
    // Each face uses points 0, 1 and 2 even if the mesh has fewer than three, so a mesh that small
    // serves only for counting.
    formatio::MeshArrays mesh;
    mesh.name = "part";
    mesh.positions.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i)
        mesh.positions[i] = {static_cast<float>(i % 7), static_cast<float>(i % 3), 0.0F};
    mesh.face_sizes.assign(faces, 3);
    for (std::size_t f = 0; f < faces; ++f) mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    return mesh;
}

// Imports build in the background: frames run until the state's import
// queue is idle, then the layers are built again for what it applied.
void finish_imports(PanelDevice& device) {
    // The bound keeps a stuck import from hanging the test: 5000 rounds with at least 1 ms of
    // sleep each give it five seconds or more.
    for (int i = 0; i < 5000 && device.state().import_tasks.busy(); ++i) {
        device.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_FALSE(device.state().import_tasks.busy());
    device.rebuild();
}

// One quad: what a small file holds.
formatio::MeshArrays import_modal_quad() {
    formatio::MeshArrays mesh;
    mesh.name = "quad";
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.indices = {0, 1, 2, 3};
    mesh.face_sizes = {4};
    return mesh;
}

void queue_import(appstate::AppState& state, std::string name, std::vector<formatio::MeshArrays> meshes) {
    // The guard is held until the function returns, so the queue is free again when the caller
    // rebuilds the layers. The double dereference below goes through the optional result and then
    // through the guard.
    auto queue = state.pending_imports->write();
    ASSERT_TRUE(queue.has_value());
    (**queue).push_back(
        formatio::PendingImport{std::move(name), std::move(meshes), formatio::ImportOptions::defaults()});
}

std::size_t queued_imports(appstate::AppState& state) {
    // A queue that cannot be read also counts as 0.
    auto queue = state.pending_imports->read();
    return queue ? (**queue).size() : 0;
}

TEST(ImportModal, SummaryGroupsVertexAndFaceCountsButNotTheObjectCount) {
    struct Case {
        std::vector<std::pair<std::size_t, std::size_t>> meshes;  // vertices, faces
        const char* summary;
    };
    // The counts are summed over the meshes: 100 + 212 + 200 = 512 faces. Only a total of exactly
    // 1 takes the singular, so 0 is plural, and a vertex in one mesh plus a face in another give 1
    // vertex, 1 face.
    const Case cases[] = {
        {{{320, 100}, {320, 212}, {320, 200}}, "3 objects, 960 vertices, 512 faces"},
        {{{1000, 999}}, "1 object, 1,000 vertices, 999 faces"},
        {{{1, 1}}, "1 object, 1 vertex, 1 face"},
        {{{1, 0}, {0, 1}}, "2 objects, 1 vertex, 1 face"},
        {{}, "0 objects, 0 vertices, 0 faces"},
    };
    for (const Case& c : cases) {
        formatio::PendingImport pending{"scan.obj", {}, formatio::ImportOptions::defaults()};
        for (auto [vertices, faces] : c.meshes) pending.meshes.push_back(import_modal_mesh(vertices, faces));
        EXPECT_EQ(import_summary(pending), c.summary);
    }
    // 1,500 meshes: the first holds every vertex and face.
    formatio::PendingImport big{"big.glb", {}, formatio::ImportOptions::defaults()};
    big.meshes.push_back(import_modal_mesh(1'234'567, 2'000'000));
    // Adds 1499 empty meshes, which raise the object count and nothing else.
    big.meshes.resize(1500);
    EXPECT_EQ(import_summary(big), "1500 objects, 1,234,567 vertices, 2,000,000 faces");
}

TEST(ImportModal, ShowsNothingWithoutAQueuedImportAndTheOldestOneOtherwise) {
    PanelDevice device;
    device.open_layer(import_modal_layer());
    EXPECT_FALSE(device.has("import_mesh_modal"));

    // The name has a line break, and the dialog is expected to show just the part before it.
    queue_import(device.state(), "first\nsecond line.obj", {import_modal_mesh(1234, 2)});
    queue_import(device.state(), "later.obj", {import_modal_quad()});
    device.rebuild();
    device.frame();
    const std::string texts = device.texts("import_mesh_modal");
    EXPECT_NE(texts.find("Import Mesh|first|1 object, 1,234 vertices, 2 faces"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("later.obj"), std::string::npos);
    // The panel is 400 px wide and centred in the window.
    const auto& elements = device.subtree("import_mesh_modal");
    ASSERT_GE(elements.size(), 2u);
    EXPECT_EQ(elements[0].w(), 1280);
    EXPECT_EQ(elements[1].w(), 400);
    EXPECT_EQ(elements[1].x(), (1280 - 400) / 2);
}

// Carries no data, so a fresh object is a full clone. It is posted when the button under the
// dialog gets the click.
struct UnderModalProbe final : toolkit::Message {
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<UnderModalProbe>(); }
};

TEST(ImportModal, WhileShownItKeepsClicksFromTheLayersBelow) {
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "import queued" : "nothing queued");
        PanelDevice device;
        device.open_elements("below", [](appstate::AppState&) {
            std::vector<toolkit::Element> out;
            out.push_back(
                toolkit::widgets::text_button("Below", toolkit::Effects::message(std::make_unique<UnderModalProbe>()))
                    .with_id("below_button"));
            return out;
        });
        // The dialog's layer is opened second and so lies above the button in both rounds; only a
        // queued import may make it block the tap.
        device.open_layer(import_modal_layer());
        if (queued) queue_import(device.state(), "quad.obj", {import_modal_quad()});
        device.rebuild();
        device.tap("below_button");
        EXPECT_EQ(device.posted_of<UnderModalProbe>().size(), queued ? 0u : 1u);
    }
}

TEST(ImportModal, ConfirmBuildsTargetsOrEditMeshesAsTheUsageSays) {
    struct Case {
        const char* usage_tap;  // none: the default usage
        bool target;
    };
    for (const Case c : {Case{nullptr, true}, Case{"Edit Mesh / Unwrap", false}, Case{"High Poly Target", true}}) {
        SCOPED_TRACE(c.usage_tap ? c.usage_tap : "default");
        PanelDevice device(testing::with_document_route());
        device.open_layer(import_modal_layer());
        queue_import(device.state(), "quad.obj", {import_modal_quad()});
        device.rebuild();
        device.frame();
        if (c.usage_tap) device.tap(c.usage_tap);
        device.tap("import_confirm");
        finish_imports(device);

        const auto& objects = device.state().model.objects;
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].target.has_value(), c.target);
        // The quad goes to one place or the other: a target leaves the edit mesh with no faces,
        // while an edit mesh holds its one face.
        EXPECT_EQ(objects[0].editmesh.source_mesh.face_count(), c.target ? 0u : 1u);
        EXPECT_EQ(queued_imports(device.state()), 0u);
        EXPECT_FALSE(device.has("import_mesh_modal"));
    }
}

TEST(ImportModal, ImportWaitsWhileTheControllerIsBusyOrAnEarlierNewDocumentWaits) {
    for (const bool controller_busy : {true, false}) {
        SCOPED_TRACE(controller_busy ? "controller busy" : "objects waiting for a new document");
        PanelDevice device(testing::with_document_route());
        device.open_layer(import_modal_layer());
        if (controller_busy) {
            device.state().controller.request.kind = appstate::DocumentRequest::Kind::ConfirmUnsavedChanges;
        } else {
            // An empty value is enough, as its presence alone makes the import wait.
            device.state().document_side.pending_import.emplace();
        }
        queue_import(device.state(), "quad.obj", {import_modal_quad()});
        device.rebuild();
        device.tap("import_confirm");
        EXPECT_TRUE(device.state().model.objects.empty());
        // An import that has to wait is not dropped: it stays queued and its dialog stays open.
        EXPECT_EQ(queued_imports(device.state()), 1u);
        EXPECT_TRUE(device.has("import_mesh_modal"));
    }
}

TEST(ImportModal, DiscardLeavesTheDocumentAsItWasAndShowsTheNextImportWithItsOwnValues) {
    PanelDevice device(testing::with_document_route());
    device.open_layer(import_modal_layer());
    queue_import(device.state(), "first.obj", {import_modal_quad()});
    queue_import(device.state(), "second.obj", {import_modal_quad()});
    device.rebuild();
    device.frame();
    // Changes the option on the first import only; the second must still hold false when it moves
    // to the front.
    device.tap("New Document");
    device.tap("import_discard");

    EXPECT_TRUE(device.state().model.objects.empty());
    EXPECT_TRUE(device.state().history.undo_steps().empty());
    ASSERT_EQ(queued_imports(device.state()), 1u);
    {
        // The inner scope releases the read guard before the dialog's texts are read.
        auto queue = device.state().pending_imports->read();
        EXPECT_FALSE((**queue).front().options.new_document.value);
    }
    EXPECT_NE(device.texts("import_mesh_modal").find("second.obj"), std::string::npos);
}

TEST(ImportModal, NormalizeScaleTogglePostsTheValueAfterItsFlip) {
    PanelDevice device(testing::with_document_route());
    device.open_layer(import_modal_layer());
    queue_import(device.state(), "quad.obj", {import_modal_quad()});
    device.rebuild();
    device.frame();
    device.tap("mesh_import_settings.normalize_scale");
    device.tap("mesh_import_settings.normalize_scale");

    std::vector<bool> posted;
    for (const auto* change : device.posted_of<appstate::PropertyChange>()) {
        posted.push_back(std::any_cast<bool>(change->value));
    }
    // The option starts as true, so posting the value from before the flip would give true, false
    // instead. Two flips end where they began.
    EXPECT_EQ(posted, (std::vector<bool>{false, true}));
    auto queue = device.state().pending_imports->read();
    EXPECT_TRUE((**queue).front().options.normalize_scale.value);
}

}  // namespace
}  // namespace tv::panels
