/*
 * Checks the translation catalog built into the program and the lookup rules on small catalogs
 * made by hand. The first tests compare the English, Japanese and Chinese tables as a whole: keys,
 * placeholders and character range. Others pin exact texts, then follow them through the panels'
 * translate function to what the window shows. The embedded catalog is built once and shared by
 * the tests that read it, while the merge and fallback tests fill their own. The active locale is
 * process-wide, and the test that switches it ends on English.
 */
#include "shell/internal/translation_catalog.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/placeholders.h"
#include "panels/import_modal.h"
#include "panels/panel_texts.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "shell/i18n.h"
#include "shell/main_app.h"
#include "support/temp_folder.h"

namespace tv::shell {
namespace {

// English has this key and the other two tables must lack it, which is why their expected sizes
// differ by one.
constexpr std::string_view kEnglishOnlyKey = "splash.about.buttons.reverse_engineering_notice";

// The static local is built on the first call and lives until the program ends, so tables and text
// views taken from it stay valid across tests.
const TranslationCatalog& embedded() {
    static const TranslationCatalog catalog = TranslationCatalog::build();
    return catalog;
}

// A missing table is recorded as a failure, but the caller still gets an empty table to loop over,
// so the test goes on instead of dereferencing null.
const TranslationCatalog::Table& table_of(std::string_view locale) {
    const TranslationCatalog::Table* table = embedded().table(locale);
    if (table == nullptr) {
        ADD_FAILURE() << "no table for " << locale;
        // Static because the function returns a reference, which must outlive the call.
        static const TranslationCatalog::Table kEmpty;
        return kEmpty;
    }
    return *table;
}

// The names of the closed "%{name}" placeholders of `text`, as the
// substitution reads them.
std::set<std::string> placeholder_names(std::string_view text) {
    // A set, so a name used twice in a text counts once and the order of names does not matter.
    std::set<std::string> names;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Each '%' starts afresh: followed by '{' it opens a placeholder, otherwise it cancels
            // one still open. In "%{a%{b}" the second "%{" replaces the first, and just "b" is
            // collected. A placeholder that is never closed adds nothing.
            open = (i + 1 < text.size() && text[i + 1] == '{') ? i : std::string_view::npos;
            if (open != std::string_view::npos) ++i;
        } else if (text[i] == '}' && open != std::string_view::npos) {
            // The 2 skips the "%{". For "%{count}" `open` is 0 and `i` is 7, so five characters
            // from position 2 give "count".
            names.emplace(text.substr(open + 2, i - open - 2));
            open = std::string_view::npos;
        }
    }
    return names;
}

// English label of a key that has no text of its own: its last component,
// each "_"-separated word capitalised, joined by blanks.
std::string capitalised_last_component(std::string_view key) {
    // Without a dot `rfind` gives `npos`, and adding 1 wraps to 0, so the whole key is taken.
    std::string_view last = key.substr(key.rfind('.') + 1);
    std::string label;
    bool word_start = true;
    for (char c : last) {
        // For "document.buttons.save_as" the last component is "save_as"; the underscore becomes a
        // blank and makes the next letter a capital, giving "Save As".
        if (c == '_') {
            label += ' ';
            word_start = true;
        } else {
            // `toupper` is undefined for negative values other than EOF, hence the cast to
            // `unsigned char` first.
            label += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            word_start = false;
        }
    }
    return label;
}

TEST(TranslationCatalogTest, HasThreeLanguagesWithTheSameKeysButOne) {
    const auto& en = table_of("en");
    const auto& ja = table_of("ja");
    const auto& zh = table_of("zh");
    // Exact counts, so adding or removing a key means changing these numbers too. The translated
    // tables hold one key fewer than the English one.
    EXPECT_EQ(en.size(), 781u);
    EXPECT_EQ(ja.size(), 780u);
    EXPECT_EQ(zh.size(), 780u);

    for (const auto& [key, text] : en) {
        // For the English-only key the expectation turns round: both translated tables must not
        // contain it.
        const bool is_shared = key != kEnglishOnlyKey;
        EXPECT_EQ(ja.contains(key), is_shared) << key;
        EXPECT_EQ(zh.contains(key), is_shared) << key;
    }
    // Together with the sizes this makes the key sets equal.
    for (const auto* table : {&ja, &zh}) {
        for (const auto& [key, text] : *table) EXPECT_TRUE(en.contains(key)) << key;
    }
    // Asking for a table by locale does not fall back to English; an unknown locale gives null.
    EXPECT_EQ(embedded().table("fr"), nullptr);
}

