// What the processor offers: vector instruction sets and cores.
#pragma once

// True when this CPU runs both AVX2 and FMA (and the system saves the wider
// registers).
bool cpu_has_avx2();

// True when this CPU (and the system, which must save the wider registers)
// runs AVX-512 F and BW.
bool cpu_has_avx512bw();

// Processors online now; at least 1.
int cpu_count();
