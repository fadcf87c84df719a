#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_commit.h"
#include "platform/leftovers.h"

namespace {

// Numbers the files created beside an output, so that two jobs of one
// process never try the same name (other processes differ by their tag).
std::atomic<unsigned> g_next_beside{0};

// The test seam of set_text_read_failure_after: -1 none.
std::atomic<long long> g_fail_text_reads_after{-1};

// A text stream whose reads fail once `left` more bytes have been read.
struct FailingReader {
  int fd;
  long long left;
};

ssize_t failing_read(void *cookie, char *buf, std::size_t size) {
  FailingReader *reader = static_cast<FailingReader *>(cookie);
  if (reader->left <= 0) {
    errno = EIO;
    return -1;
  }
  std::size_t want = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(size), reader->left));
  long n = read_from(reader->fd, buf, want);
  if (n < 0) {
    errno = static_cast<int>(-n);
    return -1;
  }
  reader->left -= n;
  return n;
}

int failing_close(void *cookie) {
  FailingReader *reader = static_cast<FailingReader *>(cookie);
  int rc = close(reader->fd);
  delete reader;
  return rc;
}

std::FILE *open_failing_reader(int fd, long long after) {
  FailingReader *reader = new (std::nothrow) FailingReader{fd, after};
  std::FILE *file = reader ? fopencookie(reader, "r", {failing_read, nullptr, nullptr, failing_close}) : nullptr;
  if (file == nullptr) {
    delete reader;
    close(fd);
  }
  return file;
}

// The directory part of path (without its last component) into dir; false
// when the path has no last component (it is empty or ends with '/').
bool split_path(const char *path, char *dir, std::size_t dir_size, const char **name) {
  const char *slash = std::strrchr(path, '/');
  const char *last = slash ? slash + 1 : path;
  if (*last == '\0') return false;
  *name = last;
  if (slash == nullptr) {
    copy_text(dir, dir_size, ".");
  } else if (slash == path) {
    copy_text(dir, dir_size, "/");
  } else {
    std::size_t len = static_cast<std::size_t>(slash - path);
    if (len + 1 > dir_size) return false;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
  }
  return true;
}

}  // namespace

std::size_t temp_dir(char *buf, std::size_t size) {
  if (size == 0) return 0;
  // The directory with its separator fits in 511 bytes, else /tmp/ is used.
  constexpr std::size_t kMaxDir = 511;
  char dir[kMaxDir + 1] = "/tmp/";
  const char *env = std::getenv("TMPDIR");
  const std::size_t env_len = env ? std::strlen(env) : 0;
  if (env_len > 0) {
    // A relative directory is taken from the current one now: the paths
    // made from it are written into settings files and the registry, and
    // must name the same files wherever the process or a later job runs.
    char cwd[kMaxDir + 1] = "";
    const bool relative = env[0] != '/';
    if (!relative || getcwd(cwd, sizeof cwd) != nullptr) {
      const std::size_t cwd_len = std::strlen(cwd);
      const bool cwd_sep = relative && cwd[cwd_len - 1] != '/';
      const bool end_sep = env[env_len - 1] != '/';
      const std::size_t total = cwd_len + (cwd_sep ? 1 : 0) + env_len + (end_sep ? 1 : 0);
      if (total <= kMaxDir) {
        std::size_t at = 0;
        std::memcpy(dir, cwd, cwd_len);
        at += cwd_len;
        if (cwd_sep) dir[at++] = '/';
        std::memcpy(dir + at, env, env_len);
        at += env_len;
        if (end_sep) dir[at++] = '/';
        dir[at] = '\0';
      }
    }
  }
  const std::size_t len = std::strlen(dir);
  if (len + 1 > size) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, dir, len + 1);
  return len;
}

