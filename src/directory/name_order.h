#pragma once

#include <QCollator>
#include <QLocale>
#include <QStringView>
#include <array>
#include <cstdint>

namespace vantrel {

// The order of file names in the file list: the locale's collation,
// case-sensitive, with runs of digits compared by their value as a file
// manager does ("file9" before "file10").
//
// Under the C locale that is code-point order with numbers. Under a locale
// collated by ICU, two names of printable ASCII are compared by a table
// built from the collator itself (no collation keys, no call into ICU): its
// primary order of the characters, numbers by value, then the first
// difference of case, lower case first. Any other pair goes to the
// collator. The table is used only for languages whose collation has no
// rule of its own for ASCII letters (no "ch" or "aa" as one letter), and
// only when the collator confirms its shape.
class NameOrder {
 public:
  explicit NameOrder(const QLocale& locale = QLocale());

  // Negative, zero or positive, as QCollator::compare.
  int compare(QStringView a, QStringView b) const;
  // Whether compare() may take the table for this name; the file list asks
  // once per name, not once per comparison.
  bool simple(QStringView name) const;
  // compare() for names already known to be simple (or not).
  int compare(QStringView a, bool aSimple, QStringView b, bool bSimple) const;

  bool usesTable() const { return table_; }
  const QCollator& collator() const { return collator_; }

 private:
  int tableCompare(QStringView a, QStringView b) const;
  int codePointCompare(QStringView a, QStringView b) const;
  bool buildTable();

  QCollator collator_;
  bool codePoint_ = false;  // the C locale
  bool table_ = false;
  // Primary rank of each printable ASCII character; the digits share
  // digitRank_, as numbers.
  std::array<std::uint8_t, 128> rank_{};
  std::uint8_t digitRank_ = 0;
};

}  // namespace vantrel
