// Line-end conversion of ASCII transfers: CR LF on the wire, LF on disk.
#include <gtest/gtest.h>

#include <QByteArray>

#include "ftp/line_ends.h"

namespace vantrel::testing {
namespace {

// Each input decoded in blocks cut at every position, the cut between CR
// and LF included: the result never depends on where the blocks end.
QByteArray decodeInTwo(const QByteArray& in, qsizetype cut) {
  LineEndDecoder decoder;
  // Decoding never makes the text longer, so the input's size is enough room and the two extra
  // bytes are slack.
  QByteArray out(in.size() + 2, '\0');
  qint64 n = decoder.Decode(in.constData(), cut, out.data());
  n += decoder.Decode(in.constData() + cut, in.size() - cut, out.data() + n);
  // A CR at the end of the input may still be waiting for an LF. Finish() writes it out; without
  // this call "a\rb\r" would lose its last byte.
  n += decoder.Finish(out.data() + n);
  out.truncate(n);
  return out;
}

QByteArray encodeInTwo(const QByteArray& in, qsizetype cut) {
  LineEndEncoder encoder;
  // The worst case is a text of LFs alone, where each byte becomes two.
  QByteArray out(2 * in.size() + 2, '\0');
  qint64 n = encoder.Encode(in.constData(), cut, out.data());
  // The same encoder takes both blocks, so it still knows in the second whether the first ended in
  // CR. For "a\r\n" cut after the CR, a fresh encoder would double it.
  n += encoder.Encode(in.constData() + cut, in.size() - cut, out.data() + n);
  out.truncate(n);
  return out;
}

TEST(LineEnds, DownloadsTurnCrLfIntoLfWhereverTheBlocksEnd) {
  const struct {
    const char* name;
    QByteArray wire, local;
  } cases[] = {
      {"01-plain lines", "hello\r\n", "hello\n"},
      {"02-several", "a\r\nb\r\n\r\nc", "a\nb\n\nc"},
      {"03-lone LF stays", "a\nb\n", "a\nb\n"},
      {"04-lone CR stays", "a\rb\r", "a\rb\r"},
      {"05-CR CR LF", "a\r\r\nb", "a\r\nb"},
      {"06-LF CR", "a\n\rb", "a\n\rb"},
      {"07-only CR at the end", "\r", "\r"},
      {"08-empty", "", ""},
      {"09-binary-looking bytes pass", QByteArray("\0\xff\r\n\x01", 5), QByteArray("\0\xff\n\x01", 4)},
  };
  for (const auto& c : cases) {
    // Cuts at 0 and at the full size are included, so an empty first or second block is covered
    // too.
    for (qsizetype cut = 0; cut <= c.wire.size(); ++cut)
      EXPECT_EQ(decodeInTwo(c.wire, cut), c.local) << c.name << ", cut at " << cut;
  }
}

TEST(LineEnds, UploadsTurnLfIntoCrLfAndNeverDoubleOne) {
  const struct {
    const char* name;
    QByteArray local, wire;
  } cases[] = {
      {"01-plain lines", "hello\n", "hello\r\n"},
      {"02-CR LF kept", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"03-mixed", "a\nb\r\nc\n\n", "a\r\nb\r\nc\r\n\r\n"},
      {"04-lone CR stays", "a\rb", "a\rb"},
      {"05-LF first", "\nx", "\r\nx"},
      {"06-empty", "", ""},
  };
  for (const auto& c : cases) {
    for (qsizetype cut = 0; cut <= c.local.size(); ++cut)
      EXPECT_EQ(encodeInTwo(c.local, cut), c.wire) << c.name << ", cut at " << cut;
  }
}

TEST(LineEnds, ALocalTextFileSurvivesTheRoundTrip) {
  QByteArray text;
  // Every seventh line ends in a lone CR, and the next one starts with "l", so no CR LF pair
  // arises by accident. A local CR LF would not survive, as it comes back as LF.
  for (int i = 0; i < 5000; ++i) text += "line " + QByteArray::number(i) + (i % 7 ? "\n" : "\r");
  const QByteArray wire = encodeInTwo(text, text.size() / 3);
  // Encoding adds CRs only, so the number of LFs must not change.
  EXPECT_EQ(wire.count('\n'), text.count('\n'));
  EXPECT_EQ(decodeInTwo(wire, wire.size() / 2), text);
}

}  // namespace
}  // namespace vantrel::testing
