/*
 * Writes one report file through a caller-given body into a temporary file created beside the
 * target. It syncs and closes that file, then commits it to the target name as the rule says. On
 * failure the temporary is removed by its name together with the identity taken when it was
 * created, and the error text reflects the step that failed.
 */
#include "vstab/report/report_file.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

cairo_status_t write_chunk(void *closure, const unsigned char *data, unsigned int length) {
  std::FILE *file = static_cast<std::FILE *>(closure);
  return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// An errno of 0 yields an empty reason, so the message then stands alone.
std::string reason(int code) { return code != 0 ? std::string(": ") + std::strerror(code) : std::string(); }

}  // namespace

bool write_report_file(const std::string &path, CommitRule rule, const std::function<bool(std::FILE *)> &body,
                       std::string *error) {
  char temp[kBesidePathSize];
  const int fd = create_file_beside(path.c_str(), temp, sizeof temp);
  if (fd < 0) {
    *error = "cannot create " + path + reason(errno);
    return false;
  }
  const FileId id = file_id_of(fd);
  std::FILE *file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int code = errno;
    close_fd(fd);
    remove_own_file(temp, &id);
    *error = "cannot create " + path + reason(code);
    return false;
  }
  // errno is cleared so that a body failing without setting it does not report a stale reason.
  errno = 0;
  const bool written = body(file);
  // sync_and_close comes first in the &&, so the stream is closed even when the body failed.
  const bool stored = sync_and_close(file) && written;
  const int code = errno;
  // When nothing was stored, the commit is skipped and the reason is the write or close errno.
  // Otherwise the reason is the errno left by commit_file.
  const CommitResult committed = stored ? commit_file(temp, path.c_str(), rule) : CommitResult::Failed;
  if (committed == CommitResult::Done) return true;
  const int commit_code = errno;
  remove_own_file(temp, &id);
  if (committed == CommitResult::Exists) {
    *error = path + " appeared meanwhile; nothing replaced";
  } else {
    *error = "cannot write " + path + reason(stored ? commit_code : code);
  }
  return false;
}

bool write_png_file(cairo_surface_t *surface, const std::string &path, CommitRule rule, std::string *error) {
  return write_report_file(
      path, rule,
      [surface](std::FILE *file) {
        // A short write in write_chunk turns into a failure here, which makes the body return
        // false.
        return cairo_surface_write_to_png_stream(surface, write_chunk, file) == CAIRO_STATUS_SUCCESS;
      },
      error);
}
