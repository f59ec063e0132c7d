/*
 * Trims and decodes text of uncertain encoding. UTF-8 is tried first because it can be proved
 * wrong, while the Windows-1252 fallback accepts any bytes.
 */
#include "platform/text.h"

#include <QStringDecoder>

#include "platform/windows1252.h"

namespace vantrel {

QStringView TrimmedView(QStringView s) {
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 32) ++b;
  while (e > b && s[e - 1].unicode() <= 32) --e;
  return s.sliced(b, e - b);
}

QString DecodeText(QByteArrayView bytes) {
  // Stateless makes a sequence cut off at the end an error instead of holding it back for more
  // input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);  // decoding is lazy until assigned
  return decoder.hasError() ? fromWindows1252(bytes) : text;
}

bool IsValidUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The text is otherwise unused, but building it is what runs the decoder.
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace vantrel
