/*
 * stabilize.c - a small host of libvideostabilizer.
 *
 * Analyzes INPUT, then stabilizes it into OUTPUT, each job started in the
 * background and polled with a progress line on stderr; Ctrl-C cancels the
 * running job. The stabilization report goes to stdout. The two files the
 * analysis writes (its report names them) serve only this stabilization and
 * are removed at the end, whatever the outcome.
 *
 *   cc stabilize.c -o stabilize $(pkg-config --cflags --libs videostabilizer)
 *   ./stabilize INPUT OUTPUT ['{"strength":6}']
 *
 * Exit status: 0 done, 1 failed, 2 usage, 130 cancelled by Ctrl-C.
 */
/* nanosleep and sigaction are POSIX: ask for them also under -std=c11. */
#define _POSIX_C_SOURCE 200809L

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <videostabilizer.h>

/* Big enough for any report of the library. */
#define REPORT_SIZE 4096
/* The library refuses longer paths. */
#define PATH_SIZE 1024

static volatile sig_atomic_t interrupted = 0;

static void on_sigint(int sig) {
  (void)sig;
  interrupted = 1;
}

static void pause_briefly(void) {
  struct timespec pause = {0, 50 * 1000 * 1000};
  nanosleep(&pause, NULL);
}

/* Copies the string member `key` of a report into `out`, undoing JSON's
 * escapes (the library writes \" \\ and \u00XX). Returns 0 when the member
 * is missing, does not fit or holds an escape this reader does not know. */
static int json_text(const char *json, const char *key, char *out, size_t size) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char *p = strstr(json, pattern);
  if (p == NULL) return 0;
  size_t n = 0;
  for (p += strlen(pattern); *p != '"'; ++p) {
    char c = *p;
    if (c == '\0') return 0;
    if (c == '\\') {
      ++p;
      if (*p == '"' || *p == '\\' || *p == '/') {
        c = *p;
      } else if (*p == 'u' && strncmp(p + 1, "00", 2) == 0 && p[3] != '\0' && p[4] != '\0') {
        char hex[3] = {p[3], p[4], '\0'};
        c = (char)strtol(hex, NULL, 16);
        p += 4;
      } else {
        return 0;
      }
    }
    if (n + 1 >= size) return 0;
    out[n++] = c;
  }
  out[n] = '\0';
  return 1;
}

/* Polls a started job until it ends, cancelling it on Ctrl-C. Returns its
 * final state. The progress text is read only to print it, before the next
 * call of this thread can rewrite it. */
static int follow(int id, const char *name) {
  int cancelled = 0;
  int state;
  while ((state = videostabilizer_status(id)) == VIDEOSTABILIZER_RUNNING) {
    if (interrupted && !cancelled) {
      videostabilizer_cancel(id);
      cancelled = 1;
    }
    const char *progress = videostabilizer_progress(id);
    const char *percent = strstr(progress, "\"percent\":");
    fprintf(stderr, "\r%-10s %3d%%", name, percent ? atoi(percent + 10) : 0);
    pause_briefly();
  }
  fprintf(stderr, "\r%-10s %s\n", name,
          state == VIDEOSTABILIZER_DONE ? "done" : state == VIDEOSTABILIZER_CANCELLED ? "cancelled" : "failed");
  return state;
}

/* Runs one job to its end. On success copies the result into `report` (the
 * library's text lives only until the free); a failed job's error text goes
 * to stderr (a cancelled one was already reported as such by follow). */
static int run(int id, const char *name, char *report, size_t size) {
  if (id < 0) {
    fprintf(stderr, "%s: cannot start: %s\n", name, videostabilizer_last_error());
    return VIDEOSTABILIZER_FAILED;
  }
  int state = follow(id, name);
  const char *result = videostabilizer_result(id);
  if (state == VIDEOSTABILIZER_DONE) {
    snprintf(report, size, "%s", result);
  } else if (state == VIDEOSTABILIZER_FAILED) {
    char error[REPORT_SIZE];
    fprintf(stderr, "%s: %s\n", name, json_text(result, "error", error, sizeof error) ? error : result);
  }
  videostabilizer_free(id);
  return state;
}

static int exit_code(int state) {
  if (state == VIDEOSTABILIZER_CANCELLED && interrupted) return 130;
  return state == VIDEOSTABILIZER_DONE ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s INPUT OUTPUT [OPTIONS_JSON]\n", argv[0]);
    return 2;
  }
  signal(SIGINT, on_sigint);
  fprintf(stderr, "%s\n", videostabilizer_version());

  char report[REPORT_SIZE];
  /* The analysis is found again by the stabilization of the same path. */
  int state = run(videostabilizer_analyze_start(argv[1], NULL), "analyze", report, sizeof report);
  if (state != VIDEOSTABILIZER_DONE) return exit_code(state);
  char transforms[PATH_SIZE] = "", settings[PATH_SIZE] = "";
  json_text(report, "transforms_path", transforms, sizeof transforms);
  json_text(report, "settings_path", settings, sizeof settings);

  if (interrupted) {
    state = VIDEOSTABILIZER_CANCELLED;
    fprintf(stderr, "%-10s cancelled\n", "stabilize");
  } else {
    state = run(videostabilizer_stabilize_start(argv[1], argv[2], argc > 3 ? argv[3] : NULL), "stabilize", report,
                sizeof report);
    if (state == VIDEOSTABILIZER_DONE) printf("%s\n", report);
  }
  if (transforms[0] != '\0') remove(transforms);
  if (settings[0] != '\0') remove(settings);
  return exit_code(state);
}
