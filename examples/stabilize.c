/*
 * stabilize.c - a small host of libvideostabilizer.
 *
 * Analyzes INPUT, then stabilizes it into OUTPUT, each job started in the
 * background and polled with a progress line on stderr; Ctrl-C cancels the
 * running job. The stabilization report goes to stdout.
 *
 *   cc stabilize.c -o stabilize $(pkg-config --cflags --libs videostabilizer)
 *   ./stabilize INPUT OUTPUT ['{"strength":6}']
 *
 * Exit status: 0 done, 1 failed, 2 usage, 130 cancelled by Ctrl-C.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <videostabilizer.h>

static volatile sig_atomic_t interrupted = 0;

static void on_sigint(int sig) {
  (void)sig;
  interrupted = 1;
}

static void pause_briefly(void) {
  struct timespec pause = {0, 50 * 1000 * 1000};
  nanosleep(&pause, NULL);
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

/* Runs one job to its end; prints the result of a job that did not succeed.
 * On success copies the result into `report` (it lives until the free). */
static int run(int id, const char *name, char *report, size_t size) {
  if (id < 0) {
    fprintf(stderr, "%s: cannot start: %s\n", name, videostabilizer_last_error());
    return VIDEOSTABILIZER_FAILED;
  }
  int state = follow(id, name);
  const char *result = videostabilizer_result(id);
  if (state == VIDEOSTABILIZER_DONE)
    snprintf(report, size, "%s", result);
  else
    fprintf(stderr, "%s: %s\n", name, result);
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

  char report[2048];
  /* The analysis is found again by the stabilization of the same path. */
  int state = run(videostabilizer_analyze_start(argv[1], NULL), "analyze", report, sizeof report);
  if (state != VIDEOSTABILIZER_DONE) return exit_code(state);
  if (interrupted) return 130;
  state = run(videostabilizer_stabilize_start(argv[1], argv[2], argc > 3 ? argv[3] : NULL), "stabilize", report,
              sizeof report);
  if (state == VIDEOSTABILIZER_DONE) printf("%s\n", report);
  return exit_code(state);
}
