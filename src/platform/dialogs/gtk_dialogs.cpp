// The file dialogs on GTK 3. GtkFileChooserNative shows the desktop
// portal's dialog where a portal runs, else GTK's own.

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/placeholders.h"
#include "base/process_signals.h"
#include "platform/dialogs/file_dialogs.h"

namespace tv::platform::dialogs {
namespace {

// SIGINT and SIGTERM end the program: SDL's handlers turn them into a quit
// that the main loop reads (SIGHUP and SIGQUIT arrive as SIGTERM, see
// base/process_signals.h). A dialog's recursive main loop keeps the main
// loop waiting, so while a dialog runs the signals also cancel the dialog
// (and the program then quits at once, removing its temporary folders): a
// handler put in front of the previous one writes to a pipe that the
// dialog's loop watches, then passes the signal on.
constexpr std::array<int, 2> kEndingSignals = {SIGINT, SIGTERM};
std::array<int, 2> g_signal_pipe = {-1, -1};
std::array<struct sigaction, kEndingSignals.size()> g_previous{};

void pass_on(int signal_number, siginfo_t* info, void* context) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
    // Without a handler before (nobody turns the signal into a quit) it ends
    // the process, as it would have without the dialog.
    base::pass_on_signal(g_previous[signal_number == SIGINT ? 0 : 1], signal_number, info, context);
}

class CancelOnEndingSignal {
public:
    explicit CancelOnEndingSignal(std::function<void()> cancel) : cancel_(std::move(cancel)) {
        if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
        drain();
        struct sigaction action {};
        action.sa_sigaction = pass_on;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &action, &g_previous[i]);
        watch_ = g_unix_fd_add(g_signal_pipe[0], G_IO_IN, on_signal, this);
    }
    ~CancelOnEndingSignal() {
        if (watch_ == 0) return;
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
        g_source_remove(watch_);
    }
    CancelOnEndingSignal(const CancelOnEndingSignal&) = delete;
    CancelOnEndingSignal& operator=(const CancelOnEndingSignal&) = delete;

private:
    static void drain() {
        std::array<char, 64> bytes{};
        while (::read(g_signal_pipe[0], bytes.data(), bytes.size()) > 0) {
        }
    }
    static gboolean on_signal(gint, GIOCondition, gpointer self) {
        drain();
        static_cast<CancelOnEndingSignal*>(self)->cancel_();
        return G_SOURCE_CONTINUE;
    }

    std::function<void()> cancel_;
    guint watch_ = 0;
};

// Lets GTK finish closing a dialog before the caller goes on.
void settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::filesystem::path take_path(gchar* file_name) {
    std::filesystem::path path(file_name);
    g_free(file_name);
    return path;
}

// GTK's own chooser (where no portal runs) opens at a size of its own,
// larger than a small screen; without a window manager nothing brings it
// back. Each one shown is fitted into its monitor's work area, centred.
constexpr double kWorkAreaShare = 0.9;

void fit_into_work_area(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface)
                                             : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    width = std::min(width, static_cast<int>(area.width * kWorkAreaShare));
    height = std::min(height, static_cast<int>(area.height * kWorkAreaShare));
    gtk_window_resize(window, width, height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

gboolean fit_shown_choosers(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            fit_into_work_area(GTK_WINDOW(item->data));
    }
    g_list_free(windows);
    return G_SOURCE_REMOVE;
}

// gettext's count of loaded catalogs; raising it makes gettext look up the
// language again.
extern "C" int _nl_msg_cat_cntr;  // NOLINT(bugprone-reserved-identifier)

// GTK's own texts in `language` while it lives, the process's before and
// after. The variable was reserved at the start (reserve_gtk_language):
// setenv then replaces its value in place. With the plain "C" message
// locale gettext reads no LANGUAGE, and GTK speaks English.
class GtkLanguage {
public:
    explicit GtkLanguage(const std::string& language) {
        if (language.empty()) return;
        const char* before = std::getenv("LANGUAGE");
        if (before == nullptr) return;  // not reserved: leave the environment alone
        before_ = before;
        set(language.c_str());
        is_set_ = true;
    }
    ~GtkLanguage() {
        if (is_set_) set(before_.c_str());
    }
    GtkLanguage(const GtkLanguage&) = delete;
    GtkLanguage& operator=(const GtkLanguage&) = delete;

private:
    static void set(const char* language) {
        ::setenv("LANGUAGE", language, 1);
        ++_nl_msg_cat_cntr;
    }

    std::string before_;
    bool is_set_ = false;
};

