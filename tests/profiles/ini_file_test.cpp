#include "profiles/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace vantrel {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// ---- reading: INI text -> value -------------------------------------------

enum class As { String, Integer, Bool };

struct ReadCase {
  const char* name;
  QByteArray text;
  const char* section;
  const char* key;
  As as;
  QString def;       // default, as text for every type
  QString expected;  // result, as text ("1"/"0" for booleans)
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, ReadsAsTheStoreDoes) {
  const ReadCase& c = GetParam();
  const IniDocument doc = IniDocument::fromBytes(c.text);
  const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
  QString got;
  switch (c.as) {
    case As::String: got = doc.readString(section, key, c.def); break;
    case As::Integer: got = QString::number(doc.readInteger(section, key, c.def.toInt())); break;
    case As::Bool: got = doc.readBool(section, key, c.def == u"1") ? "1" : "0"; break;
  }
  EXPECT_EQ(got.toStdString(), c.expected.toStdString());
}

const QByteArray kLong(5000, 'v');

INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[Main]\nHost=ftp.example.invalid\n", "Main", "Host", As::String, "", "ftp.example.invalid"},
        ReadCase{"case_insensitive_names", "[MAIN]\nhOsT=h\n", "main", "HOST", As::String, "", "h"},
        ReadCase{"missing_key_default", "[Main]\nA=1\n", "Main", "B", As::String, "dflt", "dflt"},
        ReadCase{"missing_section_default", "[Main]\nA=1\n", "Other", "A", As::Integer, "7", "7"},
        ReadCase{"empty_file_default", "", "Main", "NumSites", As::Integer, "0", "0"},
        ReadCase{"spaces_trimmed", "[ Main ]\n  Key  =  some value  \n", "Main", "Key", As::String, "", "some value"},
        ReadCase{"quotes_stripped", "[S]\nK=\"quoted text\"\n", "S", "K", As::String, "", "quoted text"},
        ReadCase{"single_quote_kept", "[S]\nK=\"half\n", "S", "K", As::String, "", "\"half"},
        ReadCase{"first_section_wins", "[S]\nK=1\n[s]\nK=2\n", "S", "K", As::Integer, "0", "1"},
        ReadCase{"first_key_wins", "[S]\nK=1\nk=2\n", "S", "K", As::Integer, "0", "1"},
        ReadCase{"value_with_equals", "[S]\nK=a=b\n", "S", "K", As::String, "", "a=b"},
        ReadCase{"empty_value_is_empty_string", "[S]\nK=\n", "S", "K", As::String, "d", ""},
        ReadCase{"capped_at_1023", "[S]\nK=" + kLong + "\n", "S", "K", As::String, "", QString(1023, u'v')},
        ReadCase{"integer", "[S]\nK=-42\n", "S", "K", As::Integer, "0", "-42"},
        ReadCase{"hex_lower", "[S]\nPort=0x15\n", "S", "Port", As::Integer, "0", "21"},
        ReadCase{"hex_upper", "[S]\nPort=0XfF\n", "S", "Port", As::Integer, "0", "255"},
        ReadCase{"hex_32_bits", "[S]\nK=0xFFFFFFFF\n", "S", "K", As::Integer, "0", "-1"},
        ReadCase{"bare_0x_is_unparsable", "[S]\nK=0x\n", "S", "K", As::Integer, "5", "5"},
        ReadCase{"unparsable_default", "[S]\nTimeOut=abc\n", "S", "TimeOut", As::Integer, "60", "60"},
        ReadCase{"trailing_garbage_default", "[S]\nK=12abc\n", "S", "K", As::Integer, "60", "60"},
        ReadCase{"empty_integer_default", "[S]\nK=\n", "S", "K", As::Integer, "60", "60"},
        ReadCase{"overflow_default", "[S]\nK=99999999999\n", "S", "K", As::Integer, "3", "3"},
        ReadCase{"bool_two_is_true", "[S]\nB=2\n", "S", "B", As::Bool, "0", "1"},
        ReadCase{"bool_zero_is_false", "[S]\nB=0\n", "S", "B", As::Bool, "1", "0"},
        ReadCase{"bool_text_is_default", "[S]\nB=yes\n", "S", "B", As::Bool, "1", "1"},
        ReadCase{"crlf_line_ends", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", As::String, "", "v"},
        ReadCase{"windows1252_text", "[S]\r\nK=Caf\xe9 \x80\r\n", "S", "K", As::String, "", QString::fromUtf8("Café €")},
        ReadCase{"utf8_text", "[S]\nK=Caf\xc3\xa9\n", "S", "K", As::String, "", QString::fromUtf8("Café")},
        ReadCase{"bom_ignored", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", As::String, "", "v"},
        ReadCase{"text_before_first_section", "K=stray\n[S]\nX=1\n", "S", "K", As::String, "d", "d"},
        ReadCase{"line_without_equals_ignored", "[S]\nK\nK=v\n", "S", "K", As::String, "", "v"},
        ReadCase{"nul_cuts_the_line", QByteArray("[S]\nK=ab\0cd\n", 12), "S", "K", As::String, "", "ab"},
        ReadCase{"megabyte_line", "[S]\n" + QByteArray(1 << 20, 'x') + "\nK=v\n", "S", "K", As::String, "", "v"},
        ReadCase{"truncated_last_line", "[S]\nK=v", "S", "K", As::String, "", "v"},
        ReadCase{"truncated_header", "[S]\nK=v\n[T", "T", "K", As::String, "d", "d"},
        ReadCase{"unclosed_header_names_section", "[T\nK=v\n", "T", "K", As::String, "", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- writing ----------------------------------------------------------------

class IniWrite : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath("Vantrel.ini"); }
};

TEST_F(IniWrite, CreatesSectionsAndKeysInOrder) {
  IniFile file(path());
  file.writeInteger(u"Main", u"NumSites", 1);
  file.writeString(u"Main", u"Site1", u"Home");
  file.writeString(u"Home", u"Host", u"127.0.0.1");
  file.writeInteger(u"main", u"NUMSITES", 2);  // replaces, whatever the case
  EXPECT_EQ(readAll(path()), "[Main]\nNUMSITES=2\nSite1=Home\n[Home]\nHost=127.0.0.1\n");
}

TEST_F(IniWrite, NewKeyGoesAfterTheSectionsLastKey) {
  writeAll(path(), "; comment\n[A]\nx=1\n\n[B]\ny=2\n");
  IniFile(path()).writeString(u"A", u"z", u"3");
  EXPECT_EQ(readAll(path()), "; comment\n[A]\nx=1\nz=3\n\n[B]\ny=2\n");
}

TEST_F(IniWrite, DeleteKeyAndEraseSection) {
  writeAll(path(), "[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n");
  IniFile file(path());
  file.deleteKey(u"a", u"X");
  file.eraseSection(u"b");
  file.deleteKey(u"missing", u"x");  // nothing to do, no error
  EXPECT_EQ(readAll(path()), "[A]\ny=2\n[C]\nw=4\n");
}

TEST_F(IniWrite, FileFromWindowsKeepsItsBytes) {
  QFile fixture(QStringLiteral(FIXTURES_DIR "/windows.ini"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  const QByteArray original = fixture.readAll();
  writeAll(path(), original);
  IniFile file(path());
  EXPECT_EQ(file.readString(u"Caf\u00e9 Server", u"RemoteDir").toStdString(), "/pub/r\u00e9sum\u00e9s");

  file.writeString(u"Main", u"NumSites", u"3");  // same text: nothing rewritten
  EXPECT_EQ(readAll(path()), original);

  file.writeString(u"Caf\u00e9 Server", u"LastVisit", u"/pub/\u00e9t\u00e9");
  QByteArray expected = original;
  expected.replace("AutoReconnect=1\r\n", "AutoReconnect=1\r\nLastVisit=/pub/\xe9t\xe9\r\n");
  EXPECT_EQ(readAll(path()), expected);  // CR LF and code page 1252 kept
}

TEST_F(IniWrite, TextOutsideTheOldCodePageMovesTheFileToUtf8) {
  writeAll(path(), "[S]\r\nK=Caf\xe9\r\n");
  IniFile file(path());
  file.writeString(u"S", u"L", u"\u65e5\u672c");
  EXPECT_EQ(readAll(path()), "[S]\r\nK=Caf\xc3\xa9\r\nL=\xe6\x97\xa5\xe6\x9c\xac\r\n");
  EXPECT_EQ(file.readString(u"S", u"K"), QString::fromUtf8("Café"));
}

TEST_F(IniWrite, OldCodePageFileKeepsItsTextWhenItsLastNonUtf8ByteGoes) {
  // "\xc3\xa9" is two characters in code page 1252 and one in UTF-8; once
  // the only byte that UTF-8 does not allow is edited away, the next reader
  // must still read the file's text as it was.
  const QString twoChars = QString::fromUtf8("\u00c3\u00a9");
  writeAll(path(), "[S]\r\nA=\xc3\xa9\r\nK=Caf\xe9\r\n");
  IniFile file(path());
  ASSERT_EQ(file.readString(u"S", u"A"), twoChars);
  file.writeString(u"S", u"K", u"Cafe");
  EXPECT_EQ(file.readString(u"S", u"A"), twoChars);
  EXPECT_EQ(readAll(path()), "[S]\r\nA=\xc3\x83\xc2\xa9\r\nK=Cafe\r\n");

  writeAll(path(), "[S]\nA=\xc3\xa9\n[T]\nB=\xe9\n");
  file.eraseSection(u"T");
  EXPECT_EQ(file.readString(u"S", u"A"), twoChars);
  writeAll(path(), "[S]\nA=\xc3\xa9\nB=\xe9\n");
  file.deleteKey(u"S", u"B");
  EXPECT_EQ(file.readString(u"S", u"A"), twoChars);
}

TEST_F(IniWrite, KeyThatBeginsWithUFeffStaysAKey) {
  // Inside a file U+FEFF is a character like any other, not a byte order
  // mark: dropped, it would turn this key line into a section header.
  const QString key = QString(QChar(0xFEFF)) + "[x";
  IniFile file(path());
  file.writeString(u"S", key, u"v");
  EXPECT_EQ(file.read().sections(), QStringList{"S"});
  EXPECT_EQ(file.readString(u"S", key), "v");
}

TEST_F(IniWrite, ValueCannotSmuggleKeysOrSections) {
  IniFile file(path());
  file.writeString(u"Site", u"LastVisit", u"/x\r\n[Main]\nNumSites=0");
  EXPECT_EQ(file.read().sections(), QStringList{"Site"});
  EXPECT_EQ(file.readString(u"Site", u"LastVisit"), "/x  [Main] NumSites=0");
}

TEST_F(IniWrite, ReadOnlyFileRefusesWithTheMessage) {
  writeAll(path(), "[S]\nK=1\n");
  QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  IniFile file(path());
  try {
    file.writeInteger(u"S", u"K", 2);
    FAIL() << "write to a read-only file succeeded";
  } catch (const StoreWriteError& e) {
    EXPECT_EQ(std::string(e.what()), ("Unable to write to " + path()).toStdString());
  }
  EXPECT_EQ(file.readInteger(u"S", u"K", 0), 1);
}

TEST_F(IniWrite, MissingFolderRefuses) {
  IniFile file(dir.filePath("no/such/folder/Vantrel.ini"));
  EXPECT_THROW(file.writeInteger(u"S", u"K", 2), StoreWriteError);
}

TEST_F(IniWrite, ConcurrentWritersLoseNothing) {
  constexpr int kKeys = 150;
  QProcess a, b;
  const QStringList common{path(), "Shared"};
  a.start(INI_WRITER_PATH, common + QStringList{"a", QString::number(kKeys)});
  b.start(INI_WRITER_PATH, common + QStringList{"b", QString::number(kKeys)});
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  ASSERT_EQ(a.exitCode(), 0);
  ASSERT_EQ(b.exitCode(), 0);
  const IniDocument doc = IniFile(path()).read();
  EXPECT_EQ(doc.keys(u"Shared").size(), 2 * kKeys);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(doc.readInteger(u"Shared", QStringLiteral("a%1").arg(i), -1), i);
    EXPECT_EQ(doc.readInteger(u"Shared", QStringLiteral("b%1").arg(i), -1), i);
  }
  EXPECT_FALSE(QFile::exists(path() + ".lock"));
}

TEST(IniRobustness, AnyBytesParseAndRoundTrip) {
  // Random garbage must neither crash the reader nor change on a no-op rewrite.
  quint32 seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 200; ++round) {
    QByteArray bytes(int(next() % 400), Qt::Uninitialized);
    for (char& c : bytes) {
      const quint32 r = next() >> 24;
      c = "[]=\r\n\0 ;\"x\xe9\xc3"[r % 13];
    }
    const IniDocument doc = IniDocument::fromBytes(bytes);
    EXPECT_EQ(doc.toBytes(), bytes);
    for (const QString& s : doc.sections())
      for (const QString& k : doc.keys(s)) (void)doc.readInteger(s, k, 0);
  }
}

}  // namespace
}  // namespace vantrel
