// What the processor offers: vector instruction sets and cores.
#pragma once

// True when this CPU runs AVX2 (and the FMA that comes with it).
bool cpu_has_avx2();

// True when this CPU (and the system, which must save the wider registers)
// runs AVX-512 F and BW.
bool cpu_has_avx512bw();

// Processors online now; at least 1.
int cpu_count();
