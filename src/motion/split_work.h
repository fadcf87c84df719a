// How a caller lets the motion code share independent work between
// threads: the motion code starts none itself.
#pragma once

// A caller's way of running fn(arg, begin, end) over 0 .. count - 1 in
// chunks of `chunk`, perhaps on more than one thread at once; it returns
// when all are done.
using SplitWork = void (*)(void (*fn)(const void *arg, int begin, int end), const void *arg, int count, int chunk);