TEST(TranslationCatalogTest, KeysAreTwoToFiveLowerCaseComponents) {
    std::size_t longest = 0;
    // Reading the English keys is enough, since the test above requires the other tables to hold
    // no key that English lacks.
    for (const auto& [key, text] : table_of("en")) {
        SCOPED_TRACE(key);
        longest = std::max(longest, key.size());
        std::size_t components = 1;
        std::size_t component_size = 0;
        for (char c : key) {
            if (c == '.') {
                // Rejects an empty component before a dot, as in ".a" or "a..b". The same check
                // after the loop covers a trailing dot, which no later dot would reveal.
                EXPECT_GT(component_size, 0u);
                ++components;
                component_size = 0;
                continue;
            }
            ++component_size;
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << c;
        }
        EXPECT_GT(component_size, 0u);
        EXPECT_GE(components, 2u);
        EXPECT_LE(components, 5u);
    }
    // An exact value, not a bound: a new longest key, or a shortened one, has to be entered here.
    EXPECT_EQ(longest, 58u);
}

TEST(TranslationCatalogTest, TranslationsKeepEveryPlaceholderByName) {
    // Compared as a whole with the names found in the English texts, so a new name fails as much
    // as one that is no longer used.
    const std::set<std::string> names_in_use = {"count",      "size",    "time",   "extension", "details", "dependency",
                                                "extensions", "version", "date",   "major",     "minor",   "patch",
                                                "task",       "reason",  "folder", "files",     "object",  "objects",
                                                "vertices",   "faces",   "width",  "height",    "share",   "value",
                                                "line",       "mesh",    "vertex", "file",      "where",   "backup",
                                                "name",       "done",    "total",  "current",   "samples", "max"};
    std::set<std::string> names_seen;
    for (const auto& [key, english] : table_of("en")) {
        SCOPED_TRACE(key);
        const std::set<std::string> names = placeholder_names(english);
        names_seen.insert(names.begin(), names.end());

        // The views point into the strings of `names`, which must stay alive and unchanged until
        // the translations below are filled in.
        std::vector<std::string_view> name_views(names.begin(), names.end());
        // Values pair with names by position, and each one is "V": "%{count} actions can be
        // redone" becomes "V actions can be redone".
        std::vector<std::string_view> values(names.size(), "V");
        EXPECT_EQ(base::fill_placeholders(english, name_views, values).find("%{"), std::string::npos);
        for (std::string_view locale : {"ja", "zh"}) {
            auto text = embedded().find(locale, key);
            if (!text) continue;  // the English-only key; checked above
            SCOPED_TRACE(locale);
            // Compared as sets: a translation may reorder or repeat placeholders to suit its
            // grammar, but may not drop, add or rename one.
            EXPECT_EQ(placeholder_names(*text), names);
            const std::string filled = base::fill_placeholders(*text, name_views, values);
            EXPECT_EQ(filled.find("%{"), std::string::npos) << filled;
            // Stricter than the check on the English text: it also catches a stray percent sign,
            // as in "% {count}", which contains no "%{". A translation with a literal percent sign
            // would fail here as well.
            EXPECT_EQ(filled.find('%'), std::string::npos) << filled;
        }
    }
    EXPECT_EQ(names_seen, names_in_use);
}

TEST(TranslationCatalogTest, EnglishIsAsciiExceptTheTwoEllipses) {
    for (const auto& [key, text] : table_of("en")) {
        std::string_view rest = text;
        if (key == "settings.keymap.editor.pick_key" || key == "settings.keymap.editor.pick_mouse_button") {
            // An assertion that stops the test, because `remove_suffix` must not be given more
            // characters than the view holds.
            ASSERT_TRUE(rest.ends_with("\u2026")) << key;
            // The ellipsis is one character but three bytes in UTF-8, so its size is taken from
            // the literal. Whatever is left must be plain ASCII, including any other ellipsis.
            rest.remove_suffix(std::string_view("\u2026").size());
        }
        // Bytes of multi-byte UTF-8 characters are 0x80 or higher. Where `char` is signed they
        // would be negative and pass the comparison, so the cast is what makes the check work.
        EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << key << ": " << text;
    }
}

