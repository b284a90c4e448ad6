/*
 * Starts the application state with different options (config folder, startup bytes, debug save)
 * and checks the settings, model and history it ends up with. Several tests capture standard
 * output around the start, because the printed lines tell which way the model was loaded. The
 * later tests put a request in flight on a channel that leaves it unanswered, cancel it, and check
 * that the service, the object's preview and the request's own flag all agree.
 */
#include "appstate/app_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "document/files/debug_save.h"
#include "document/files/document_save.h"
#include "support/temp_folder.h"
#include "appstate/silent_inference_channel.h"

namespace tv::appstate {
namespace {

using test_support::read_text;
using test_support::TempFolder;

// One active object is enough: the tests tell by its name which source a model was loaded from.
document::Model named_model(std::string name) {
    document::Model model;
    model.objects.emplace_back();
    model.objects.back().name = std::move(name);
    model.active_object = 0;
    return model;
}

// The document file bytes of a model with one object named `name`.
std::vector<std::uint8_t> document_bytes(const TempFolder& folder, std::string name) {
    // Goes through the real writer and reads the file back, so the bytes are a complete document;
    // the file stays in the caller's folder.
    const auto path = folder / "startup.tv3";
    EXPECT_TRUE(document::write_document(path, named_model(std::move(name))));
    return test_support::read_file(path);
}

TEST(AppStateStartup, FirstStartWritesDefaultSettingsAndAppliesTheLanguage) {
    TempFolder config;
    // Collects each call instead of the last value, so the test can tell that the language is
    // applied exactly once, even when it is just the default.
    std::vector<std::optional<settings::UiLanguage>> applied;
    testing::internal::CaptureStdout();
    auto state = AppState::create(
        {.config_dir = config.path(), .apply_ui_language = [&](auto language) { applied.push_back(language); }});
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(std::filesystem::is_regular_file(config / "settings.toml"));
    EXPECT_NE(out.find("Settings file path: Some("), std::string::npos) << out;
    EXPECT_NE(out.find("AppState: Initializing core state..."), std::string::npos);
    // No startup bytes were passed, so the start reports the fallback and leaves an empty model.
    EXPECT_NE(out.find("AppState: Failed to load startup model, using default."), std::string::npos);
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_EQ(applied[0], settings::UiLanguage::System);
    EXPECT_TRUE(state->model.objects.empty());
    EXPECT_TRUE(state->history.undo_steps().empty());
    EXPECT_EQ(state->history.max_undo_steps(), 100U);
    EXPECT_FALSE(state->is_quitting());
}

TEST(AppStateStartup, ReadsAnExistingSettingsFileAndKeepsABrokenOneUntouched) {
    std::string defaults_text;
    {
        TempFolder config;
        // The returned state is destroyed at the end of this statement; the settings file it wrote
        // is then read as the base for the cases, which therefore follow the current defaults.
        AppState::create({.config_dir = config.path()});
        defaults_text = read_text(config / "settings.toml");
    }
    std::string japanese = defaults_text;
    const std::string system_line = "language = \"System\"";
    // Guards both replacements below: if the line were absent, find would give npos and replace
    // would throw std::out_of_range.
    ASSERT_NE(japanese.find(system_line), std::string::npos) << defaults_text;
    japanese.replace(japanese.find(system_line), system_line.size(), "language = \"Japanese\"");
    std::string wrong_type = defaults_text;
    wrong_type.replace(wrong_type.find(system_line), system_line.size(), "language = 7");

    struct Case {
        std::string text;
        settings::UiLanguage expected;
    };
    // One valid file, one that does not parse, and one that parses but has a number where a
    // language name belongs; the last two must fall back to System.
    const Case cases[] = {
        {japanese, settings::UiLanguage::Japanese},
        {"[system\nlanguage = ", settings::UiLanguage::System},  // not TOML
        {wrong_type, settings::UiLanguage::System},
    };
    for (const Case& c : cases) {
        TempFolder config;
        const auto file = config / "settings.toml";
        test_support::write_file(file, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        auto state = AppState::create({.config_dir = config.path()});
        // A borrow can be refused while the settings are in use elsewhere, so the result is tested
        // before it is dereferenced.
        auto settings_ref = state->settings.settings().try_borrow();
        ASSERT_TRUE(settings_ref);
        EXPECT_EQ((**settings_ref).system.language.value, c.expected) << c.text;
        EXPECT_EQ(read_text(file), c.text) << "start-up must not rewrite the user's file";
    }
}

TEST(AppStateStartup, WithoutAConfigFolderTheSettingsStayInMemory) {
    // Captured only to keep the start-up lines out of the test's output; the text is thrown away.
    testing::internal::CaptureStdout();
    auto state = AppState::create({});
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(state->settings.file());
    EXPECT_FALSE(state->settings.store());
}

TEST(AppStateStartup, LoadsTheStartupDocumentAndFallsBackOnUndecodableBytes) {
    TempFolder folder;
    const std::vector<std::uint8_t> good = document_bytes(folder, "Head");
    // The first half of a good file begins like a document and breaks off midway, whereas the five
    // garbage bytes were never one. The spans passed below do not own their bytes, so these
    // vectors must live through the create calls.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};

    testing::internal::CaptureStdout();
    auto loaded = AppState::create({.startup_file = std::span<const std::uint8_t>(good)});
    auto cut = AppState::create({.startup_file = std::span<const std::uint8_t>(truncated)});
    auto junk = AppState::create({.startup_file = std::span<const std::uint8_t>(garbage)});
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(loaded->model.objects.size(), 1U);
    EXPECT_EQ(loaded->model.objects[0].name, "Head");
    // The update pass ran: the fresh object's change flags are cleared.
    EXPECT_FALSE(loaded->model.objects[0].update_flags.topology_dirty);
    // Bytes that fail to decode end in the same empty model as having no startup document, without
    // an exception reaching the caller.
    EXPECT_TRUE(cut->model.objects.empty());
    EXPECT_TRUE(junk->model.objects.empty());
    EXPECT_NE(out.find("AppState: Loaded startup model successfully."), std::string::npos);
}

TEST(AppStateStartup, DebugSaveLoadsOnlyBehindTheDeveloperSwitch) {
    TempFolder folder;
    const auto debug_path = folder / "debug_save.bin";
    ASSERT_TRUE(document::write_debug_save(named_model("Debug"), debug_path));
    const std::vector<std::uint8_t> startup = document_bytes(folder, "Startup");

    // Both sources are present in each round and only the switch changes, so the object's name
    // shows which one won.
    for (bool enabled : {false, true}) {
        testing::internal::CaptureStdout();
        auto state = AppState::create({.startup_file = std::span<const std::uint8_t>(startup),
                                       .startup_options = {.load_debug_save = enabled, .debug_save_path = debug_path}});
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(state->model.objects.size(), 1U);
        EXPECT_EQ(state->model.objects[0].name, enabled ? "Debug" : "Startup");
        // Success and failure of the startup document both print "startup model", so the absence
        // of those words means it was not even tried; that must hold exactly when the switch is
        // on.
        EXPECT_EQ(out.find("startup model") == std::string::npos, enabled) << out;
    }
}

TEST(AppStateStartup, ToolSettingsAndPropertyIdsAreUniqueAcrossThreads) {
    // Each thread fills its own vector, so no lock is needed and the id source is the only thing
    // they contend for.
    std::vector<std::uint64_t> ids_a;
    std::vector<std::uint64_t> ids_b;
    auto collect = [](std::vector<std::uint64_t>& ids) {
        for (int i = 0; i < 200; ++i) {
            ToolSettings settings = ToolSettings::defaults();
            for_each_field(settings, [&](auto& cell) { ids.push_back(cell.id); });
        }
    };
    std::thread other([&] { collect(ids_b); });
    collect(ids_a);
    // The join must come before ids_b is read; until then the other thread may still be appending
    // to it.
    other.join();
    std::set<std::uint64_t> all(ids_a.begin(), ids_a.end());
    all.insert(ids_b.begin(), ids_b.end());
    // A set drops duplicates, so one id handed out twice, within a thread or across both, makes it
    // smaller than the sum.
    EXPECT_EQ(all.size(), ids_a.size() + ids_b.size());
    // No cell may carry the id 0.
    EXPECT_EQ(all.count(0), 0U);

    const ToolSettings defaults = ToolSettings::defaults();
    EXPECT_FLOAT_EQ(defaults.brush_radius.value, 0.2F);
    EXPECT_EQ(defaults.polycontour_vertex_count.value, 12U);
    EXPECT_EQ(defaults.polybuild_mode.value, 2);
    EXPECT_TRUE(defaults.polybuild_merge_on_drop.value);
}

using test::SilentInferenceChannel;

TEST(AppStateInference, CancelAlsoEndsTheRequestSentThroughTheService) {
    testing::internal::CaptureStdout();
    auto state = AppState::create({});
    testing::internal::GetCapturedStdout();
    state->model = named_model("A");
    SilentInferenceChannel channel;
    inference::requests::InferenceFrame frame;
    frame.wanted = document::InferenceKind::Fill;
    frame.has_active_viewport = true;
    // Submitted through the service itself, unlike the next test, which uses a helper; the
    // assertion after it makes sure there is a request to cancel.
    state->document_side.inference.submit(state->model, frame, channel);
    ASSERT_TRUE(state->document_side.inference.in_flight());

    state->cancel_inference_request();

    EXPECT_FALSE(state->document_side.inference.in_flight());
    ASSERT_EQ(channel.requests.size(), 1u);
    // Read through the request the channel received, so whoever works on it can see the
    // cancellation as well.
    EXPECT_TRUE(channel.requests[0].cancel->load());
}

TEST(AppStateInference, CancelDropsTheRequestAndClearsTheActivePreview) {
    testing::internal::CaptureStdout();
    auto state = AppState::create({});
    testing::internal::GetCapturedStdout();
    state->model = named_model("A");
    SilentInferenceChannel channel;
    test::send_unanswered_request(*state, channel);
    ASSERT_TRUE(state->document_side.inference.in_flight());
    document::Object& object = state->model.objects[0];
    // These fields, and inference_due below, are set to the opposite of what the cancel must
    // leave, so each later check proves a change: request_pending goes from 1 to 0 and
    // inputs_changed from 0 to 1.
    object.inference.request_pending = 1;
    object.inference.inputs_changed = 0;
    // The content does not matter, only that the variant holds something other than monostate,
    // which the cancel has to put back.
    object.inference.preview = document::InferencePending{std::make_shared<int>(1)};
    const std::uint64_t preview_generation = object.inference.generation;
    // Copied out beforehand, so the flag can still be read after the service has let go of the
    // request.
    const auto flag = channel.requests.back().cancel;
    const std::uint64_t request_generation = state->document_side.inference.generation();
    state->document_side.open_changes.inference_due = false;

    state->cancel_inference_request();

    EXPECT_FALSE(state->document_side.inference.in_flight());
    EXPECT_TRUE(flag->load());
    // The service's generation moves by exactly one per cancelled request, while the object's
    // preview generation only has to grow.
    EXPECT_EQ(state->document_side.inference.generation(), request_generation + 1);
    EXPECT_GT(object.inference.generation, preview_generation);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(object.inference.preview));
    EXPECT_EQ(object.inference.request_pending, 0);
    EXPECT_EQ(object.inference.inputs_changed, 1);
    EXPECT_TRUE(state->document_side.open_changes.inference_due);

    // With no request pending the generation stays.
    state->cancel_inference_request();
    // Still one above the starting value after two calls, so cancelling again is harmless to the
    // count.
    EXPECT_EQ(state->document_side.inference.generation(), request_generation + 1);
}

}  // namespace
}  // namespace tv::appstate
