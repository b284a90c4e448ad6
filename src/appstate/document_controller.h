#pragma once

// The life cycle of the open document: new, open, save, save as, save
// version and quit, all through one request state.
//
// Call flow: a button, a dialog answer, a dropped file or the window's close
// request posts a DocumentControllerMessage; the application's message
// handler calls handle_controller_message(), which moves the request along
// the table in handle_message() and then runs process_request(). The frame
// update runs process_request() once more every frame. A request that would
// lose unsaved work waits behind a question (ConfirmUnsaved*), a save onto
// an existing file behind ConfirmOverwrite; the dialogs (document_dialogs.h)
// show the question and post the answer. A save asked for on the way runs
// first and hands over to the request that waited for it within the same
// call; a failed save drops that request.
//
// Glossary: "unsaved" means the history's modified flag is set or its undo
// list is not empty; the "target" of a save is the file actually written,
// the chosen file with the document extension when it lacks one.
//
// Thread safety: main thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appstate/persistent_file.h"
#include "base/notifications.h"
#include "base/translatable_text.h"
#include "document/document_error.h"
#include "document/history/history.h"
#include "document/model.h"
#include "toolkit/effects.h"

namespace tv::document {
class SnapshotStore;
}

namespace tv::appstate {

struct DocumentRequest {
    enum class Kind : std::uint8_t {
        Idle,
        Save,                    // file, then
        Open,                    // file
        New,                     // new_model
        Quit,                    // the frame loop ends while this is the request
        ConfirmUnsavedChanges,   // then; the document has a file
        ConfirmUnsavedDocument,  // then; the document has none
        ConfirmOverwrite,        // file, then (a Save)
        ReadFailed,              // file
    };

    Kind kind = Kind::Idle;
    std::optional<PersistentFile> file;
    // New: the replacement model; shared so requests stay cheap to copy, and
    // taken only by the request that holds the last reference.
    std::shared_ptr<document::Model> new_model;
    // What runs after a save or after the answer to a question.
    std::unique_ptr<DocumentRequest> then;

    DocumentRequest() = default;
    DocumentRequest(DocumentRequest&&) noexcept = default;
    DocumentRequest& operator=(DocumentRequest&&) noexcept = default;
    DocumentRequest(const DocumentRequest& other) { *this = other; }
    DocumentRequest& operator=(const DocumentRequest& other);

    static DocumentRequest idle() { return {}; }
    static DocumentRequest quit();
    static DocumentRequest open(PersistentFile file);
    static DocumentRequest make_new(std::shared_ptr<document::Model> model);
    static DocumentRequest save(PersistentFile file, DocumentRequest then);
    static DocumentRequest wrap(Kind kind, DocumentRequest then, std::optional<PersistentFile> file = std::nullopt);
};

// A request to the controller, posted through the shared message queue.
class DocumentControllerMessage final : public toolkit::Message {
public:
    enum class Kind : std::uint8_t { Open, New, Save, SaveVersion, SaveAs, SaveCurrent, SaveTo, Proceed, Cancel, Quit };

    explicit DocumentControllerMessage(Kind kind, std::optional<PersistentFile> file = std::nullopt)
        : kind(kind), file(std::move(file)) {}
    std::unique_ptr<toolkit::Message> clone() const override {
        return std::make_unique<DocumentControllerMessage>(*this);
    }

    Kind kind;
    std::optional<PersistentFile> file;  // Open, SaveAs, SaveTo
};

// The document the controller replaces on open and new.
struct DocumentState {
    document::Model& model;
    document::History& history;
};

bool is_unsaved(const document::History& history);

// Text of a catalog key in the active language (the key itself when the
// catalog lacks it).
using Translate = base::TranslateKey;

class DocumentController {
public:
    std::optional<PersistentFile> file;  // absent for a document never saved
    std::optional<std::chrono::steady_clock::time_point> last_saved;
    DocumentRequest request;
    std::string document_extension = "tv3";
    // Confirmations and failures (of a save, a save version or an open,
    // naming the file and the reason) go here when present.
    std::optional<base::Notifications> notifications;
    Translate translate;  // null: keys are shown as they are
    bool compress = true;
    bool stream_to_file = false;

    // Moves the request along the table of answers. `unsaved` is the state
    // of the open document. A failure (Save Version found no free name)
    // leaves the request Idle and is for the caller to report.
    std::expected<void, document::DocumentError> handle_message(const DocumentControllerMessage& message, bool unsaved);

    // Runs a ready Save, Open or New (leaves any other request in place).
    // Answers whether the document was replaced. A failed save or read
    // leaves Idle (a read failure becomes ReadFailed and is not an error).
    std::expected<bool, document::DocumentError> process_request(DocumentState document);

    // The file "Save Version" writes: "<base>_<nnn>.<ext>" next to the
    // document's file, the first that does not exist, counting on from the
    // number the name already carries. FileVersioningError without a
    // file-system file or once the number would pass 999.
    std::expected<PersistentFile, document::DocumentError> next_version_file() const;

    // The file a save to `chosen` writes: `chosen` when it has the document
    // extension, else `chosen` with its extension replaced (or added).
    // FileExtensionError for an embedded handle without the extension.
    std::expected<PersistentFile, document::DocumentError> save_target(const PersistentFile& chosen) const;

    bool is_quitting() const { return request.kind == DocumentRequest::Kind::Quit; }

    // Replaces the document by `model` (the debug load) the way New does:
    // behind the unsaved-work question when `unsaved`, and without a file
    // afterwards, so a later Save cannot overwrite the file the replaced
    // document came from. Ignored while another request is in progress.
    void request_replacement(document::Model model, bool unsaved);

private:
    std::expected<bool, document::DocumentError> process_save(DocumentState document);
    bool process_open(DocumentState document);
    bool process_new(DocumentState document);
    DocumentRequest save_or_confirm(const PersistentFile& chosen, DocumentRequest then) const;
    void confirm(std::string_view key);
    // "<heading>: <file>" with the reason as its detail, when there is a
    // notification list; `heading` is translated already.
    void report_failure(std::string_view heading, const PersistentFile& subject, const document::DocumentError& error);
};

// What handle_controller_message did, for the caller's follow-up work.
struct ControllerOutcome {
    bool document_replaced = false;
    std::optional<document::DocumentError> error;  // already written to standard error
};

// The whole handling of one message: handle_message, process_request, and
// the parked import (objects that "import into a new document" left for
// the new document): recorded as "Import Mesh" once the document was
// replaced, dropped on a failure or when the request ended without one.
// Failures are written as "Document controller error: {}" (the user sees
// them through the controller's notifications).
ControllerOutcome handle_controller_message(DocumentController& controller, const DocumentControllerMessage& message,
                                            DocumentState document,
                                            std::optional<std::vector<document::Object>>& pending_import,
                                            base::Notifications& notifications,
                                            const std::shared_ptr<document::SnapshotStore>& store = nullptr);

// The undoable "Import Mesh" step: the model before the import goes into a
// new history entry, then the objects are appended (the first becomes
// active when none was). When the snapshot cannot be written, the import
// does not happen and the user is told "Could not record mesh import: {}",
// in the language of `translate`. `store` null: the process's snapshot
// store.
void record_mesh_import(DocumentState document, std::vector<document::Object> objects,
                        base::Notifications& notifications, const Translate& translate,
                        const std::shared_ptr<document::SnapshotStore>& store = nullptr);

}  // namespace tv::appstate