TEST(TranslationCatalogTest, KeysWithoutOwnTextReadAsTheirCapitalisedLastComponent) {
    const char* const kRuleKeys[] = {
        "blend_modes.color_burn",
        "blend_modes.color_dodge",
        "blend_modes.darken",
        "blend_modes.difference",
        "blend_modes.exclusion",
        "blend_modes.hard_light",
        "blend_modes.interpolate",
        "blend_modes.lighten",
        "blend_modes.mix",
        "blend_modes.multiply",
        "blend_modes.overlay",
        "blend_modes.screen",
        "blend_modes.soft_light",
        "document.buttons.new",
        "document.buttons.open",
        "document.buttons.save",
        "document.buttons.save_as",
        "document.buttons.save_version",
        "document.dialogs.buttons.cancel",
        "document.dialogs.buttons.overwrite",
        "document.dialogs.buttons.save",
        "keymap_group.document",
        "keymap_group.inspector",
        "keymap_group.tool_override",
        "keymap_group.tweak",
        "keymap_group.viewport",
        "license.update.dismiss",
        "license.update.download",
        "navigation_help.show_keymap",
        "settings.keymap.edit",
        "settings.keymap.editor.apply",
        "settings.keymap.editor.category.button",
        "settings.keymap.editor.category.keyboard",
        "settings.keymap.editor.device.keyboard",
        "settings.keymap.editor.device.mouse",
        "settings.keymap.editor.key",
        "settings.keymap.editor.unbind",
        "settings.keymap.keyboard.alt",
        "settings.keymap.keyboard.ctrl",
        "settings.keymap.keyboard.shift",
        "settings.keymap.keyboard.unknown",
        "settings.keymap.mouse.left_click",
        "settings.keymap.mouse.middle_click",
        "settings.keymap.mouse.right_click",
        "settings.keymap.mouse.scroll_down",
        "settings.keymap.mouse.scroll_up",
        "settings.navigation.movement",
        "settings.navigation.rotation_speed",
        "settings.navigation.show_navigation_help",
        "settings.navigation.touch_inertia",
        "settings.navigation.touch_input",
        "settings.system.language",
        "settings.system.layout",
        "settings.theme.spacing",
        "splash.about.buttons.discord",
        "splash.about.buttons.reverse_engineering_notice",
        "splash.about.buttons.website",
    };
    for (std::string_view key : kRuleKeys) {
        // `find` gives an optional, so a key missing from the table fails here just like a wrong
        // text.
        EXPECT_EQ(embedded().find("en", key), capitalised_last_component(key)) << key;
    }
    // Spelled out, so that a wrong rule in this test cannot hide a wrong text.
    EXPECT_EQ(embedded().find("en", "blend_modes.color_burn"), "Color Burn");
    EXPECT_EQ(embedded().find("en", "settings.keymap.keyboard.ctrl"), "Ctrl");
    EXPECT_EQ(embedded().find("en", "settings.navigation.show_navigation_help"), "Show Navigation Help");
    EXPECT_EQ(embedded().find("en", "document.buttons.save_as"), "Save As");
    EXPECT_EQ(embedded().find("en", "keymap_group.tool_override"), "Tool Override");
}

TEST(TranslationCatalogTest, GivenTextsAreExact) {
    // A null `ja` or `zh` means that the row leaves that language unchecked; the English text is
    // compared for each row.
    struct Row {
        const char* key;
        const char* en;
        const char* ja;
        const char* zh;
    };
    const Row kRows[] = {
        {"document.dialogs.buttons.dont_save", "Don't Save", nullptr, nullptr},
        {"document.history.empty", "No Undo/Redo Steps", nullptr, nullptr},
        {"settings.keymap.editor.pick_key", "Press or select a key\u2026", nullptr, nullptr},
        {"settings.navigation.keymap_preset_maya_summary_zoom", "Zoom: Alt + Right Click", nullptr, nullptr},
        {"document.buttons.save_as", "Save As", "別名で保存", nullptr},
        {"settings.system.language", "Language", nullptr, "语言"},
        {"document.dialogs.damaged_file.text", "The file could not be read. It may be corrupted or incomplete.",
         "ファイルを読み込めませんでした。破損または不完全な可能性があります。",
         "无法读取该文件。文件可能已损坏或不完整。"},
        {"document.dialogs.incompatible_file.text", "This file is not a valid %{extension} document.",
         "このファイルは有効な %{extension} ドキュメントではありません。", "此文件不是有效的 %{extension} 文档。"},
        {"document.history.redo.many_actions", "%{count} actions can be redone", "%{count}操作をやり直せます",
         "可重做 %{count} 步"},
        {"document.summary.unsaved_changes", "%{time} (unsaved changes)", "%{time}（未保存）",
         "%{time}（有未保存的更改）"},
        {"license.update.available", "Version %{major}.%{minor}.%{patch} is available",
         "バージョン %{major}.%{minor}.%{patch} が利用可能です", "版本 %{major}.%{minor}.%{patch} 可用"},
        {"scene_io.external_dependency_unavailable", "Required dependency unavailable: %{dependency}",
         "必要な依存先が利用不可：%{dependency}", "所需依赖不可用：%{dependency}"},
        {"scene_io.unsupported_gltf_version", "Unsupported glTF version %{version}; only glTF 2.0 is supported",
         "サポートされていない glTF バージョン %{version}（glTF 2.0 のみ対応）",
         "不支持的 glTF 版本 %{version}；仅支持 glTF 2.0"},
        {"settings.system.language_system", "System", "システム言語", "系统语言"},
        {"settings.system.language_chinese", "Chinese", "中国語", "中文"},
        {"splash.about.build", "Build: %{date}", "ビルド: %{date}", "构建：%{date}"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.key);
        // The optional is compared with a `string_view` inside, so the characters count and not
        // the pointers.
        EXPECT_EQ(embedded().find("en", row.key), row.en);
        if (row.ja != nullptr) {
            EXPECT_EQ(embedded().find("ja", row.key), row.ja);
        }
        if (row.zh != nullptr) {
            EXPECT_EQ(embedded().find("zh", row.key), row.zh);
        }
    }
}