std::int64_t file_size(const char *path) {
  if (path == nullptr) return 0;
  int fd = keep_off_standard_streams(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return 0;
  struct stat st;
  std::int64_t size = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::int64_t>(st.st_size);
  close(fd);
  return size;
}

bool path_exists(const char *path) {
  struct stat st;
  return path != nullptr && lstat(path, &st) == 0;
}

FileKind file_kind(const char *path) {
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return FileKind::Missing;
  return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

FileId file_id(const char *path) {
  FileId id;
  if (path == nullptr || path[0] == '\0') return id;
  struct stat st;
  if (stat(path, &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  char dir[kPathSize];
  const char *name = nullptr;
  if (split_path(path, dir, sizeof dir, &name) && std::strlen(name) < sizeof id.name &&
      stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
    id.placed = true;
    id.dir_dev = st.st_dev;
    id.dir_ino = st.st_ino;
    copy_text(id.name, name);
  }
  return id;
}

FileId file_id_of(int fd) {
  FileId id;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

FileStamp file_stamp_of(int fd) {
  FileStamp stamp{};
  struct stat st;
  if (fstat(fd, &st) != 0) return stamp;
  stamp.known = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

bool name_fits_file_system(const char *path) {
  char dir[kPathSize];
  const char *name = nullptr;
  if (path == nullptr || !split_path(path, dir, sizeof dir, &name)) return true;
  long longest = pathconf(dir, _PC_NAME_MAX);
  if (longest <= 0) longest = 255;
  return std::strlen(name) <= static_cast<std::size_t>(longest);
}

bool same_file(const FileId &a, const FileId &b) {
  if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino) return true;
  return a.placed && b.placed && a.dir_dev == b.dir_dev && a.dir_ino == b.dir_ino &&
         std::strcmp(a.name, b.name) == 0;
}

void remove_own_file(const char *path, const FileId *id) {
  if (path == nullptr || path[0] == '\0') return;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (id != nullptr && (!id->exists || id->dev != st.st_dev || id->ino != st.st_ino)) return;
  unlink(path);
}

int create_empty_exclusive(const char *path) {
  int fd = keep_off_standard_streams(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  close(fd);
  return 1;
}

int keep_off_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  // The low descriptor stays taken, by /dev/null: dup2 swaps it in one step,
  // so no other thread's file can land there meanwhile. /dev/null itself may
  // land on another free low descriptor, which it then keeps.
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0 || dup2(null_fd, fd) < 0) close(fd);
  if (null_fd > 2) close(null_fd);
  errno = saved;
  return moved;
}

int open_regular_file(const char *path, bool *not_regular) {
  *not_regular = false;
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is cleared
  // again once the file is known to be regular (where it means nothing).
  int fd = keep_off_standard_streams(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    *not_regular = true;
    errno = EINVAL;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE *open_regular_text_file(const char *path, bool *not_regular) {
  int fd = open_regular_file(path, not_regular);
  if (fd < 0) return nullptr;
  if (long long after = g_fail_text_reads_after.load(); after >= 0) return open_failing_reader(fd, after);
  std::FILE *file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

void set_text_read_failure_after(long long bytes) { g_fail_text_reads_after.store(bytes < 0 ? -1 : bytes); }

int create_file_beside(const char *path, char *temp, std::size_t size) {
  char dir[kPathSize];
  const char *name = nullptr;
  if (path == nullptr || !split_path(path, dir, sizeof dir, &name)) {
    errno = ENOENT;
    return -1;
  }
  // Hidden, next to the file it will replace (so the final rename stays
  // within one file system), telling a person who finds one which file it
  // was for, and a later run whether its writer is gone.
  for (int tries = 0; tries < 100; ++tries) {
    unsigned n = g_next_beside.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::string base = hidden_name_beside(name, n);
    if (std::strchr(path, '/') == nullptr) {
      format_text(temp, size, "%s", base.c_str());
    } else {
      format_text(temp, size, "%s%s%s", dir, std::strcmp(dir, "/") == 0 ? "" : "/", base.c_str());
    }
    if (std::strlen(temp) + 1 >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = keep_off_standard_streams(open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

long read_from(int fd, void *buf, std::size_t size) {
  for (;;) {
    ssize_t n = read(fd, buf, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -errno;
  }
}

int write_to(int fd, const void *buf, std::size_t size) {
  const char *p = static_cast<const char *>(buf);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

long long seek_in(int fd, long long offset, int whence) {
  off_t r = lseek(fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -errno : static_cast<long long>(r);
}

long long size_of(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -errno;
  return static_cast<long long>(st.st_size);
}

int close_fd(int fd) {
  // Linux releases the descriptor even when close reports an error, so it is
  // never retried; the error still means the data may not have been stored.
  return close(fd) == 0 ? 0 : -errno;
}

// ------------------------------------------------------------ TextFileWriter

bool TextFileWriter::open(const char *path, CreateMode mode) {
  abandon();
  if (path == nullptr || path[0] == '\0') return false;
  mode_ = mode;
  copy_text(path_, path);
  int fd = -1;
  if (mode == CreateMode::Replace) {
    fd = create_file_beside(path, written_, sizeof written_);
  } else {
    copy_text(written_, path);
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    flags |= mode == CreateMode::Exclusive ? (O_CREAT | O_EXCL) : O_TRUNC;
    fd = keep_off_standard_streams(::open(path, flags, 0600));
  }
  if (fd < 0) return false;
  id_ = file_id_of(fd);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    close(fd);
    remove_own_file(written_, &id_);
    return false;
  }
  return true;
}

CommitResult TextFileWriter::commit(CommitRule rule) {
  if (file_ == nullptr) return CommitResult::Failed;
  CommitResult result = sync_and_close(file_) ? CommitResult::Done : CommitResult::Failed;
  file_ = nullptr;
  if (result == CommitResult::Done && mode_ == CreateMode::Replace) {
    result = commit_file(written_, path_, rule);
  } else if (result == CommitResult::Done) {
    sync_directory_of(path_);
  }
  if (result != CommitResult::Done) remove_own_file(written_, &id_);
  return result;
}

void TextFileWriter::abandon() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  remove_own_file(written_, &id_);
}
