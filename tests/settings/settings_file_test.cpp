/*
 * Pins down how settings turn into TOML text and back, and how single cells are named and changed.
 * Most cases start from the defaults or from a small text, pass it through settings_from_text, and
 * judge the outcome either by cell values or by writing it out again with settings_text. Loading
 * has two grades of fault: a broken structure refuses the whole text, while a bad value costs its
 * own field. The last cases work on cell identities, which are given out per Settings object and
 * so have to be looked up in the object at hand. The golden text is shared, so a changed default
 * shows up in several cases at once.
 */
#include "settings/settings_file.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace tv::settings {
namespace {

// Compared byte for byte, so key order, blank lines and spellings are all part of the expected
// format. The text starts right after the opening parenthesis, without a leading newline, and ends
// after the [keymap] header because default bindings are not written.
constexpr std::string_view kDefaultText = R"([system]
language = "System"
layout_handeness = "Right"
tablet_api = "WindowsInk"

[theme]
theme_variant = "Dark"
theme_spacing = "Default"

[camera_control]
keymap_preset = "Default"
movement = "Trackball"
rotation_speed = 0.5
pointer_inertia = false
touch_inertia = true
use_touch_input = true
show_navigation_help = true

[interface]
keep_inspectors_open = false
use_touch_gesture_undo = true
use_touch_gesture_selection = true
tap_active_object_to_navigate = false

[tool]
modal_control_behavior = "OnPoinerDown"
uv_packer_backend = "Automatic"
show_inference_tutorial = true
inference_model_effort = "Mid"
seam_inference_model_effort = "Mid"
inference_predict_ahead = false
inference_generate_complex_patches = false

[keymap]
)";

// The five scalar tables, empty, so a case can add what it tests.
std::string with_tables(std::string_view system = "", std::string_view theme = "", std::string_view camera_control = "",
                        std::string_view rest = "") {
    // Each piece lands directly under its header, and the newline before the next header closes a
    // piece that lacks its own. `rest` follows [tool], so it has to open with a header of its own,
    // such as "[keymap]\n", or its keys would count as tool settings.
    return std::string("[system]\n") + std::string(system) + "\n[theme]\n" + std::string(theme) +
           "\n[camera_control]\n" + std::string(camera_control) + "\n[interface]\n[tool]\n" + std::string(rest);
}

// Every cell's identity, across the records.
std::vector<std::uint64_t> identities(const Settings& settings) {
    // Kept as a list in visiting order, repeats included, so that a caller can notice an identity
    // given twice. Both lambdas take auto because records and cells differ in type.
    std::vector<std::uint64_t> ids;
    for_each_record(settings, [&](std::string_view, const auto& record) {
        for_each_field(record, [&](std::string_view, const auto& cell) { ids.push_back(cell.id); });
    });
    return ids;
}

// Ties the golden text to the writer. expect_defaults relies on this: only while it holds does
// equal text mean default settings.
TEST(SettingsText, DefaultsGiveTheGoldenFile) { EXPECT_EQ(settings_text(Settings::defaults()), kDefaultText); }

