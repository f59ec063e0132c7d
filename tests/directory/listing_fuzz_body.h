#pragma once

// One fuzz input through detection and every parser, checking what the
// parser promises its callers. Shared by the libFuzzer target and by the
// test that replays the kept corpus. The result names the broken promise;
// empty when all held.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "directory/listing_parser.h"
#include "platform/text.h"

namespace vantrel {

inline std::string RunListingFuzzInput(const uint8_t* data, size_t size) {
  static const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
  const QString text = DecodeListingText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  (void)DetectListingFormatFromText(ListingFormat::Undetected, text);
  for (const QString& line : text.split(u'\n')) {
    for (ListingFormat format : {ListingFormat::Unix, ListingFormat::Dos, ListingFormat::DataSetTable,
                                 ListingFormat::BracketedRights, ListingFormat::Mlsd}) {
      bool hostile = false;
      const auto entry = ParseListingLine(format, line, now, &hostile);
      if (!entry) continue;
      auto broken = [&](const char* what) { return std::string(what) + ": " + line.toStdString(); };
      if (hostile) return broken("an accepted line reported a hostile name");
      // Callers join names to paths on both sides.
      const QStringView trimmed = TrimmedView(entry->Name);
      if (trimmed.isEmpty() || trimmed == u"." || trimmed == u"..") return broken("a name that is no name");
      if (entry->Name.contains(u'/') || entry->Name.contains(u'\\') || entry->Name.contains(QChar(0)))
        return broken("a name that leaves its folder");
      if (format == ListingFormat::Unix && line.startsWith(u'l') && entry->Name.contains(u" -> "))
        return broken("a link that kept its target");
      if (!entry->ModifiedAt.isValid() || entry->Modified.isEmpty()) return broken("an entry without a date");
    }
  }
  return {};
}

}  // namespace vantrel
