#include "api/tmp_files.h"

#include <atomic>

#include "api/session_table.h"
#include "base/text.h"
#include "platform/files.h"

namespace {

// Every generated name uses up one number; numbers are never given twice.
std::atomic<int> g_next_tmp{0};

// The temporary directory is shared with other processes and users and
// outlives this process, whose numbering restarts at 1: a number whose files
// already exist is passed over. The bound keeps a directory full of old
// files from stalling a start; the last number tried is used then, and the
// exclusive creation of the files makes that job fail instead of touching
// what stands there.
constexpr int kMaxTmpTries = 1000;

// How many numbers an analysis tries to create its files under, each of them
// perhaps taken by another process first.
constexpr int kMaxReserveTries = 1000;

void format_tmp_paths(Session *s, const char *dir, int n) {
  format_text(s->tmp_settings_path, sizeof s->tmp_settings_path, "%s%svsb_%d_settings.json", dir, "", n);
  format_text(s->trf_path, sizeof s->trf_path, "%s%svsb_%d.trf", dir, "", n);
}

// A name is taken when something stands there, or when another running job
// of this process will write there (a settings path of a caller's that does
// not exist yet): its file would take the place of this job's.
bool tmp_paths_taken(const Session *s) {
  return path_exists(s->trf_path) || path_exists(s->tmp_settings_path) ||
         session_name_used_by_another_job(s, s->trf_path) ||
         session_name_used_by_another_job(s, s->tmp_settings_path);
}

}  // namespace

void gen_tmp_paths(Session *s) {
  char dir[512];
  temp_dir(dir, sizeof dir);
  for (int tries = 1;; ++tries) {
    int n = g_next_tmp.fetch_add(1, std::memory_order_relaxed) + 1;
    format_tmp_paths(s, dir, n);
    if (!tmp_paths_taken(s) || tries >= kMaxTmpTries) return;
  }
}

bool reserve_tmp_files(Session *s) {
  const bool own_settings = s->settings_out_path[0] == '\0';
  for (int tries = 0; tries < kMaxReserveTries; ++tries) {
    int trf = create_empty_exclusive(s->trf_path);
    if (trf < 0) return false;
    if (trf == 1) {
      if (!own_settings) {
        s->wrote_trf = 1;
        return true;
      }
      int settings = create_empty_exclusive(s->tmp_settings_path);
      if (settings == 1) {
        s->wrote_trf = 1;
        s->wrote_settings = 1;
        return true;
      }
      remove_own_file(s->trf_path);
      if (settings < 0) return false;
    }
    gen_tmp_paths(s);
    session_note_temporary_files(s);
  }
  return false;
}

void release_tmp_files(Session *s) {
  // Once removed, the names may be taken by another process at once: the
  // job must not delete them again when it is freed.
  if (s->wrote_trf) remove_own_file(s->trf_path);
  if (s->wrote_settings) remove_own_file(s->tmp_settings_path);
  s->wrote_trf = 0;
  s->wrote_settings = 0;
}
