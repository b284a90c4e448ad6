/*
 * Classifies a path with one stat call and words the result for two audiences. refusal_of fills a
 * RefusedFile, refusal_reason turns it into English, and refusal_notice into the UI language. Both
 * switches cover the same FileRefusal values, including Unsupported, which refusal_of never
 * yields, so a new value needs a case in each.
 */
#include "shell/internal/file_refusal.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/system_error.h"
#include "shell/i18n.h"

namespace tv::shell {

std::optional<RefusedFile> refusal_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Saved at once, because copying the path into the result may allocate and overwrite
        // errno.
        const int error = errno;
        if (error == ENOENT) return RefusedFile{path, FileRefusal::Missing};
        // A path like "notes.txt/a", where notes.txt is a regular file, fails with ENOTDIR and so
        // lands here, not in Missing.
        return RefusedFile{path, FileRefusal::CannotLook, error};
    }
    if (S_ISREG(info.st_mode)) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return RefusedFile{path, FileRefusal::Folder};
    if (S_ISFIFO(info.st_mode)) return RefusedFile{path, FileRefusal::Fifo};
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return RefusedFile{path, FileRefusal::Device};
    // Sockets, for example, end up here.
    return RefusedFile{path, FileRefusal::NotRegular};
}

std::string refusal_reason(const RefusedFile& refused) {
    switch (refused.why) {
        case FileRefusal::Missing: return "there is no such file";
        case FileRefusal::Folder: return "it is a folder";
        case FileRefusal::Fifo: return "it is a named pipe (FIFO)";
        case FileRefusal::Device: return "it is a device";
        case FileRefusal::NotRegular: return "it is not a regular file";
        case FileRefusal::CannotLook: return base::system_error_reason(refused.error_number);
        case FileRefusal::Unsupported: return "it is neither a document nor a mesh the program imports";
    }
    // Reached only when why holds no listed enumerator; without a default label, compilers can
    // warn about a forgotten case.
    return "it is not a regular file";
}

std::string refusal_notice(const RefusedFile& refused) {
    std::string reason;
    switch (refused.why) {
        case FileRefusal::Missing: reason = I18n::text("startup.file_refused.missing"); break;
        case FileRefusal::Folder: reason = I18n::text("startup.file_refused.folder"); break;
        case FileRefusal::Fifo: reason = I18n::text("startup.file_refused.fifo"); break;
        case FileRefusal::Device: reason = I18n::text("startup.file_refused.device"); break;
        case FileRefusal::NotRegular: reason = I18n::text("startup.file_refused.not_regular"); break;
        case FileRefusal::CannotLook:
            reason = I18n::text("startup.file_refused.cannot_look",
                                {{"reason", base::system_error_reason(refused.error_number)}});
            break;
        case FileRefusal::Unsupported: reason = I18n::text("startup.file_refused.unsupported"); break;
    }
    // The reason is already translated when it fills the placeholder of the outer sentence.
    return I18n::text("startup.notifications.file_not_opened", {{"file", refused.path}, {"reason", reason}});
}

}  // namespace tv::shell
