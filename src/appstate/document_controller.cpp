// The document controller's request state: the table of answers
// (handle_message) and the work of a ready request (process_request).
//
// Two points differ from a plain reading of the table and are deliberate:
// the existence check of a chosen save file is made on the file that will
// be written (with the document extension), so "a" is checked as "a.tv3";
// and after every save the written file becomes the document's file when
// its whole path differs, so a save into another folder is adopted.

#include "appstate/document_controller.h"

#include <fmt/format.h>

#include "base/log.h"
#include "document/files/document_read.h"
#include "document/files/document_save.h"
#include "document/history/history_entry.h"
#include "document/history/recorders.h"

namespace tv::appstate {

using Kind = DocumentRequest::Kind;
using MessageKind = DocumentControllerMessage::Kind;

// Carries one document request from the message that asks for it to the finished save, open or new
// document. handle_message only decides what the request becomes, and process_request then does
// the file work. A request that must wait is nested in the `then` of a question or a save, and is
// moved out once that step is answered or done. Steps take the request out and leave Idle behind
// before they work, so an early return drops whatever was waiting. handle_controller_message joins
// both halves and settles the parked import.
DocumentRequest& DocumentRequest::operator=(const DocumentRequest& other) {
    if (this == &other) return *this;
    kind = other.kind;
    file = other.file;
    new_model = other.new_model;
    then = other.then ? std::make_unique<DocumentRequest>(*other.then) : nullptr;
    return *this;
}

DocumentRequest DocumentRequest::quit() {
    DocumentRequest r;
    r.kind = Kind::Quit;
    return r;
}

DocumentRequest DocumentRequest::open(PersistentFile file) {
    DocumentRequest r;
    r.kind = Kind::Open;
    r.file = std::move(file);
    return r;
}

DocumentRequest DocumentRequest::make_new(std::shared_ptr<document::Model> model) {
    DocumentRequest r;
    r.kind = Kind::New;
    r.new_model = std::move(model);
    return r;
}

DocumentRequest DocumentRequest::wrap(Kind kind, DocumentRequest then, std::optional<PersistentFile> file) {
    DocumentRequest r;
    r.kind = kind;
    r.file = std::move(file);
    // `then` is never null in a wrapped request, even when it holds only an Idle one.
    // handle_message relies on this when it dereferences `then` of a question without a check.
    r.then = std::make_unique<DocumentRequest>(std::move(then));
    return r;
}

DocumentRequest DocumentRequest::save(PersistentFile file, DocumentRequest then) {
    return wrap(Kind::Save, std::move(then), std::move(file));
}

bool is_unsaved(const document::History& history) { return history.is_modified() || !history.undo_steps().empty(); }

namespace {

document::DocumentError error_of(document::DocumentErrorKind kind) { return document::DocumentError{kind, {}, {}}; }

// A text of the failure notifications: its catalog key and its English.
using FailureText = base::TranslatableText;

constexpr FailureText kSaveFailed{"document.notifications.save_failed", "Could not save the document"};
constexpr FailureText kSaveVersionFailed{"document.notifications.save_version_failed",
                                         "Could not save a version of the document"};
constexpr FailureText kOpenFailed{"document.notifications.open_failed", "Could not open the document"};
constexpr FailureText kImportNotRecorded{"document.notifications.import_not_recorded",
                                         "Could not record mesh import: %{reason}"};
// Reasons for the errors that carry no detail of their own.
constexpr FailureText kFileNotFound{"document.errors.file_not_found", "The file is missing or empty"};
constexpr FailureText kWrongExtension{"document.errors.wrong_extension",
                                      "The file name does not end in the document extension"};
constexpr FailureText kNoVersionName{"document.errors.no_version_name",
                                     "No free version name was found (numbers go up to 999)"};

std::string text_of(const Translate& translate, const FailureText& text) {
    return base::translated_or_english(translate, text);
}

// Why `error` happened, in words a user can act on: the system's or the
// decoder's own account when the error carries one.
std::string reason_of(const document::DocumentError& error, const Translate& translate, std::string_view extension) {
    if (!error.detail.empty()) return error.detail;
    using document::DocumentErrorKind;
    switch (error.kind) {
        case DocumentErrorKind::FileNotFound: return text_of(translate, kFileNotFound);
        case DocumentErrorKind::InvalidFileExtension:
        case DocumentErrorKind::FileExtensionError:
            // With the extension "tv3" the English text ends in "document extension (.tv3)".
            return fmt::format("{} (.{})", text_of(translate, kWrongExtension), extension);
        case DocumentErrorKind::FileVersioningError: return text_of(translate, kNoVersionName);
        default: return document::message(error);
    }
}

// A file as the user chose it: its whole path, or its name without one.
std::string shown_name(const PersistentFile& file) {
    const auto* path = file.path();
    return path ? path->string() : file.file_name();
}

// The request that waits behind a question about unsaved work, or `wanted`
// itself when nothing would be lost.
DocumentRequest ask_if_unsaved(DocumentRequest wanted, bool unsaved, bool has_file) {
    if (!unsaved) return wanted;
    // The kind chosen here also decides which answer can save first: SaveCurrent needs a document
    // file, SaveTo is taken only without one.
    return DocumentRequest::wrap(has_file ? Kind::ConfirmUnsavedChanges : Kind::ConfirmUnsavedDocument,
                                 std::move(wanted));
}

}  // namespace

std::expected<PersistentFile, document::DocumentError> DocumentController::save_target(
    const PersistentFile& chosen) const {
    const auto* path = chosen.path();
    if (!path) {
        // A handle without a path cannot be given another name here, so it must carry the
        // extension already.
        if (document::has_extension(chosen.file_name(), document_extension)) return chosen;
        return std::unexpected(error_of(document::DocumentErrorKind::FileExtensionError));
    }
    if (document::has_extension(*path, document_extension)) return chosen;
    auto target = *path;
    // Replaces only the last extension and adds one when there is none: "scene.v2" becomes
    // "scene.tv3", and "scene" becomes "scene.tv3".
    target.replace_extension(document_extension);
    return PersistentFile::file_system(std::move(target));
}

DocumentRequest DocumentController::save_or_confirm(const PersistentFile& chosen, DocumentRequest then) const {
    // The question is about the file that will be written.
    const auto target = save_target(chosen);
    // When no target can be formed, the chosen file stands in for it, so the request is still
    // built and process_save reports the error when it runs.
    const PersistentFile& file = target ? *target : chosen;
    auto save = DocumentRequest::save(file, std::move(then));
    // Only a file-system file known to be absent skips the question; anything else asks before it
    // is written.
    if (file.is_file_system() && !file.exists()) return save;
    return DocumentRequest::wrap(Kind::ConfirmOverwrite, std::move(save), file);
}

std::expected<void, document::DocumentError> DocumentController::handle_message(
    const DocumentControllerMessage& message, bool unsaved) {
    // The request is taken out and set to Idle first, so a message with no matching case below
    // ends it. Cancel works this way: it has no case of its own, and the question disappears
    // together with the request waiting behind it.
    DocumentRequest current = std::move(request);
    request = DocumentRequest::idle();
    const bool has_file = file.has_value();

    switch (current.kind) {
        case Kind::Idle:
            switch (message.kind) {
                case MessageKind::Open:
                    if (message.file) request = ask_if_unsaved(DocumentRequest::open(*message.file), unsaved, has_file);
                    return {};
                case MessageKind::New:
                    // The model is moved along from here without a second owner, which process_new
                    // requires before it takes the contents.
                    request = ask_if_unsaved(DocumentRequest::make_new(
                                                 std::make_shared<document::Model>(document::default_model())),
                                             unsaved, has_file);
                    return {};
                case MessageKind::Quit: request = ask_if_unsaved(DocumentRequest::quit(), unsaved, has_file); return {};
                case MessageKind::Save:
                    if (has_file) request = DocumentRequest::save(*file, DocumentRequest::idle());
                    return {};
                case MessageKind::SaveVersion: {
                    if (!has_file) return {};
                    auto next = next_version_file();
                    if (!next) {
                        // Reported here because no Save request is made, so process_save never
                        // gets to report it.
                        report_failure(text_of(translate, kSaveVersionFailed), *file, next.error());
                        return std::unexpected(next.error());
                    }
                    // Needs no overwrite question, since next_version_file picks a name that does
                    // not exist yet. After the save that file is the document's file, so the next
                    // version counts on from it.
                    request = DocumentRequest::save(std::move(*next), DocumentRequest::idle());
                    return {};
                }
                case MessageKind::SaveAs:
                    if (message.file) request = save_or_confirm(*message.file, DocumentRequest::idle());
                    return {};
                default: return {};
            }
        case Kind::ConfirmUnsavedChanges:
            if (message.kind == MessageKind::SaveCurrent && has_file) {
                // Writes over the document's own file without a second question. For a quit with
                // unsaved changes, ConfirmUnsavedChanges(Quit) becomes Save(file, Quit), and
                // process_save then hands over to Quit.
                request = DocumentRequest::save(*file, std::move(*current.then));
                return {};
            }
            break;
        case Kind::ConfirmUnsavedDocument:
            if (message.kind == MessageKind::SaveTo && !has_file && message.file) {
                // May lead to a second question. If an Open is waiting and the user picks "a"
                // while "a.tv3" exists, the result is ConfirmOverwrite(Save(a.tv3, Open)), and the
                // Open stays innermost until the save has succeeded.
                request = save_or_confirm(*message.file, std::move(*current.then));
                return {};
            }
            break;
        case Kind::ConfirmOverwrite:
            if (message.kind == MessageKind::SaveTo && !has_file && message.file) {
                // The waiting save is re-aimed at the newly chosen file.
                DocumentRequest waiting = std::move(*current.then);
                if (waiting.kind == Kind::Save) {
                    // Only the request behind the old save is kept; the old target is dropped, and
                    // the new file gets its own existence check, so the overwrite question can
                    // come up again.
                    request =
                        save_or_confirm(*message.file, waiting.then ? std::move(*waiting.then) : DocumentRequest{});
                } else {
                    request = std::move(waiting);
                }
                return {};
            }
            break;
        default: break;
    }
    const bool is_question = current.kind == Kind::ConfirmUnsavedChanges ||
                             current.kind == Kind::ConfirmUnsavedDocument || current.kind == Kind::ConfirmOverwrite;
    // Proceed on an unsaved-work question goes ahead without saving, while on ConfirmOverwrite it
    // releases the waiting Save. Other answers that reach this line leave the Idle set at the top.
    if (is_question && message.kind == MessageKind::Proceed) request = std::move(*current.then);
    return {};
}

void DocumentController::request_replacement(document::Model model, bool unsaved) {
    // Setting a new request now would drop a question the user has not answered yet, along with
    // what waits behind it.
    if (request.kind != Kind::Idle) return;
    // Only sets the request; the model is replaced when process_request next runs and finds it
    // ready.
    request = ask_if_unsaved(DocumentRequest::make_new(std::make_shared<document::Model>(std::move(model))), unsaved,
                             file.has_value());
}

void DocumentController::confirm(std::string_view key) {
    if (!notifications) return;
    notifications->add_info(translate ? translate(key) : std::string(key));
}

void DocumentController::report_failure(std::string_view heading, const PersistentFile& subject,
                                        const document::DocumentError& error) {
    if (!notifications) return;
    notifications->add_failure(fmt::format("{}: {}", heading, shown_name(subject)),
                               reason_of(error, translate, document_extension));
}

std::expected<bool, document::DocumentError> DocumentController::process_request(DocumentState document) {
    switch (request.kind) {
        case Kind::Save: return process_save(document);
        case Kind::Open: return process_open(document);
        case Kind::New: return process_new(document);
        default: return false;
    }
}

std::expected<bool, document::DocumentError> DocumentController::process_save(DocumentState document) {
    // Clearing the request first means that each failure return below also discards save.then. A
    // failed save before a quit or an open therefore keeps the current document open with its
    // changes.
    DocumentRequest save = std::exchange(request, DocumentRequest::idle());
    // Worked out again because Save and SaveCurrent do not pass through save_or_confirm. A target
    // that already has the extension comes back unchanged.
    auto target = save_target(*save.file);
    if (!target) {
        report_failure(text_of(translate, kSaveFailed), *save.file, target.error());
        return std::unexpected(target.error());
    }
    base::log_info("Document Write {}", target->debug_text());
    // A handle without a path passes save_target when its name has the extension, but there is
    // nowhere on disk to write it.
    if (!target->path()) {
        const document::DocumentError error{document::DocumentErrorKind::FileWriteFailed, {}, "not a file on disk"};
        report_failure(text_of(translate, kSaveFailed), *target, error);
        return std::unexpected(error);
    }
    document::SaveSwitches switches;
    switches.compress = compress;
    switches.stream_to_file = stream_to_file;
    if (auto written = write_document(*target->path(), document.model, switches); !written) {
        report_failure(text_of(translate, kSaveFailed), *target, written.error());
        return std::unexpected(written.error());
    }
    // Reached only after a successful write, so a failed save leaves the modified flag, the
    // document's file and last_saved as they were.
    document.history.set_modified(false);
    if (!file || !(*file == *target)) file = *target;
    last_saved = std::chrono::steady_clock::now();
    confirm("document.notifications.saved");
    request = save.then ? std::move(*save.then) : DocumentRequest::idle();
    // Runs the waiting request in the same call, so the answer tells whether that Open or New
    // replaced the document. The recursion ends because each round unwraps one nested request; a
    // Quit stays in place and answers false.
    return process_request(document);
}

bool DocumentController::process_open(DocumentState document) {
    DocumentRequest open = std::exchange(request, DocumentRequest::idle());
    const auto* path = open.file->path();
    // The file is read into a separate model, so a failed read leaves the open document, its
    // history and its file untouched.
    std::optional<document::Model> read;
    if (path) {
        auto result = document::read_document(*path, document_extension);
        if (result) {
            read = std::move(*result);
        } else {
            report_failure(text_of(translate, kOpenFailed), *open.file, result.error());
        }
    } else {
        report_failure(text_of(translate, kOpenFailed), *open.file,
                       document::DocumentError{document::DocumentErrorKind::FileNotFound, {}, "not a file on disk"});
    }
    if (!read) {
        // Keeps the file with the ReadFailed request and answers false instead of an error, so
        // handle_controller_message does not treat it as a failure.
        request.kind = Kind::ReadFailed;
        request.file = std::move(open.file);
        return false;
    }
    document.model = std::move(*read);
    // The old undo steps belong to the replaced model, so the history starts afresh together with
    // it.
    document.history = document::History();
    file = std::move(open.file);
    last_saved = std::chrono::steady_clock::now();
    confirm("document.notifications.opened");
    return true;
}

bool DocumentController::process_new(DocumentState document) {
    DocumentRequest made = std::exchange(request, DocumentRequest::idle());
    // The contents are moved out below, which would empty the model for any other copy of this
    // request that shares it. With a second reference alive, or no model at all, the request ends
    // here and the document stays.
    if (!made.new_model || made.new_model.use_count() != 1) return false;
    document.model = std::move(*made.new_model);
    document.history = document::History();
    file.reset();
    confirm("document.notifications.created");
    return true;
}

ControllerOutcome handle_controller_message(DocumentController& controller, const DocumentControllerMessage& message,
                                            DocumentState document,
                                            std::optional<std::vector<document::Object>>& pending_import,
                                            base::Notifications& notifications,
                                            const std::shared_ptr<document::SnapshotStore>& store) {
    ControllerOutcome outcome;
    std::expected<bool, document::DocumentError> result = false;
    // The unsaved state is read before anything runs, as process_request may clear the modified
    // flag or replace the history.
    if (auto handled = controller.handle_message(message, is_unsaved(document.history)); !handled) {
        result = std::unexpected(handled.error());
    } else {
        result = controller.process_request(document);
    }
    if (!result) {
        // Only logs the error; the controller has already sent the user's notification where the
        // failure occurred.
        base::log_error("Document controller error: {}", tv::document::message(result.error()));
        outcome.error = result.error();
        pending_import.reset();
        return outcome;
    }
    outcome.document_replaced = *result;
    if (*result) {
        // Runs after the replacement, so the import is recorded in the new document's history, and
        // undoing it leads back to the new document without the objects.
        if (pending_import) record_mesh_import(document, std::move(*pending_import), notifications, controller.translate, store);
        pending_import.reset();
    } else if (controller.request.kind == Kind::Idle || controller.request.kind == Kind::Quit) {
        pending_import.reset();
    }
    return outcome;
}

void record_mesh_import(DocumentState document, std::vector<document::Object> objects,
                        base::Notifications& notifications, const Translate& translate,
                        const std::shared_ptr<document::SnapshotStore>& store) {
    document::HistoryEntry entry =
        store ? document::HistoryEntry("Import Mesh", store) : document::HistoryEntry("Import Mesh");
    // The snapshot has to be taken before the model changes, since it is the state that undo
    // returns to.
    if (auto stored = document::ModelRecorder::store(entry, document.model); !stored) {
        // The detail names the folder and the system's reason.
        const document::DocumentError& error = stored.error();
        const std::pair<std::string_view, std::string> reason[] = {
            {"reason", error.detail.empty() ? tv::document::message(error) : error.detail}};
        notifications.add_failure(base::translated_or_english(translate, kImportNotRecorded, reason));
        // Removes the directory of the entry that will not be pushed, so a failed import leaves no
        // snapshot folder behind.
        remove_history_directory(entry);
        return;
    }
    document::Model& model = document.model;
    // Must come before the objects are appended, while the size is still the index of the first
    // new one: with 3 objects present it becomes 3. An empty import leaves the active object
    // unset.
    if (!model.active_object && !objects.empty()) model.active_object = model.objects.size();
    for (document::Object& object : objects) model.objects.push_back(std::move(object));
    document.history.push(std::make_unique<document::ModelRecorder>(std::move(entry)));
}

}  // namespace tv::appstate
