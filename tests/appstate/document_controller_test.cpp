/*
 * Exercises the document controller on two levels: one table test feeds single messages to a bare
 * controller, while the fixture tests send them through handle_controller_message against a model,
 * a history and a real temporary folder. A message turns the controller's request into another
 * one, and a question carries the request that runs once it is answered. describe flattens such a
 * chain into text, so one comparison covers all of it. The fixture tests then look at what the
 * answer did to the model, the history, the files on disk and the notifications.
 */
#include "appstate/document_controller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "document/files/document_read.h"
#include "document/files/document_save.h"
#include "document/history/snapshot_store.h"
#include "support/catalog_translate.h"
#include "support/temp_folder.h"

namespace tv::appstate {
namespace {

using test_support::TempFolder;
using Kind = DocumentRequest::Kind;
using MessageKind = DocumentControllerMessage::Kind;

// "Save(a.tv3){Open(b.tv3)}": kinds with their file names and what follows.
std::string describe(const DocumentRequest& r) {
    // Indexed by the numeric value of the kind, so the order here has to follow the enumerators of
    // DocumentRequest::Kind. A kind without an entry would read past the end of the array.
    static const char* const names[] = {"Idle",
                                        "Save",
                                        "Open",
                                        "New",
                                        "Quit",
                                        "ConfirmUnsavedChanges",
                                        "ConfirmUnsavedDocument",
                                        "ConfirmOverwrite",
                                        "ReadFailed"};
    std::string text = names[static_cast<int>(r.kind)];
    if (r.file) text += "(" + r.file->file_name() + ")";
    // The recursion prints the waiting request inside braces. A save followed by an idle request
    // reads "Save(doc.tv3){Idle}", while a request with nothing attached, such as "Quit", has no
    // braces at all.
    if (r.then) text += "{" + describe(*r.then) + "}";
    return text;
}

// The object's name is the marker by which tests tell documents apart after a save or an open.
// They count on the default model holding no objects of its own, so the result has exactly one.
document::Model model_named(const std::string& name) {
    document::Model model = document::default_model();
    model.objects.emplace_back();
    model.objects.back().name = name;
    return model;
}

class ControllerTest : public ::testing::Test {
protected:
    // Puts two readable documents on disk whose object names differ from each other and from the
    // open model's "open". A later read therefore shows whether a file was overwritten and which
    // document was loaded. The controller itself starts without a file.
    ControllerTest() {
        EXPECT_TRUE(write_document(folder / "doc.tv3", model_named("on disk")));
        EXPECT_TRUE(write_document(folder / "other.tv3", model_named("other")));
    }

    PersistentFile file(const std::string& name) const { return PersistentFile::file_system(folder / name); }
    DocumentState state() { return {model, history}; }
    // Handles one message and also carries out the request that results from it, so a save or an
    // open that needs no answer is finished on return. A question stays in controller.request
    // until the next send answers it.
    ControllerOutcome send(MessageKind kind, std::optional<PersistentFile> f = std::nullopt) {
        return handle_controller_message(controller, DocumentControllerMessage(kind, std::move(f)), state(),
                                         pending_import, notifications, store);
    }
    // Ends each name with a semicolon, so a model without objects gives an empty string and the
    // starting model gives "open;". A leftover or doubled object shows up as extra text.
    std::string object_names() const {
        std::string names;
        for (const document::Object& o : model.objects) names += o.name + ";";
        return names;
    }

