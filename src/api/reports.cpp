#include "api/reports.h"

#include <cmath>
#include <cstdio>

#include "base/json_writer.h"
#include "base/text.h"
#include "formats/settings_file.h"

namespace {

// One progress buffer per host thread: two threads polling at once would
// otherwise write the same bytes while the other one reads them.
thread_local char t_progress[kProgressSize];

// An error text is escaped until it reaches this many characters: the last
// byte's form may end up to five past it, and the report still fits easily.
constexpr std::size_t kEscapedErrorLimit = 506;

const char *pass_name(const Session *s) {
  if (s->kind == SessionKind::Analyze) return "detect";
  return s->pass.load(std::memory_order_relaxed) != 0 ? "transform" : "detect";
}

StabilizeMode suggested_mode(double shakiness) {
  return shakiness > 0.4 ? StabilizeMode::Optical : StabilizeMode::Smooth;
}

// Closes a success report at the write position. The writers never pass the
// last byte of result_json, so the terminator always fits; the brace only
// when there is room for it before that byte.
void close_report(Session *s, char *cursor) {
  char *last = s->result_json + kResultSize - 1;
  if (cursor < last) *cursor++ = '}';
  *cursor = '\0';
}

void analysis_report(Session *s) {
  char *cursor = s->result_json;
  char *end = s->result_json + kResultSize - 1;
  *cursor++ = '{';
  put_kv_s(&cursor, end, "ok", "true", 0);
  put_kv_d(&cursor, end, "shakiness", s->shakiness, 3);
  put_kv_s(&cursor, end, "suggested_mode", mode_name(suggested_mode(s->shakiness)), 1);
  put_kv_i(&cursor, end, "suggested_strength", suggested_strength(s->shakiness));
  put_kv_i(&cursor, end, "frames", s->frames);
  put_kv_d(&cursor, end, "max_shift_px", s->max_shift_px, 2);
  put_kv_i(&cursor, end, "elapsed_ms", s->elapsed_ms);
  put_kv_s(&cursor, end, "transforms_path", s->trf_path, 1);
  const char *settings = is_empty(s->settings_out_path) ? s->tmp_settings_path : s->settings_out_path;
  put_kv_s(&cursor, end, "settings_path", settings, 1);
  close_report(s, cursor);
}

void stabilization_report(Session *s) {
  char *cursor = s->result_json;
  char *end = s->result_json + kResultSize - 1;
  *cursor++ = '{';
  put_kv_s(&cursor, end, "ok", "true", 0);
  put_kv_s(&cursor, end, "output", s->output_path, 1);
  put_kv_d(&cursor, end, "duration_s", s->duration_s, 3);
  put_kv_d(&cursor, end, "size_mb", static_cast<double>(s->size_bytes) * std::ldexp(1.0, -20), 2);
  put_kv_d(&cursor, end, "crop_percent", s->crop_percent, 1);
  put_kv_i(&cursor, end, "frames", s->frames);
  put_kv_i(&cursor, end, "elapsed_ms", s->elapsed_ms);
  // Only when something was left out: a job that kept everything reports
  // the same members as ever.
  if (!is_empty(s->notes)) put_kv_s(&cursor, end, "notes", s->notes, 1);
  close_report(s, cursor);
}

void failure_report(Session *s) {
  char *cursor = s->result_json;
  char *end = s->result_json + kResultSize - 1;
  put_text(&cursor, end, "{\"ok\":false,\"error\":\"");
  put_escaped(&cursor, end, s->error, kEscapedErrorLimit);
  put_text(&cursor, end, "\"}");
  *cursor = '\0';
}

}  // namespace

const char *progress_json(const Session *s) {
  int state = s->state.load(std::memory_order_acquire);
  if (state < SESSION_RUNNING) state = SESSION_RUNNING;
  std::snprintf(t_progress, sizeof t_progress,
                "{\"state\":%d,\"percent\":%d,\"pass\":\"%s\",\"frames_done\":%d,\"frames_total\":%d}", state,
                s->percent.load(std::memory_order_relaxed), pass_name(s),
                s->frames_done.load(std::memory_order_relaxed), s->frames_total.load(std::memory_order_relaxed));
  return t_progress;
}

void build_result_report(Session *s, int final_state) {
  if (final_state != SESSION_DONE) {
    failure_report(s);
  } else if (s->kind == SessionKind::Stabilize) {
    stabilization_report(s);
  } else {
    analysis_report(s);
  }
}

const char *session_result_json(const Session *s) {
  if (s->state.load(std::memory_order_acquire) == SESSION_RUNNING) return progress_json(s);
  return s->result_json;
}
