/*
 * Carries out an export request: it plans, settles the target folder, validates the plan, writes
 * the files and then reports or shares them. handle_export drives the steps and returns at the
 * first failure, turning it into a notification. ExportWriter does the writing and keeps the list
 * of finished names, which both the failure text and the success notice use. Without a named
 * folder the files go into a private one, whose ownership passes on to the share.
 */
#include "formatio/export/export_request.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/placeholders.h"
#include "base/translatable_text.h"
#include "formatio/export/export_plan.h"
#include "formatio/export/gltf_writer.h"
#include "formatio/export/internal/export_folder.h"
#include "formatio/export/internal/export_scene.h"
#include "formatio/export/internal/file_replace.h"
#include "formatio/export/internal/scene_check.h"
#include "formatio/export/obj_writer.h"
#include "formatio/export/plan_checks.h"
#include "formatio/export/stl_writer.h"

namespace tv::formatio {
namespace {

using document::SceneFormat;
namespace fs = std::filesystem;

// Writes the files of one validated plan into one folder, remembering what
// it wrote so that a failure part-way can name the files already there.
class ExportWriter {
public:
    // Keeps a reference to the configuration, which must outlive the writer, but its own copy of
    // the folder path.
    ExportWriter(const document::ExportConfiguration& configuration, fs::path folder)
        : configuration_(configuration), folder_(std::move(folder)) {}

    // Shared image files come first, then the outputs in plan order, so a scene file is written
    // after the images it links to. The first error ends the run; files finished by then stay in
    // the folder and are listed by written().
    std::expected<void, SceneIoError> write(const ExportPlan& plan) {
        for (const ImagePlan& image : plan.images) {
            if (auto written = write_image(internal::scene_image(image), image.file_name, plan.texture_format);
                !written)
                return written;
        }
        for (const OutputPlan& output : plan.outputs) {
            if (auto written = write_output(output); !written) return written;
        }
        return {};
    }

    // File names without the folder, in the order written. Still meaningful after write() has
    // failed.
    const std::vector<std::string>& written() const { return written_; }

private:
    std::expected<void, SceneIoError> write_image(const SceneImage& image, const std::string& name,
                                                  TextureFormat format) {
        if (auto written = write_texture_image(image, folder_ / name, format); !written) return written;
        // Recorded only after success, so a file that failed is not reported as written.
        written_.push_back(name);
        return {};
    }

    std::expected<void, SceneIoError> write_file(const std::string& name, std::span<const std::uint8_t> bytes) {
        // The error from the replacement is wrapped as an IoError, so callers handle one error
        // type for all steps.
        if (auto replaced = internal::replace_file(folder_ / name, bytes); !replaced)
            return std::unexpected(scene_error(SceneIoError::Kind::IoError, replaced.error()));
        written_.push_back(name);
        return {};
    }

