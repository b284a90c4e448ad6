// GTK's own file chooser on the display the tests run on (Xvfb, no window
// manager, no portal).

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dialogs/file_dialogs.h"

namespace tv::platform::dialogs {
namespace {

struct Seen {
    GdkRectangle area{};
    GdkRectangle chooser{};
    std::string title;
    std::string accept;
    std::string cancel;
    std::string labels;  // every label's text, one per line
    int polls = 0;
};

void add_labels(GtkWidget* widget, gpointer data) {
    std::string& labels = *static_cast<std::string*>(data);
    if (GTK_IS_LABEL(widget)) labels += std::string(gtk_label_get_text(GTK_LABEL(widget))) + "\n";
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), add_labels, data);
}

std::string button_label(GtkWindow* chooser, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), response);
    const char* label = button != nullptr && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
    return label != nullptr ? label : "";
}

// The shown chooser's place and size once it lies inside its monitor's
// work area, or as it is after two seconds; then the chooser is cancelled.
gboolean look_at_chooser(gpointer data) {
    Seen& seen = *static_cast<Seen*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* chooser = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            chooser = GTK_WINDOW(item->data);
    }
    g_list_free(windows);
    if (chooser == nullptr) return ++seen.polls < 200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &seen.area);
    gtk_window_get_position(chooser, &seen.chooser.x, &seen.chooser.y);
    gtk_window_get_size(chooser, &seen.chooser.width, &seen.chooser.height);
    seen.title = gtk_window_get_title(chooser) != nullptr ? gtk_window_get_title(chooser) : "";
    seen.accept = button_label(chooser, GTK_RESPONSE_ACCEPT);
    seen.cancel = button_label(chooser, GTK_RESPONSE_CANCEL);
    seen.labels.clear();
    add_labels(GTK_WIDGET(chooser), &seen.labels);
    const bool inside = seen.chooser.x >= seen.area.x && seen.chooser.y >= seen.area.y &&
                        seen.chooser.x + seen.chooser.width <= seen.area.x + seen.area.width &&
                        seen.chooser.y + seen.chooser.height <= seen.area.y + seen.area.height;
    if (!inside && ++seen.polls < 200) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

// GTK's own chooser, not a portal's, and no session bus to wait for.
std::unique_ptr<FileDialogs> gtk_dialogs(DialogTextSource texts = {}) {
    reserve_gtk_language();
    setenv("GTK_USE_PORTAL", "0", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return make_native_dialogs(std::move(texts));
}

// GTK's chooser opens larger than a small screen (1096 x 822 on 1280 x
// 800): it must fit, or its buttons lie beyond the screen's edge.
TEST(GtkFileChooser, FitsTheScreenItOpensOn) {
    std::unique_ptr<FileDialogs> dialogs = gtk_dialogs();
    if (!dialogs) GTEST_SKIP() << "no display";
    Seen seen;
    g_timeout_add(10, look_at_chooser, &seen);
    EXPECT_FALSE(dialogs->save_file({}).has_value());
    ASSERT_GT(seen.chooser.width, 0) << "no chooser was shown";
    EXPECT_GE(seen.chooser.x, seen.area.x);
    EXPECT_GE(seen.chooser.y, seen.area.y);
    EXPECT_LE(seen.chooser.x + seen.chooser.width, seen.area.x + seen.area.width)
        << seen.chooser.width << " x " << seen.chooser.height << " on " << seen.area.width << " x " << seen.area.height;
    EXPECT_LE(seen.chooser.y + seen.chooser.height, seen.area.y + seen.area.height)
        << seen.chooser.width << " x " << seen.chooser.height << " on " << seen.area.width << " x " << seen.area.height;
}

// The title and the buttons are the program's texts, in its language,
// whatever the process locale; a title the caller gives comes first.
TEST(GtkFileChooser, ShowsTheTextsTheProgramGives) {
    const DialogTexts texts{.open_title = "ファイルを開く", .save_title = "ファイルを保存", .folder_title = "フォルダーを選択",
                            .open = "開く", .save = "保存", .select = "選択", .cancel = "キャンセル"};
    std::unique_ptr<FileDialogs> dialogs = gtk_dialogs([texts] { return texts; });
    if (!dialogs) GTEST_SKIP() << "no display";
    const struct {
        const char* name;
        std::function<void()> open;
        const char* title;
        const char* accept;
    } cases[] = {
        {"open", [&] { (void)dialogs->open_files({}); }, "ファイルを開く", "開く"},
        {"save", [&] { (void)dialogs->save_file({}); }, "ファイルを保存", "保存"},
        {"save, titled", [&] { (void)dialogs->save_file({.title = "名前を付けて保存..."}); }, "名前を付けて保存...", "保存"},
        {"folder", [&] { (void)dialogs->pick_folder({}); }, "フォルダーを選択", "選択"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        g_timeout_add(10, look_at_chooser, &seen);
        c.open();
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.accept, c.accept);
        EXPECT_EQ(seen.cancel, "キャンセル");
    }
}

// GTK's own texts (the save chooser's "Name:" label) follow the language
// the program gives, not the process's, and the process's comes back after.
TEST(GtkFileChooser, SpeaksTheProgramsLanguageForItsOwnTexts) {
    std::unique_ptr<FileDialogs> dialogs = gtk_dialogs([] { return DialogTexts{.gtk_language = "ja"}; });
    if (!dialogs) GTEST_SKIP() << "no display";
    // gtk_init has set the process locale from the environment.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages == nullptr || std::string(messages) == "C" || std::string(messages) == "POSIX")
        GTEST_SKIP() << "gettext reads no LANGUAGE with the C message locale";
    const std::string before = std::getenv("LANGUAGE");
    Seen seen;
    g_timeout_add(10, look_at_chooser, &seen);
    (void)dialogs->save_file({});
    EXPECT_NE(seen.labels.find("名前"), std::string::npos) << seen.labels;
    EXPECT_EQ(seen.labels.find("Name"), std::string::npos) << seen.labels;
    EXPECT_EQ(std::getenv("LANGUAGE"), before);
}

}  // namespace
}  // namespace tv::platform::dialogs