TEST(SettingsText, ChangedSettingsReadBackToTheSameText) {
    Settings settings = Settings::defaults();
    settings.system.language.value = UiLanguage::Japanese;
    settings.system.layout_handeness.value = LayoutHandedness::Left;
    settings.system.tablet_api.value = TabletApi::WinTab;
    settings.theme.theme_variant.value = ThemeVariant::System;
    settings.theme.theme_spacing.value = ThemeSpacing::Spacious;
    settings.camera_control.keymap_preset.value = KeymapPreset::Blender;
    settings.camera_control.movement.value = CameraMovement::Turntable;
    settings.camera_control.rotation_speed.value = 0.25F;
    settings.camera_control.pointer_inertia.value = true;
    settings.camera_control.show_navigation_help.value = false;
    settings.interface.tap_active_object_to_navigate.value = true;
    settings.tool.modal_control_behavior.value = ModalControlBehavior::OnShortcutPress;
    settings.tool.uv_packer_backend.value = UvPackerBackend::PreferCpu;
    settings.tool.show_inference_tutorial.value = false;
    settings.tool.seam_inference_model_effort.value = InferenceModelEffort::High;
    settings.tool.inference_generate_complex_patches.value = true;
    // Changed in table order, written in byte order of the ids.
    settings.keymap.find("selection_delete")->binding = KeyBinding::keyboard(76);
    settings.keymap.find("document_save")->binding = KeyBinding::disabled();
    settings.keymap.find("tool_pencil")->binding = KeyBinding::mouse_button(2);
    settings.keymap.find("tool_retopo_loop")->binding = KeyBinding::keyboard(15, true, true, true);
    settings.keymap.find("document_new")->binding = KeyBinding::keyboard(17, false, true);  // its default again

    const std::string text = settings_text(settings);
    // A quarter has an exact binary form, so the short decimal is also the exact value.
    EXPECT_NE(text.find("rotation_speed = 0.25\n"), std::string::npos);
    EXPECT_NE(text.find("layout_handeness = \"Left\"\n"), std::string::npos);
    // Matching from the header to the very end checks two rules at once: lines are sorted by id
    // whatever order the bindings were changed in, and document_new, set to its default binding,
    // gets no line.
    EXPECT_TRUE(
        text.ends_with("[keymap]\n"
                       "document_save = \"Disabled\"\n"
                       "selection_delete = \"Delete\"\n"
                       "tool_pencil = \"Mouse:Middle\"\n"
                       "tool_retopo_loop = \"Ctrl+Shift+Alt+L\"\n"))
        << text;

    auto loaded = settings_from_text(text);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(settings_text(*loaded), text);
    // Equal text alone would also come from a reader and writer that share a wrong mapping, so two
    // loaded values are compared directly.
    EXPECT_EQ(loaded->keymap.find("tool_pencil")->binding, KeyBinding::mouse_button(2));
    EXPECT_EQ(loaded->system.language.value, UiLanguage::Japanese);

    // Back at its default, a binding leaves the file.
    loaded->keymap.find("tool_pencil")->binding = loaded->keymap.default_entry("tool_pencil")->binding;
    EXPECT_EQ(settings_text(*loaded).find("tool_pencil"), std::string::npos);
}

