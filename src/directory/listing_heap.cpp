#include "directory/listing_heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace vantrel {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// Marks the whole 2 MiB pages inside a block as eligible for transparent
// huge pages: one fault then maps 2 MiB instead of 4 KiB.
void allowHugePages(void* block, size_t size) {
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void KeepListingHeap() {
  static const bool done = [] {
    // Fixed values also end glibc's own threshold adjustment, which would
    // otherwise follow the largest block freed so far.
    constexpr size_t kBlock = size_t(30) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // The heap grown once by 120 MiB of address space (no memory is used
    // until it is touched) and handed back to the allocator, marked for
    // huge pages: a large listing's text, rows and sort blocks come from
    // there. The trim threshold keeps it from going back to the system.
    void* blocks[4] = {};
    for (void*& block : blocks)
      if ((block = std::malloc(kBlock)) != nullptr) allowHugePages(block, kBlock);
    for (int i = 3; i >= 0; --i) std::free(blocks[i]);
    return true;
  }();
  (void)done;
}

}  // namespace vantrel
