// The process's heap, watched exactly: linking this replaces the malloc family with versions
// that hand on to glibc's own allocator (operator new goes through malloc too), keep the usable
// size of every block alive, and count allocations while counting is on. (glibc's own figures
// count blocks it keeps cached for reuse as in use, which hides small trends.)
#pragma once

namespace heapprobe {

long long BytesInUse();
// Allocations are counted only between SetCounting(true) and SetCounting(false).
void SetCounting(bool on);
long Allocations();
void ClearAllocations();

}  // namespace heapprobe
