// Running the built vstab program in the command-line tests.
#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/test_support.h"

// Runs vstab with `args`; `environment` entries (NAME=value) are added to
// the test's environment, typically TMPDIR.
inline ProgramResult vstab(std::vector<std::string> args, const std::vector<std::string> &environment = {}) {
  args.insert(args.begin(), VSTAB_PROGRAM);
  return run_program(args, environment);
}

inline std::vector<std::string> vstab_argv(std::vector<std::string> args) {
  args.insert(args.begin(), VSTAB_PROGRAM);
  return args;
}

// Runs vstab with `args` through the shell, with its standard streams
// redirected as `redirections` says ("0<&- 2>&-", ">/dev/full").
inline ProgramResult vstab_redirected(const std::string &redirections, std::vector<std::string> args,
                                      const std::vector<std::string> &environment = {}) {
  args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirections, VSTAB_PROGRAM});
  return run_program(args, environment);
}

// True once a stabilization writes its hidden output file in `dir`.
inline bool writing_output(const TempDir &dir) {
  for (const std::string &name : dir.names())
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
  return false;
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
