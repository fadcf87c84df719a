// Running a program as a child process in tests: its exit status and what
// it wrote to stdout and stderr.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct ProgramResult {
  // The exit status, or 128 + the signal's number for a child a signal
  // ended (what a shell reports); -1 when it could not be run.
  int status = -1;
  std::string out;
  std::string err;
};

class TempDir;

// Where a child's stderr goes.
enum class ChildStderr {
  file,         // a file, read when the child has ended
  terminal,     // a pseudo-terminal of 80 columns
  closed_pipe,  // a pipe nobody reads (writing to it raises SIGPIPE)
};

// A started child. Its stdout goes to a file, read when it has ended. A
// child still running when the object goes is killed.
class ChildProgram {
 public:
  // argv[0] is the program's path; `environment` holds NAME=value entries
  // that replace or extend the test's environment.
  ChildProgram(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               ChildStderr stderr_to = ChildStderr::file);
  ~ChildProgram();
  ChildProgram(const ChildProgram &) = delete;
  ChildProgram &operator=(const ChildProgram &) = delete;

  bool running();
  void send(int signal);
  // The child's process id (-1 when it could not be started).
  pid_t pid() const { return pid_; }
  // Waits for the child's end.
  ProgramResult wait();

 private:
  std::unique_ptr<TempDir> streams_;
  pid_t pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's controlling side, when used
  std::string terminal_text_;
  bool ended_ = false;
  int status_ = 0;
};

// Runs the program to its end.
ProgramResult run_program(const std::vector<std::string> &argv,
                          const std::vector<std::string> &environment = {});
