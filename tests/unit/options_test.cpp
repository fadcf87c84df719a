// Reading the options JSON of a stabilization.
#include "api/options.h"
#include "base/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Parses the text into fresh options and records a failure, labelled with the text, unless the
// status is Ok. The options are returned either way, so a case that fails here still goes on to
// check its values.
StabilizeOptions read_ok(const std::string &json) {
  StabilizeOptions o;
  EXPECT_EQ(read_stabilize_options(json.c_str(), &o), OptionsStatus::Ok) << json;
  return o;
}

// The defaults every reader path must leave: smooth mode, strength 5, no crop cap, sharpen, keep
// audio and overwrite on, and both paths empty. The `what` label shows which input failed.
void expect_defaults(const StabilizeOptions &o, const std::string &what) {
  EXPECT_STREQ(mode_name(o.mode), "smooth") << what;
  EXPECT_EQ(o.strength, 5) << what;
  EXPECT_EQ(o.crop_max, 0) << what;
  EXPECT_EQ(o.sharpen, 1) << what;
  EXPECT_EQ(o.keep_audio, 1) << what;
  EXPECT_STREQ(o.transforms, "") << what;
  EXPECT_STREQ(o.settings, "") << what;
  EXPECT_EQ(o.overwrite, 1) << what;
}

// A null pointer, an empty text and any root that is not an object all read as Ok with the
// defaults.
TEST(StabilizeOptions, DefaultsForNullEmptyAndNonObjectRoots) {
  StabilizeOptions o;
  ASSERT_EQ(read_stabilize_options(nullptr, &o), OptionsStatus::Ok);
  expect_defaults(o, "null");
  // The defaults function must agree with reading nothing at all.
  expect_defaults(default_stabilize_options(), "default_stabilize_options");
  // Keys count only at the root. The strength 9 inside an array root, or inside a nested
  // "unrelated" object, is ignored.
  for (const char *json : {"", "[]", "[{\"strength\":9}]", "7", "\"strength\"", "true", "null",
                           "{}", " {\"unrelated\":{\"strength\":9}} "})
    expect_defaults(read_ok(json), json);
}

TEST(StabilizeOptions, InvalidTextIsRejected) {
  // One root object holding 1025 nested empty arrays: too deep, so the text is refused.
  std::string deep_arrays = "{\"a\":" + std::string(1025, '[') + std::string(1025, ']') + "}";
  std::string deep_objects;
  // 1025 nested objects, each keyed "k", around the value 1, closed by 1025 braces.
  for (int i = 0; i < 1025; ++i) deep_objects += "{\"k\":";
  deep_objects += '1';
  deep_objects.append(1025, '}');
  // Each text must give NotJson. This covers non-standard tokens and comments, integers just
  // outside the signed and unsigned 64-bit ranges, a double overflow (1e400), a raw 0xFF byte,
  // trailing text and both over-deep texts.
  const std::string cases[] = {
      "{",
      "{\"strength\":5,}",                    // trailing comma
      "{\"strength\":NaN}",
      "{\"strength\":Infinity}",
      "{/*c*/\"strength\":5}",                 // comment
      "{\"strength\":18446744073709551616}",   // one past the largest 64-bit integer
      "{\"strength\":-9223372036854775809}",
      "{\"strength\":1e400}",
      "{\"mode\":\"\xff\"}",                   // invalid UTF-8 in a string
      "{\"strength\":5} x",
      deep_arrays,
      deep_objects,
  };
  for (const std::string &json : cases) {
    StabilizeOptions o;
    // Only the first 60 characters are shown, so the deep texts do not flood the failure output.
    EXPECT_EQ(read_stabilize_options(json.c_str(), &o), OptionsStatus::NotJson) << json.substr(0, 60);
  }
  // Nesting the parser can hold, and the largest 64-bit integer, are fine.
  std::string nested = "{\"a\":" + std::string(500, '[') + std::string(500, ']') + ",\"strength\":3}";
  // A root object with 500 nested arrays stays within the nesting limit, and the later strength
  // key is still read.
  EXPECT_EQ(read_ok(nested).strength, 3);
  // The largest unsigned 64-bit integer is a valid number; it is clamped to the top strength, 10.
  EXPECT_EQ(read_ok("{\"strength\":18446744073709551615}").strength, 10);
}

