#include "vstab/report_json.h"

#include <simdjson.h>

#include "base/byte_escapes.h"

struct ReportJson::Parsed {
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  bool ok = false;
};

ReportJson::ReportJson(const char *text) : parsed_(std::make_unique<Parsed>()) {
  if (text == nullptr) return;
  // The library writes paths byte for byte, and a path need not be UTF-8:
  // its other bytes are escaped for the parser, and text() gives them back.
  const std::string readable = byte_escapes_for_parser(escape_invalid_utf8(text));
  simdjson::dom::element root;
  parsed_->ok = parsed_->parser.parse(readable).get(root) == simdjson::SUCCESS &&
                root.get_object().get(parsed_->object) == simdjson::SUCCESS;
}

ReportJson::~ReportJson() = default;

std::string ReportJson::text(const char *key, const std::string &fallback) const {
  std::string_view value;
  if (!parsed_->ok || parsed_->object[key].get_string().get(value) != simdjson::SUCCESS) return fallback;
  return bytes_from_parsed(value);
}

double ReportJson::number(const char *key, double fallback) const {
  if (!parsed_->ok) return fallback;
  // get_double also takes the integer members.
  double value = 0.0;
  if (parsed_->object[key].get_double().get(value) != simdjson::SUCCESS) return fallback;
  return value;
}

bool ReportJson::flag(const char *key, bool fallback) const {
  bool value = false;
  if (!parsed_->ok || parsed_->object[key].get_bool().get(value) != simdjson::SUCCESS) return fallback;
  return value;
}
