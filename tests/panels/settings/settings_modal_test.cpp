// The settings modal: its six pages in order, the page it opens on, page
// switching at a fixed size, relabelling after a language change, and
// closing by a press on the backdrop.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appstate/messages.h"
#include "panels/settings/settings_modal.h"
#include "panels/settings/settings_screen.h"

namespace tv::panels {
namespace settings_modal_test {

using settings_screen::SettingsScreen;

TEST(SettingsModal, OpensOnTheCallersPageWithThatEntryMarkedAndItsContentShown) {
    struct Case {
        std::uint64_t page;
        int marked;         // -1: no entry marked
        const char* shows;  // a text only that page shows; empty: no content at all
    };
    const Case kCases[] = {
        {0, 0, "Language"},
        {1, 1, "Spacing"},
        {2, 2, "Rotation Speed"},
        {3, 3, "Keep Inspectors Open"},
        {4, 4, "Pencil suggestions"},
        {5, 5, nullptr},
        {6, -1, ""},
        {99, -1, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.page);
        SettingsScreen screen;
        screen.open(c.page);
        EXPECT_EQ(screen.device.texts("settings_page_list"), "System|Theme|Navigation|Interface|Tools|Keymap");
        EXPECT_EQ(screen.marked_page(), c.marked);
        if (c.shows && *c.shows == '\0') {
            EXPECT_FALSE(screen.device.has("settings_page_content"));
            // Choosing an entry brings back a page.
            screen.device.tap("settings_page_1");
            screen.device.frame();
            EXPECT_EQ(screen.marked_page(), 1);
            EXPECT_TRUE(screen.device.has("settings_page_content"));
            continue;
        }
        ASSERT_TRUE(screen.device.has("settings_page_content"));
        if (c.shows) {
            EXPECT_NE(screen.device.texts("settings_page_content").find(c.shows), std::string::npos);
        }
    }
}

TEST(SettingsModal, SwitchingPagesKeepsTheFrameAt600By400AndChoosingTheMarkedEntryChangesNothing) {
    SettingsScreen screen({.width = 1280, .height = 800});
    screen.open(0);
    const std::string stored_before = screen.stored();
    // Every page, then back to the first (the System page is the longest
    // listing of options, the Tools page the tallest content).
    for (int page : {4, 1, 2, 3, 5, 0}) {
        SCOPED_TRACE(page);
        screen.device.tap("settings_page_" + std::to_string(page));
        screen.device.frame();
        EXPECT_EQ(screen.marked_page(), page);
        const testing::ElementInfo frame = screen.device.get("settings_modal");
        EXPECT_EQ(frame.w(), 600);
        EXPECT_EQ(frame.h(), 400);
        // Centred in the window.
        EXPECT_EQ(frame.x(), (1280 - 600) / 2);
        EXPECT_EQ(frame.y(), (800 - 400) / 2);
    }

    screen.device.clear_posted();
    const std::string page_before = screen.device.texts("settings_page_content");
    screen.device.tap("settings_page_0");
    screen.device.frame();
    EXPECT_EQ(screen.marked_page(), 0);
    EXPECT_EQ(screen.device.texts("settings_page_content"), page_before);
    EXPECT_TRUE(screen.device.posted().empty());
    EXPECT_EQ(screen.stored(), stored_before);
}

// The rows' heights down the shown page, measured from the page's top: a
// page scrolled down shows its rows higher.
std::vector<int> page_rows(const SettingsScreen& screen) {
    const testing::ElementInfo page = screen.device.get("settings_page_content");
    std::vector<int> rows;
    for (const testing::ElementInfo& e : screen.device.subtree("settings_page_content")) rows.push_back(e.y() - page.y());
    return rows;
}

// Each page opens at its top: a scroll on one page does not move the next.
TEST(SettingsModal, APageChosenAfterScrollingAnotherOpensAtItsTop) {
    for (int page : {5, 3}) {
        SCOPED_TRACE(page);
        SettingsScreen screen;
        screen.open(page);
        const std::vector<int> at_top = page_rows(screen);

        screen.device.tap("settings_page_4");
        screen.device.frame();
        const std::vector<int> tools_at_top = page_rows(screen);
        screen.device.drag("settings_page_content", 0, -300, 8);
        screen.device.wait(2.0);
        ASSERT_NE(page_rows(screen), tools_at_top) << "the Tools page did not scroll";

        screen.device.tap("settings_page_" + std::to_string(page));
        screen.device.frame();
        screen.device.wait(1.0);
        EXPECT_EQ(page_rows(screen), at_top);
    }
}

// Choosing Japanese relabels the whole modal at once, its page list and
// every page, without closing it; choosing English (now "英語") turns it
// back.
TEST(SettingsModal, ChoosingJapaneseRelabelsTheModalAtOnceAndStoresIt) {
    SettingsScreen screen;
    screen.open(0);
    screen.device.tap("Japanese");
    screen.device.frame();

    ASSERT_TRUE(screen.device.has("settings_modal"));
    EXPECT_EQ(screen.device.texts("settings_page_list"),
              "システム|テーマ|ナビゲーション|インターフェース|ツール|キーマップ");
    EXPECT_EQ(screen.marked_page(), 0);
    EXPECT_EQ(screen.device.texts("settings_page_content"),
              "言語|システム言語|英語|日本語|中国語|レイアウト|右利き|左利き");
    EXPECT_TRUE(screen.stores("language = \"Japanese\""));
    EXPECT_TRUE(screen.is_marked("日本語", "settings_page_content"));
    EXPECT_FALSE(screen.is_marked("英語", "settings_page_content"));

    screen.device.tap("英語");
    screen.device.frame();
    EXPECT_TRUE(screen.stores("language = \"English\""));
    EXPECT_EQ(screen.device.texts("settings_page_list"), "System|Theme|Navigation|Interface|Tools|Keymap");
    EXPECT_TRUE(screen.is_marked("English", "settings_page_content"));
}

TEST(SettingsModal, ABackdropPressClosesItAndKeepsWhatThePagesStored) {
    SettingsScreen screen;
    screen.open(2);
    screen.device.tap("Maya");
    screen.device.frame();
    const testing::ElementInfo frame = screen.device.get("settings_modal");

    // A press inside the frame, below the page list, hits no control.
    screen.click_at(frame.x() + 20, frame.y() + frame.h() - 10);
    ASSERT_TRUE(screen.device.has("settings_modal"));

    screen.click_at(5, 5);
    screen.device.frame();
    EXPECT_FALSE(screen.device.has("settings_modal"));
    EXPECT_EQ(screen.settings().camera_control.keymap_preset.value, settings::KeymapPreset::Maya);
    EXPECT_TRUE(screen.stores("keymap_preset = \"Maya\""));
}

TEST(SettingsModal, TakesOnlyPageChoicesAndCarriesThePageAcrossARebuild) {
    auto settings = std::make_shared<base::BorrowCell<settings::Settings>>(settings::Settings::defaults());
    SettingsModal modal(settings, 2);

    modal.take_value(SettingsPageChoice(4));
    EXPECT_EQ(modal.page(), 4u);
    modal.take_value(appstate::HistoryMessage(appstate::HistoryMessage::Kind::Undo));
    EXPECT_EQ(modal.page(), 4u);

    // A fresh instance (as a rebuild makes one) takes the page over; a
    // state of another type is ignored.
    SettingsModal rebuilt(settings, 0);
    rebuilt.restore_state(modal.retained_state());
    EXPECT_EQ(rebuilt.page(), 4u);
    rebuilt.restore_state(std::any(std::uint64_t{1}));
    EXPECT_EQ(rebuilt.page(), 4u);
    // The clone shares the settings, not a copy of them.
    EXPECT_EQ(settings.use_count(), 3);
    auto clone = rebuilt.clone_box();
    EXPECT_EQ(settings.use_count(), 4);
}

}  // namespace settings_modal_test
}  // namespace tv::panels
