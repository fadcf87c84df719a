#include "vstab/batch_names.h"

#include <strings.h>

#include <map>

namespace {

// The output extensions whose container the library writes (any other gives
// MP4, so an input of another kind gets an honest .mp4 name).
bool writable_extension(const std::string &extension) {
  for (const char *known : {"mp4", "m4v", "mov", "mkv", "avi", "ts"}) {
    if (strcasecmp(extension.c_str(), known) == 0) return true;
  }
  return false;
}

}  // namespace

std::string batch_output_path(const std::string &input, const std::string &dir) {
  std::size_t slash = input.find_last_of('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  std::string extension;
  // A leading dot starts a hidden name, not an extension.
  if (dot != std::string::npos && dot > 0) {
    extension = name.substr(dot + 1);
    name.resize(dot);
  }
  if (!writable_extension(extension)) extension = "mp4";
  std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  return prefix + name + "_stabilized." + extension;
}

std::string batch_name_collision(const std::vector<std::string> &inputs,
                                 const std::vector<std::string> &outputs) {
  std::map<std::string, std::size_t> first_input_of;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    auto [where, fresh] = first_input_of.emplace(outputs[i], i);
    if (!fresh) {
      return inputs[where->second] + " and " + inputs[i] + " would both write " + outputs[i];
    }
  }
  return "";
}