// One expected outcome: the text, the mode name it should give, and the four integer fields.
struct Case {
  const char *json;
  const char *mode;
  int strength, crop_max, sharpen, keep_audio;
};

// The table shows these rules. "optical" matches in any case but exactly; anything else, including
// other types, gives smooth. Strength rounds half away from zero and clamps to 0..10: 7.5 gives 8,
// 2.5 gives 3, -0.4 gives 0, 42 gives 10. A non-number strength gives 0, not 5. Crop is 1 only for
// "max" in any case.
TEST(StabilizeOptions, ValuesFollowTheKeyRules) {
  // Sharpen and keep_audio are 1 for true or any number of magnitude at least one (2, -1 and 1e300
  // all give 1), and 0 for 0.9, -0.9, 0, strings, null, objects and arrays. The first of duplicate
  // keys wins even when its value is invalid. Keys with a trailing space or an escaped NUL match
  // nothing.
  const Case cases[] = {
      {"{\"mode\":\"OPTICAL\"}", "optical", 5, 0, 1, 1},
      {"{\"mode\":\"optical\"}", "optical", 5, 0, 1, 1},
      {"{\"mode\":\"fast\"}", "smooth", 5, 0, 1, 1},
      {"{\"mode\":\"\"}", "smooth", 5, 0, 1, 1},
      {"{\"mode\":3}", "smooth", 5, 0, 1, 1},
      {"{\"mode\":null}", "smooth", 5, 0, 1, 1},
      {"{\"mode\":\"optical \"}", "smooth", 5, 0, 1, 1},
      {"{\"strength\":7.5}", "smooth", 8, 0, 1, 1},
      {"{\"strength\":7.49}", "smooth", 7, 0, 1, 1},
      {"{\"strength\":2.5}", "smooth", 3, 0, 1, 1},
      {"{\"strength\":0.4}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":-0.4}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":-3}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":9.5}", "smooth", 10, 0, 1, 1},
      {"{\"strength\":42}", "smooth", 10, 0, 1, 1},
      {"{\"strength\":1e10}", "smooth", 10, 0, 1, 1},
      {"{\"strength\":1e300}", "smooth", 10, 0, 1, 1},
      {"{\"strength\":-1e300}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":-9223372036854775808}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":\"7\"}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":true}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":null}", "smooth", 0, 0, 1, 1},
      {"{\"strength\":[7]}", "smooth", 0, 0, 1, 1},
      {"{\"crop\":\"MAX\"}", "smooth", 5, 1, 1, 1},
      {"{\"crop\":\"max\"}", "smooth", 5, 1, 1, 1},
      {"{\"crop\":true}", "smooth", 5, 0, 1, 1},
      {"{\"crop\":\"maximum\"}", "smooth", 5, 0, 1, 1},
      {"{\"sharpen\":false,\"keep_audio\":false}", "smooth", 5, 0, 0, 0},
      {"{\"sharpen\":true,\"keep_audio\":true}", "smooth", 5, 0, 1, 1},
      {"{\"sharpen\":0.9,\"keep_audio\":0.9}", "smooth", 5, 0, 0, 0},
      {"{\"sharpen\":-0.9,\"keep_audio\":0}", "smooth", 5, 0, 0, 0},
      {"{\"sharpen\":2,\"keep_audio\":2}", "smooth", 5, 0, 1, 1},
      {"{\"sharpen\":-1,\"keep_audio\":-1}", "smooth", 5, 0, 1, 1},
      {"{\"sharpen\":1e300,\"keep_audio\":18446744073709551615}", "smooth", 5, 0, 1, 1},
      {"{\"sharpen\":\"yes\",\"keep_audio\":\"yes\"}", "smooth", 5, 0, 0, 0},
      {"{\"sharpen\":null,\"keep_audio\":null}", "smooth", 5, 0, 0, 0},
      {"{\"sharpen\":{},\"keep_audio\":[1]}", "smooth", 5, 0, 0, 0},
      // Keys are case-sensitive; the first of duplicate keys counts.
      {"{\"Mode\":\"optical\",\"STRENGTH\":9,\"Crop\":\"max\",\"Sharpen\":0}", "smooth", 5, 0, 1, 1},
      {"{\"strength\":2,\"strength\":9}", "smooth", 2, 0, 1, 1},
      {"{\"strength\":\"x\",\"strength\":9}", "smooth", 0, 0, 1, 1},
      {"{\"strength \":9,\"strength\\u0000\":9}", "smooth", 5, 0, 1, 1},
      {"{\"mode\":\"optical\",\"strength\":6,\"crop\":\"Max\",\"sharpen\":0,\"keep_audio\":0}",
       "optical", 6, 1, 0, 0},
  };
  for (const Case &c : cases) {
    StabilizeOptions o = read_ok(c.json);
    EXPECT_STREQ(mode_name(o.mode), c.mode) << c.json;
    EXPECT_EQ(o.strength, c.strength) << c.json;
    EXPECT_EQ(o.crop_max, c.crop_max) << c.json;
    EXPECT_EQ(o.sharpen, c.sharpen) << c.json;
    EXPECT_EQ(o.keep_audio, c.keep_audio) << c.json;
  }
}