class NativeChooser {
public:
    NativeChooser(const std::string& title, GtkFileChooserAction action, const std::string& accept,
                  const std::string& cancel)
        : chooser_(gtk_file_chooser_native_new(title.c_str(), nullptr, action, accept.c_str(), cancel.c_str())) {}
    ~NativeChooser() {
        g_object_unref(chooser_);
        settle();
    }
    NativeChooser(const NativeChooser&) = delete;
    NativeChooser& operator=(const NativeChooser&) = delete;

    GtkFileChooser* chooser() { return GTK_FILE_CHOOSER(chooser_); }
    void start_in(const std::optional<std::filesystem::path>& folder) {
        if (folder && !folder->empty()) gtk_file_chooser_set_current_folder(chooser(), folder->c_str());
    }
    bool run() {
        GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser_);
        const CancelOnEndingSignal cancel([dialog] { gtk_native_dialog_hide(dialog); });
        // Runs in the dialog's loop, once it is shown.
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, fit_shown_choosers, nullptr, nullptr);
        return gtk_native_dialog_run(dialog) == GTK_RESPONSE_ACCEPT;
    }

private:
    GtkFileChooserNative* chooser_;
};

class GtkDialogs final : public FileDialogs {
public:
    explicit GtkDialogs(DialogTextSource texts) : texts_(std::move(texts)) {}

    std::vector<std::filesystem::path> open_files(const OpenOptions& options) override {
        const DialogTexts texts = current_texts();
        const GtkLanguage language(texts.gtk_language);
        NativeChooser dialog(texts.open_title, GTK_FILE_CHOOSER_ACTION_OPEN, texts.open, texts.cancel);
        for (const FileFilter& filter : options.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const std::string& extension : filter.extensions) {
                gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
            }
            gtk_file_chooser_add_filter(dialog.chooser(), gtk_filter);  // takes ownership
        }
        dialog.start_in(options.start_folder);
        gtk_file_chooser_set_select_multiple(dialog.chooser(), options.multiple ? TRUE : FALSE);
        std::vector<std::filesystem::path> chosen;
        if (!dialog.run()) return chosen;
        GSList* names = gtk_file_chooser_get_filenames(dialog.chooser());
        for (GSList* item = names; item != nullptr; item = item->next) {
            chosen.push_back(take_path(static_cast<gchar*>(item->data)));
        }
        g_slist_free(names);
        return chosen;
    }

    std::optional<std::filesystem::path> save_file(const SaveOptions& options) override {
        const DialogTexts texts = current_texts();
        const GtkLanguage language(texts.gtk_language);
        NativeChooser dialog(options.title.value_or(texts.save_title), GTK_FILE_CHOOSER_ACTION_SAVE, texts.save,
                             texts.cancel);
        // The caller asks about an existing file once the name is final.
        gtk_file_chooser_set_do_overwrite_confirmation(dialog.chooser(), FALSE);
        dialog.start_in(options.start_folder);
        if (options.default_name) gtk_file_chooser_set_current_name(dialog.chooser(), options.default_name->c_str());
        if (!dialog.run()) return std::nullopt;
        return take_path(gtk_file_chooser_get_filename(dialog.chooser()));
    }

    std::optional<std::filesystem::path> pick_folder(const FolderOptions& options) override {
        const DialogTexts texts = current_texts();
        const GtkLanguage language(texts.gtk_language);
        NativeChooser dialog(options.title.value_or(texts.folder_title), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                             texts.select, texts.cancel);
        dialog.start_in(options.start_folder);
        if (!dialog.run()) return std::nullopt;
        return take_path(gtk_file_chooser_get_filename(dialog.chooser()));
    }

    bool confirm_overwrite(const std::filesystem::path& path) override {
        const DialogTexts texts = current_texts();
        const std::pair<std::string_view, std::string> file[] = {{"file", path.filename().string()}};
        const std::string text = base::fill_placeholders(texts.replace_question, file);
        GtkWidget* question = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                                     "%s", text.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(question), texts.cancel.c_str(), GTK_RESPONSE_NO, texts.replace.c_str(),
                               GTK_RESPONSE_YES, nullptr);
        gint answer = GTK_RESPONSE_NO;
        {
            const CancelOnEndingSignal cancel(
                [question] { gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_NO); });
            answer = gtk_dialog_run(GTK_DIALOG(question));
        }
        gtk_widget_destroy(question);
        settle();
        return answer == GTK_RESPONSE_YES;
    }

private:
    DialogTexts current_texts() const { return texts_ ? texts_() : DialogTexts{}; }

    DialogTextSource texts_;
};

}  // namespace

void reserve_gtk_language() {
    if (std::getenv("LANGUAGE") == nullptr) ::setenv("LANGUAGE", "", 0);
}

std::unique_ptr<FileDialogs> make_native_dialogs(DialogTextSource texts) {
    static const bool has_display = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!has_display) return nullptr;
    return std::make_unique<GtkDialogs>(std::move(texts));
}

}  // namespace tv::platform::dialogs
