#include "vstab/batch_names.h"

#include <map>

#include "vstab/output_containers.h"

std::string batch_output_path(const std::string &input, const std::string &dir, const std::string &format) {
  std::size_t slash = input.find_last_of('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  std::string extension = file_extension(name);
  if (!extension.empty()) name.resize(name.size() - extension.size() - 1);
  // The container --format names, else the input's own when vstab writes
  // it, else MP4: an input of another kind gets an honest .mp4 name.
  if (!format.empty())
    extension = format;
  else if (writable_container(extension) == nullptr)
    extension = "mp4";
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
