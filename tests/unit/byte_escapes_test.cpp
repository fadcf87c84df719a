// Path bytes that are not UTF-8 in JSON texts: written as \udc80 to \udcff,
// read back by a strict parser through a form it accepts.
#include <gtest/gtest.h>

#include <string>

#include "base/byte_escapes.h"

namespace {

TEST(ByteEscapes, BytesThatAreNotUtf8AreEscapedAndTheRestKept) {
  struct Case {
    const char *name;
    std::string raw, escaped;
  } cases[] = {
      {"ASCII", R"({"a":"/v/x.mp4"})", R"({"a":"/v/x.mp4"})"},
      {"UTF-8 of every length", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"a Latin-1 byte", "caf\xE9", "caf\\udce9"},
      {"a lone continuation byte", "\x80", "\\udc80"},
      {"a sequence cut short", "\xE2\x80x", "\\udce2\\udc80x"},
      {"an overlong form", "\xC0\xAF", "\\udcc0\\udcaf"},
      {"an encoded surrogate", "\xED\xA0\x80", "\\udced\\udca0\\udc80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},
      {"0xFF", "\xFF", "\\udcff"},
  };
  for (const Case &c : cases) EXPECT_EQ(escape_invalid_utf8(c.raw), c.escaped) << c.name;
}

TEST(ByteEscapes, EscapedBytesSurviveAStrictParserAndComeBack) {
  struct Case {
    const char *name;
    std::string json;      // a JSON string's inside as written
    std::string readable;  // as the parser gets it
    std::string decoded;   // what the parser gives for the readable form (by hand)
    std::string bytes;     // what bytes_from_parsed gives back
  } cases[] = {
      {"a byte", R"("caf\udce9")", R"("caf\u0000\u00e9")", std::string("caf\0\xC3\xA9", 6), "caf\xE9"},
      {"a NUL escape", R"("a\u0000b")", R"("a\u0000\u0000b")", std::string("a\0\0b", 4), std::string("a\0b", 3)},
      {"a surrogate pair", R"("\ud83d\udc80")", R"("\ud83d\udc80")", "\xF0\x9F\x92\x80", "\xF0\x9F\x92\x80"},
      {"an escaped backslash", R"("\\udce9")", R"("\\udce9")", "\\udce9", "\\udce9"},
      {"outside a string", R"({"k":1} \udce9)", R"({"k":1} \udce9)", "", ""},
      {"a low surrogate below 0xdc80", R"("\udc7f")", R"("\udc7f")", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(byte_escapes_for_parser(c.json), c.readable) << c.name;
    if (!c.decoded.empty()) {
      EXPECT_EQ(bytes_from_parsed(c.decoded), c.bytes) << c.name;
    }
  }
}

}  // namespace
