#include <cstddef>
#include <cstdint>

#include "directory/listing_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrel::RunListingFuzzInput(data, size);
  return 0;
}
