// The commands of vstab. Each gets the arguments after the program's name,
// argv[0] being "vstab <command>", and returns the exit status.
#pragma once

#include <string>

// Exit statuses shared by the commands (a stop signal gives 128 + its number).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // a job failed
constexpr int kExitUsage = 2;    // the arguments are wrong

int probe_command(int argc, char **argv);
int analyze_command(int argc, char **argv);
int stabilize_command(int argc, char **argv);
int demo_command(int argc, char **argv);

// Prints "vstab: <message>" and the command's usage lines to stderr and
// returns kExitUsage. An empty message prints only the usage (getopt has
// already said what was wrong).
int usage_error(const char *usage, const std::string &message);

// Prints "vstab: <input>: <message>" to stderr.
void report_failure(const std::string &input, const std::string &message);
