/*
 * Checks the translation catalog, the process-wide active locale and the choice of a locale from
 * settings and environment. Text lookups go from the wanted locale to English and, in I18n::text,
 * to the key itself. For the system language, the environment gives a list of languages and the
 * first supported one becomes the active locale. Locale and environment variables are shared by
 * the whole process, so the fixtures save them before a test and put them back after it.
 */
#include "shell/i18n.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tv::shell {
namespace {

// Restores the process-wide active locale after each test.
class I18nTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = I18n::active_locale(); }
    void TearDown() override { I18n::set_active_locale(*saved_); }

private:
    // Holding the pointer keeps the old name alive while the test replaces the active locale, as
    // TearDown needs the text to set it again.
    std::shared_ptr<const std::string> saved_;
};

// Clears the locale variables for one test and restores them afterwards.
class LocaleEnvironmentTest : public I18nTest {
protected:
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        I18nTest::SetUp();
        for (const char* name : kVariables) {
            // The value is copied before unsetenv, which may invalidate the pointer from getenv. A
            // variable that was not set gets no entry, which differs from one set to an empty
            // text.
            if (const char* value = std::getenv(name)) saved_env_[name] = value;
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            auto it = saved_env_.find(name);
            // No entry means the variable was unset before the test, so one the test added has to
            // go.
            if (it == saved_env_.end()) {
                unsetenv(name);
            } else {
                setenv(name, it->second.c_str(), 1);
            }
        }
        I18nTest::TearDown();
    }

    // Sets each given variable; the others stay unset.
    static void set_environment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> saved_env_;
};

TEST_F(I18nTest, ActiveLocaleStartsAsEnglishAndIsReplacedAsAWhole) {
    // No test before this one may leave another locale behind.
    EXPECT_EQ(*I18n::active_locale(), "en");
    // A held pointer keeps its text "en" after the switch to "ja", because the switch puts a new
    // string in place and does not edit the old one.
    const auto held = I18n::active_locale();
    I18n::set_active_locale("ja");
    EXPECT_EQ(*held, "en");
    EXPECT_EQ(*I18n::active_locale(), "ja");
}

TEST_F(I18nTest, TranslateFallsBackToEnglish) {
    struct Row {
        const char* locale;
        const char* key;
        std::optional<std::string_view> expected;
    };
    // A longer tag uses its base language, so "ja-JP" finds the "ja" text, and an unsupported one
    // such as "fr" gets English. Only a key that English lacks too gives no value.
    const Row kRows[] = {
        {"ja", "document.buttons.save_as", "別名で保存"},
        {"zh-Hans-CN", "settings.system.language", "语言"},
        {"fr", "settings.system.language", "Language"},
        {"en-x-test", "settings.system.language", "Language"},
        {"ja-JP", "document.buttons.save_as", "別名で保存"},
        {"ja", "splash.about.buttons.reverse_engineering_notice", "Reverse Engineering Notice"},
        {"zh", "splash.about.buttons.reverse_engineering_notice", "Reverse Engineering Notice"},
        {"ja", "no.such.key", std::nullopt},
    };
    for (const Row& row : kRows) {
        EXPECT_EQ(I18n::translate(row.locale, row.key), row.expected) << row.locale << " " << row.key;
    }
}

TEST_F(I18nTest, TextUsesTheActiveLocaleAndShowsAMissingKeyAsItself) {
    struct Row {
        const char* locale;
        const char* key;
        const char* expected;
    };
    // Without values a placeholder stays in the text as written, as the %{count} row shows.
    const Row kRows[] = {
        {"ja", "document.buttons.save_as", "別名で保存"},
        {"zh", "document.buttons.save_as", "另存为"},
        {"en", "document.buttons.save_as", "Save As"},
        {"ja", "splash.about.buttons.reverse_engineering_notice", "Reverse Engineering Notice"},
        {"zh", "splash.about.buttons.reverse_engineering_notice", "Reverse Engineering Notice"},
        {"en", "document.summary.saved_minutes_ago", "Saved %{count} minutes ago"},
        {"en", "panel.no_such_key", "panel.no_such_key"},
        {"ja", "panel.no_such_key", "panel.no_such_key"},
        {"zh", "panel.no_such_key", "panel.no_such_key"},
        {"fr", "panel.no_such_key", "panel.no_such_key"},
    };
    for (const Row& row : kRows) {
        I18n::set_active_locale(row.locale);
        EXPECT_EQ(I18n::text(row.key), row.expected) << row.locale << " " << row.key;
    }
}

