#include "base/byte_escapes.h"

#include <cstdio>

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  // Past the end this reads 0, which is never a continuation byte, so a cut-off sequence gives 0.
  const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continuation(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After E0 the second byte must start at A0, which excludes overlong forms; after ED it stops
    // at 9F, which excludes surrogates.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && continuation(at(2)) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape starting at text[i] (the backslash), or -1.
int escape_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int digit = hex_value(text[i + k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

std::string escape_of(unsigned byte, const char *format) {
  char text[16];
  std::snprintf(text, sizeof text, format, byte);
  return text;
}

}  // namespace

std::string escape_invalid_utf8(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const std::size_t n = utf8_length(json, i);
    if (n == 0) {
      out += escape_of(static_cast<unsigned char>(json[i]), "\\udc%02x");
      ++i;
    } else {
      out.append(json, i, n);
      i += n;
    }
  }
  return out;
}

std::string byte_escapes_for_parser(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  bool after_high = false;  // the last thing in the string was a high surrogate's escape
  for (std::size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      after_high = false;
      ++i;
      continue;
    }
    const int unit = escape_unit(json, i);
    if (unit < 0) {  // another escape: the backslash and the character it escapes
      out.append(json, i, i + 1 < json.size() ? 2 : 1);
      i += 2;
      after_high = false;
      continue;
    }
    if (unit >= 0xDC80 && unit <= 0xDCFF && !after_high) {
      out += "\\u0000" + escape_of(static_cast<unsigned>(unit - 0xDC00), "\\u%04x");
    } else if (unit == 0) {
      // A real NUL is doubled, so that bytes_from_parsed never reads the character after it as an
      // escaped byte.
      out += "\\u0000\\u0000";
    } else {
      out.append(json, i, 6);
    }
    after_high = unit >= 0xD800 && unit <= 0xDBFF;
    i += 6;
  }
  return out;
}

std::string bytes_from_parsed(std::string_view decoded) {
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] != '\0' || i + 1 >= decoded.size()) {
      out += decoded[i];
      continue;
    }
    // U+0080 to U+00FF decodes to UTF-8 led by C2 or C3; the lead's low two bits and the
    // continuation's six make the byte, so C3 A9 gives 0xE9.
    const unsigned char lead = static_cast<unsigned char>(decoded[i + 1]);
    if (lead == 0) {
      out += '\0';
      ++i;
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 2 < decoded.size() &&
               continuation(static_cast<unsigned char>(decoded[i + 2]))) {
      out += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(decoded[i + 2]) & 0x3F));
      i += 2;
    } else {
      // A NUL followed by anything else stays a NUL, and the next character is copied on the
      // following turn.
      out += '\0';
    }
  }
  return out;
}