// The main window's panels show every text through these keys; a key the
// catalog lacks would leave its English text in a translated window.
TEST(TranslationCatalogTest, EveryMainWindowTextIsInAllThreeLanguagesWithItsEnglishAsTheCatalogs) {
    const std::span<const panels::PanelText> texts = panels::main_window_texts();
    // Keeps the loop below from passing on an empty or badly shortened list.
    ASSERT_GT(texts.size(), 90u);
    std::set<std::string_view> keys;
    for (const panels::PanelText& text : texts) {
        SCOPED_TRACE(text.key);
        // Collected in a set, so panel texts that share a key count once in the total at the end.
        keys.insert(text.key);
        EXPECT_EQ(embedded().find("en", text.key), text.english);
        for (std::string_view locale : {"ja", "zh"}) {
            const auto translation = embedded().find(locale, text.key);
            // Must stop the test on a missing key, since the next line dereferences the optional.
            ASSERT_TRUE(translation) << locale;
            // A translation equal to the English counts as not translated. A panel text that ought
            // to read the same in both languages would therefore fail here.
            EXPECT_NE(*translation, text.english) << locale;
        }
    }
    // Counts distinct keys, so a panel text with a new key needs this number raised as well as
    // entries in the three tables.
    EXPECT_EQ(keys.size(), 139u);
}

TEST(TranslationCatalogTest, MainWindowTextsAreShownInTheUiLanguageOrInEnglish) {
    // A key without translation comes back as the key itself, which is the answer that
    // `translated` has to recognise and replace with the English text.
    const auto japanese = [](std::string_view key) { return std::string(I18n::translate("ja", key).value_or(key)); };
    // Acts like a catalog that knows no key, without depending on what the real one contains.
    const auto echo = [](std::string_view key) { return std::string(key); };
    struct Row {
        // A row with `nullptr` makes this an empty function, the case of a panel that was given no
        // translator.
        appstate::Translate translate;
        panels::PanelText text;
        const char* shown;
    };
    const Row kRows[] = {
        {japanese, panels::texts::kStageBake, "ベイク"},
        {japanese, panels::texts::kImportConfirm, "インポート"},
        // No translate function, a catalog without the key, a key without
        // text: the English.
        {nullptr, panels::texts::kStageBake, "Bake"},
        {echo, panels::texts::kStageBake, "Bake"},
        {japanese, {"main_window.no_such_key", "Plain"}, "Plain"},
        {japanese, {"", "Kept"}, "Kept"},
    };
    for (const Row& row : kRows) EXPECT_EQ(panels::translated(row.translate, row.text), row.shown) << row.text.key;

    // The import summary's counts, one object and many of the rest, in each
    // language.
    const auto chinese = [](std::string_view key) { return std::string(I18n::translate("zh", key).value_or(key)); };
    // Builds a fresh import on each call, so the three languages are compared on the same counts.
    const auto summary = [](const appstate::Translate& translate) {
        formatio::PendingImport pending{"scan.obj", {}, formatio::ImportOptions::defaults()};
        formatio::MeshArrays mesh;
        // Above 999 so that the thousands separator shows: 1234 must read "1,234".
        mesh.positions.resize(1234);
        // Seven faces of three corners each need 7 × 3 = 21 indices, which keeps the mesh
        // consistent.
        mesh.face_sizes.assign(7, 3);
        mesh.indices.assign(21, 0);
        // A single mesh, so the summary says "1 object" in the singular next to two plural counts.
        pending.meshes.push_back(std::move(mesh));
        return panels::import_summary(pending, translate);
    };
    EXPECT_EQ(summary(nullptr), "1 object, 1,234 vertices, 7 faces");
    EXPECT_EQ(summary(japanese), "オブジェクト 1、頂点 1,234、面 7");
    EXPECT_EQ(summary(chinese), "1 个对象，1,234 个顶点，7 个面");
}