// The crop's cap and the horizon refuse what is out of their range (they
// are not lenient as the older keys are), naming the key, and leave the
// defaults; within range they are taken.
TEST(StabilizeOptions, MaxCropAndHorizonRefuseValuesOutOfRange) {
  // Accepted cap and horizon values. A missing max_crop reads as -1.0, and lock_horizon is 1 only
  // for "lock".
  struct Taken {
    const char *json;
    double max_crop;
    int lock_horizon;
  };
  // The cap is taken from 0 to 40 inclusive, fractions included. "free" is a valid horizon that
  // leaves the lock off.
  for (const Taken &t : {Taken{"{}", -1.0, 0}, Taken{"{\"max_crop\":0}", 0.0, 0}, Taken{"{\"max_crop\":40}", 40.0, 0},
                         Taken{"{\"max_crop\":2.5,\"horizon\":\"lock\"}", 2.5, 1},
                         Taken{"{\"horizon\":\"free\"}", -1.0, 0}}) {
    const StabilizeOptions o = read_ok(t.json);
    EXPECT_EQ(o.max_crop, t.max_crop) << t.json;
    EXPECT_EQ(o.lock_horizon, t.lock_horizon) << t.json;
  }
  struct Refused {
    const char *json;
    const char *key;
  };
  // Refused: a cap above 40 (even 40.01), a negative cap, a string or null cap, and any horizon
  // other than "lock" or "free", case-sensitively, or a non-string.
  for (const Refused &r : {Refused{"{\"max_crop\":40.01}", "max_crop"}, Refused{"{\"max_crop\":-1}", "max_crop"},
                           Refused{"{\"max_crop\":\"5\"}", "max_crop"}, Refused{"{\"max_crop\":null}", "max_crop"},
                           Refused{"{\"strength\":3,\"horizon\":\"level\"}", "horizon"},
                           Refused{"{\"horizon\":\"LOCK\"}", "horizon"}, Refused{"{\"horizon\":true}", "horizon"}}) {
    StabilizeOptions o;
    const char *key = nullptr;
    // The optional third argument receives the name of the refused key.
    EXPECT_EQ(read_stabilize_options(r.json, &o, &key), OptionsStatus::BadOption) << r.json;
    EXPECT_STREQ(key, r.key) << r.json;
    // A refusal discards everything read, even a valid strength 3 in the same text. All defaults
    // and the -1.0 cap remain.
    expect_defaults(o, r.json);
    EXPECT_EQ(o.max_crop, -1.0) << r.json;
  }
}

