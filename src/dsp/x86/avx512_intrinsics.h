// The AVX-512 intrinsics, for the *_avx512.cpp files only.
// GCC 12's AVX-512 intrinsics leave the unused upper lanes of their
// "undefined" vectors uninitialised on purpose, which -Wuninitialized and
// (depending on the optimiser and instrumentation) -Wmaybe-uninitialized
// report at every use in the file that includes them.
#pragma once

#pragma GCC diagnostic ignored "-Wuninitialized"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
