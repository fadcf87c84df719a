#include "platform/leftovers.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

// The part of a name kept in the hidden file beside it: with the tag, the
// counter and the dots the whole stays well within 255 bytes.
constexpr std::size_t kKeptName = 120;
constexpr std::size_t kHostSize = 64;
constexpr char kHiddenEnd[] = ".part";

std::string host_part() {
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "%s", "localhost");
  std::string kept;
  for (const char *p = host; *p && kept.size() < kHostSize; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    kept.push_back(std::isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_');
  }
  return kept;
}

// The start time (clock ticks since boot) of process `pid`, from
// /proc/<pid>/stat: field 22, counted after the command name, which is in
// parentheses and may hold blanks and parentheses itself. -1 when no
// process has that id, -2 when it cannot be told.
long long start_of(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = keep_off_standard_streams(open(path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? -1 : -2;
  char text[1024];
  const long n = read_from(fd, text, sizeof text - 1);
  close_fd(fd);
  if (n <= 0) return n == 0 ? -1 : -2;  // a process that ended while it was read
  text[n] = '\0';
  const char *p = std::strrchr(text, ')');
  if (p == nullptr) return -2;
  // Fields 3 (the state) to 22 follow the name.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p + 1, ' ');
    if (p == nullptr) return -2;
  }
  char *end = nullptr;
  const unsigned long long start = std::strtoull(p + 1, &end, 10);
  return end == p + 1 ? -2 : static_cast<long long>(start);
}

// Reads a decimal number that ends at `end` (exclusive) and starts after the
// '-' before it; sets *dash to that '-'. False when there is none.
bool number_before(const char *begin, const char *end, unsigned long long *value, const char **dash) {
  const char *p = end;
  while (p > begin && std::isdigit(static_cast<unsigned char>(p[-1]))) --p;
  if (p == end || p == begin || p[-1] != '-' || end - p > 19) return false;
  *value = std::strtoull(p, nullptr, 10);
  *dash = p - 1;
  return true;
}

// The directory to scan for a path's neighbours, and its last component.
bool split(const char *path, std::string *dir, std::string *name) {
  const char *slash = std::strrchr(path, '/');
  *name = slash ? slash + 1 : path;
  if (name->empty()) return false;
  *dir = slash == nullptr ? "." : slash == path ? "/" : std::string(path, static_cast<std::size_t>(slash - path));
  return true;
}

// Opens a directory for listing without following a link in its place.
DIR *open_dir(int at, const char *path) {
  const int fd =
      keep_off_standard_streams(openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd < 0) return nullptr;
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) close_fd(fd);
  return dir;
}

bool regular_entry(DIR *dir, const char *name) {
  struct stat st;
  return fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Removes the files of a directory opened by open_dir, then the directory
// itself (by `name` in `at`) when nothing else is left in it.
void empty_and_remove(DIR *dir, int at, const char *name) {
  while (dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);  // a subdirectory stays, and with it the directory
  }
  closedir(dir);
  unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace

const std::string &process_tag() {
  static const std::string tag = process_tag_of(static_cast<long>(getpid()), [] {
    const long long start = start_of(static_cast<long>(getpid()));
    return start < 0 ? 0ULL : static_cast<unsigned long long>(start);
  }());
  return tag;
}

std::string process_tag_of(long pid, unsigned long long start) {
  return host_part() + "-" + std::to_string(pid) + "-" + std::to_string(start);
}

bool tag_of_dead_process(const char *tag) {
  if (tag == nullptr) return false;
  const char *end = tag + std::strlen(tag);
  unsigned long long start = 0, pid = 0;
  const char *dash = nullptr;
  if (!number_before(tag, end, &start, &dash) || !number_before(tag, dash, &pid, &dash)) return false;
  if (pid == 0 || std::string(tag, static_cast<std::size_t>(dash - tag)) != host_part()) return false;
  const long long running_start = start_of(static_cast<long>(pid));
  if (running_start == -2) return false;  // cannot tell: keep its files
  return running_start == -1 || static_cast<unsigned long long>(running_start) != start;
}

std::string hidden_name_beside(const char *name, unsigned n) {
  std::string hidden(1, '.');
  hidden.append(name, strnlen(name, kKeptName));
  hidden += '.';
  hidden += process_tag();
  hidden += '-';
  hidden += std::to_string(n);
  hidden += kHiddenEnd;
  return hidden;
}

int remove_dead_files_beside(const char *path) {
  std::string dir_path, name;
  if (path == nullptr || !split(path, &dir_path, &name)) return 0;
  std::string prefix(1, '.');
  prefix.append(name, 0, kKeptName);
  prefix += '.';
  DIR *dir = open_dir(AT_FDCWD, dir_path.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent *entry = readdir(dir)) {
    const std::string entry_name = entry->d_name;
    const std::size_t end_size = sizeof kHiddenEnd - 1;
    if (entry_name.size() <= prefix.size() + end_size || entry_name.compare(0, prefix.size(), prefix) != 0 ||
        entry_name.compare(entry_name.size() - end_size, end_size, kHiddenEnd) != 0) {
      continue;
    }
    // "<tag>-<n>" between the prefix and the end.
    const std::string middle = entry_name.substr(prefix.size(), entry_name.size() - prefix.size() - end_size);
    unsigned long long n = 0;
    const char *dash = nullptr;
    if (!number_before(middle.c_str(), middle.c_str() + middle.size(), &n, &dash)) continue;
    const std::string tag(middle.c_str(), static_cast<std::size_t>(dash - middle.c_str()));
    if (tag_of_dead_process(tag.c_str()) && regular_entry(dir, entry->d_name) &&
        unlinkat(dirfd(dir), entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  closedir(dir);
  return removed;
}

bool make_private_dir(const char *parent, const char *prefix, std::string *made) {
  std::string path = parent;
  if (!path.empty() && path.back() != '/') path += '/';
  path += std::string(prefix) + "-" + process_tag();
  if (mkdir(path.c_str(), 0700) != 0) return false;
  *made = path;
  return true;
}

void remove_private_dir(const std::string &dir) {
  if (DIR *listing = open_dir(AT_FDCWD, dir.c_str())) empty_and_remove(listing, AT_FDCWD, dir.c_str());
}

int remove_dead_private_dirs(const char *parent, const char *prefix) {
  DIR *dir = open_dir(AT_FDCWD, parent);
  if (dir == nullptr) return 0;
  const std::string start = std::string(prefix) + "-";
  int removed = 0;
  while (dirent *entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, start.c_str(), start.size()) != 0) continue;
    if (!tag_of_dead_process(entry->d_name + start.size())) continue;
    // Only a directory of this user: a link or another user's directory of
    // that name is not ours to empty.
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid()) {
      continue;
    }
    if (DIR *inner = open_dir(dirfd(dir), entry->d_name)) {
      empty_and_remove(inner, dirfd(dir), entry->d_name);
      ++removed;
    }
  }
  closedir(dir);
  return removed;
}
