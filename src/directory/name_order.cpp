#include "directory/name_order.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace vantrel {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }

// Longer runs of digits ICU cuts into several numbers; such names go to
// the collator.
constexpr qsizetype kLongestNumber = 200;

// The digit runs starting at a[i] and b[j] compared by value; both
// positions move past their runs. Leading zeros do not count.
int compareNumbers(QStringView a, qsizetype& i, QStringView b, qsizetype& j) {
  while (i < a.size() && a[i] == u'0') ++i;
  while (j < b.size() && b[j] == u'0') ++j;
  const qsizetype startA = i, startB = j;
  while (i < a.size() && isDigit(a[i].unicode())) ++i;
  while (j < b.size() && isDigit(b[j].unicode())) ++j;
  const qsizetype lengthA = i - startA, lengthB = j - startB;
  if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
  for (qsizetype k = 0; k < lengthA; ++k) {
    const char16_t x = a[startA + k].unicode(), y = b[startB + k].unicode();
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Languages whose collation has no rule of its own for ASCII letters:
// ICU sorts their plain Latin letters as its root order does.
bool plainLatinCollation(QLocale::Language language) {
  switch (language) {
    case QLocale::English:
    case QLocale::German:
    case QLocale::French:
    case QLocale::Italian:
    case QLocale::Portuguese:
    case QLocale::Spanish:
    case QLocale::Dutch: return true;
    default: return false;
  }
}

// Where two names first differ, moved back to the start of the number it
// falls in: everything before compares equal at every level, so the
// comparison may start there.
qsizetype commonStart(QStringView a, QStringView b) {
  const char16_t* x = a.utf16();
  const char16_t* y = b.utf16();
  const qsizetype shorter = qMin(a.size(), b.size());
  qsizetype k = 0;
  while (k < shorter && x[k] == y[k]) ++k;
  while (k > 0 && isDigit(x[k - 1])) --k;
  return k;
}

}  // namespace

NameOrder::NameOrder(const QLocale& locale) : collator_(locale) {
  collator_.setCaseSensitivity(Qt::CaseSensitive);
  collator_.setNumericMode(true);
  // Qt collates the C locale by code point, whatever the numeric mode.
  codePoint_ = locale.language() == QLocale::C;
  if (!codePoint_ && plainLatinCollation(locale.language())) table_ = buildTable();
}

bool NameOrder::buildTable() {
  // The printable ASCII characters in the collator's primary order; "0"
  // stands for every number.
  QCollator folded(collator_.locale());
  folded.setCaseSensitivity(Qt::CaseInsensitive);
  folded.setNumericMode(true);
  std::vector<QString> characters;
  for (char16_t c = 0x20; c < 0x7F; ++c)
    if (!isDigit(c) || c == u'0') characters.emplace_back(QChar(c));
  std::stable_sort(characters.begin(), characters.end(),
                   [&](const QString& a, const QString& b) { return folded.compare(a, b) < 0; });
  int rank = 1;
  for (size_t i = 0; i < characters.size(); ++i) {
    if (i > 0 && folded.compare(characters[i - 1], characters[i]) != 0) ++rank;
    rank_[characters[i][0].unicode()] = std::uint8_t(rank);
  }
  digitRank_ = rank_[u'0'];
  for (char16_t d = u'1'; d <= u'9'; ++d) rank_[d] = digitRank_;

  // The shape the comparison relies on: every character its own primary
  // weight but for the two cases of a letter, lower case first, and
  // nothing ignorable.
  for (char16_t c = 0x20; c < 0x7F; ++c) {
    if (isDigit(c)) continue;
    if (rank_[c] == digitRank_) return false;  // numbers have a weight of their own
    for (char16_t d = char16_t(c + 1); d < 0x7F; ++d) {
      if (isDigit(d) || rank_[c] != rank_[d]) continue;
      if (!(c >= u'A' && c <= u'Z' && d == c + 32)) return false;  // only "A" and "a" may share a weight
    }
    if (c >= u'a' && c <= u'z') {
      const char16_t upper = char16_t(c - 32);
      if (rank_[c] != rank_[upper]) return false;
      if (collator_.compare(QString(QChar(c)), QString(QChar(upper))) >= 0) return false;
    }
    if (collator_.compare(QStringLiteral("x") + QChar(c) + u'y', QStringLiteral("xy")) == 0) return false;
  }
  // Case weighs less than any letter: "ab" < "Ab" < "ac".
  if (collator_.compare(u"ab", u"Ab") >= 0 || collator_.compare(u"Ab", u"ac") >= 0) return false;
  return true;
}

bool NameOrder::simple(QStringView name) const {
  if (codePoint_) return true;
  if (!table_) return false;
  qsizetype run = 0;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u >= 0x7F) return false;
    run = isDigit(u) ? run + 1 : 0;
    if (run > kLongestNumber) return false;
  }
  return true;
}

int NameOrder::compare(QStringView a, QStringView b) const { return compare(a, simple(a), b, simple(b)); }

int NameOrder::compare(QStringView a, bool aSimple, QStringView b, bool bSimple) const {
  if (codePoint_) return codePointCompare(a, b);
  if (aSimple && bSimple) return tableCompare(a, b);
  return collator_.compare(a, b);
}

int NameOrder::codePointCompare(QStringView a, QStringView b) const {
  qsizetype i = commonStart(a, b), j = i;
  while (i < a.size() && j < b.size()) {
    const char16_t x = a[i].unicode(), y = b[j].unicode();
    if (isDigit(x) && isDigit(y)) {
      if (const int c = compareNumbers(a, i, b, j)) return c;
      continue;
    }
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Equal as numbers ("f01", "f1"): code points decide, so that no two
  // different names are equal.
  return QtPrivate::compareStrings(a, b, Qt::CaseSensitive);
}

int NameOrder::tableCompare(QStringView a, QStringView b) const {
  int caseOrder = 0;  // the first difference of case, which counts last
  qsizetype i = commonStart(a, b), j = i;
  while (i < a.size() && j < b.size()) {
    const char16_t x = a[i].unicode(), y = b[j].unicode();
    const bool dx = isDigit(x), dy = isDigit(y);
    if (dx && dy) {
      if (const int c = compareNumbers(a, i, b, j)) return c;
      continue;
    }
    const std::uint8_t rx = dx ? digitRank_ : rank_[x], ry = dy ? digitRank_ : rank_[y];
    if (rx != ry) return rx < ry ? -1 : 1;
    if (caseOrder == 0 && x != y) caseOrder = isLower(x) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return caseOrder;
}

}  // namespace vantrel
