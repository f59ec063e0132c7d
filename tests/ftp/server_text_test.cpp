// How a session decodes server text and writes names back.
#include <gtest/gtest.h>

#include "ftp/ftp_client.h"
#include "ftp/server_text.h"

namespace vantrel {
namespace {

using E = ServerTextEncoding;

TEST(ServerText, FirstTellingBytesSettleTheSession) {
  const struct {
    QByteArray first;
    E settled;
    QByteArray later;      // decoded after the first
    QString laterText;
  } cases[] = {
      {"plain ascii", E::Undecided, "caf\xe9", QStringLiteral("café")},
      {"caf\xe9.txt", E::Windows1252, "\xc3\xa9", QStringLiteral("Ã©")},
      {"caf\xc3\xa9.txt", E::Utf8, "caf\xe9", QStringLiteral("caf") + QChar(0xDCE9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.constData());
    TFtpClient ftp;
    ftp.DecodeServerText(c.first);
    EXPECT_EQ(ftp.ServerEncoding(), c.settled);
    const QString later = ftp.DecodeServerText(c.later);
    if (c.settled != E::Undecided) {
      EXPECT_EQ(later, c.laterText);
    }
    // Whatever was decided, a name goes back as the bytes it came as.
    EXPECT_EQ(ftp.EncodeServerText(later), c.later);
    EXPECT_EQ(ftp.EncodeServerText(ftp.DecodeServerText(c.first)), c.first);
  }
}

TEST(ServerText, NamesTypedByTheUser) {
  EXPECT_EQ(EncodeServerString(QStringLiteral("été €"), E::Windows1252), "\xe9t\xe9 \x80");
  EXPECT_EQ(EncodeServerString(QStringLiteral("été"), E::Undecided), "\xc3\xa9t\xc3\xa9");
  // No place in the code page: its UTF-8 bytes, never a wildcard "?".
  EXPECT_EQ(EncodeServerString(QStringLiteral("a\u65e5"), E::Windows1252), "a\xe6\x97\xa5");
  EXPECT_EQ(EncodeServerString(QString::fromUcs4(U"\U0001F600"), E::Utf8), "\xf0\x9f\x98\x80");
}

// Shown and saved as it reads; the bytes for commands stay the name's own.
TEST(ServerText, NamesThatAreNotUtf8ReadAsWindows1252) {
  const struct {
    QByteArray bytes;
    QString readable;
  } cases[] = {
      {"caf\xe9.txt", QStringLiteral("café.txt")},
      {"caf\xc3\xa9.txt", QStringLiteral("café.txt")},  // valid UTF-8 stays as it is
      {"plain.txt", QStringLiteral("plain.txt")},
      {"\x80 \x93quoted\x94", QStringLiteral("€ “quoted”")},
      // Not valid UTF-8 as a whole: every byte is read in the code page.
      {"\xc3\xa9 and \xe9", QStringLiteral("Ã© and é")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.constData());
    const QString name = DecodeServerBytes(c.bytes, E::Utf8);
    EXPECT_EQ(ReadableName(name), c.readable);
    EXPECT_EQ(EncodeServerString(name, E::Utf8), c.bytes);
  }
}

TEST(ServerText, InvalidUtf8IsKeptByteForByte) {
  const QByteArray bytes[] = {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80\xbf", "\xf0\x9f\x98"};
  for (const QByteArray& b : bytes) {
    EXPECT_EQ(EncodingShownBy(b), E::Windows1252);
    EXPECT_EQ(EncodeUtf8Escaped(DecodeUtf8Escaped(b)), b);
  }
}

// Long ASCII runs are skipped several bytes at a time; a multi-byte
// character or a stray byte at any offset in such a run must still be seen.
TEST(ServerText, NonAsciiBytesAreFoundAtEveryOffsetOfALongText) {
  const QByteArray ascii(40, 'a');
  for (int at = 0; at < ascii.size(); ++at) {
    SCOPED_TRACE(at);
    const QByteArray utf8 = ascii.first(at) + "\xc3\xa9" + ascii.sliced(at);
    EXPECT_EQ(EncodingShownBy(utf8), E::Utf8);
    EXPECT_EQ(DecodeUtf8Escaped(utf8), QString(at, u'a') + QChar(0xE9) + QString(ascii.size() - at, u'a'));
    const QByteArray stray = ascii.first(at) + "\xe9" + ascii.sliced(at);
    EXPECT_EQ(EncodingShownBy(stray), E::Windows1252);
    EXPECT_EQ(EncodeUtf8Escaped(DecodeUtf8Escaped(stray)), stray);
  }
  EXPECT_EQ(EncodingShownBy(ascii), E::Undecided);
  EXPECT_EQ(DecodeUtf8Escaped(ascii), QString(ascii.size(), u'a'));
}

}  // namespace
}  // namespace vantrel
