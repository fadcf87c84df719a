/*
 * Writes command-line errors to stderr with a "vstab:" prefix.
 */
#include <cstdio>

#include "vstab/commands.h"

int usage_error(const char *usage, const std::string &message) {
  // An empty message prints the usage text alone.
  if (!message.empty()) std::fprintf(stderr, "vstab: %s\n", message.c_str());
  std::fputs(usage, stderr);
  return kExitUsage;
}

void report_failure(const std::string &input, const std::string &message) {
  std::fprintf(stderr, "vstab: %s: %s\n", input.c_str(), message.c_str());
}
