// Files a process leaves while it works (the hidden file beside an output, a
// private temporary directory) carry its name tag: host name, process id and
// the process's start time. A run killed without a chance to clean up leaves
// them behind; a later run tells for certain that their writer is gone (same
// host, and no process of that id started at that time) and removes them.
#pragma once

#include <cstddef>
#include <string>

// The tag of this process: "<host>-<pid>-<start>", the host name cut at 64
// bytes with every byte that is not a letter, a digit, '-' or '.' written
// as '_', the start in clock ticks since boot.
const std::string &process_tag();

// The tag of process `pid` started at `start` on this host (for tests).
std::string process_tag_of(long pid, unsigned long long start);

// True when `tag` names a process of this host that is no longer running:
// no process has its id, or the one that has it started at another time.
// False for a tag of another host, a running process, or a text that is no
// tag.
bool tag_of_dead_process(const char *tag);

// The name of a hidden file beside a file called `name`: ".<name>.<tag>-<n>.part"
// with this process's tag, the name cut so the whole stays within 255 bytes.
std::string hidden_name_beside(const char *name, unsigned n);

// Removes, in the directory of `path`, the hidden files beside it
// (hidden_name_beside of its name) that a dead process left. Only regular
// files are removed. Returns how many.
int remove_dead_files_beside(const char *path);

// Creates a private directory "<prefix>-<tag>" (mode 0700) in `parent` and
// writes its path into *made. False with errno when it cannot be made.
bool make_private_dir(const char *parent, const char *prefix, std::string *made);

// Removes a private directory made by make_private_dir and the files in it
// (not what stands in a subdirectory, which keeps the directory).
void remove_private_dir(const std::string &dir);

// Removes, in `parent`, the private directories "<prefix>-<tag>" of dead
// processes. Returns how many.
int remove_dead_private_dirs(const char *parent, const char *prefix);
