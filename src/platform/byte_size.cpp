/*
 * Formats byte counts through the default locale, so the decimal separator follows it.
 */
#include "platform/byte_size.h"

#include <QLocale>

namespace vantrel {

QString ByteSizeText(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

}  // namespace vantrel
