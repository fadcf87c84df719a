// The analysis registry: input path -> transforms file of the last successful
// analysis of that input, in this process. Every operation takes the global lock.
#pragma once

#include "platform/files.h"

inline constexpr int kRegistrySize = 8;

struct RegistryEntry {
  char input[1024];
  char transforms[1024];
  int used;
  // The input file as the analysis read it: a stabilization of an input that
  // changed since (another file at the path, or the file rewritten) is
  // refused rather than warped along a path measured on other frames.
  FileStamp input_stamp;
};

extern RegistryEntry g_registry[kRegistrySize];

// Records a successful analysis: refreshes the entry of `input` in place, or
// shifts the table down one place (losing position 7) and writes position 0.
// `stamp` (may be null: not known) is the input file as it was analysed.
void registry_insert(const char *input, const char *transforms, const FileStamp *stamp = nullptr);

// Copies the transforms path recorded for `input` into out (1024 bytes), and
// the input's stamp into *stamp when given.
bool registry_lookup(const char *input, char *out, FileStamp *stamp = nullptr);

// Marks the first used entry of `input` unused (a hole that stays in place).
void registry_remove(const char *input);

// True when a used entry records exactly this transforms path.
bool registry_refers(const char *transforms);

// Checks a path a job would write against the transforms file of every used
// entry: the first message `problem(path, transforms)` gives, or null. The
// files are looked at outside the lock.
const char *registry_transforms_problem(const char *path,
                                        const char *(*problem)(const char *path, const char *transforms));
