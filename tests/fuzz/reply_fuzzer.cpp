#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ftp/reply_fuzz_body.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString broken = vantrel::RunReplyFuzzInput(data, size);
  if (!broken.isEmpty()) {
    std::fprintf(stderr, "reply fuzzer: %s\n", qPrintable(broken));
    std::abort();
  }
  return 0;
}
