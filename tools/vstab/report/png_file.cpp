/*
 * Writes a cairo surface as a PNG into a hidden file in the target's folder, then renames that
 * file onto the target. The target name therefore appears only once the file is complete. If any
 * step fails, the hidden file is unlinked and *error names the path and the errno text.
 */
#include "vstab/report/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

cairo_status_t write_chunk(void *closure, const unsigned char *data, unsigned int length) {
  std::FILE *file = static_cast<std::FILE *>(closure);
  // A short write returns an error status, which makes cairo's PNG stream writer fail.
  return std::fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The hidden file beside `path` that a picture is written to first.
std::string hidden_sibling(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // For "out/path.png" this gives "out/.path.png.XXXXXX". Staying in the same folder keeps the
  // later rename on one filesystem.
  return dir + "." + name + ".XXXXXX";
}

}  // namespace

bool write_png_file(cairo_surface_t *surface, const std::string &path, std::string *error) {
  std::string temp = hidden_sibling(path);
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; a picture gets the mode any new file of
  // the user would have.
  const mode_t mask = umask(0);
  // The umask can only be read by setting it, so it is set to 0 and then put straight back. With a
  // umask of 022 the file gets mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE *file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = cairo_surface_write_to_png_stream(surface, write_chunk, file) == CAIRO_STATUS_SUCCESS;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    unlink(temp.c_str());
    *error = "cannot write " + path + (code != 0 ? std::string(": ") + std::strerror(code) : std::string());
    return false;
  }
  return true;
}
