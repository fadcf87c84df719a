// Reading the members of the library's JSON reports (probe, progress,
// analysis and stabilization reports).
#pragma once

#include <memory>
#include <string>

class ReportJson {
 public:
  // Parses `text`; a text that is not a JSON object gives a report in which
  // every member is missing.
  explicit ReportJson(const char *text);
  ~ReportJson();
  ReportJson(const ReportJson &) = delete;
  ReportJson &operator=(const ReportJson &) = delete;

  // The string member `key`, or `fallback` when absent or of another type.
  std::string text(const char *key, const std::string &fallback = "") const;
  // The number member `key`, or `fallback`.
  double number(const char *key, double fallback = 0.0) const;
  // The boolean member `key`, or `fallback`.
  bool flag(const char *key, bool fallback = false) const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
};
