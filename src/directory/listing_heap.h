#pragma once

namespace vantrel {

// Keeps the heap that a large listing grew for the next one. By default
// glibc maps every block over 128 KiB (the listing's text, the rows) on its
// own and unmaps it when freed, and hands the top of the heap back to the
// system; the next listing, and the sort that follows it, then fault every
// page in again. Blocks up to 32 MiB come from the heap instead, up to
// 256 MiB of freed heap stay with the process, and the first 120 MiB of
// heap growth may be mapped in 2 MiB pages (transparent huge pages, where
// the system allows them on request): one fault where there were 512.
// Called once per process; later calls do nothing.
void KeepListingHeap();

}  // namespace vantrel
