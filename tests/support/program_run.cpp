/*
 * Starts a program as a forked child with stdin from /dev/null, stdout to a file in a temporary
 * directory of its own, and stderr to a file, a pseudo-terminal or a pipe whose read end is
 * already closed. running() polls with WNOHANG and wait() blocks; whichever reaps the child first
 * records its shell-style status in status_ and sets ended_, so the other never waits again. The
 * destructor kills and reaps a child nobody waited for.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/test_support.h"

extern char **environ;

namespace {

// The test's environment with `changes` (NAME=value) replacing entries of
// the same name or added.
std::vector<std::string> merged_environment(const std::vector<std::string> &changes) {
  std::vector<std::string> merged;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Keeping the '=' in the prefix stops PATH from matching a change to PATHEXT: "PATH=/bin"
    // gives "PATH=", which is compared with the start of each change.
    std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string &change : changes) replaced = replaced || change.compare(0, name.size(), name) == 0;
    if (!replaced) merged.push_back(text);
  }
  // The changes go after every kept entry, so a name given twice in them appears twice.
  merged.insert(merged.end(), changes.begin(), changes.end());
  return merged;
}

// The pointers point into `texts`, which must outlive the result and not be resized; the trailing
// null ends the array as execve requires.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> result;
  for (std::string &text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Exit 3 gives 3, death by SIGKILL (9) gives 137; any other status gives -1.
int shell_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                           ChildStderr stderr_to)
    : streams_(std::make_unique<TempDir>()) {
  // Everything the child needs is prepared before fork: after it, the child
  // only redirects its streams and calls execve.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(environment);
  std::vector<char *> arg_pointers = pointers(args);
  std::vector<char *> env_pointers = pointers(env);
  // With O_CLOEXEC the originals close at exec, while the dup2 copies on 0 to 2 stay open in the
  // child.
  int out = open(streams_->file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = -1;
  if (stderr_to == ChildStderr::closed_pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      // The read end is closed at once, so the child's first write to stderr meets a pipe with no
      // reader.
      close(ends[0]);
      err = ends[1];
    }
  } else if (stderr_to == ChildStderr::terminal) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    // On failure both ends are -1, so the check below returns without forking.
    if (openpty(&terminal_, &err, nullptr, nullptr, &size) != 0) terminal_ = err = -1;
    if (terminal_ >= 0) fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  } else {
    err = open(streams_->file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // No child starts without both streams; pid_ stays -1, so wait() gives status -1.
  if (out < 0 || err < 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    // 127 is what a shell reports for a command it could not run.
    _exit(127);
  }
  // The parent's copies go; for the terminal this is the child's side, so reads of terminal_ can
  // end once the child has closed it.
  close(out);
  close(err);
}

ChildProgram::~ChildProgram() {
  // Only a child not yet reaped is killed, then reaped so it does not stay a zombie.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) close(terminal_);
}

bool ChildProgram::running() {
  if (pid_ <= 0 || ended_) return false;
  int wait_status = 0;
  // waitpid returns 0 while the child runs and pid_ only once it has ended.
  if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
    ended_ = true;
    status_ = shell_status(wait_status);
  }
  return !ended_;
}

void ChildProgram::send(int signal) {
  // Checking first keeps the signal from a reaped id, which the system may have given to another
  // process.
  if (running()) kill(pid_, signal);
}

ProgramResult ChildProgram::wait() {
  ProgramResult result;
  if (pid_ <= 0) return result;
  // Drain the terminal while the child writes, so it never blocks on a
  // full terminal buffer; reading ends with EIO once the child has gone.
  if (terminal_ >= 0) {
    char chunk[4096];
    for (;;) {
      ssize_t got = read(terminal_, chunk, sizeof chunk);
      if (got > 0) {
        terminal_text_.append(chunk, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  // A child reaped by running() already has its status in status_.
  if (!ended_) {
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    status_ = shell_status(wait_status);
  }
  result.status = status_;
  result.out = read_file(streams_->file("stdout"));
  // With a terminal, stderr is what the drain loop collected, not a file.
  result.err = terminal_ >= 0 ? terminal_text_ : read_file(streams_->file("stderr"));
  return result;
}

ProgramResult run_program(const std::vector<std::string> &argv, const std::vector<std::string> &environment) {
  ChildProgram child(argv, environment);
  return child.wait();
}
