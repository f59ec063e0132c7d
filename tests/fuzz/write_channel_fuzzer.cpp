#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sftp/write_channel_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = vantrel::RunWriteChannelFuzzInput(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
