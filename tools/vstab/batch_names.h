// Output names of a batch: `vstab stabilize INPUT... -o DIR`.
#pragma once

#include <string>
#include <vector>

// DIR/<input's name without extension>_stabilized.<extension>: `format` when
// given (--format), else the input's extension, or "mp4" for an input whose
// extension names no container vstab writes.
std::string batch_output_path(const std::string &input, const std::string &dir, const std::string &format);

// A message naming the first two inputs whose outputs have the same path, or
// "" when every output is distinct. `outputs[i]` belongs to `inputs[i]`.
std::string batch_name_collision(const std::vector<std::string> &inputs,
                                 const std::vector<std::string> &outputs);
