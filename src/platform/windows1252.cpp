/*
 * Converts between Windows-1252 bytes and UTF-16 with one table for 0x80 to 0x9F; the other bytes
 * equal their code points. Decoding gives one character per byte and cannot fail, while encoding
 * gives up entirely at the first character without a byte.
 */
#include "platform/windows1252.h"

namespace vantrel {

namespace {

// 0x80..0x9F; the five holes of the code page map to the C1 controls, as
// Windows' own MultiByteToWideChar does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString fromWindows1252(QByteArrayView bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar* dst = out.data();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *dst++ = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
  }
  return out;
}

std::optional<QByteArray> toWindows1252(QStringView text) {
  QByteArray out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    // U+0080 to U+009F must go through the table: U+0081 is found there, but U+0080 is not, as
    // byte 0x80 stands for U+20AC.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.append(char(u));
      continue;
    }
    // U+20AC sits at index 0 and becomes 0x80. Surrogates match nothing, so text with an emoji is
    // refused.
    int found = -1;
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == u) found = i;
    if (found < 0) return std::nullopt;
    out.append(char(0x80 + found));
  }
  return out;
}

}  // namespace vantrel
