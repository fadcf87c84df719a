#include "vstab/report_json.h"

#include <simdjson.h>

struct ReportJson::Parsed {
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  bool ok = false;
};

ReportJson::ReportJson(const char *text) : parsed_(std::make_unique<Parsed>()) {
  if (text == nullptr) return;
  simdjson::dom::element root;
  parsed_->ok = parsed_->parser.parse(text, std::char_traits<char>::length(text)).get(root) ==
                    simdjson::SUCCESS &&
                root.get_object().get(parsed_->object) == simdjson::SUCCESS;
}

ReportJson::~ReportJson() = default;

std::string ReportJson::text(const char *key, const std::string &fallback) const {
  std::string_view value;
  if (!parsed_->ok || parsed_->object[key].get_string().get(value) != simdjson::SUCCESS) return fallback;
  return std::string(value);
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