TEST_F(I18nTest, TextFillsNamedValues) {
    I18n::set_active_locale("en");
    EXPECT_EQ(I18n::text("splash.about.version", {{"major", 1}, {"minor", 4}, {"patch", 2}}), "Version 1.4.2");
    // The order of the values does not matter, and extra values are ignored.
    EXPECT_EQ(I18n::text("license.update.available", {{"patch", 3u}, {"unused", "x"}, {"major", 2}, {"minor", 0}}),
              "Version 2.0.3 is available");
    EXPECT_EQ(I18n::text("scene_io.invalid_obj", {{"details", "line 7"}}), "Invalid OBJ file: line 7");
    // Values are also filled in when the key stands in for a missing text: "missing.key %{n}" with
    // n = 5 reads "missing.key 5".
    EXPECT_EQ(I18n::text("missing.key %{n}", {{"n", 5}}), "missing.key 5");

    I18n::set_active_locale("zh");
    EXPECT_EQ(I18n::text("splash.about.version", {{"major", 1}, {"minor", 4}, {"patch", 2}}), "版本 1.4.2");
    I18n::set_active_locale("ja");
    EXPECT_EQ(I18n::text("document.summary.saved_minutes_ago", {{"count", 12}}), "12分前に保存");
}

TEST(NamedValueTest, NumbersArePlainDecimal) {
    struct Row {
        NamedValue value;
        const char* expected;
    };
    // The 8-bit integers must print as numbers, not as characters. The float 0.1f must print as
    // "0.1", not with the extra digits it gets when widened to double, and 1e20 is written out
    // without an exponent.
    const Row kRows[] = {
        {{"n", 0}, "0"},
        {{"n", -42}, "-42"},
        {{"n", std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {{"n", std::int8_t{-5}}, "-5"},
        {{"n", std::uint8_t{200}}, "200"},
        {{"n", 1.5}, "1.5"},
        {{"n", 0.1f}, "0.1"},
        {{"n", 2.0}, "2"},
        {{"n", 1e20}, "100000000000000000000"},
        {{"n", -0.00025}, "-0.00025"},
        {{"n", "text"}, "text"},
        {{"n", std::string("owned")}, "owned"},
    };
    for (const Row& row : kRows) EXPECT_EQ(row.value.value, row.expected);
}

TEST(MatchUiLocaleTest, FirstSupportedLanguageDecides) {
    struct Row {
        const char* name;
        std::vector<std::string> languages;
        const char* expected;
    };
    // Unsupported languages are passed over, not taken as a reason to stop: "de" then "ja" gives
    // "ja". English is supported, so it wins over a later "ja", and it is also the answer when
    // nothing matches.
    const Row kRows[] = {
        {"German then Japanese", {"de", "ja"}, "ja"},
        {"Chinese (Taiwan)", {"zh"}, "zh"},
        {"French alone", {"fr"}, "en"},
        {"none", {}, "en"},
        {"English before Japanese", {"en", "ja"}, "en"},
        {"too short entries are skipped", {"", "z", "zh"}, "zh"},
        {"only two bytes count", {"zh-Hant", "ja"}, "zh"},
    };
    for (const Row& row : kRows) EXPECT_EQ(match_ui_locale(row.languages), row.expected) << row.name;
}

TEST_F(LocaleEnvironmentTest, PreferredLanguagesFollowGettextOrder) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> expected;
    };
    // LANGUAGE is a colon-separated list and goes before the other variables, of which the first
    // that is not empty counts: LC_ALL, LC_MESSAGES, LANG. Each entry is cut to its language, so
    // "sr_RS.UTF-8@latin" gives "sr", and "C" or "POSIX" gives none.
    const Row kRows[] = {
        {"nothing set", {}, {}},
        {"LANGUAGE list in order", {{"LANGUAGE", "de_DE:ja_JP.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, {"de", "ja"}},
        {"empty LANGUAGE is ignored", {{"LANGUAGE", ""}, {"LANG", "ja_JP.UTF-8"}}, {"ja"}},
        {"LC_ALL before LC_MESSAGES and LANG",
         {{"LC_ALL", "zh_TW.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "en_US"}},
         {"zh"}},
        {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "en_US"}}, {"ja"}},
        {"encoding and modifier are stripped", {{"LANG", "sr_RS.UTF-8@latin"}}, {"sr"}},
        {"C and POSIX name no language", {{"LANGUAGE", "C:POSIX:C.UTF-8:ja"}}, {"ja"}},
        {"C locale alone", {{"LANG", "C.UTF-8"}}, {}},
        {"empty list entries are skipped", {{"LANGUAGE", ":de::ja:"}}, {"de", "ja"}},
        {"dash separates the country too", {{"LANGUAGE", "zh-Hant-TW"}}, {"zh"}},
        {"language without country", {{"LANG", "ja"}}, {"ja"}},
    };
    for (const Row& row : kRows) {
        // A variable left from the row before, such as LANGUAGE, would hide the ones this row
        // sets.
        for (const char* name : kVariables) unsetenv(name);
        set_environment(row.environment);
        EXPECT_EQ(preferred_languages(), row.expected) << row.name;
    }
}

TEST_F(LocaleEnvironmentTest, ApplyUiLanguageSetsTheLocaleFromTheChoice) {
    set_environment({{"LANGUAGE", "de_DE:ja_JP"}});
    struct Row {
        UiLanguage choice;
        const char* expected;
    };
    const Row kRows[] = {
        {UiLanguage::Japanese, "ja"},
        {UiLanguage::English, "en"},
        {UiLanguage::Chinese, "zh"},
        {UiLanguage::System, "ja"},
    };
    for (const Row& row : kRows) {
        // No choice leads to "xx", so a call that changed nothing would fail the row even where
        // the row before had the same locale.
        I18n::set_active_locale("xx");
        apply_ui_language(row.choice);
        EXPECT_EQ(*I18n::active_locale(), row.expected) << static_cast<int>(row.choice);
    }
}

TEST_F(LocaleEnvironmentTest, SystemLanguageWithoutASupportedLocaleIsEnglish) {
    I18n::set_active_locale("zh");
    set_environment({{"LANG", "fr_FR.UTF-8"}});
    apply_ui_language(UiLanguage::System);
    EXPECT_EQ(*I18n::active_locale(), "en");

    // Set away from English again, so that the second "en" is a result and not a leftover.
    I18n::set_active_locale("zh");
    unsetenv("LANG");
    apply_ui_language(UiLanguage::System);
    EXPECT_EQ(*I18n::active_locale(), "en");
}

TEST_F(I18nTest, ApplyUiLanguageLeavesTheLocaleWhileSettingsAreBeingWritten) {
    I18n::set_active_locale("zh");
    // No value stands for settings that cannot be read at this moment; the current locale is kept,
    // not reset to English.
    apply_ui_language(std::nullopt);
    EXPECT_EQ(*I18n::active_locale(), "zh");
}

TEST_F(I18nTest, ReadersOnOtherThreadsSeeWholeTextsWhileTheLocaleChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const std::string text = I18n::text("document.buttons.save_as");
                // The locale may change between any two reads, so each of the three translations
                // is right; anything else is a torn or missing text.
                if (text != "Save As" && text != "別名で保存" && text != "另存为") ++bad;
            }
        });
    }
    for (int i = 0; i < 3000; ++i) I18n::set_active_locale(i % 3 == 0 ? "en" : i % 3 == 1 ? "ja" : "zh");
    // The flag must be set before clear(), which joins the threads: readers that never saw it
    // would loop on and the join would not return. After the join the count is final.
    stop = true;
    readers.clear();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace tv::shell
