/*
 * Appends JSON pieces to a fixed buffer through a cursor that each call advances. Text that does
 * not fit is cut and never written at or past end, so calls can be chained and the cursor checked
 * once. put_kv_d and put_kv_i always write a leading comma, so they cannot begin an object.
 */
#include "base/json_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// vsnprintf into [*cursor, end), advancing the cursor by what was stored (not
// by what would have been written), so the cursor never passes end - 1 when
// room was 1 or more and never moves when there is no room.
void put_vformat(char **cursor, char *end, const char *format, va_list args) {
  if (*cursor >= end) return;
  std::size_t room = static_cast<std::size_t>(end - *cursor);
  int wrote = std::vsnprintf(*cursor, room, format, args);
  // On an encoding error, the buffer is ended at the cursor and the cursor stays.
  if (wrote < 0) {
    **cursor = '\0';
    return;
  }
  std::size_t stored = static_cast<std::size_t>(wrote) < room ? static_cast<std::size_t>(wrote) : room - 1;
  *cursor += stored;
}

}  // namespace

void put_text(char **cursor, char *end, const char *format, ...) {
  va_list args;
  va_start(args, format);
  put_vformat(cursor, end, format, args);
  va_end(args);
}

void put_escaped(char **cursor, char *end, const char *value, std::size_t stop_after) {
  const char *start = *cursor;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value ? value : ""); *p; ++p) {
    // stop_after counts output bytes, escapes included, from where this call began.
    if (static_cast<std::size_t>(*cursor - start) >= stop_after) return;
    char form[8];
    int length = 0;
    if (*p == '"' || *p == '\\') {
      form[length++] = '\\';
      form[length++] = static_cast<char>(*p);
    } else if (*p <= 0x1F) {
      length = std::snprintf(form, sizeof form, "\\u%04x", *p);
    } else {
      form[length++] = static_cast<char>(*p);
    }
    // An escape that does not fit whole is not started, so no half escape is left; this function
    // writes no terminating NUL of its own.
    if (end - *cursor < length) return;
    std::memcpy(*cursor, form, static_cast<std::size_t>(length));
    *cursor += length;
  }
}

void put_kv_s(char **cursor, char *end, const char *key, const char *value, int comma) {
  if (comma) put_text(cursor, end, ",");
  put_text(cursor, end, "\"%s\":\"", key);
  put_escaped(cursor, end, value);
  put_text(cursor, end, "\"");
}

void put_kv_d(char **cursor, char *end, const char *key, double value, int decimals) {
  // Decimals other than 1 and 3 give 2. Example: 3.14159 with 2 decimals scales to 314.159, and
  // llround makes 314, written 3.14; -2.5 with 1 decimal gives -25, written -2.5; -0.004 with 2
  // rounds to 0, written 0.00 without a sign.
  long long scale = decimals == 1 ? 10 : decimals == 3 ? 1000 : 100;
  int digits = decimals == 1 ? 1 : decimals == 3 ? 3 : 2;
  double v = value;
  if (std::isnan(v)) {
    v = 0.0;
  } else if (v > 1e12) {
    v = 1e12;
  } else if (v < -1e12) {
    v = -1e12;
  }
  long long scaled = std::llround(v * static_cast<double>(scale));
  const char *sign = "";
  unsigned long long magnitude = static_cast<unsigned long long>(scaled);
  if (scaled < 0) {
    sign = "-";
    magnitude = 0ULL - magnitude;
  }
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%0*llu", digits, magnitude % static_cast<unsigned long long>(scale));
  put_text(cursor, end, ",\"%s\":%s%llu.%s", key, sign, magnitude / static_cast<unsigned long long>(scale), fraction);
}

void put_kv_i(char **cursor, char *end, const char *key, long long value) {
  put_text(cursor, end, ",");
  put_text(cursor, end, "\"%s\":%lld", key, value);
}
