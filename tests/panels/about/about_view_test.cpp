// The about view's texts and buttons, and the two text modals it opens.

#include <gtest/gtest.h>

#include <string>

#include "base/product.h"
#include "panels/about/internal/about_view.h"
#include "panels/support/panel_device.h"
#include "shell/i18n.h"

namespace tv::panels::about_view_test {
namespace {

using testing::PanelDevice;

constexpr std::uint32_t kEscape = 41;

// The process-wide product record, set once for the whole test program.
const base::Product& the_product() { return testing::test_product(); }

// A key without a translation comes back as itself, so a missing entry shows up as a text
// mismatch. The returned function keeps a view of the locale, not a copy, so the locale's
// characters must outlive it; the callers here pass literals.
appstate::Translate catalog_of(std::string_view locale) {
    return [locale](std::string_view key) { return std::string(shell::I18n::translate(locale, key).value_or(key)); };
}

TEST(AboutTextsTest, VersionAndBuildLinesInEachLanguage) {
    // The version and date are set on a local record, so the expected lines are fixed and the
    // shared test product stays unchanged.
    base::Product product = base::tavrilo_product();
    product.version_major = 1;
    product.version_minor = 2;
    // A two-digit patch number shows that the part is printed as a whole number.
    product.version_patch = 10;
    product.build_date = "2026-12-18";
    const struct {
        std::string_view locale;
        std::string version;
        std::string build;
    } cases[] = {
        {"en", "Version 1.2.10", "Build: 2026-12-18"},
        {"ja", "バージョン 1.2.10", "ビルド: 2026-12-18"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(about_version_text(catalog_of(c.locale), product), c.version);
        EXPECT_EQ(about_build_text(catalog_of(c.locale), product), c.build);
    }
    // Without a translate function the version line still comes out, in English.
    EXPECT_EQ(about_version_text(nullptr, product), "Version 1.2.10");
}

class AboutViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for its effect, before any view opens; the result is not needed here.
        the_product();
        device.state().controller.translate = catalog_of("en");
    }
    // Smaller than the 800 x 600 text modals, so their minimum size is tested against a window
    // that cannot hold them.
    PanelDevice device{{.width = 640, .height = 480}};
};

TEST_F(AboutViewTest, ShowsNameVersionAndBuildWithoutTheUnsetAddresses) {
    device.open_layer(about_modal_layer());
    const std::string texts = device.texts("about_view");
    EXPECT_NE(texts.find(std::string(the_product().display_name)), std::string::npos) << texts;
    EXPECT_EQ(device.texts("about_version"), about_version_text(catalog_of("en"), the_product()));
    EXPECT_EQ(device.texts("about_build"), "Build: " + std::string(the_product().build_date));
    // The maker gives no website or chat address: those buttons are hidden.
    EXPECT_EQ(texts.find("Website"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("Discord"), std::string::npos) << texts;
    EXPECT_NE(texts.find("Open Source Licenses"), std::string::npos) << texts;

    // Never smaller than 300 x 240, even in a small window.
    device.resize(200, 150);
    // The frame is read again after the resize, since 200 x 150 is below both minimum lengths.
    const testing::ElementInfo frame = device.get("about_view");
    EXPECT_GE(frame.w(), 300);
    EXPECT_GE(frame.h(), 240);
}

TEST_F(AboutViewTest, TextModalsShowTheEmbeddedTextsScrollAndClose) {
    // Two empty texts would satisfy the comparison with the shown text below, so they are ruled
    // out first.
    ASSERT_FALSE(open_source_notices_text().empty());
    ASSERT_FALSE(maker_notice_text().empty());
    const struct {
        std::string_view button;
        std::string_view text_id;
        std::string_view text;
    } modals[] = {
        {"about_notice_button", "notice_text", maker_notice_text()},
        {"about_licenses_button", "oss_license_text", open_source_notices_text()},
    };
    // The about view is opened once and stays open under both modals. Each pass must therefore
    // close its own modal, or the next button would be covered.
    device.open_layer(about_modal_layer());
    for (const auto& modal : modals) {
        SCOPED_TRACE(modal.button);
        device.tap(modal.button);
        ASSERT_TRUE(device.has(modal.text_id)) << device.dump();
        // The text is carried by the third element of the subtree, so the size is asserted before
        // index 2 is used. The first element serves below as the visible height.
        const std::vector<testing::ElementInfo> shown = device.subtree(modal.text_id);
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(shown[2].text, modal.text);
        // 800 x 600 at least, in a 640 x 480 window.
        const testing::ElementInfo frame = device.get(std::string(modal.text_id) + ".frame");
        EXPECT_GE(frame.w(), 800);
        EXPECT_GE(frame.h(), 600);
        // A long line wraps instead of widening the frame.
        EXPECT_LT(frame.w(), 820);

        const int top = shown[2].y();
        // Dragging up by 200 should move the text up, towards smaller y. The result is read after
        // a second has passed on the device.
        device.drag(modal.text_id, 0, -200);
        device.wait(1.0);
        const int moved = device.subtree(modal.text_id)[2].y();
        // Whether the drag has an effect depends on the embedded text's length: a text taller than
        // its container must scroll, and one that fits must stay where it was.
        if (shown[2].h() > shown[0].h()) {
            EXPECT_LT(moved, top);
        } else {
            EXPECT_EQ(moved, top);
        }
        // One Escape closes the text modal alone and leaves the about view beneath it.
        device.key(kEscape);
        EXPECT_FALSE(device.has(modal.text_id));
        EXPECT_TRUE(device.has("about_view"));
    }
}

// What the keymap posts for a command in this test.
struct FiredCommand final : toolkit::Message {
    // The message has no data, so a newly made one is as good as a copy.
    std::unique_ptr<Message> clone() const override { return std::make_unique<FiredCommand>(); }
};

TEST_F(AboutViewTest, NoShortcutFiresWhileTheAboutOrANoticeIsOpen) {
    constexpr std::uint32_t kOne = 30;  // opens the EditMesh inspector
    // Every command, whatever it is, becomes the same message. Counting those messages then tells
    // whether the keymap fired at all.
    device.state().command_message = [](settings::KeymapCommand, settings::FirePhase, double) -> toolkit::MessagePtr {
        return std::make_unique<FiredCommand>();
    };
    device.open_layer(about_modal_layer());
    device.key(kOne);
    device.tap("about_notice_button");
    ASSERT_TRUE(device.has("notice_text"));
    device.key(kOne);
    // Checked once for both presses: the one over the about view and the one over the notice on
    // top of it.
    EXPECT_TRUE(device.posted_of<FiredCommand>().empty());
    // The first Escape closes the notice, the second the about view.
    device.key(kEscape);
    device.key(kEscape);
    device.wait(0.5);
    ASSERT_FALSE(device.has("about_view"));
    // The same key now fires exactly once. This proves that it is bound, so the earlier silence
    // came from the open modals.
    device.key(kOne);
    EXPECT_EQ(device.posted_of<FiredCommand>().size(), 1u) << "with both closed the key fires";
}

TEST(OpenSourceNoticesTest, EmbeddedTextIsInSectionForm) {
    const std::string_view text = open_source_notices_text();
    ASSERT_TRUE(text.starts_with("== "));
    EXPECT_NE(text.find(" ==\n\nUsed by:\n  "), std::string_view::npos);
    // The libraries every build links and the embedded font.
    for (std::string_view package : {"  libstdc++6 ", "  libc6 ", "  libsdl2-2.0-0 ", "  fonts-noto-cjk "}) {
        // The spaces around each name make it match whole: "  libc6 " does not match a line for a
        // longer name such as libc6-dev.
        EXPECT_NE(text.find(package), std::string_view::npos) << package;
    }
}

}  // namespace
}  // namespace tv::panels::about_view_test
