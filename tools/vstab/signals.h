// SIGINT, SIGTERM and SIGHUP (the terminal went away) as requests to stop:
// the handler only notes the signal, and the job follower cancels the
// running job, waits for it and cleans up before the program exits with
// 128 + the signal's number. SIGPIPE is ignored, so a reader of stderr or
// stdout that goes away fails a write instead of killing the program in
// the middle of a job (which would leave its unfinished files behind).
#pragma once

// Installs the handlers (without SA_RESTART, so a pause ends early), and
// ignores SIGPIPE.
void install_stop_signals();

// Only ignores SIGPIPE: the stop signals keep their default action, which
// ends the program at once (for a command that writes no file).
void ignore_broken_pipes();

// The signal that asked the program to stop, or 0.
int stop_signal();

// The exit status that tells a shell the program ended because of `signal`.
inline int exit_status_for_signal(int signal) { return 128 + signal; }
