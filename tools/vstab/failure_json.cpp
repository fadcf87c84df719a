/*
 * Writes the fixed text and the escaped message through one cursor into a buffer sized for the
 * worst case, then returns it as a string.
 */
#include "vstab/failure_json.h"

#include <vector>

#include "base/json_writer.h"

std::string failure_json(const std::string &message) {
  // Escaping makes a byte at most six.
  std::vector<char> buffer(6 * message.size() + 64);
  char *cursor = buffer.data();
  char *end = buffer.data() + buffer.size() - 1;
  put_text(&cursor, end, "{\"ok\":false,\"error\":\"");
  put_escaped(&cursor, end, message.c_str());
  put_text(&cursor, end, "\"}");
  *cursor = '\0';
  return buffer.data();
}
