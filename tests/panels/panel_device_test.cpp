/*
 * Checks the panel device that other panel tests stand on: finding elements by id, tapping,
 * dragging, pressing keys and resizing. Each test opens a window from a function that builds
 * elements out of the application state, drives it through the device, and then reads back element
 * information, the posted messages or a probe's journal. The journal is shared between the test
 * and the probe, so it is cleared before each input to leave only that input's lines.
 */
#include "panels/support/panel_device.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/fixtures.h"

#include "appstate/messages.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::testing {
namespace {

using toolkit::Element;

// Puts each journal line on its own line for the failure message.
std::string testing_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Undo is disabled according to the history at the moment of building, so a later change shows
// only after a rebuild. Redo is never disabled here, which lets a tap on it post even in a fresh
// document.
std::vector<Element> device_test_row(appstate::AppState& state) {
    auto undo = toolkit::widgets::text_button(
        "Undo", toolkit::Effects::message(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Undo)));
    undo.with_id("undo");
    undo.disabled = state.history.undo_steps().empty();
    auto redo = toolkit::widgets::text_button(
        "Redo", toolkit::Effects::message(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Redo)));
    redo.with_id("redo");
    auto row = Element::container(toolkit::ContainerKind::Row);
    row.with_id("row");
    row.children.push_back(std::move(undo));
    row.children.push_back(std::move(redo));
    std::vector<Element> out;
    out.push_back(std::move(row));
    return out;
}

TEST(PanelDevice, TapsReachElementsByIdAndRecordWhatTheyPost) {
    PanelDevice device;
    device.open_elements("row", device_test_row);
    EXPECT_EQ(device.texts("row"), "Undo|Redo");
    const ElementInfo undo = device.get("undo");
    const ElementInfo redo = device.get("redo");
    EXPECT_EQ(undo.kind, "ButtonBehavior");
    EXPECT_GT(undo.w(), 0);
    // Redo must start at or after Undo's right edge: the row lays its children out in order
    // without overlap.
    EXPECT_GE(redo.x(), undo.x() + undo.w()) << device.dump();
    EXPECT_FALSE(redo.disabled);

    // Redo is the one tapped because Undo is disabled in a fresh document and would post nothing.
    device.tap("redo");
    const auto history = device.posted_of<appstate::HistoryMessage>();
    ASSERT_EQ(history.size(), 1u) << device.dump();
    EXPECT_EQ(history[0]->kind, appstate::HistoryMessage::Kind::Redo);
    device.clear_posted();
    EXPECT_TRUE(device.posted().empty());
}

TEST(PanelDevice, ReadsDisabledStateAndMissingIds) {
    PanelDevice device;
    device.open_elements("row", device_test_row);
    // A fresh document has nothing to undo.
    EXPECT_TRUE(device.get("undo").disabled);
    // The tap still finds the element by its id; being disabled only keeps the message from being
    // posted.
    device.tap("undo");
    EXPECT_TRUE(device.posted_of<appstate::HistoryMessage>().empty());
    EXPECT_FALSE(device.has("no_such_element"));
}

TEST(PanelDevice, DragsAndKeysReachTheElement) {
    auto journal = std::make_shared<toolkit::testing::Journal>();
    PanelDevice device({.width = 400, .height = 300});
    // The lambda holds its own share of the journal, so the probe can keep writing for as long as
    // the device rebuilds it.
    device.open_elements("pad", [journal](appstate::AppState&) {
        Element pad = toolkit::testing::probe("pad", journal, {toolkit::testing::px(100), toolkit::testing::px(80)});
        toolkit::testing::probe_of(pad).on_pointer = toolkit::PointerResponse::Capture;
        pad.with_id("pad");
        std::vector<Element> out;
        out.push_back(std::move(pad));
        return out;
    });
    // Drops whatever opening and laying out the pad may have logged, so the first line left is the
    // press.
    journal->lines.clear();
    device.drag("pad", 30, 10, 3);
    // A copy, because the journal is cleared again before the key press.
    const std::vector<std::string> pointer_lines(journal->lines.begin(), journal->lines.end());
    // One press, three moves for the three steps asked of `drag`, and at least one line to end it:
    // 1 + 3 + 1 = 5.
    ASSERT_GE(pointer_lines.size(), 5u);
    EXPECT_EQ(pointer_lines.front(), "pad: pointer 0");  // the press at the centre
    EXPECT_EQ(std::count(pointer_lines.begin(), pointer_lines.end(), "pad: pointer 1"), 3);
    EXPECT_NE(std::find(pointer_lines.begin(), pointer_lines.end(), "pad: pointer 3"), pointer_lines.end());

    journal->lines.clear();
    device.key(65);
    EXPECT_NE(std::find(journal->lines.begin(), journal->lines.end(), "pad: key 65 walk"), journal->lines.end())
        << testing_lines(journal->lines);
}

TEST(PanelDevice, LayoutFollowsTheWindowSize) {
    PanelDevice device({.width = 400, .height = 300});
    device.open_elements("full", [](appstate::AppState&) {
        std::vector<Element> out;
        auto e = Element::container(toolkit::ContainerKind::Column);
        e.with_id("fill");
        // Expands along both axes, so the element's width is the window's width and shows directly
        // whether a resize reached the layout.
        e.expand[0] = e.expand[1] = true;
        out.push_back(std::move(e));
        return out;
    });
    EXPECT_EQ(device.get("fill").w(), 400) << device.dump();
    // No rebuild is asked for here: after `resize` alone the element must already report the new
    // width.
    device.resize(640, 480);
    EXPECT_EQ(device.get("fill").w(), 640) << device.dump();
}

}  // namespace
}  // namespace tv::panels::testing
