// The common end of both start calls: temporary names and the worker thread.
#pragma once

struct Session;

// Gives the claimed session `id` its temporary paths and starts `worker` on
// it. Returns id, or -9 with "thread start failed" (the slot is then free
// again). *generation, when given, receives the claim's generation.
// `names_problem`, when given, looks at the session once its temporary paths
// are chosen: a message it gives refuses the job (-1 with that message, the
// slot free again) before the worker starts.
int launch_session(int id, void (*worker)(void *), unsigned *generation,
                   const char *(*names_problem)(const Session *) = nullptr);