TEST(SettingsText, FloatsAreShortAndReadBack) {
    struct Row {
        float value;
        std::string_view text;
    };
    // Whole numbers keep a ".0" so that TOML reads them as floats and not integers, the sign of
    // negative zero survives, and very small or large values are spelled out without an exponent:
    // 1e-7F becomes 0.0000001.
    const std::vector<Row> rows = {
        {0.5F, "0.5"},   {0.25F, "0.25"},      {1.0F, "1.0"},
        {0.0F, "0.0"},   {-0.0F, "-0.0"},      {0.1F, "0.1"},
        {0.01F, "0.01"}, {1e-7F, "0.0000001"}, {3e10F, "30000000000.0"},
        {-2.5F, "-2.5"}, {NAN, "nan"},         {-INFINITY, "-inf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Text is compared instead of the number because NaN equals nothing, itself included, and
        // -0.0 equals 0.0, so a numeric check would fail on the one and miss the lost sign of the
        // other.
        EXPECT_EQ(settings_float_text(row.value), row.text);
    }
    // Growing by a factor rather than a fixed step spreads the samples evenly over twelve decades,
    // about seven in each.
    for (float value = 1e-6F; value < 1e6F; value *= 1.37F) {
        const std::string text = settings_float_text(value);
        EXPECT_EQ(text.find('e'), std::string::npos) << text;
        // Exact equality is intended: the text may be short, but it has to pick out this very
        // float. strtof parses straight to float, which avoids rounding twice by way of double.
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
}

// ---- Loading ---------------------------------------------------------------------

struct LoadRow {
    // The name views a literal, but the text is owned: with_tables returns a temporary, and a view
    // of it would dangle by the time the rows are run.
    std::string_view name;
    std::string text;
    std::function<void(const Settings&)> check;  // on the accepted record
};

void expect_defaults(const Settings& s) { EXPECT_EQ(settings_text(s), kDefaultText); }

TEST(SettingsLoad, StructureFaultsFailTheWholeFile) {
    struct Row {
        std::string_view name;
        std::string text;
    };
    // The five scalar tables are required, while [keymap] may be absent, as other cases show. The
    // short array has two values for the three system fields. The last row puts its number in an
    // unknown table: such tables are skipped, yet still have to parse, and the number exceeds the
    // signed 64-bit maximum of 9223372036854775807.
    const std::vector<Row> rows = {
        {"empty file", ""},
        {"only a keymap table", "[keymap]\ndocument_save = \"Ctrl+W\"\n"},
        {"a scalar table missing", "[system]\n[theme]\n[camera_control]\n[interface]\n"},
        {"record as a string", "system = \"x\"\n[theme]\n[camera_control]\n[interface]\n[tool]\n"},
        {"record as a short array",
         "system = [\"English\", \"Left\"]\n[theme]\n[camera_control]\n[interface]\n[tool]\n"},
        {"keymap value not a string", with_tables("", "", "", "[keymap]\ndocument_save = 5\n")},
        {"keymap sub-table", with_tables("", "", "", "[keymap.document]\nsave = \"Ctrl+S\"\n")},
        {"repeated key", with_tables("language = \"English\"\nlanguage = \"English\"\n")},
        {"syntax error", with_tables("language = \n")},
        {"invalid UTF-8", with_tables("# \xff\xfe\n")},
        {"integer too large", with_tables("", "", "", "[extra]\nbig = 99999999999999999999\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto loaded = settings_from_text(row.text);
        EXPECT_FALSE(loaded);
        // The error may be read only when loading failed. The check above does not stop the test,
        // so this guard is needed for the remaining rows to run.
        if (!loaded) {
            EXPECT_FALSE(loaded.error().message.empty());
        }
    }
}

// A value of the wrong type or an unknown variant costs only its field: it
// keeps its default and is named; every other field of the file counts.
TEST(SettingsLoad, FieldFaultsCostOnlyTheirField) {
    struct Row {
        std::string_view name;
        std::string system;
        std::string camera_control;
        std::string_view field;  // the one that falls back
    };
    // Several rows sit just beside an accepted form. A variant may be a table with one empty
    // entry, so none, two or a filled one are refused; a float may be an array of one number, so
    // an empty, longer or string array is refused. Variant names are case-sensitive.
    const std::vector<Row> rows = {
        {"unknown variant", "language = \"Klingon\"\n", "", "system.language"},
        {"variant in another case", "language = \"english\"\n", "", "system.language"},
        {"boolean as a string", "", "pointer_inertia = \"true\"\n", "camera_control.pointer_inertia"},
        {"boolean as an integer", "", "touch_inertia = 1\n", "camera_control.touch_inertia"},
        {"variant as an integer", "language = 1\n", "", "system.language"},
        {"variant as an empty table", "language = {}\n", "", "system.language"},
        {"variant as a two-entry table", "language = { English = {}, Japanese = {} }\n", "", "system.language"},
        {"variant table holding a value", "language = { English = 1 }\n", "", "system.language"},
        {"variant table holding a full table", "language = { English = { a = 1 } }\n", "", "system.language"},
        {"float as a string", "", "rotation_speed = \"0.5\"\n", "camera_control.rotation_speed"},
        {"float as an empty array", "", "rotation_speed = []\n", "camera_control.rotation_speed"},
        {"float as a longer array", "", "rotation_speed = [0.5, 0.5]\n", "camera_control.rotation_speed"},
        {"float array of a string", "", "rotation_speed = [\"0.5\"]\n", "camera_control.rotation_speed"},
    };
    const Settings defaults = Settings::defaults();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text =
            with_tables(row.system + "tablet_api = \"WindowsInk\"\n", "theme_variant = \"Light\"\n",
                        row.camera_control, "[keymap]\ndocument_save = \"Ctrl+W\"\n");
        std::vector<std::string> fell_back;
        auto loaded = settings_from_text(text, &fell_back);
        ASSERT_TRUE(loaded) << loaded.error().message;
        // Has to stop the test on failure, since the next line reads the first element.
        ASSERT_EQ(fell_back.size(), 1U);
        // The colon and space after the path make the whole name match, so a longer field name
        // that merely starts the same way would not pass.
        EXPECT_TRUE(fell_back[0].starts_with(std::string(row.field) + ": ")) << fell_back[0];
        EXPECT_EQ(loaded->system.language.value, defaults.system.language.value);
        EXPECT_EQ(loaded->camera_control.pointer_inertia.value, defaults.camera_control.pointer_inertia.value);
        EXPECT_EQ(loaded->camera_control.touch_inertia.value, defaults.camera_control.touch_inertia.value);
        EXPECT_EQ(loaded->camera_control.rotation_speed.value, defaults.camera_control.rotation_speed.value);
        // The rest of the file counts.
        EXPECT_EQ(loaded->system.tablet_api.value, TabletApi::WindowsInk);
        // Light and Ctrl+W differ from the defaults Dark and Ctrl+S, so these values can only have
        // come from the text.
        EXPECT_EQ(loaded->theme.theme_variant.value, ThemeVariant::Light);
        EXPECT_EQ(loaded->keymap.find("document_save")->binding.display_text(), "Ctrl+W");
    }
    // Two faults name two fields; a clean file names none.
    std::vector<std::string> fell_back;
    ASSERT_TRUE(settings_from_text(with_tables("language = 1\n", "", "touch_inertia = \"no\"\n"), &fell_back));
    EXPECT_EQ(fell_back.size(), 2U);
    // The list still holds the two names from the call before, so finding it empty afterwards also
    // shows that loading clears it.
    ASSERT_TRUE(settings_from_text(std::string(kDefaultText), &fell_back));
    EXPECT_TRUE(fell_back.empty());
}

TEST(SettingsLoad, ReadsWhatIsThereAndDefaultsTheRest) {
    const std::vector<LoadRow> rows = {
        {"empty tables", with_tables(), expect_defaults},
        {"the golden file", std::string(kDefaultText), expect_defaults},
        {"unknown keys and tables are skipped",
         with_tables("", "theme_variant = \"Light\"\ncolour = [1, 2]\n", "", "[later]\nx = { y = 1 }\n"),
         [](const Settings& s) {
             EXPECT_EQ(s.theme.theme_variant.value, ThemeVariant::Light);
             EXPECT_EQ(s.theme.theme_spacing.value, ThemeSpacing::Default);
         }},
        {"variant as a one-entry table", with_tables("", "theme_variant = { Light = {} }\n"),
         [](const Settings& s) {
             EXPECT_EQ(s.theme.theme_variant.value, ThemeVariant::Light);
             // Whichever form a variant was read from, it is written back as a plain string.
             EXPECT_NE(settings_text(s).find("theme_variant = \"Light\"\n"), std::string::npos);
         }},
        {"variant as a standard table with an empty array", with_tables() + "[theme.theme_spacing]\nCompact = []\n",
         [](const Settings& s) { EXPECT_EQ(s.theme.theme_spacing.value, ThemeSpacing::Compact); }},
        {"record as an array, extra values ignored",
         "system = [\"Chinese\", \"Left\", \"WinTab\", 7]\n[theme]\n[camera_control]\n[interface]\n[tool]\n",
         [](const Settings& s) {
             // Array values are matched by position, in the order the fields are written:
             // language, layout_handeness, tablet_api. The fourth value, 7, has no field and is
             // ignored.
             EXPECT_EQ(s.system.language.value, UiLanguage::Chinese);
             EXPECT_EQ(s.system.layout_handeness.value, LayoutHandedness::Left);
             EXPECT_EQ(s.system.tablet_api.value, TabletApi::WinTab);
         }},
        {"inline tables",
         "system = {}\ntheme = { theme_spacing = \"Compact\" }\ncamera_control = {}\n"
         "interface = { keep_inspectors_open = true }\ntool = {}\n",
         [](const Settings& s) {
             EXPECT_EQ(s.theme.theme_spacing.value, ThemeSpacing::Compact);
             EXPECT_TRUE(s.interface.keep_inspectors_open.value);
         }},
        {"keymap overrides",
         with_tables("", "", "",
                     "[keymap]\ndocument_save = \" Ctrl + W \"\ntool_pencil = \"Key: E\"\n"
                     "document_new = \"ctrl+n\"\nno_such_command = \"Ctrl+K\"\nstage_bake = \"Disabled\"\n"),
         [](const Settings& s) {
             EXPECT_EQ(s.keymap.find("document_save")->binding.display_text(), "Ctrl+W");
             EXPECT_EQ(s.keymap.find("tool_pencil")->binding.display_text(), "Key:E");
             EXPECT_EQ(s.keymap.find("document_new")->binding.display_text(), "Ctrl+N");  // unreadable: default
             EXPECT_EQ(s.keymap.find("stage_bake")->binding.display_text(), "Disabled");
             // The unknown no_such_command line adds no entry; the keymap keeps one per known
             // command.
             EXPECT_EQ(s.keymap.entries.size(), kKeymapCommandCount);
             // An override changes the live entry and leaves the default entry alone, which is
             // what lets the writer tell which bindings to save.
             EXPECT_EQ(s.keymap.default_entry("document_save")->binding.display_text(), "Ctrl+S");
         }},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto loaded = settings_from_text(row.text);
        ASSERT_TRUE(loaded) << loaded.error().message;
        row.check(*loaded);
    }
}

// Numbers the Navigation page could not produce keep the field's default;
// the rest of the file still counts.
TEST(SettingsLoad, BadNumbersTakeTheFieldDefault) {
    struct Row {
        std::string_view value;
        float expected;
    };
    // The accepted range is 0.01 to 1, both ends included; all else gives the default 0.5. Two
    // rows probe the edges: 1.0000001 is still above 1 once rounded to float, while 0.01F is
    // slightly less than the double 0.01, so comparing the narrowed value with a double limit
    // would refuse the lowest accepted number.
    const std::vector<Row> rows = {
        {"0.25", 0.25F}, {"1", 1.0F},      {"[0.75]", 0.75F}, {"[1]", 1.0F},       {"0.01", 0.01F}, {"2", 0.5F},
        {"[2]", 0.5F},   {"0.0099", 0.5F}, {"0", 0.5F},       {"-0.5", 0.5F},      {"nan", 0.5F},   {"+inf", 0.5F},
        {"-inf", 0.5F},  {"1e300", 0.5F},  {"[nan]", 0.5F},   {"1.0000001", 0.5F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The value is pasted in unquoted, so each row is TOML syntax. A good key follows it in
        // the same table to show that reading goes on after a refused number.
        const std::string text =
            with_tables("", "theme_variant = \"Light\"\n",
                        "rotation_speed = " + std::string(row.value) + "\nmovement = \"Turntable\"\n");
        auto loaded = settings_from_text(text);
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->camera_control.rotation_speed.value, row.expected);
        EXPECT_EQ(loaded->camera_control.movement.value, CameraMovement::Turntable);
        EXPECT_EQ(loaded->theme.theme_variant.value, ThemeVariant::Light);
    }
}

TEST(SettingsLoad, EveryRecordGetsFreshIdentities) {
    const Settings defaults = Settings::defaults();
    auto loaded = settings_from_text(kDefaultText);
    ASSERT_TRUE(loaded);
    // One set serves both objects, so an identity repeated within either of them or shared between
    // them fails the insert.
    std::set<std::uint64_t> seen;
    for (const Settings* settings : std::array<const Settings*, 2>{&defaults, &*loaded}) {
        for (const std::uint64_t id : identities(*settings)) {
            // Zero stands for no cell: property_key finds no name for it, and apply_setting
            // changes nothing.
            EXPECT_NE(id, 0U);
            EXPECT_TRUE(seen.insert(id).second) << "identity " << id << " given twice";
        }
    }
    // Each object has 23 cells: 3 system, 2 theme, 7 camera_control, 4 interface and 7 tool. Two
    // objects give 46, so a new field raises this number by two. Keymap entries are not among
    // them.
    EXPECT_EQ(seen.size(), 46U);
}

TEST(SettingsModel, PagesNameTheirCells) {
    const Settings s = Settings::defaults();
    EXPECT_EQ(property_key(s, s.camera_control.rotation_speed.id), "camera_control_settings.rotation_speed");
    EXPECT_EQ(property_key(s, s.system.layout_handeness.id), "system_settings.layout_handeness");
    EXPECT_EQ(property_key(s, s.interface.keep_inspectors_open.id), "velkaro_interface_settings.keep_inspectors_open");
    EXPECT_EQ(property_key(s, s.tool.uv_packer_backend.id), "velkaro_tool_settings.uv_packer_backend");
    EXPECT_EQ(property_key(s, s.theme.theme_spacing.id), "theme_settings.theme_spacing");
    // Being in the settings file does not give a cell a property key: tablet_api and
    // show_inference_tutorial are both written there, yet have none.
    EXPECT_EQ(property_key(s, s.system.tablet_api.id), std::nullopt);
    EXPECT_EQ(property_key(s, s.tool.show_inference_tutorial.id), std::nullopt);
    EXPECT_EQ(property_key(s, 0), std::nullopt);
}

TEST(SettingsModel, ChangesReachOnlyTheNamedCellOfTheSameType) {
    struct Row {
        std::string_view name;
        // A function rather than a stored identity, because each row builds its own Settings and
        // the identities differ from object to object.
        std::uint64_t (*cell)(const Settings&);
        SettingValue value;
        bool is_changed;
    };
    const auto theme_variant = [](const Settings& s) { return s.theme.theme_variant.id; };
    const auto rotation_speed = [](const Settings& s) { return s.camera_control.rotation_speed.id; };
    const auto predict_ahead = [](const Settings& s) { return s.tool.inference_predict_ahead.id; };
    const auto seam_effort = [](const Settings& s) { return s.tool.seam_inference_model_effort.id; };
    // The offered value has to have exactly the cell's type. A boolean is not converted to a float
    // or variant, and Compact is refused for theme_variant although it is a valid ThemeSpacing.
    // Offering the value already held counts as no change.
    const std::vector<Row> rows = {
        {"new variant", theme_variant, ThemeVariant::Light, true},
        {"the value held", theme_variant, ThemeVariant::Dark, false},
        {"a boolean for a variant", theme_variant, true, false},
        {"another enumeration's variant", theme_variant, ThemeSpacing::Compact, false},
        {"new float", rotation_speed, 0.75F, true},
        {"the float held", rotation_speed, 0.5F, false},
        {"a boolean for the float", rotation_speed, true, false},
        {"new switch", predict_ahead, true, true},
        {"one of two cells of a type", seam_effort, InferenceModelEffort::High, true},
        {"unknown identity", [](const Settings&) { return std::uint64_t{0}; }, ThemeVariant::Light, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings settings = Settings::defaults();
        const std::string before = settings_text(settings);
        EXPECT_EQ(apply_setting(settings, row.cell(settings), row.value), row.is_changed);
        // A change touches exactly one line of the file; no change none.
        const std::string after = settings_text(settings);
        EXPECT_EQ(before == after, !row.is_changed);
        if (row.is_changed) {
            // Matters for the seam row: both effort cells share a type and the default Mid, so a
            // match by type alone could change the wrong one.
            EXPECT_EQ(settings.tool.inference_model_effort.value, InferenceModelEffort::Mid);
        }
    }
}

// A zero value is not the default setting: TabletApi{} is WinTab and ThemeSpacing{} is Compact,
// while the defaults are WindowsInk and Default. Reordering the enumerators would break these
// checks. A number outside the enumeration, such as 7, still gets a printable name.
TEST(SettingsModel, ZeroValuesAreTheFirstVariants) {
    EXPECT_EQ(variant_name(LayoutHandedness{}), "Right");
    EXPECT_EQ(variant_name(TabletApi{}), "WinTab");
    EXPECT_EQ(variant_name(ThemeVariant{}), "Dark");
    EXPECT_EQ(variant_name(ThemeSpacing{}), "Compact");
    EXPECT_EQ(variant_name(static_cast<ThemeSpacing>(7)), "Unknown");
}

}  // namespace
}  // namespace tv::settings
