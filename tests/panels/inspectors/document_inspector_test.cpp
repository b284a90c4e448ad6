// The Document inspector in the main layout: its buttons, the export
// section's one-line summary for each format and its failures, the tabs and
// their rows, and Export and Share writing files through the program's
// export.

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "formatio/export/document_fixtures.h"
#include "formatio/import/import_queue.h"
#include "panels/inspectors/internal/document_summary.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "shell/i18n.h"
#include "support/temp_folder.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/widgets/button.h"
#include "viewport_inspector_screen.h"

namespace tv::panels {
namespace document_inspector_test {

namespace fs = std::filesystem;
namespace fx = formatio::test;
using document::ImageFormat;
using document::SceneFormat;
using document::TextureSetOuput;
using inspector_testing::InspectorScreen;

// One object carrying texture set 0 (one baked tile) with `settings`; no
// texture set at all when `textured` is false.
document::Model textured_document(const fx::Settings& settings, bool textured = true) {
    // Stays empty for an untextured document, and the object then gets no index either. The index
    // 0 given below therefore has a set to point at whenever it is present.
    std::vector<document::TextureSet> sets;
    if (textured) sets.push_back(fx::texture_set("Body"));
    document::Model model =
        fx::model(fx::list(fx::object("Crate", textured ? std::optional<std::uint64_t>(0) : std::nullopt)),
                  std::move(sets), settings);
    model.active_object = 0;
    return model;
}

// Opens the inspector screen on the Document inspector. load replaces the whole model directly,
// without posting a message, which is why it rebuilds the elements and runs a frame itself before
// a test reads them. Tests that write to state() on their own have to do the same.
struct DocumentScreen : InspectorScreen {
    DocumentScreen() : InspectorScreen(kInspectorDocument) {}