TEST(StabilizeOptions, PathsAreCopiedWhenNonEmptyStrings) {
  StabilizeOptions o = read_ok("{\"transforms\":\"/tmp/a b.trf\",\"settings\":\"C:\\\\x\\\\s.json\"}");
  EXPECT_STREQ(o.transforms, "/tmp/a b.trf");
  EXPECT_STREQ(o.settings, "C:\\x\\s.json");

  // An empty string or any non-string value leaves the path empty, without refusing the options.
  for (const char *json : {"{\"transforms\":\"\",\"settings\":\"\"}", "{\"transforms\":1,\"settings\":null}",
                           "{\"transforms\":[\"a\"],\"settings\":{\"a\":\"b\"}}"}) {
    o = read_ok(json);
    EXPECT_STREQ(o.transforms, "") << json;
    EXPECT_STREQ(o.settings, "") << json;
  }

  // As with the other keys, the first of duplicate path keys is the one kept.
  o = read_ok("{\"transforms\":\"first.trf\",\"transforms\":\"second.trf\"}");
  EXPECT_STREQ(o.transforms, "first.trf");
}

// A cut path would name another file: paths up to 1023 bytes are taken
// whole, longer ones refuse the options.
TEST(StabilizeOptions, PathsAreTakenWholeOrRefused) {
  // 1023 bytes ending in a distinct 'A', so a copy that dropped its last byte would not compare
  // equal.
  std::string fits(1023, 'p');
  fits[1022] = 'A';
  StabilizeOptions o = read_ok("{\"transforms\":\"" + fits + "\",\"settings\":\"" + fits + "\"}");
  EXPECT_EQ(std::string(o.transforms), fits);
  EXPECT_EQ(std::string(o.settings), fits);
  // Escapes count as the bytes they stand for.
  std::string escaped;
  // 512 escapes decoding to two bytes each make 1024 bytes, one past the limit. The decoded length
  // counts, not the six-character escapes.
  for (int i = 0; i < 512; ++i) escaped += "\\u00e9";  // two bytes each in UTF-8
  for (const std::string &json : {"{\"transforms\":\"" + fits + "q\"}", "{\"settings\":\"" + fits + "q\"}",
                                  "{\"transforms\":\"" + escaped + "\"}"}) {
    // The options are filled with 0x55 first, so the defaults check proves a refused read writes
    // every checked field.
    std::memset(&o, 0x55, sizeof o);
    // One byte too many, in either path, refuses the whole text as too long rather than cutting
    // it.
    EXPECT_EQ(read_stabilize_options(json.c_str(), &o), OptionsStatus::PathTooLong) << json.substr(0, 40);
    expect_defaults(o, "too long");
  }
}

// Path bytes that are not UTF-8 arrive as the escapes \udc80 to \udcff
// (what Python's json.dumps writes for a path decoded with surrogateescape);
// every other escape keeps its meaning.
TEST(StabilizeOptions, EscapedBytesOfPathsThatAreNotUtf8ArriveAsThoseBytes) {
  struct Case {
    const char *json;
    const char *transforms;
  } cases[] = {
      {R"({"transforms":"/t/caf\udce9.trf"})", "/t/caf\xE9.trf"},
      {R"({"transforms":"\udcff\udc80"})", "\xFF\x80"},
      {R"({"transforms":"/t/caf\u00e9.trf"})", "/t/caf\xC3\xA9.trf"},  // a character, not a byte
      {R"({"transforms":"\ud83d\ude00.trf"})", "\xF0\x9F\x98\x80.trf"},  // a surrogate pair
      {R"({"transforms":"a\\udce9"})", "a\\udce9"},                    // an escaped backslash, then text
      {R"({"transforms":"cut\u0000\udce9"})", "cut"},                   // a NUL still ends the path
      {R"({"mode":"optical\udce9","transforms":"x"})", "x"},
  };
  for (const Case &c : cases) {
    StabilizeOptions o = read_ok(c.json);
    EXPECT_STREQ(o.transforms, c.transforms) << c.json;
    EXPECT_EQ(o.mode, StabilizeMode::Smooth) << c.json;
  }
  // Bytes that are not UTF-8 themselves are no JSON.
  StabilizeOptions o;
  // A raw 0xE9 byte in the text is not valid UTF-8, so it is refused as not JSON. Only the escaped
  // form yields that byte.
  EXPECT_EQ(read_stabilize_options("{\"transforms\":\"caf\xE9\"}", &o), OptionsStatus::NotJson);
  // Nor is a high surrogate alone.
  EXPECT_EQ(read_stabilize_options(R"({"transforms":"\ud800"})", &o), OptionsStatus::NotJson);
}