    // Has to stay ahead of store, whose initializer uses the folder's path: members are
    // initialized in the order they are declared.
    TempFolder folder;
    // If the store cannot be created this is null and the fixture still comes up. A test that
    // dereferences store needs the creation to have worked.
    std::shared_ptr<document::SnapshotStore> store = document::SnapshotStore::create(folder.path()).value_or(nullptr);
    DocumentController controller;
    document::Model model = model_named("open");
    document::History history;
    // Imported objects that wait for a new document. They outlive the send that only raised a
    // question, and are gone once the question is cancelled or the document is replaced.
    std::optional<std::vector<document::Object>> pending_import;
    base::Notifications notifications;
};

// Each row gives a bare controller one start request and one message, then compares the request
// that comes out. Only handle_message is called, so nothing is saved or opened and a result such
// as "Save(doc.tv3){Idle}" stays visible instead of running through to Idle.
TEST_F(ControllerTest, EveryAnswerMovesTheRequestAlongItsTable) {
    const auto confirm = [](Kind kind, DocumentRequest then, std::optional<PersistentFile> f = std::nullopt) {
        return DocumentRequest::wrap(kind, std::move(then), std::move(f));
    };
    const auto open_other = DocumentRequest::open(file("other.tv3"));
    // The request that an overwrite question about other.tv3 holds back. The Quit at its end lets
    // the rows show that choosing another file replaces the save but keeps what was to follow it.
    const auto save_other_quit = DocumentRequest::save(file("other.tv3"), DocumentRequest::quit());
    // Built by hand because this state follows from a failed read, and the table performs no
    // reads.
    DocumentRequest read_failed;
    read_failed.kind = Kind::ReadFailed;
    read_failed.file = file("bad.tv3");

    struct Row {
        const char* name;
        // An empty initializer in the rows means a default request, that is, a controller with no
        // question open.
        DocumentRequest start;
        bool unsaved;
        // Gives the controller doc.tv3 as its file. Together with unsaved it picks the question:
        // with a file it is ConfirmUnsavedChanges, without one ConfirmUnsavedDocument.
        bool has_file;
        MessageKind message;
        // The name is turned into a path in the temporary folder inside the loop. Without a value
        // the message carries no file.
        std::optional<std::string> message_file;
        std::string expected;
    };
    // The expected results depend on the disk: doc.tv3 and other.tv3 exist through the fixture,
    // new.tv3 and fresh.tv3 do not. The extension is added before the existence check, so "other"
    // becomes other.tv3 and asks, while "fresh" becomes fresh.tv3 and saves at once. Choosing
    // doc.tv3 while asked about other.tv3 asks again, now about doc.tv3, and still ends in Quit.
    // Messages that do not fit the state, such as Proceed without a question or SaveTo when the
    // document has a file, end in Idle.
    const Row rows[] = {
        {"open, nothing to lose", {}, false, true, MessageKind::Open, "other.tv3", "Open(other.tv3)"},
        {"open over unsaved changes",
         {},
         true,
         true,
         MessageKind::Open,
         "other.tv3",
         "ConfirmUnsavedChanges{Open(other.tv3)}"},
        {"open over an unsaved new document",
         {},
         true,
         false,
         MessageKind::Open,
         "other.tv3",
         "ConfirmUnsavedDocument{Open(other.tv3)}"},
        {"new, nothing to lose", {}, false, false, MessageKind::New, {}, "New"},
        {"new over unsaved changes", {}, true, true, MessageKind::New, {}, "ConfirmUnsavedChanges{New}"},
        {"quit, nothing to lose", {}, false, true, MessageKind::Quit, {}, "Quit"},
        {"quit an unsaved new document", {}, true, false, MessageKind::Quit, {}, "ConfirmUnsavedDocument{Quit}"},
        {"save with a file", {}, true, true, MessageKind::Save, {}, "Save(doc.tv3){Idle}"},
        {"save without a file", {}, true, false, MessageKind::Save, {}, "Idle"},
        {"save version with a file", {}, false, true, MessageKind::SaveVersion, {}, "Save(doc_001.tv3){Idle}"},
        {"save version without a file", {}, true, false, MessageKind::SaveVersion, {}, "Idle"},
        {"save as a new file", {}, true, true, MessageKind::SaveAs, "new.tv3", "Save(new.tv3){Idle}"},
        {"save as an existing file",
         {},
         false,
         true,
         MessageKind::SaveAs,
         "other.tv3",
         "ConfirmOverwrite(other.tv3){Save(other.tv3){Idle}}"},
        {"save as a name whose document exists",
         {},
         false,
         false,
         MessageKind::SaveAs,
         "other",
         "ConfirmOverwrite(other.tv3){Save(other.tv3){Idle}}"},
        {"save as a fresh name", {}, false, false, MessageKind::SaveAs, "fresh", "Save(fresh.tv3){Idle}"},
        {"save current, then open",
         confirm(Kind::ConfirmUnsavedChanges, open_other),
         true,
         true,
         MessageKind::SaveCurrent,
         {},
         "Save(doc.tv3){Open(other.tv3)}"},
        {"save current without a file",
         confirm(Kind::ConfirmUnsavedChanges, open_other),
         true,
         false,
         MessageKind::SaveCurrent,
         {},
         "Idle"},
        {"save to a new file, then open", confirm(Kind::ConfirmUnsavedDocument, open_other), true, false,
         MessageKind::SaveTo, "new.tv3", "Save(new.tv3){Open(other.tv3)}"},
        {"save to an existing file asks", confirm(Kind::ConfirmUnsavedDocument, DocumentRequest::quit()), true, false,
         MessageKind::SaveTo, "other", "ConfirmOverwrite(other.tv3){Save(other.tv3){Quit}}"},
        {"save to while a file exists", confirm(Kind::ConfirmUnsavedDocument, open_other), true, true,
         MessageKind::SaveTo, "new.tv3", "Idle"},
        {"another file for the overwrite question", confirm(Kind::ConfirmOverwrite, save_other_quit, file("other.tv3")),
         true, false, MessageKind::SaveTo, "new.tv3", "Save(new.tv3){Quit}"},
        {"another existing file asks again", confirm(Kind::ConfirmOverwrite, save_other_quit, file("other.tv3")), true,
         false, MessageKind::SaveTo, "doc.tv3", "ConfirmOverwrite(doc.tv3){Save(doc.tv3){Quit}}"},
        {"don't save",
         confirm(Kind::ConfirmUnsavedChanges, DocumentRequest::quit()),
         true,
         true,
         MessageKind::Proceed,
         {},
         "Quit"},
        {"overwrite",
         confirm(Kind::ConfirmOverwrite, save_other_quit, file("other.tv3")),
         true,
         true,
         MessageKind::Proceed,
         {},
         "Save(other.tv3){Quit}"},
        {"cancel a question",
         confirm(Kind::ConfirmUnsavedDocument, DocumentRequest::quit()),
         true,
         false,
         MessageKind::Cancel,
         {},
         "Idle"},
        {"cancel a failed read", read_failed, false, true, MessageKind::Cancel, {}, "Idle"},
        {"proceed without a question", {}, true, true, MessageKind::Proceed, {}, "Idle"},
        {"open while quitting", DocumentRequest::quit(), false, true, MessageKind::Open, "other.tv3", "Idle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new controller for each row keeps the request and file of one row out of the next.
        DocumentController c;
        c.request = row.start;
        if (row.has_file) c.file = file("doc.tv3");
        std::optional<PersistentFile> f;
        if (row.message_file) f = file(*row.message_file);
        // The message counts as handled even in the rows where it leads to Idle, so the return
        // value says nothing about which request came out.
        ASSERT_TRUE(c.handle_message(DocumentControllerMessage(row.message, f), row.unsaved));
        EXPECT_EQ(describe(c.request), row.expected);
    }
}

// SaveCurrent turns the question into "Save(doc.tv3){Open(other.tv3)}", and both parts run before
// send returns. That is why the request is already Idle and the model already holds "other".
TEST_F(ControllerTest, AnsweringSaveSavesThenOpensTheOtherFileInOneStep) {
    controller.file = file("doc.tv3");
    // Stands in for an edit. Without it the open would go ahead at once and there would be no
    // question to answer.
    history.set_modified(true);
    send(MessageKind::Open, file("other.tv3"));
    ASSERT_EQ(describe(controller.request), "ConfirmUnsavedChanges{Open(other.tv3)}");

    const auto outcome = send(MessageKind::SaveCurrent);
    EXPECT_TRUE(outcome.document_replaced);
    EXPECT_EQ(describe(controller.request), "Idle");
    EXPECT_EQ(object_names(), "other;");
    EXPECT_EQ(controller.file, file("other.tv3"));
    EXPECT_TRUE(controller.last_saved.has_value());
    EXPECT_FALSE(is_unsaved(history));
    // Reading doc.tv3 back proves the order of the two steps. The fixture wrote "on disk" there,
    // so "open" can only come from a save made before the model was replaced by the other
    // document.
    auto saved = document::read_document(folder / "doc.tv3");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->objects.size(), 1u);
    EXPECT_EQ(saved->objects[0].name, "open");
}

// The folder "gone" does not exist, so the save fails while an open waits behind it. If that open
// still ran, it would replace the only copy of the unsaved changes. The request therefore has to
// end as Idle with the old model, file and unsaved state in place.
TEST_F(ControllerTest, AFailedSaveDropsTheRequestThatWaitedForIt) {
    controller.file = file("gone/doc.tv3");
    history.set_modified(true);
    send(MessageKind::Open, file("other.tv3"));
    const auto outcome = send(MessageKind::SaveCurrent);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kind, document::DocumentErrorKind::FileWriteFailed);
    EXPECT_FALSE(outcome.document_replaced);
    EXPECT_EQ(describe(controller.request), "Idle");
    EXPECT_EQ(object_names(), "open;");
    EXPECT_EQ(controller.file, file("gone/doc.tv3"));
    EXPECT_TRUE(is_unsaved(history));
}

// The failures the controller showed, as "text | detail".
std::vector<std::string> failures(const base::Notifications& notifications) {
    // Notices of other kinds are left out, so a test can demand exactly one failure whatever else
    // was shown.
    std::vector<std::string> out;
    for (const base::Notification& n : notifications.snapshot()) {
        if (n.kind == base::NotificationKind::Failure) out.push_back(n.text + " | " + n.detail);
    }
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A save that cannot write says so, naming what was saved where and why,
// and leaves the document as it was: unsaved, with its file unchanged.
TEST_F(ControllerTest, AFailedSaveIsShownWithTheFileAndTheReasonAndChangesNothing) {
    // A regular file used as if it were a folder, which makes the path "plain/doc.tv3" fail in a
    // different way from a missing folder.
    test_support::write_file(folder / "plain", {1});
    std::filesystem::create_directory(folder / "locked");
    ::chmod((folder / "locked").c_str(), 0555);
    struct Case {
        const char* name;
        std::string file;
        MessageKind message;
        std::string_view reason;
    };
    // The reasons are the system's own error texts, for ENOENT and ENOTDIR here and for EACCES in
    // the case added below. A vector is used because that last case joins only when the test does
    // not run as root.
    std::vector<Case> cases = {
        {"a missing folder", "gone/doc.tv3", MessageKind::Save, "No such file or directory"},
        {"a file where the folder should be", "plain/doc.tv3", MessageKind::Save, "Not a directory"},
        {"save as into a missing folder", "gone/new.tv3", MessageKind::SaveAs, "No such file or directory"},
    };
    // Root writes into a read-only folder all the same.
    if (::geteuid() != 0) cases.push_back({"a read-only folder", "locked/doc.tv3", MessageKind::Save, "Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, so the single failure found below belongs to this case.
        // Handing it to the controller and then reading it through shown works because copies of
        // Notifications share their entries.
        base::Notifications shown;
        controller.notifications = shown;
        const bool save_as = c.message == MessageKind::SaveAs;
        // A plain save fails on the controller's own file, so the bad path goes there. For save as
        // the bad path travels in the message, and the controller keeps doc.tv3, which must still
        // be its file after the failure.
        controller.file = save_as ? std::optional(file("doc.tv3")) : std::optional(file(c.file));
        history.set_modified(true);
        // The outcome carries the error for the caller, and the notification carries it for the
        // user. Both are checked, since one could be present without the other.
        const auto outcome = send(c.message, save_as ? std::optional(file(c.file)) : std::nullopt);
        EXPECT_TRUE(outcome.error);
        const auto listed = failures(shown);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].starts_with("Could not save the document: " + (folder / c.file).string() + " | "))
            << listed[0];
        EXPECT_TRUE(contains(listed[0], c.reason)) << listed[0];
        EXPECT_EQ(controller.file, save_as ? file("doc.tv3") : file(c.file));
        EXPECT_TRUE(history.is_modified());
        EXPECT_EQ(describe(controller.request), "Idle");
    }
    ::chmod((folder / "locked").c_str(), 0755);
}

TEST_F(ControllerTest, AFailedSaveVersionIsShownWithTheReason) {
    // Connects the controller to the list that is read below, because it does not report into the
    // fixture's list by itself in this check.
    controller.notifications = notifications;
    // The version after 998 would be 999, which is taken, and numbers end there.
    ASSERT_TRUE(write_document(folder / "doc_999.tv3", model_named("last")));
    controller.file = file("doc_998.tv3");
    EXPECT_TRUE(send(MessageKind::SaveVersion).error);
    // The message names the current file, doc_998.tv3, and not a version that was tried, since no
    // usable version name came out. Comparing the whole vector also rules out a second failure.
    EXPECT_EQ(failures(notifications), std::vector<std::string>{"Could not save a version of the document: " +
                                                                (folder / "doc_998.tv3").string() +
                                                                " | No free version name was found (numbers go up to 999)"});
}

// A file that cannot be opened is named with the reason, beside the
// damaged-file question; the open document stays.
TEST_F(ControllerTest, AFailedOpenIsShownWithTheFileAndTheReason) {
    // Five bytes that do not form a document, so the name passes and the content fails. The text
    // file below is the reverse: it exists, but is turned down for its extension. The third case,
    // missing.tv3, is never created.
    test_support::write_file(folder / "broken.tv3", {1, 2, 3, 4, 5});
    test_support::write_file(folder / "notes.txt", {'a'});
    struct Case {
        std::string file;
        std::string_view reason;  // a part of the detail
    };
    const Case cases[] = {
        {"broken.tv3", "expected struct Document"},
        {"missing.tv3", "The file is missing or empty"},
        {"notes.txt", "The file name does not end in the document extension (.tv3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        base::Notifications shown;
        controller.notifications = shown;
        controller.file = file("doc.tv3");
        // The history is unmodified here, so the open runs at once instead of asking about unsaved
        // changes first.
        send(MessageKind::Open, file(c.file));
        EXPECT_EQ(describe(controller.request), "ReadFailed(" + c.file + ")");
        const auto listed = failures(shown);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_TRUE(listed[0].starts_with("Could not open the document: " + (folder / c.file).string() + " | "))
            << listed[0];
        EXPECT_TRUE(contains(listed[0], c.reason)) << listed[0];
        EXPECT_EQ(object_names(), "open;");
        EXPECT_EQ(controller.file, file("doc.tv3"));
        // Dismisses the ReadFailed question so that the next case starts from an idle controller.
        send(MessageKind::Cancel);
    }
}

// The extension is replaced and not appended: a.obj is saved as a.tv3. The controller has to adopt
// the written name too, or it would go on pointing at a file that does not exist.
TEST_F(ControllerTest, SaveWritesTheFileWithTheDocumentExtension) {
    controller.file = file("a.obj");
    send(MessageKind::Save);
    EXPECT_TRUE(std::filesystem::exists(folder / "a.tv3"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.obj"));
    EXPECT_EQ(controller.file, file("a.tv3"));

    // Saving a never-saved document writes nothing and asks nothing.
    DocumentController fresh;
    ASSERT_FALSE(handle_controller_message(fresh, DocumentControllerMessage(MessageKind::Save), state(), pending_import,
                                           notifications)
                     .error);
    EXPECT_EQ(describe(fresh.request), "Idle");
    EXPECT_FALSE(fresh.file);
}

// The name is given without its extension, so the check for an existing file must look for
// other.tv3. Looking for "other" would find nothing and overwrite the document without asking.
TEST_F(ControllerTest, SaveAsAnExistingDocumentAsksBeforeWritingIt) {
    const auto before = test_support::read_file(folder / "other.tv3");
    send(MessageKind::SaveAs, file("other"));
    EXPECT_EQ(describe(controller.request), "ConfirmOverwrite(other.tv3){Save(other.tv3){Idle}}");
    EXPECT_FALSE(std::filesystem::exists(folder / "other"));
    send(MessageKind::Cancel);
    EXPECT_EQ(describe(controller.request), "Idle");
    // Compares the raw bytes, so even a rewrite with equal content but a different encoding would
    // be noticed after the cancel.
    EXPECT_EQ(test_support::read_file(folder / "other.tv3"), before);

    // The cancel dropped the earlier request, so the save has to be asked for again before Proceed
    // has anything to confirm.
    send(MessageKind::SaveAs, file("other"));
    send(MessageKind::Proceed);
    EXPECT_EQ(describe(controller.request), "Idle");
    auto written = document::read_document(folder / "other.tv3");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->objects[0].name, "open");
    EXPECT_EQ(controller.file, file("other.tv3"));
}

// Both paths end in doc.tv3, so a comparison by file name alone could not tell them apart. The
// controller has to take over the full new path.
TEST_F(ControllerTest, ASaveIntoAnotherFolderBecomesTheDocumentsFile) {
    std::filesystem::create_directory(folder / "copies");
    controller.file = file("doc.tv3");
    send(MessageKind::SaveAs, file("copies/doc.tv3"));
    EXPECT_EQ(controller.file, file("copies/doc.tv3"));
    EXPECT_TRUE(std::filesystem::exists(folder / "copies/doc.tv3"));
}

// Unlike a failed save, a failed read leaves outcome.error empty. It is reported through the
// ReadFailed request, which stays until it is cancelled.
TEST_F(ControllerTest, AnUnreadableFileLeavesTheDocumentAndShowsTheNotice) {
    test_support::write_file(folder / "broken.tv3", {1, 2, 3, 4, 5});
    controller.file = file("doc.tv3");
    const auto outcome = send(MessageKind::Open, file("broken.tv3"));
    EXPECT_FALSE(outcome.document_replaced);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(describe(controller.request), "ReadFailed(broken.tv3)");
    EXPECT_EQ(object_names(), "open;");
    EXPECT_EQ(controller.file, file("doc.tv3"));
    send(MessageKind::Cancel);
    EXPECT_EQ(describe(controller.request), "Idle");
}

// The copy holds the content of other.tv3, so the object name shows that the document was loaded
// and not merely accepted by name.
TEST_F(ControllerTest, ADocumentWhoseExtensionDiffersInCaseOpens) {
    std::filesystem::copy_file(folder / "other.tv3", folder / "Scene.TV3");
    EXPECT_TRUE(send(MessageKind::Open, file("Scene.TV3")).document_replaced);
    EXPECT_EQ(object_names(), "other;");
}

TEST_F(ControllerTest, NewDocumentsAndConfirmations) {
    controller.notifications = notifications;
    // The prefix marks each text that went through the translator, and returning the key itself
    // keeps the check independent of any catalog.
    controller.translate = [](std::string_view key) { return "T:" + std::string(key); };
    controller.file = file("doc.tv3");
    EXPECT_TRUE(send(MessageKind::New).document_replaced);
    EXPECT_EQ(object_names(), "");
    EXPECT_FALSE(controller.file);
    send(MessageKind::SaveAs, file("new.tv3"));
    send(MessageKind::Open, file("other.tv3"));
    std::vector<std::string> texts;
    for (const auto& n : notifications.snapshot()) texts.push_back(n.text);
    // New, save as and open each add one notice, in the order in which they ran. The comparison of
    // the whole vector also fails on an extra one.
    EXPECT_EQ(texts, (std::vector<std::string>{"T:document.notifications.created", "T:document.notifications.saved",
                                               "T:document.notifications.opened"}));

    // A model cell that someone else still holds is not taken.
    auto shared = std::make_shared<document::Model>(document::default_model());
    controller.request = DocumentRequest::make_new(shared);
    auto kept_alive = controller.request;
    // The local pointer remains an owner of the model during the call, so the request is not its
    // sole owner. The request is then refused and the document opened before stays.
    EXPECT_EQ(controller.process_request(state()), false);
    EXPECT_EQ(object_names(), "other;");
}

// Unsaved changes put a question ahead of the quit. is_quitting must stay false while that
// question is open and after a cancel, since only Proceed lets the Quit request through.
TEST_F(ControllerTest, QuitWaitsForTheAnswer) {
    history.set_modified(true);
    send(MessageKind::Quit);
    EXPECT_FALSE(controller.is_quitting());
    send(MessageKind::Cancel);
    EXPECT_FALSE(controller.is_quitting());
    send(MessageKind::Quit);
    send(MessageKind::Proceed);
    EXPECT_TRUE(controller.is_quitting());
}

TEST_F(ControllerTest, AnImportIntoANewDocumentIsRecordedOnceTheDocumentIsReplaced) {
    // Stands in for an import that asked for a new document: it leaves one object named "imported"
    // waiting.
    const auto park = [this] {
        pending_import.emplace();
        pending_import->emplace_back();
        pending_import->back().name = "imported";
    };
    history.set_modified(true);
    park();
    send(MessageKind::New);
    // New has only raised the question so far. Dropping the import at this point would lose it
    // before the user has answered.
    ASSERT_TRUE(pending_import);
    send(MessageKind::Cancel);
    EXPECT_FALSE(pending_import);
    EXPECT_EQ(object_names(), "open;");

    park();
    send(MessageKind::New);
    EXPECT_TRUE(send(MessageKind::Proceed).document_replaced);
    EXPECT_FALSE(pending_import);
    EXPECT_EQ(object_names(), "imported;");
    EXPECT_EQ(model.active_object, std::optional<std::uint64_t>(0));
    // The import is the only step, so replacing the document is not a step itself. Undoing it
    // gives the empty new document and not the old one with "open".
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_EQ(history.undo_steps()[0]->description(), "Import Mesh");
    ASSERT_TRUE(history.undo(model));
    EXPECT_EQ(object_names(), "");
}

// The user is told in the UI language.
TEST_F(ControllerTest, AnImportWhoseSnapshotFailsDoesNotHappen) {
    // Without a translator the built-in English text is expected, with one the text of its
    // catalog.
    const std::pair<Translate, std::string> languages[] = {
        {nullptr, "Could not record mesh import: "},
        {test_support::catalog_translate("ja"), "メッシュのインポートを記録できませんでした: "},
    };
    for (const auto& [translate, shown] : languages) {
        SCOPED_TRACE(shown);
        // Empties the list for each language, so the one entry counted below comes from this
        // round.
        notifications = base::Notifications();
        // Removing the store's folder makes writing the snapshot fail while the store object
        // itself stays usable.
        std::filesystem::remove_all(store->root());
        std::vector<document::Object> objects(1);
        record_mesh_import(state(), std::move(objects), notifications, translate, store);
        // An import that could not be recorded could not be undone either, so the object must not
        // appear in the model.
        EXPECT_EQ(object_names(), "open;");
        EXPECT_TRUE(history.undo_steps().empty());
        const auto list = notifications.snapshot();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].kind, base::NotificationKind::Failure);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. What follows the prefix is the reason, which is left open.
        EXPECT_EQ(list[0].text.rfind(shown, 0), 0u) << list[0].text;
    }
}

}  // namespace
}  // namespace tv::appstate