    void load(document::Model model) {
        state().model = std::move(model);
        device.rebuild();
        device.frame();
    }
    // The status column's texts, first the status line.
    std::string status() { return device.texts("Export"); }
};

// The order is checked by position: Settings and About share a row, with Settings on the left, and
// the export section comes below them. Subtracting 1 from the row's lower edge lets the section
// start exactly on that edge.
TEST(DocumentInspector, HoldsSettingsAboutAndTheExportSectionInOrder) {
    DocumentScreen screen;
    const auto settings = screen.device.get("Settings");
    const auto about = screen.device.get("app::about");
    const auto exporting = screen.device.get("Export");
    EXPECT_EQ(screen.device.texts("Settings"), "Settings");
    EXPECT_EQ(screen.device.texts("app::about"), "About");
    EXPECT_EQ(settings.y(), about.y());
    EXPECT_LT(settings.x(), about.x());
    EXPECT_GT(exporting.y(), settings.y() + settings.h() - 1);
    // Inside the inspector's frame.
    EXPECT_LE(exporting.x() + exporting.w(), screen.device.get("insp_panel").x() + 380);
}

// The rows sit on both sides of each change of unit. 3600 seconds count as 1 hour, while 3599 are
// still 59 minutes, because the division drops the remainder; 60 are 1 minute and 59 stay seconds.
// The unit keeps its plural form for a count of one, and unsaved work adds a suffix without
// changing the age: 125 seconds give 2 minutes.
TEST(DocumentInspectorSummary, TheSaveStatusCountsHoursMinutesOrSeconds) {
    const struct {
        std::uint64_t seconds;
        bool unsaved;
        const char* text;
    } rows[] = {
        {7200, false, "Saved 2 hours ago"},
        {3600, false, "Saved 1 hours ago"},
        {3599, false, "Saved 59 minutes ago"},
        {60, false, "Saved 1 minutes ago"},
        {59, false, "Saved 59 seconds ago"},
        {0, false, "Saved 0 seconds ago"},
        {125, true, "Saved 2 minutes ago (unsaved changes)"},
    };
    for (const auto& row : rows) EXPECT_EQ(save_status_text(row.seconds, row.unsaved, {}), row.text) << row.seconds;
}

TEST(DocumentInspectorSummary, ShowsTheFileAndItsSaveOrThatNoDocumentIsOpen) {
    DocumentScreen screen;
    EXPECT_EQ(screen.device.texts("document_summary"), "No Document opened.");
    // texts joins the shown texts with a bar, in order. Save and Save Version are missing here and
    // appear further down, once the document has a file.
    EXPECT_EQ(screen.device.texts("document_controller"), "New|Open|Save As");

    screen.state().controller.file = appstate::PersistentFile::file_system("/work/scans/dragon.tv3");
    // 150 seconds are two and a half minutes, so the age reads 2 minutes and keeps reading so for
    // another 30 seconds. A slow run does not tip it into the next minute.
    screen.state().controller.last_saved = std::chrono::steady_clock::now() - std::chrono::seconds(150);
    screen.device.rebuild();
    screen.device.frame();
    EXPECT_EQ(screen.device.texts("document_summary"), "Currently Editing:|dragon.tv3|Saved 2 minutes ago");
    EXPECT_EQ(screen.device.texts("document_controller"), "New|Open|Save As|Save|Save Version");

    // A change makes the document unsaved.
    screen.device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
    // The posted message is handled while the frame runs. The test does not call rebuild here, so
    // the status line has to follow the change of the model by itself.
    screen.device.frame();
    EXPECT_EQ(screen.device.texts("save_status"), "Saved 2 minutes ago (unsaved changes)");
}

// Work imported into a new document that was never saved is an open
// document without a file: no "No Document opened.", no file name, no
// save to tell the age of, and only the buttons that need no file.
TEST(DocumentInspectorSummary, AnImportIntoANeverSavedDocumentShowsItAsOpen) {
    DocumentScreen screen;
    // The smallest mesh worth importing: one face of four corners, with the four indices that its
    // entry in face_sizes calls for.
    formatio::MeshArrays quad;
    quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.indices = {0, 1, 2, 3};
    quad.face_sizes = {4};
    formatio::PendingImport pending{"quad.obj", {}, formatio::ImportOptions::defaults()};
    pending.meshes.push_back(std::move(quad));
    (**screen.state().pending_imports->write()).push_back(std::move(pending));
    // ConfirmImport carries no data of its own; what it imports is the entry just put into the
    // pending queue, so the queue has to be filled before the message is posted.
    screen.device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::ConfirmImport{}));
    screen.device.frame();
    // The import goes on as a task after the message is handled, so frames are run until the tasks
    // are no longer busy. The limit of 5000 rounds, with a sleep of one millisecond in each, makes
    // a stuck import fail at the checks below instead of hanging the test.
    for (int i = 0; i < 5000 && screen.state().import_tasks.busy(); ++i) {
        screen.device.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    screen.device.rebuild();
    screen.device.frame();

    // These two stop the test early, because the texts below mean something only when the object
    // has arrived and the document still has no file.
    ASSERT_EQ(screen.state().model.objects.size(), 1u);
    ASSERT_FALSE(screen.state().controller.file);
    const std::string summary = screen.device.texts("document_summary");
    EXPECT_EQ(summary.find("No Document opened."), std::string::npos) << summary;
    EXPECT_TRUE(summary.starts_with("Currently Editing:")) << summary;
    EXPECT_EQ(screen.device.texts("document_name"), "");
    EXPECT_FALSE(screen.device.has("save_status")) << summary;
    EXPECT_EQ(screen.device.texts("document_controller"), "New|Open|Save As");
}

// Builds the button grid directly and reads the effects stored in its buttons instead of tapping
// them. No message is handled and no dialog opens; the test calls the dialogs' result callbacks
// itself, with the paths a user might have chosen.
TEST(DocumentInspectorSummary, DocumentButtonsPostTheirRequestsAndTheDialogsPostTheChosenFile) {
    using Kind = appstate::DocumentControllerMessage::Kind;
    DocumentScreen screen;
    screen.state().controller.file = appstate::PersistentFile::file_system("/work/scans/dragon.tv3");
    const toolkit::Element grid = document_buttons(screen.state());
    // Five buttons are present because a file was set above. Their order is New, Open, Save As,
    // Save, Save Version, and the indices used below depend on it.
    ASSERT_EQ(grid.children.size(), 5u);
    // The casts are to references, so a widget or a message of another type throws std::bad_cast
    // and fails the test, where a pointer cast would give null.
    const auto click_of = [&grid](std::size_t i) -> const toolkit::Effects& {
        return *dynamic_cast<const toolkit::widgets::ButtonBehavior&>(*grid.children[i].widget).on_click;
    };
    const auto kind_of = [](const toolkit::MessagePtr& m) {
        return dynamic_cast<const appstate::DocumentControllerMessage&>(*m).kind;
    };
    // The buttons that post their request at once. Open (1) and Save As (2) need a path first, so
    // they are checked separately through their platform requests.
    const struct {
        std::size_t button;
        Kind kind;
    } direct[] = {{0, Kind::New}, {3, Kind::Save}, {4, Kind::SaveVersion}};
    for (const auto& row : direct) {
        const toolkit::Effects& click = click_of(row.button);
        ASSERT_EQ(click.messages.size(), 1u);
        EXPECT_EQ(kind_of(click.messages[0]), row.kind);
    }

    const toolkit::Effects& open = click_of(1);
    ASSERT_EQ(open.platform_requests.size(), 1u);
    // static_pointer_cast checks nothing at run time. The line relies on the Open button having
    // stored an OpenFilesRequest; if the button's request type changes, this cast has to change
    // with it.
    const auto& open_request = *std::static_pointer_cast<toolkit::OpenFilesRequest>(open.platform_requests[0].shared);
    EXPECT_EQ(open_request.extensions, std::vector<std::string>{"tv3"});
    // An empty choice, as from a cancelled dialog, posts nothing. With two files chosen, one
    // message comes back and it carries the first, a.tv3; the second is dropped.
    EXPECT_TRUE(open_request.on_result({}).empty());
    const auto opened = open_request.on_result({"/tmp/a.tv3", "/tmp/b.tv3"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(kind_of(opened[0]), Kind::Open);
    EXPECT_EQ(dynamic_cast<const appstate::DocumentControllerMessage&>(*opened[0]).file->file_name(), "a.tv3");

    const toolkit::Effects& save_as = click_of(2);
    ASSERT_EQ(save_as.platform_requests.size(), 1u);
    const auto& save_request = *std::static_pointer_cast<toolkit::SaveFileRequest>(save_as.platform_requests[0].shared);
    EXPECT_EQ(save_request.required_extension, "tv3");
    // Here a cancelled dialog is nullopt, not an empty list, because a save has a single target.
    // It posts nothing as well.
    EXPECT_TRUE(save_request.on_result(std::nullopt).empty());
    const auto saved = save_request.on_result(fs::path("/tmp/c.tv3"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(kind_of(saved[0]), Kind::SaveAs);
}

// What a row of the next test does to the textured_document model before it is loaded: One leaves
// it as it is, TwoObjects adds a second object without a texture set, and Hidden makes the first
// object invisible.
enum class Scene { One, TwoObjects, Hidden };

// Each row loads a document with its settings and looks up the status line by its full text, which
// is also the element's id. One texture set with one baked tile gives three maps, so an OBJ with
// external maps comes to 1 + 1 + 3 = 5 files. Bundled in a GLB, the same maps leave one file and
// are named on a second line instead.
TEST(DocumentInspectorExport, TheSummaryCountsTheFilesOfEachFormat) {
    const struct {
        const char* name;
        fx::Settings settings;
        bool textured;
        Scene scene;
        const char* status;  // the status line, also its element id
        const char* extra;   // a second line, or null
    } rows[] = {
        {"OBJ with a material file and three external maps",
         {.textures = TextureSetOuput::SingleExtermalTexture},
         true,
         Scene::One,
         "5 files: 1 OBJ, 1 MTL, 3 PNG",
         nullptr},
        {"JPG maps",
         {.textures = TextureSetOuput::SingleExtermalTexture, .image_format = ImageFormat::Jpg},
         true,
         Scene::One,
         "5 files: 1 OBJ, 1 MTL, 3 JPG",
         nullptr},
        {"TIFF maps",
         {.textures = TextureSetOuput::SingleExtermalTexture, .image_format = ImageFormat::Tiff},
         true,
         Scene::One,
         "5 files: 1 OBJ, 1 MTL, 3 TIFF",
         nullptr},
        {"EXR maps",
         {.textures = TextureSetOuput::SingleExtermalTexture, .image_format = ImageFormat::Exr},
         true,
         Scene::One,
         "5 files: 1 OBJ, 1 MTL, 3 EXR",
         nullptr},
        {"no texture set: the default material", {}, false, Scene::One, "2 files: 1 OBJ, 1 MTL", nullptr},
        {"two objects, one file each",
         {.grouping = document::ObjectGrouping::Disabled, .file_output = document::FileOutput::FilePerObject},
         false,
         Scene::TwoObjects,
         "2 files: 2 OBJ",
         nullptr},
        {"GLB carrying its maps",
         {.scene_format = SceneFormat::Gltf, .textures = TextureSetOuput::SingleBundledTexture},
         true,
         Scene::One,
         "1 file: 1 GLB",
         "3 embedded textures"},
        {"GLB linking its maps",
         {.scene_format = SceneFormat::Gltf, .textures = TextureSetOuput::SingleExtermalTexture},
         true,
         Scene::One,
         "4 files: 1 GLB, 3 PNG",
         nullptr},
        {"STL, one file: singular", {.scene_format = SceneFormat::Stl}, false, Scene::One, "1 file: 1 STL", nullptr},
        {"STL beside its maps", {.scene_format = SceneFormat::Stl}, true, Scene::One, "4 files: 1 STL, 3 PNG", nullptr},
        {"UDIM maps",
         {.textures = TextureSetOuput::Udims},
         true,
         Scene::One,
         "5 files: 1 OBJ, 1 MTL, 3 PNG",
         "UDIM maps: manual material setup"},
        {"nothing visible",
         {.source = document::ExportSource::VisibleObjects},
         false,
         Scene::Hidden,
         "No files to export",
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DocumentScreen screen;
        document::Model model = textured_document(row.settings, row.textured);
        if (row.scene == Scene::TwoObjects) model.objects.push_back(fx::object("Lid"));
        // Combined with an export source of visible objects, this leaves nothing to write. That is
        // reported as having no files, not as a failure, which the last check of the loop
        // confirms.
        if (row.scene == Scene::Hidden) model.objects[0].effective_visibility = false;
        screen.load(std::move(model));
        EXPECT_TRUE(screen.device.has(row.status)) << screen.device.texts("Export");
        // Both possible second lines are looked up for every row, so a row also fails when it
        // shows a line it should not have. A null extra is turned into an empty string first,
        // because a string_view must not be built from a null pointer.
        EXPECT_EQ(screen.device.has("3 embedded textures"),
                  std::string_view(row.extra ? row.extra : "") == "3 embedded textures");
        EXPECT_EQ(screen.device.has("UDIM maps: manual material setup"),
                  std::string_view(row.extra ? row.extra : "") == "UDIM maps: manual material setup");
        EXPECT_FALSE(screen.device.has("export_failure"));
    }
}

// The failed check replaces the summary with its reason but does not lock the section: the texture
// format can still be chosen, and a valid choice brings the file counts back.
TEST(DocumentInspectorExport, AFailedCheckShowsItsTextAndTheRowsStayEditable) {
    DocumentScreen screen;
    // TIFF maps in a GLB: what a document written elsewhere may hold.
    screen.load(textured_document({.scene_format = SceneFormat::Gltf,
                                   .textures = TextureSetOuput::SingleExtermalTexture,
                                   .image_format = ImageFormat::Tiff}));
    EXPECT_TRUE(screen.device.has("Cannot export with these settings"));
    EXPECT_EQ(screen.device.texts("export_failure"), "invalid export: GLB textures require PNG or JPG");
    // glTF offers PNG and JPG only, and neither is marked: TIFF is stored.
    EXPECT_EQ(screen.device.texts("Texture Format"), "Texture Format|PNG|JPG");
    // Looks at the option buttons alone, since the subtree also holds the row's label. No
    // decorations on either button means that neither PNG nor JPG is shown as the current choice.
    for (const testing::ElementInfo& e : screen.device.subtree("Texture Format")) {
        if (e.kind == "ButtonBehavior") {
            EXPECT_EQ(e.decorations, 0u);
        }
    }

    // Picking one of the offered formats resolves the conflict: the failure text goes away and the
    // count becomes one GLB and three PNG files.
    screen.choose("Texture Format", "PNG");
    EXPECT_EQ(screen.state().model.export_configuration.texture_format.value, ImageFormat::Png);
    EXPECT_FALSE(screen.device.has("export_failure"));
    EXPECT_TRUE(screen.device.has("4 files: 1 GLB, 3 PNG"));
}

// Starts from EXR, a format that is offered for OBJ but not for glTF. Switching the scene format
// must therefore also move the stored texture format to one glTF offers, here PNG, and shorten the
// row to the two remaining buttons.
TEST(DocumentInspectorExport, ChoosingGltfOffersItsTextureFormatsAndTurnsTiffIntoPng) {
    DocumentScreen screen;
    screen.load(
        textured_document({.textures = TextureSetOuput::SingleExtermalTexture, .image_format = ImageFormat::Exr}));
    EXPECT_EQ(screen.device.texts("Texture Format"), "Texture Format|PNG|JPG|TIFF|EXR");

    screen.choose("Scene Format", "glTF");
    const auto posted = screen.document_messages();
    // A single message is posted although two settings change: replacing the texture format is
    // part of handling SetSceneFormat, not a second request from the panel.
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<actions::SetSceneFormat>(posted[0]->payload));
    EXPECT_EQ(std::get<actions::SetSceneFormat>(posted[0]->payload).format, SceneFormat::Gltf);
    const auto& config = screen.state().model.export_configuration;
    EXPECT_EQ(config.scene_format.value, SceneFormat::Gltf);
    EXPECT_EQ(config.texture_format.value, ImageFormat::Png);
    EXPECT_EQ(screen.device.texts("Texture Format"), "Texture Format|PNG|JPG");
    EXPECT_TRUE(screen.device.has("4 files: 1 GLB, 3 PNG"));
}

// Each entry opens a tab on a new screen, checks which rows are there, then changes one of them
// and reads the stored value back. The readers cast to int so that settings of different enum
// types, and the symmetry switch, fit one table. The expected 0 for Apply Symmetry relies on the
// switch being on at the start, since a tap turns it over.
TEST(DocumentInspectorExport, EachTabShowsItsRowsAndEachRowStoresItsChoice) {
    using Read = std::function<int(const document::ExportConfiguration&)>;
    const struct {
        const char* tab;
        std::vector<const char*> rows;
        const char* row;
        const char* option;  // null: the row's switch
        Read stored;
        int expected;
    } tabs[] = {
        {"Format",
         {"Scene Format", "Texture Format", "File Output"},
         "File Output",
         "One File Per Object",
         [](auto& c) { return static_cast<int>(c.file_output.value); },
         static_cast<int>(document::FileOutput::FilePerObject)},
        {"Content",
         {"Export Content", "Object Grouping"},
         "Object Grouping",
         "Combine",
         [](auto& c) { return static_cast<int>(c.object_grouping.value); },
         static_cast<int>(document::ObjectGrouping::Combined)},
        {"Content",
         {"Export Content", "Object Grouping"},
         "Export Content",
         "Visible Objects",
         [](auto& c) { return static_cast<int>(c.export_source.value); },
         static_cast<int>(document::ExportSource::VisibleObjects)},
        {"Geometry",
         {"Apply Symmetry", "Topology Processing"},
         "Apply Symmetry",
         nullptr,
         [](auto& c) { return static_cast<int>(c.apply_symmetry.value); },
         0},
        {"Geometry",
         {"Apply Symmetry", "Topology Processing"},
         "Topology Processing",
         "Quads & Tris",
         [](auto& c) { return static_cast<int>(c.topology_processing.value); },
         static_cast<int>(document::TopologyProcessing::QuadsAndTriangles)},
        {"Texture",
         {"Texture Set Output"},
         "Texture Set Output",
         "UDIMs",
         [](auto& c) { return static_cast<int>(c.texture_set_output.value); },
         static_cast<int>(TextureSetOuput::Udims)},
    };
    // The rows of the four tabs together. Going through this set, and not just through the rows a
    // tab should have, also catches a row that shows up under the wrong tab.
    const std::set<std::string> every_row = {"Scene Format",        "Texture Format",    "File Output",
                                             "Export Content",      "Object Grouping",   "Apply Symmetry",
                                             "Topology Processing", "Texture Set Output"};
    for (const auto& row : tabs) {
        SCOPED_TRACE(std::string(row.tab) + ": " + row.row);
        DocumentScreen screen;
        screen.choose("export_tabs", row.tab);
        const auto posted = screen.document_messages();
        // Choosing a tab posts a message even when the tab is already open, as with Format on a
        // new screen.
        ASSERT_EQ(posted.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<actions::SetExportPanelMode>(posted[0]->payload));
        for (const std::string& id : every_row) {
            // The table holds C strings and id is a std::string, so the comparison is by content
            // and not by address.
            const bool shown = std::ranges::find(row.rows, id) != row.rows.end();
            EXPECT_EQ(screen.device.has(id), shown) << id;
        }

        // Forgets the message of the tab choice, so that what is collected below comes from the
        // row alone.
        screen.device.clear_posted();
        if (row.option) {
            screen.choose(row.row, row.option);
        } else {
            screen.tap_at(screen.find_in(row.row, "Switch"));
        }
        const auto changes = screen.property_changes();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0]->phase, 2);
        EXPECT_EQ(row.stored(screen.state().model.export_configuration), row.expected);
    }
}

// 9 lies beyond the four tabs. Such a value must not leave the section empty: the Texture rows are
// shown, and those of the first tab are not.
TEST(DocumentInspectorExport, ATabPastTheLastShowsTheTextureTab) {
    DocumentScreen screen;
    screen.state().document_side.panels.export_panel_mode = 9;
    screen.device.rebuild();
    screen.device.frame();
    EXPECT_TRUE(screen.device.has("Texture Set Output"));
    EXPECT_FALSE(screen.device.has("Scene Format"));
}

// Runs a real export into a temporary folder and compares the files on disk with the announced
// summary, then shares the same document. The folder is declared before the screen and so outlives
// it.
TEST(DocumentInspectorExport, ExportWritesIntoTheChosenFolderAndShareOffersTheWrittenFile) {
    test_support::TempFolder folder;
    DocumentScreen screen;
    screen.load(textured_document({.textures = TextureSetOuput::SingleExtermalTexture}));
    int asked = 0;
    // Stands in for the folder dialog and counts how often it is asked. The count goes to 1 with
    // Export and has to stay there after Share, which must not ask for a folder.
    screen.state().choose_export_folder = [&]() -> std::optional<fs::path> {
        ++asked;
        return folder.path();
    };

    screen.device.tap("app::export");
    EXPECT_EQ(asked, 1);
    // Holds extensions, not names, so the three PNG files leave a single entry. The number of
    // files is therefore checked on its own below; a default-constructed directory_iterator marks
    // the end of the listing.
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
        written.insert(entry.path().extension().string());
    }
    // The files the summary announced.
    EXPECT_TRUE(screen.device.has("5 files: 1 OBJ, 1 MTL, 3 PNG"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 5);
    EXPECT_EQ(written, (std::set<std::string>{".obj", ".mtl", ".png"}));
    EXPECT_FALSE(screen.state().pending_file_share);

    screen.device.tap("app::share");
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(screen.state().pending_file_share);
    // The path is copied, because the reset below destroys the object it is read from and the copy
    // is still needed afterwards.
    const fs::path shared = screen.state().pending_file_share->file;
    EXPECT_TRUE(fs::is_regular_file(shared));
    EXPECT_GT(fs::file_size(shared), 0u);
    // The pending share owns the folder around its file: dropping it removes that folder from the
    // disk. Whoever takes over the file has to be done with it before the share is reset.
    screen.state().pending_file_share.reset();
    EXPECT_FALSE(fs::exists(shared.parent_path()));
}

// A catalog that knows every key: the shown text is the key in brackets.
std::string document_bracketed_key(std::string_view key) { return "[" + std::string(key) + "]"; }

// Replaces the translator with one that records each key and returns it in brackets. A shown text
// without a leading bracket was then not looked up, and the recorded keys can be checked against
// the real catalogs at the end. keys is declared before the screen, because the translator refers
// to it.
TEST(DocumentInspectorTexts, EveryShownTextComesFromTheCatalogInEachLanguage) {
    std::set<std::string> keys;
    DocumentScreen screen;
    screen.state().controller.translate = [&keys](std::string_view key) {
        keys.insert(std::string(key));
        return document_bracketed_key(key);
    };
    screen.load(textured_document({.textures = TextureSetOuput::Udims}));
    // Format names and the counts of the summary are data.
    const std::set<std::string> data = {"Wavefront OBJ", "glTF", "PNG", "JPG", "TIFF", "EXR", "ON", "OFF"};
    // The check comes before the choice, so a pass looks at the tab the previous pass opened. The
    // first pass sees Format, which is open at the start, the next ones see Content, Geometry and
    // Texture, and the last choice goes back to Format.
    for (std::string_view tab : {"content", "geometry", "texture", "format"}) {
        for (const testing::ElementInfo& e : screen.device.elements()) {
            if (e.text.empty() || data.contains(e.text)) continue;
            EXPECT_TRUE(e.text.starts_with("[")) << e.text;
        }
        // The tab has to be named by its bracketed key, since that is the label it shows under
        // this translator.
        screen.choose("export_tabs", document_bracketed_key("export_panel.tabs." + std::string(tab)));
    }
    // The same check for the Viewport inspector at three stage values, as its rows may differ
    // between them. The texts of value sliders are left out, because they show numbers and not
    // catalog entries.
    for (int stage : {2, 0, 4}) {
        screen.state().document_side.panels.panel_choice = kInspectorViewport;
        screen.show_stage_byte(static_cast<std::uint8_t>(stage));
        for (const testing::ElementInfo& e : screen.device.subtree("Viewport")) {
            if (e.text.empty() || data.contains(e.text) || e.kind == "ValueSlider") continue;
            EXPECT_TRUE(e.text.starts_with("[")) << e.text;
        }
    }
    // Guards the loop below, which would pass without checking anything if no key had been
    // recorded.
    EXPECT_GT(keys.size(), 40u);
    // Now the real catalogs are asked: a key used by the panels has to exist in all three
    // languages, and the message names the language and the key that is missing.
    for (const std::string& key : keys) {
        for (const char* locale : {"en", "ja", "zh"}) {
            EXPECT_TRUE(shell::I18n::translate(locale, key).has_value()) << locale << " lacks " << key;
        }
    }
}

}  // namespace document_inspector_test
}  // namespace tv::panels