// "overwrite", a key added to the first seven, takes only true or false.
TEST(StabilizeOptions, OverwriteTakesOnlyTrueOrFalse) {
  EXPECT_EQ(read_ok(R"({"overwrite":false})").overwrite, 0);
  EXPECT_EQ(read_ok(R"({"overwrite":true})").overwrite, 1);
  // A number, a string, null and an empty array are all refused and name "overwrite", and the
  // strength 3 beside one of them is dropped.
  for (const char *json : {R"({"overwrite":0})", R"({"overwrite":"false"})", R"({"overwrite":null})",
                           R"({"strength":3,"overwrite":[]})"}) {
    StabilizeOptions o;
    const char *bad = nullptr;
    EXPECT_EQ(read_stabilize_options(json, &o, &bad), OptionsStatus::BadOption) << json;
    EXPECT_STREQ(bad, "overwrite") << json;
    expect_defaults(o, json);
  }
}

// "format" is newer than the other keys and strict: an extension of the
// container table, ignoring case, or the start is refused naming the key.
TEST(StabilizeOptions, FormatIsAnExtensionOfTheContainerTable) {
  // With no "format" key there is no container, which is a null pointer.
  EXPECT_EQ(read_ok("{}").container, nullptr);
  // The lookup ignores case: "Ts" finds the same entry as "ts".
  EXPECT_EQ(read_ok("{\"format\":\"mkv\"}").container, container_by_extension("mkv"));
  EXPECT_EQ(read_ok("{\"format\":\"Ts\"}").container, container_by_extension("ts"));
  // In the table, though no stabilization can write it: the job says so.
  EXPECT_EQ(read_ok("{\"format\":\"webm\"}").container, container_by_extension("webm"));
  // Refused values: an extension missing from the table, the empty string, a leading dot, a full
  // name, and every non-string. The strength 9 beside them is dropped too.
  for (const char *value : {"\"gif\"", "\"\"", "\".mp4\"", "\"matroska\"", "4", "true", "null", "{}"}) {
    std::string json = std::string("{\"strength\":9,\"format\":") + value + "}";
    StabilizeOptions o;
    const char *key = nullptr;
    EXPECT_EQ(read_stabilize_options(json.c_str(), &o, &key), OptionsStatus::BadOption) << json;
    EXPECT_STREQ(key, "format") << json;
    expect_defaults(o, json);
    EXPECT_EQ(o.container, nullptr) << json;
  }
}

