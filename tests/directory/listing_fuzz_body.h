#pragma once

// One fuzz input through detection and every parser. Shared by the libFuzzer
// target and by the test that replays the kept corpus.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "directory/listing_parser.h"

namespace vantrel {

inline void RunListingFuzzInput(const uint8_t* data, size_t size) {
  static const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
  const QString text = DecodeListingText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  (void)DetectListingFormatFromText(ListingFormat::Undetected, text);
  for (const QString& line : text.split(u'\n')) {
    for (ListingFormat format : {ListingFormat::Unix, ListingFormat::Dos, ListingFormat::DataSetTable,
                                 ListingFormat::BracketedRights}) {
      if (const auto entry = ParseListingLine(format, line, now)) {
        volatile qsizetype sink = entry->Name.size() + entry->Modified.size();
        (void)sink;
      }
    }
  }
}

}  // namespace vantrel
