#include "ftp/server_text.h"

#include <algorithm>
#include <cstring>

#include "platform/windows1252.h"

namespace vantrel {

namespace {

// The end of the run of ASCII bytes from i, eight bytes at a step: the
// listings this scans are megabytes of mostly ASCII text.
qsizetype AsciiRunEnd(QByteArrayView bytes, qsizetype i) {
  const char* data = bytes.data();
  const qsizetype n = bytes.size();
  while (i + 8 <= n) {
    quint64 word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

// Length of the valid UTF-8 sequence at bytes[i], 0 when there is none
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut off).
int ValidSequence(QByteArrayView bytes, qsizetype i, char32_t& code) {
  const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char b = at(i);
  int length = 0;
  char32_t minimum = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, minimum = 0x80, code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, minimum = 0x800, code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, minimum = 0x10000, code = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char c = at(i + k);
    if ((c & 0xC0) != 0x80) return 0;
    code = (code << 6) | (c & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf8(QByteArray& out, char32_t code) {
  if (code < 0x80) {
    out.append(char(code));
  } else if (code < 0x800) {
    out.append(char(0xC0 | (code >> 6))).append(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.append(char(0xE0 | (code >> 12))).append(char(0x80 | ((code >> 6) & 0x3F))).append(char(0x80 | (code & 0x3F)));
  } else {
    out.append(char(0xF0 | (code >> 18)))
        .append(char(0x80 | ((code >> 12) & 0x3F)))
        .append(char(0x80 | ((code >> 6) & 0x3F)))
        .append(char(0x80 | (code & 0x3F)));
  }
}

}  // namespace

QString DecodeUtf8Escaped(QByteArrayView bytes) {
  QString out;
  out.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      // Listings are mostly ASCII: a run goes over in one append, not a
      // character at a time (a 100,000-line listing is some 7 MB).
      const qsizetype end = AsciiRunEnd(bytes, i);
      out.append(QLatin1StringView(bytes.data() + i, end - i));
      i = end;
      continue;
    }
    char32_t code = 0;
    if (const int length = ValidSequence(bytes, i, code)) {
      if (code >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(code))).append(QChar(QChar::lowSurrogate(code)));
      } else {
        out.append(QChar(char16_t(code)));
      }
      i += length;
    } else {
      out.append(QChar(char16_t(0xDC00 + b)));
      ++i;
    }
  }
  return out;
}

QByteArray EncodeUtf8Escaped(QStringView text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.append(char(u - 0xDC00));  // a byte kept from the server as it was
    } else if (QChar::isSurrogate(u)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

ServerTextEncoding EncodingShownBy(QByteArrayView bytes) {
  bool multiByte = false;
  for (qsizetype i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      i = AsciiRunEnd(bytes, i);
      continue;
    }
    char32_t code = 0;
    const int length = ValidSequence(bytes, i, code);
    if (length == 0) return ServerTextEncoding::Windows1252;
    multiByte = true;
    i += length;
  }
  return multiByte ? ServerTextEncoding::Utf8 : ServerTextEncoding::Undecided;
}

QString ReadableName(const QString& name) {
  const bool rawBytes = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
  });
  if (!rawBytes) return name;
  return fromWindows1252(EncodeUtf8Escaped(name));
}

QString DecodeServerBytes(QByteArrayView bytes, ServerTextEncoding encoding) {
  if (encoding == ServerTextEncoding::Windows1252) return fromWindows1252(bytes);
  return DecodeUtf8Escaped(bytes);
}

QByteArray EncodeServerString(QStringView text, ServerTextEncoding encoding) {
  if (encoding != ServerTextEncoding::Windows1252) return EncodeUtf8Escaped(text);
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (const auto byte = toWindows1252(text.sliced(i, 1))) {
      out.append(*byte);
      continue;
    }
    // No place in the code page: its UTF-8 bytes, never a "?" that a
    // server could take for a wildcard.
    const qsizetype n = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() ? 2 : 1;
    out.append(EncodeUtf8Escaped(text.sliced(i, n)));
    i += n - 1;
  }
  return out;
}

}  // namespace vantrel