TEST(TranslationCatalogTest, TheProgramsStateShowsPanelTextsInTheActiveLocale) {
    // Declared before the app so that the folder is removed after the app is destroyed.
    tv::test_support::TempFolder config;
    ::testing::internal::CaptureStdout();
    auto app =
        make_main_app({.make_state = [&config] { return appstate::AppState::create({.config_dir = config.path()}); },
                       .dialogs = std::make_unique<platform::dialogs::ScriptedDialogs>()});
    ::testing::internal::GetCapturedStdout();
    // A reference into the app's state, valid as long as `app` lives. The same function object
    // serves all three locales below, so it has to look up the active locale at each call and not
    // when it was made.
    const appstate::Translate& translate = app_state(*app).controller.translate;
    ASSERT_TRUE(translate);
    I18n::set_active_locale("ja");
    EXPECT_EQ(panels::translated(translate, panels::texts::kStageBake), "ベイク");
    I18n::set_active_locale("zh");
    EXPECT_EQ(panels::translated(translate, panels::texts::kStageBake), "烘焙");
    // The locale set here stays in force after the test, so ending on English keeps later tests in
    // the same process from running in Chinese.
    I18n::set_active_locale("en");
    EXPECT_EQ(panels::translated(translate, panels::texts::kStageBake), "Bake");
}

TEST(TranslationCatalogTest, AddingATableTwiceMergesItsPairs) {
    TranslationCatalog catalog;
    catalog.add_table("en", {{"a", "1"}, {"b", "2"}});
    // "b" is in both calls: the later value "3" replaces "2", while "a" from the first call
    // survives. Two tables of two pairs thus give three keys, not four.
    catalog.add_table("en", {{"b", "3"}, {"c", "4"}});
    ASSERT_NE(catalog.table("en"), nullptr);
    EXPECT_EQ(catalog.table("en")->size(), 3u);
    EXPECT_EQ(catalog.find("en", "a"), "1");
    EXPECT_EQ(catalog.find("en", "b"), "3");
    EXPECT_EQ(catalog.find("en", "c"), "4");
}

TEST(TranslationCatalogTest, LookupFollowsTheLocaleChainToEnglish) {
    TranslationCatalog catalog;
    catalog.add_table("zh-Hans", {{"k1", "hans"}});
    // The tables overlap on purpose, and each value names its table, so a result shows which step
    // of the chain answered: `k1` is in three of them, `k2` from "zh" on, `k3` not before English.
    catalog.add_table("zh", {{"k1", "zh"}, {"k2", "zh"}});
    catalog.add_table("en", {{"k1", "en"}, {"k2", "en"}, {"k3", "en"}});
    catalog.add_table("en-x", {{"k3", "en-x"}});

    struct Row {
        const char* locale;
        const char* key;
        // `nullopt` stands for a key that even the English table lacks; there is no further
        // fallback.
        std::optional<std::string_view> expected;
    };
    const Row kRows[] = {
        {"zh-Hans-CN", "k1", "hans"},
        {"zh-Hans-CN", "k2", "zh"},
        {"zh-Hans-CN", "k3", "en"},
        {"zh-Hans-CN", "missing", std::nullopt},
        {"zh-Hans-x-private", "k1", "hans"},
        {"zh-x-x-y", "k2", "zh"},
        // Cutting en-x-test leaves en-x, whose "-x" goes, so the "en-x"
        // table is never consulted.
        {"en-x-test", "k3", "en"},
        {"zh", "k3", "en"},
        {"fr", "k1", "en"},
        {"", "k1", "en"},
        // Locale codes are compared byte for byte.
        {"ZH", "k2", "en"},
        {"-", "k1", "en"},
    };
    for (const Row& row : kRows) {
        // For "zh-Hans-CN" and `k2` there is no table of that name, "zh-Hans" lacks the key and
        // "zh" has it, so "zh" is expected. An unknown or empty locale goes straight to English.
        EXPECT_EQ(catalog.lookup(row.locale, row.key), row.expected) << row.locale << " " << row.key;
    }
}

}  // namespace
}  // namespace tv::shell
