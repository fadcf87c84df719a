#include "platform/file_commit.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

std::atomic<CommitObserver> g_observer{nullptr};
std::atomic<void *> g_observer_context{nullptr};
std::atomic<bool> g_exclusive_rename_unsupported{false};
std::atomic<bool> g_syncs{true};

void observe(CommitStep step, const char *path) {
  if (CommitObserver observer = g_observer.load()) observer(g_observer_context.load(), step, path);
}

// fsync, unless a benchmark turned syncs off; a file system that cannot sync
// this kind of file (EINVAL) has nothing more to store.
int sync_fd(int fd) {
  if (!g_syncs.load(std::memory_order_relaxed)) return 0;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : -errno;
  }
  observe(CommitStep::SyncFile, nullptr);
  return 0;
}

std::string directory_of(const char *path) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// The exclusive rename where the file system has one: 0, EEXIST, or another
// errno (EINVAL, ENOSYS, ENOTSUP: it has none).
int rename_exclusive(const char *from, const char *to) {
  if (g_exclusive_rename_unsupported.load()) return EINVAL;
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// A second name for the file that fails when the name is taken, then the
// first name removed. Should the removal fail, the file has both names and
// the hidden one is left for the writer's own clean-up.
CommitResult link_then_unlink(const char *from, const char *to) {
  if (link(from, to) != 0) return errno == EEXIST ? CommitResult::Exists : CommitResult::Failed;
  unlink(from);
  return CommitResult::Done;
}

CommitResult move(const char *from, const char *to, CommitRule rule) {
  if (rule == CommitRule::Replace) return std::rename(from, to) == 0 ? CommitResult::Done : CommitResult::Failed;
  const int e = rename_exclusive(from, to);
  if (e == 0) return CommitResult::Done;
  if (e == EEXIST) return CommitResult::Exists;
  if (e == EINVAL || e == ENOSYS || e == ENOTSUP) return link_then_unlink(from, to);
  errno = e;
  return CommitResult::Failed;
}

}  // namespace

int sync_and_close(int fd) {
  const int synced = sync_fd(fd);
  const int closed = close_fd(fd);
  return synced != 0 ? synced : closed;
}

bool sync_and_close(std::FILE *file) {
  bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
  ok = sync_fd(fileno(file)) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

CommitResult commit_file(const char *from, const char *to, CommitRule rule) {
  const CommitResult result = move(from, to, rule);
  if (result == CommitResult::Done) {
    observe(CommitStep::Move, to);
    sync_directory_of(to);
  }
  return result;
}

void sync_directory_of(const char *path) {
  if (!g_syncs.load(std::memory_order_relaxed)) return;
  const std::string dir = directory_of(path);
  const int fd = keep_off_standard_streams(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return;
  // Best effort: the file's own data is already stored, and some file
  // systems cannot sync a directory.
  if (fsync(fd) == 0) observe(CommitStep::SyncDirectory, path);
  close_fd(fd);
}

bool may_commit_to(const char *path, CommitRule rule) { return rule == CommitRule::Replace || !path_exists(path); }

void set_commit_observer(CommitObserver observer, void *context) {
  g_observer_context.store(context);
  g_observer.store(observer);
}

void set_exclusive_rename_unsupported(bool unsupported) { g_exclusive_rename_unsupported.store(unsupported); }

void set_commit_syncs(bool enabled) { g_syncs.store(enabled); }
