// The file list's name order: the collator's own order, numbers by value,
// and a fast table for ASCII names that must never drift from ICU.
#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>

#include "directory/name_order.h"

namespace vantrel::testing {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Case, accents, digits (leading zeros, long runs, numbers against letters
// and punctuation), punctuation and spaces, other scripts, and names a
// table would be tempted to take (tabs, DEL, a digit run longer than ICU
// keeps as one number).
QStringList trickyNames() {
  QStringList names{
      "file9",      "file10",      "file010",     "file09",   "File9",     "FILE10",    "file9a",     "file9A",
      "file 9",     "file-9",      "file_9",      "file.9",   "file9.txt", "file10.txt", "file1.txt", "file01.txt",
      "file001",    "file1",       "file0",       "file00",   "file",      "File",      "FILE",       "fiLe",
      "a",          "A",           "b",           "B",        "ab",        "Ab",        "aB",         "AB",
      "ac",         "Ac",          "a b",         "a-b",      "a_b",       "a.b",       "a~b",        "a!b",
      "a#b",        "a$b",         "a%b",         "a&b",      "a(b",       "a)b",       "a*b",        "a+b",
      "a,b",        "a/b",         "a:b",         "a;b",      "a<b",       "a=b",       "a>b",        "a?b",
      "a@b",        "a[b",         "a\\b",        "a]b",      "a^b",       "a`b",       "a{b",        "a|b",
      "a}b",        "a'b",         "a\"b",        " lead",    "trail ",    "  two",     "-dash",      "_under",
      ".hidden",    "~backup",     "123",         "0123",     "99",        "100",       "1e5",        "1.5",
      "1,5",        "v1.2.10",     "v1.2.9",      "v1.10.0",  "2024-01-05", "2024-1-5",  "x2y",        "x10y",
      "résumé",     "resume",      "Résumé",      "rèsumé",   "resumé",    "éclair",    "eclair",     "Eclair",
      "zebra",      "Ærø",         "aero",        "straße",   "strasse",   "Straße",    "naïve",      "naive",
      "Ångström",   "angstrom",    "œuvre",       "oeuvre",   "ﬁle",       "file２",    "file１０",   "файл",
      "Файл",       "файл10",      "файл9",       "文件",     "文件10",    "ファイル",  "αβγ",        "Αβγ",
      "😀smile",    "smile😀",     "tab\tname",   "del\x7fname", "nbsp\u00a0name", "zero\u200bwidth",
      "n" + QString(250, u'7'),    "n" + QString(260, u'7'), "n" + QString(260, u'7') + "8"};
  return names;
}

QCollator referenceFor(const QLocale& locale) {
  QCollator c(locale);
  c.setCaseSensitivity(Qt::CaseSensitive);
  c.setNumericMode(true);
  return c;
}

// Every pair of the table and many random ASCII names, against the
// collator, in locales that take the table and one that does not.
TEST(NameOrder, FollowsTheCollatorOnTrickyNames) {
  const QLocale::Language languages[] = {QLocale::English, QLocale::German, QLocale::French, QLocale::Danish};
  const QLocale::Territory territories[] = {QLocale::UnitedStates, QLocale::Germany, QLocale::France,
                                            QLocale::Denmark};
  for (size_t l = 0; l < std::size(languages); ++l) {
    const QLocale locale(languages[l], territories[l]);
    SCOPED_TRACE(locale.name().toStdString());
    const NameOrder order(locale);
    const QCollator reference = referenceFor(locale);
    // Danish collates "aa" as one letter: no table there.
    EXPECT_EQ(order.usesTable(), languages[l] != QLocale::Danish);

    const QStringList names = trickyNames();
    for (const QString& a : names)
      for (const QString& b : names)
        ASSERT_EQ(sign(order.compare(a, b)), sign(reference.compare(a, b)))
            << a.toStdString() << " vs " << b.toStdString();

    QRandomGenerator random(7);
    const QString alphabet = QStringLiteral(" !-._~()0123456789aAbBzZ09");
    for (int i = 0; i < 20000; ++i) {
      auto make = [&] {
        QString s;
        for (int n = random.bounded(0, 7); n > 0; --n) s += alphabet[random.bounded(alphabet.size())];
        return s;
      };
      const QString a = make(), b = make();
      ASSERT_EQ(sign(order.compare(a, b)), sign(reference.compare(a, b))) << a.toStdString() << " vs " << b.toStdString();
    }
  }
}

// Numbers by value in both kinds of locale; the C locale keeps code-point
// order otherwise, and two different names are never equal there.
TEST(NameOrder, NumbersByValueAndCodePointsInTheCLocale) {
  const NameOrder english(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_LT(english.compare(u"file9", u"file10"), 0);
  EXPECT_LT(english.compare(u"file9.txt", u"file10.txt"), 0);
  EXPECT_LT(english.compare(u"a", u"B"), 0);
  EXPECT_LT(english.compare(u"b", u"B"), 0);

  const NameOrder c(QLocale::c());
  struct Case {
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {u"file9", u"file10"}, {u"file9.txt", u"file10.txt"}, {u"B", u"a"},           {u"Zeta", u"alpha"},
      {u"file01", u"file1"}, {u"a b", u"a-b"},              {u"x2", u"xa"},         {u"v1.2.9", u"v1.2.10"},
      {u"file", u"file0"},   {u"9", u"10"},                 {u"a", u"\u00e9"},      {u"file2b", u"file10a"},
  };
  for (const Case& k : cases) {
    EXPECT_LT(c.compare(k.before, k.after), 0) << QString::fromUtf16(k.before).toStdString();
    EXPECT_GT(c.compare(k.after, k.before), 0) << QString::fromUtf16(k.before).toStdString();
  }
  EXPECT_EQ(c.compare(u"same", u"same"), 0);
}

}  // namespace
}  // namespace vantrel::testing