// The output encoding's keys, each strict: its accepted values, and a table
// of values refused naming the key.
TEST(StabilizeOptions, EncodingKeysTakeTheirValues) {
  // Encoding defaults: H.264, 8-bit, crf -1 (unset), bit rate 0 and no preset.
  OutputEncoding e = read_ok("{}").encoding;
  EXPECT_EQ(e.codec, CodecChoice::kH264);
  EXPECT_EQ(e.bit_depth, 8);
  EXPECT_EQ(e.crf, -1);
  EXPECT_EQ(e.bit_rate, 0);
  EXPECT_EQ(e.preset, nullptr);
  // Codec and preset match in any case, and the preset is stored lower-cased ("Slow" becomes
  // "slow").
  e = read_ok("{\"codec\":\"HEVC\",\"bit_depth\":10,\"crf\":18,\"preset\":\"Slow\"}").encoding;
  EXPECT_EQ(e.codec, CodecChoice::kHevc);
  EXPECT_EQ(e.bit_depth, 10);
  EXPECT_EQ(e.crf, 18);
  EXPECT_STREQ(e.preset, "slow");
  // "auto" chooses the codec by depth, and "source" keeps the source depth. The bitrate 8e6 in
  // exponent form is taken as 8000000.
  e = read_ok("{\"codec\":\"auto\",\"bit_depth\":\"source\",\"bitrate\":8e6}").encoding;
  EXPECT_EQ(e.codec, CodecChoice::kByDepth);
  EXPECT_EQ(e.bit_depth, kSourceDepth);
  EXPECT_EQ(e.bit_rate, 8000000);
  // An integral double such as 8.0 counts as depth 8, and a "source" bitrate keeps the source
  // rate.
  EXPECT_EQ(read_ok("{\"bitrate\":\"source\",\"bit_depth\":8.0}").encoding.bit_rate, kSourceBitRate);
  // crf takes the whole range from 0 to 51 inclusive.
  EXPECT_EQ(read_ok("{\"crf\":0}").encoding.crf, 0);
  EXPECT_EQ(read_ok("{\"crf\":51}").encoding.crf, 51);
  EXPECT_EQ(read_ok("{\"bitrate\":1}").encoding.bit_rate, 1) << "any positive rate, no clamp";
  EXPECT_EQ(read_ok("{\"bitrate\":400000000}").encoding.bit_rate, 400000000);
}

TEST(StabilizeOptions, BadEncodingValuesAreRefusedByKey) {
  // bit_depth takes only 8, 10 or "source". crf must be an integer from 0 to 51. bitrate must be a
  // positive number within range, so 1e300 is refused. Giving both crf and bitrate is refused
  // naming bitrate.
  const struct {
    const char *json;
    const char *key;
  } cases[] = {
      {"{\"codec\":\"vp9\"}", "codec"},         {"{\"codec\":\"\"}", "codec"},
      {"{\"codec\":265}", "codec"},             {"{\"bit_depth\":12}", "bit_depth"},
      {"{\"bit_depth\":9}", "bit_depth"},       {"{\"bit_depth\":\"10\"}", "bit_depth"},
      {"{\"bit_depth\":8.5}", "bit_depth"},     {"{\"bit_depth\":null}", "bit_depth"},
      {"{\"crf\":-1}", "crf"},                  {"{\"crf\":52}", "crf"},
      {"{\"crf\":20.5}", "crf"},                {"{\"crf\":\"20\"}", "crf"},
      {"{\"bitrate\":0}", "bitrate"},           {"{\"bitrate\":-5}", "bitrate"},
      {"{\"bitrate\":\"8M\"}", "bitrate"},      {"{\"bitrate\":true}", "bitrate"},
      {"{\"bitrate\":1e300}", "bitrate"},       {"{\"crf\":20,\"bitrate\":800000}", "bitrate"},
      {"{\"preset\":\"warp\"}", "preset"},      {"{\"preset\":3}", "preset"},
  };
  for (const auto &c : cases) {
    StabilizeOptions o;
    const char *key = nullptr;
    EXPECT_EQ(read_stabilize_options(c.json, &o, &key), OptionsStatus::BadOption) << c.json;
    EXPECT_STREQ(key, c.key) << c.json;
    // A refusal leaves crf at its unset default, -1.
    EXPECT_EQ(o.encoding.crf, -1) << c.json;
  }
}

TEST(StabilizeOptions, ARejectedTextLeavesTheDefaults) {
  StabilizeOptions o;
  std::memset(&o, 0x55, sizeof o);
  // A text cut off before its closing brace is not JSON, and the defaults still overwrite the 0x55
  // filler.
  EXPECT_EQ(read_stabilize_options("{\"strength\":9", &o), OptionsStatus::NotJson);
  expect_defaults(o, "rejected");
}

}  // namespace
