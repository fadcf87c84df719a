// Results go to stdout. When they cannot be written there (a full disk, a
// closed pipe), whoever reads them never learns them (an analysis's file
// paths, say): the program must not report success.
#pragma once

// Flushes stdout; false once any result could not be written.
bool flush_results();

// The exit status of a command that returned `status`, with its results
// flushed: a success whose results were not all written becomes a failure,
// and the reason goes to stderr.
int status_after_results(int status);
