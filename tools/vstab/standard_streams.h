// Descriptors 0, 1 and 2 for a program started with some of them closed.
#pragma once

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the program opens later takes its place (a service or a cron job may
// start it so): whatever is written to stdout or stderr would land in that
// file. Call first thing in main.
void open_closed_standard_streams();
