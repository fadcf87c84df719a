// Which paths a job may be given, checked before anything is written: the
// start calls use these, and the stabilize pass once it knows the transforms
// file it reads. Paths are compared as files (the same existing file, also
// through a hard or a symbolic link, or the same name in the same
// directory), never as texts. Each function gives null when the paths are
// sound, else the message the job is refused with.
#pragma once

// A stabilization: "output path is the input", "output path is the
// transforms file", "output path is the settings file" (the files its
// options name; either may be empty), "output path is not a regular file"
// (something else already stands there), "output file name too long" (its
// last component is longer than its file system allows).
const char *stabilize_path_problem(const char *input, const char *output, const char *transforms,
                                   const char *settings);

// An analysis with a settings path of the caller's (empty: none): "settings
// path is the input", "settings path is not a regular file", "settings file
// name too long".
const char *analysis_path_problem(const char *input, const char *settings);

// The transforms file a stabilization reads (empty: none yet) against its
// output: "output path is the transforms file".
const char *transforms_output_problem(const char *transforms, const char *output);

// An analysis's settings path of the caller's (empty: none) against a
// transforms file, its own or one an earlier analysis wrote (empty: none):
// "settings path is the transforms file".
const char *settings_transforms_problem(const char *settings, const char *transforms);

// A stabilization's plan file (empty: none) against its other files: "plan
// path is the input", "... the output", "... the transforms file", "... the
// settings file", "plan path is not a regular file", "plan file name too
// long".
const char *plan_path_problem(const char *plan, const char *input, const char *output, const char *transforms,
                              const char *settings);

// Its before-and-after video (empty: none) against its other files: "compare
// path is the input", "... the output", "... the plan", "... the transforms
// file", "... the settings file", "compare path is not a regular file",
// "compare file name too long".
const char *compare_path_problem(const char *compare, const char *input, const char *output, const char *plan,
                                 const char *transforms, const char *settings);

// The transforms file a stabilization reads (empty: none yet) against its
// plan file: "plan path is the transforms file".
const char *plan_transforms_problem(const char *plan, const char *transforms);

// ... and against its before-and-after video: "compare path is the
// transforms file".
const char *compare_transforms_problem(const char *compare, const char *transforms);
