/*
 * Asks the running processor, through the compiler's CPU builtins, for AVX2 with FMA and for
 * AVX-512 F with BW (always false off x86), and counts online processors.
 */
#include "platform/cpu.h"

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}

bool cpu_has_avx512bw() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}
#else
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512bw() { return false; }
#endif

int cpu_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed sysconf (-1) or a zero count still reports one processor.
  return n >= 1 ? static_cast<int>(n) : 1;
}
