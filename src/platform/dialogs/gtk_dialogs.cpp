// The file dialogs on GTK 3. GtkFileChooserNative shows the desktop
// portal's dialog where a portal runs, else GTK's own.

#include <gtk/gtk.h>

#include "platform/dialogs/file_dialogs.h"

namespace tv::platform::dialogs {
namespace {

// Lets GTK finish closing a dialog before the caller goes on.
void settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::filesystem::path take_path(gchar* file_name) {
    std::filesystem::path path(file_name);
    g_free(file_name);
    return path;
}

class NativeChooser {
public:
    NativeChooser(const char* title, GtkFileChooserAction action, const char* accept)
        : chooser_(gtk_file_chooser_native_new(title, nullptr, action, accept, nullptr)) {}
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
    bool run() { return gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser_)) == GTK_RESPONSE_ACCEPT; }

private:
    GtkFileChooserNative* chooser_;
};

class GtkDialogs final : public FileDialogs {
public:
    std::vector<std::filesystem::path> open_files(const OpenOptions& options) override {
        NativeChooser dialog(nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr);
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
        NativeChooser dialog(options.title ? options.title->c_str() : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr);
        // The caller asks about an existing file once the name is final.
        gtk_file_chooser_set_do_overwrite_confirmation(dialog.chooser(), FALSE);
        dialog.start_in(options.start_folder);
        if (options.default_name) gtk_file_chooser_set_current_name(dialog.chooser(), options.default_name->c_str());
        if (!dialog.run()) return std::nullopt;
        return take_path(gtk_file_chooser_get_filename(dialog.chooser()));
    }

    std::optional<std::filesystem::path> pick_folder(const FolderOptions& options) override {
        NativeChooser dialog(options.title ? options.title->c_str() : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                             nullptr);
        dialog.start_in(options.start_folder);
        if (!dialog.run()) return std::nullopt;
        return take_path(gtk_file_chooser_get_filename(dialog.chooser()));
    }

    bool confirm_overwrite(const std::filesystem::path& path) override {
        GtkWidget* question =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                   "A file named \"%s\" already exists. Do you want to replace it?",
                                   path.filename().c_str());
        const gint answer = gtk_dialog_run(GTK_DIALOG(question));
        gtk_widget_destroy(question);
        settle();
        return answer == GTK_RESPONSE_YES;
    }
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_dialogs() {
    static const bool has_display = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!has_display) return nullptr;
    return std::make_unique<GtkDialogs>();
}

}  // namespace tv::platform::dialogs
