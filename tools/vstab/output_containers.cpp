#include "vstab/output_containers.h"

namespace {

// What the library encodes the video as.
constexpr const char *kVideoCodec = "h264";

}  // namespace

const Container *writable_container(const std::string &extension) {
  const Container *c = container_by_extension(extension.c_str());
  return c != nullptr && container_holds(*c, TrackKind::kVideo, kVideoCodec) ? c : nullptr;
}

std::string writable_extensions() {
  std::string list;
  for (const Container &c : containers()) {
    if (!container_holds(c, TrackKind::kVideo, kVideoCodec)) continue;
    if (!list.empty()) list += ", ";
    list += c.extension;
  }
  return list;
}

std::string file_extension(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= start) return "";
  return path.substr(dot + 1);
}

std::string output_extension_problem(const std::string &output) {
  std::string extension = file_extension(output);
  if (writable_container(extension) != nullptr) return "";
  // The library would write MP4 under any other name; a player would then
  // misread the file, and a name like out.webm promises what H.264 is not.
  if (extension.empty()) return output + ": the output name has no extension (" + writable_extensions() + ")";
  return output + ": unsupported output extension ." + extension + " (" + writable_extensions() + ")";
}
