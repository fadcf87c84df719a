#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vs_test_XXXXXX").string();
  char *made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

std::vector<std::string> folder_names(const std::string &folder) {
  std::vector<std::string> out;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// LeakSanitizer's check on demand, present only in sanitizer builds (a weak
// reference stays null elsewhere). It reports what is unreachable now and
// returns non-zero when it found anything.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

// Runs body in a forked child, after `prepare` (which gives 0, or the code
// the child exits with when it cannot prepare).
int run_in_child(const std::function<int()> &prepare, const std::function<int()> &body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (int failed = prepare()) _exit(failed);
    int rc = body();
    std::fflush(nullptr);
    // _exit skips the leak check LeakSanitizer makes at a normal exit: the
    // job that just ran is checked here, and a leak fails the child.
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
      std::fprintf(stderr, "leak found in the child (see the report above)\n");
      std::fflush(nullptr);
      _exit(kChildLeaked);
    }
    _exit(rc & 0xff);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool write_text(const char *path, const std::string &text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A mount namespace of this process's own: as root, or else inside a user
// namespace where this process's user and group are root.
bool own_mount_namespace() {
  if (unshare(CLONE_NEWNS) == 0) return true;
  const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_text("/proc/self/setgroups", "deny") &&
         write_text("/proc/self/uid_map", "0 " + uid + " 1") && write_text("/proc/self/gid_map", "0 " + gid + " 1");
}

}  // namespace

int run_with_file_size_limit(long long max_file_bytes, const std::function<int()> &body) {
  return run_in_child(
      [max_file_bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(max_file_bytes), static_cast<rlim_t>(max_file_bytes)};
        setrlimit(RLIMIT_FSIZE, &limit);
        return 0;
      },
      body);
}

int run_on_small_disk(const std::string &dir, long long bytes, const std::function<int()> &body) {
  return run_in_child(
      [&dir, bytes] {
        if (!own_mount_namespace()) return kNoSmallDisk;
        // Nothing mounted here may reach the namespace the child came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoSmallDisk;
        const std::string size = "size=" + std::to_string(bytes);
        return mount("vs_small_disk", dir.c_str(), "tmpfs", 0, size.c_str()) == 0 ? 0 : kNoSmallDisk;
      },
      body);
}

std::string shared_media(const std::string &name) {
  std::string path = std::string(VS_SHARED_MEDIA_DIR) + "/" + name;
  return file_exists(path) ? path : std::string();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

namespace {

// FFmpeg's encoders and muxers report every clip they write at the info
// level; the tests only want to see warnings and errors.
const int quiet_ffmpeg = [] {
  av_log_set_level(AV_LOG_WARNING);
  return 0;
}();

// Each test process keeps the library's temporary files (a finished analysis
// leaves its files behind) in a directory of its own, removed at exit.
struct ProcessTempDir {
  TempDir dir;
  ProcessTempDir() { setenv("TMPDIR", dir.path().c_str(), 1); }
};
const ProcessTempDir process_temp_dir;

}  // namespace

long ended_process_id() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<long>(child);
}