    std::expected<void, SceneIoError> write_text(const std::string& name, const std::string& text) {
        // Passes the characters on as raw bytes, so line ends reach the file as the writer
        // produced them.
        return write_file(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Builds the scene for one output in memory and checks it against its descriptor before any of
    // that output's files is written. Outputs are built one at a time, so an error in a later one
    // leaves the earlier ones on disk.
    std::expected<void, SceneIoError> write_output(const OutputPlan& output) {
        auto scene = internal::build_export_scene(output, configuration_);
        if (!scene) return std::unexpected(scene.error());
        const OutputDescriptor& descriptor = output.descriptor;
        if (auto valid = validate_export_output(descriptor, *scene, descriptor.scene_format); !valid) return valid;
        switch (descriptor.scene_format) {
            case SceneFormat::Stl: return write_stl(descriptor, *scene);
            case SceneFormat::WavefrontObj: return write_obj(descriptor, *scene);
            case SceneFormat::Gltf: return write_glb(descriptor, *scene);
        }
        return {};
    }

    std::expected<void, SceneIoError> write_stl(const OutputDescriptor& descriptor, const Scene& scene) {
        if (auto checked = check_scene_for_export(scene); !checked) return checked;
        // The whole file is formed in memory first, so a serialisation error leaves no partial
        // scene file.
        auto bytes = stl::write_binary(scene);
        if (!bytes) return std::unexpected(bytes.error());
        return write_file(descriptor.scene_file_name, *bytes);
    }

    std::expected<void, SceneIoError> write_glb(const OutputDescriptor& descriptor, const Scene& scene) {
        // Textures of the bundled kind travel in the scene itself; the bindings add those that are
        // linked as separate files.
        auto bytes = gltf::write_document(scene, descriptor.external_bindings);
        if (!bytes) return std::unexpected(bytes.error());
        return write_file(descriptor.scene_file_name, *bytes);
    }

    // Images and the material file go first, so that the scene file never
    // names files that are not there.
    std::expected<void, SceneIoError> write_obj(const OutputDescriptor& descriptor, const Scene& scene) {
        if (auto checked = check_scene_for_export(scene); !checked) return checked;
        // The scene text is made before the images are written, though it is saved last: a scene
        // that cannot be expressed as OBJ then fails before this output has left any file.
        auto text = obj::write_scene(scene, descriptor.material_file_name.value_or(""));
        if (!text) return std::unexpected(text.error());
        // Names and scene images are paired by position. The smaller count keeps the index inside
        // both lists.
        const std::size_t images = std::min(descriptor.embedded_image_names.size(), scene.images.size());
        for (std::size_t i = 0; i < images; ++i) {
            if (auto written =
                    write_image(scene.images[i], descriptor.embedded_image_names[i], descriptor.texture_format);
                !written)
                return written;
        }
        if (descriptor.material_file_name) {
            // Gets both the names of the images carried in the scene and the external bindings,
            // since a material may draw its maps from either.
            auto mtl = obj::write_mtl(scene.materials, descriptor.embedded_image_names, descriptor.external_bindings);
            if (!mtl) return std::unexpected(mtl.error());
            if (auto written = write_text(*descriptor.material_file_name, *mtl); !written) return written;
        }
        return write_text(descriptor.scene_file_name, *text);
    }

    const document::ExportConfiguration& configuration_;
    fs::path folder_;
    std::vector<std::string> written_;
};

// The texts this request adds to the fixed ones, by translation key, with
// their English templates.
using Message = base::TranslatableText;
// The names in %{...} must match those passed to text() by the callers below, in the English
// templates and in every translation.
constexpr Message kFolderMissing{"export.folder_missing", "Could not export: the folder %{folder} does not exist"};
constexpr Message kNotAFolder{"export.not_a_folder", "Could not export: %{folder} is not a folder"};
constexpr Message kFolderUnreadable{"export.folder_unreadable", "Could not export: %{folder}: %{details}"};
constexpr Message kWrittenBefore{"export.written_before_failure", "Files written before the failure: %{files}"};
constexpr Message kShareFailed{"export.share_failed", "Could not share the export: %{details}"};
constexpr Message kArchiveFailed{"export.archive_failed", "Could not create the export archive: %{details}"};
constexpr Message kFinished{"export.finished", "Exported %{files} to %{folder}"};
constexpr Message kFailed{"export.failed", "Could not export: %{details}"};
constexpr Message kObjectGone{"export.object_gone", "Could not export: object no longer exists"};
constexpr Message kNoWorkingFolder{"export.no_working_folder", "Could not create the export directory"};

// The message in the platform's language with each "%{name}" replaced;
// inserted values are not scanned again.
std::string text(ExportPlatform& platform, const Message& message,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
    // Falls back to the English template when the platform has no translation for the key.
    const std::string pattern = platform.translated(message.key).value_or(std::string(message.english));
    return base::fill_placeholders(pattern, std::span(values.begin(), values.size()));
}

// Gives the reason and, if some files were already finished, a second line naming them, so the
// user knows what a failed export left behind. The list is empty for failures before writing
// began.
std::string failure_text(ExportPlatform& platform, const SceneIoError& error, const std::vector<std::string>& written) {
    std::string out = text(platform, kFailed, {{"details", display_text(error)}});
    if (!written.empty())
        out += "\n" + text(platform, kWrittenBefore, {{"files", fmt::format("{}", fmt::join(written, ", "))}});
    return out;
}

// The chosen folder must exist: writing somewhere else instead would leave
// the user looking for files that are not where they asked.
std::optional<std::string> folder_problem(ExportPlatform& platform, const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Tested before the error code, because a missing path may set that code as well and would
    // then be reported as unreadable.
    if (status.type() == fs::file_type::not_found) return text(platform, kFolderMissing, {{"folder", folder.string()}});
    if (error) return text(platform, kFolderUnreadable, {{"folder", folder.string()}, {"details", error.message()}});
    // fs::status follows symbolic links, so a link to a directory is accepted.
    if (status.type() != fs::file_type::directory) return text(platform, kNotAFolder, {{"folder", folder.string()}});
    return std::nullopt;
}

// Offers what a shared export wrote: one file as it is, several as one zip.
// The folder goes with the offer; whatever the outcome, it is removed once
// nobody needs it.
void share_folder(std::shared_ptr<const base::PrivateFolder> owned, base::Notifications& notifications,
                  ExportPlatform& platform) {
    const fs::path& folder = owned->path();
    // Listed before the archive is created, so that export.zip does not appear among its own
    // contents.
    auto names = internal::list_folder(folder);
    if (!names) return notifications.add_failure(text(platform, kShareFailed, {{"details", names.error()}}));
    // Nothing was written, so there is nothing to offer. Returning releases the folder without a
    // message.
    if (names->empty()) return;
    // With a single file this path is shared directly; with several it is replaced by the
    // archive's path.
    fs::path shared = folder / names->front();
    if (names->size() > 1) {
        shared = folder / "export.zip";
        if (auto zipped = internal::write_zip(shared, folder, *names); !zipped)
            return notifications.add_failure(text(platform, kArchiveFailed, {{"details", zipped.error()}}));
    }
    // Ownership moves to the platform here. The folder reference above must not be used
    // afterwards, since the private folder may be gone once the call returns; shared is a path of
    // its own and does not depend on it.
    if (auto offered = platform.share_file(shared, std::move(owned)); !offered)
        notifications.add_failure(text(platform, kShareFailed, {{"details", offered.error()}}));
}

}  // namespace

// Every way out of this function either adds a notification, hands over to share_folder, or ends
// silently because the user cancelled or nothing was written. The model must stay unchanged until
// it returns, as the plan points into it.
void handle_export(const document::Model& model, base::Notifications& notifications, ExportPlatform& platform,
                   const ExportRequest& request) {
    const document::ExportConfiguration& configuration = model.export_configuration;
    // Guards plan_export_object, which indexes the objects without a check. The request holds an
    // index, which can be out of date if objects were removed after it was made. With 3 objects,
    // index 3 is already refused.
    if (request.object && *request.object >= model.objects.size())
        return notifications.add_failure(text(platform, kObjectGone, {}));
    const ExportPlan plan = request.object ? plan_export_object(model, configuration, *request.object)
                                           : plan_export_files(model, configuration);
    std::optional<fs::path> folder = request.folder;
    // The dialog overrides a folder given in the request. Cancelling returns before any folder has
    // been made or file written.
    if (request.choose_folder) {
        folder = platform.choose_folder();
        if (!folder) return;
    }
    // Checked before the folder is made, so that a plan that cannot be
    // written leaves nothing behind.
    if (auto valid = validate_export_plan(plan); !valid)
        return notifications.add_failure(failure_text(platform, valid.error(), {}));
    fs::path working;
    // A shared export's folder: a failure below removes it on return.
    std::shared_ptr<const base::PrivateFolder> private_folder;
    if (folder) {
        // Checked after the dialog, so a folder picked there and one given in the request go
        // through the same test.
        if (auto problem = folder_problem(platform, *folder)) return notifications.add_failure(std::move(*problem));
        working = *folder;
    } else {
        auto made = internal::make_private_export_folder();
        if (!made) return notifications.add_failure(text(platform, kNoWorkingFolder, {}));
        // Set only on this branch, so a non-null private_folder later on means that the export is
        // to be shared.
        private_folder = std::move(*made);
        working = private_folder->path();
    }
    ExportWriter writer(configuration, working);
    // The writer's list is read after the failure, so the message names the files that had been
    // finished by then.
    if (auto written = writer.write(plan); !written)
        return notifications.add_failure(failure_text(platform, written.error(), writer.written()));
    // Moving the pointer leaves no owner behind in this function, so the folder's lifetime is up
    // to the share alone.
    if (private_folder) return share_folder(std::move(private_folder), notifications, platform);
    // The user chose the folder and now learns what landed there.
    if (!writer.written().empty()) {
        // Lists the names separated by commas, with the folder given once.
        notifications.add_info(text(platform, kFinished,
                                    {{"files", fmt::format("{}", fmt::join(writer.written(), ", "))},
                                     {"folder", working.string()}}));
    }
}

std::size_t remove_ended_export_folders() {
    // Uses the same temporary folder and name prefix as remove_own_export_folders. The two differ
    // in whose folders they remove: this one takes those of ended processes, the other those of
    // the running one.
    return base::sweep_ended_private_folders(base::temporary_folder(), internal::kExportFolderPrefix);
}

std::size_t remove_own_export_folders() {
    return base::remove_own_private_folders(base::temporary_folder(), internal::kExportFolderPrefix);
}

}  // namespace tv::formatio
