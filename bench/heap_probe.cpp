/*
 * Replaces the C allocation functions for the whole process and forwards each call to glibc's
 * internal entry points. Blocks handed out pass through Born and blocks given back through Dying,
 * which together keep one running byte total; a separate counter rises only while counting is on.
 */
#include "bench/heap_probe.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

long long bytesInUse;
bool counting;
long allocations;

// Adds the usable size, not the requested one, so that Dying can later subtract the same figure
// from the pointer alone.
void* Born(void* block) {
  if (!block) return block;
  bytesInUse += static_cast<long long>(malloc_usable_size(block));
  if (counting) ++allocations;
  return block;
}

void Dying(void* block) {
  if (block) bytesInUse -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

namespace heapprobe {
long long BytesInUse() { return bytesInUse; }
void SetCounting(bool on) { counting = on; }
long Allocations() { return allocations; }
void ClearAllocations() { allocations = 0; }
}  // namespace heapprobe

extern "C" {
void* malloc(size_t size) noexcept { return Born(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) noexcept { return Born(__libc_calloc(count, size)); }
void* realloc(void* block, size_t size) noexcept {
  // Measured first, because the old block may be gone after the call. A successful resize counts
  // as one allocation even if the block stays in place.
  Dying(block);
  void* const moved = __libc_realloc(block, size);
  // A failed growth leaves the old block alive; a size of 0 frees it.
  if (!moved && size != 0) {
    // Restores what Dying took off, bypassing Born so that a failed growth is not counted.
    bytesInUse += static_cast<long long>(malloc_usable_size(block));
    return nullptr;
  }
  return Born(moved);
}
void* memalign(size_t alignment, size_t size) noexcept { return Born(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return Born(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  void* const block = Born(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
void free(void* block) noexcept {
  Dying(block);
  __libc_free(block);
}
}
