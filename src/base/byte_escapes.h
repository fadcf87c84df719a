// Paths are bytes; JSON texts are UTF-8. A byte of a path that is not part
// of valid UTF-8 travels in a JSON string as one of the escapes \udc80 to
// \udcff (the lone low surrogate that Python's "surrogateescape" gives such
// a byte, and that json.dumps writes), which strict JSON parsers refuse.
// These functions write such escapes and let a strict parser read them.
#pragma once

#include <string>
#include <string_view>

// `json` with every byte that is not part of valid UTF-8 written as \udcXX:
// a JSON text assembled from raw path bytes becomes valid UTF-8.
std::string escape_invalid_utf8(std::string_view json);

// `json` as a strict parser can read it: inside strings, each lone escape
// \udc80 to \udcff becomes \u0000\u00XX, and each \u0000 becomes
// \u0000\u0000, so that a string decoded from it still tells them apart
// (bytes_from_parsed). A surrogate pair is left as it is.
std::string byte_escapes_for_parser(std::string_view json);

// A string decoded from byte_escapes_for_parser's text, back to its bytes:
// NUL then U+0080 to U+00FF is that byte, NUL NUL is NUL.
std::string bytes_from_parsed(std::string_view decoded);
