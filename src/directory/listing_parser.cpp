#include "directory/listing_parser.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <array>
#include <vector>

#include "platform/text.h"

namespace vantrel {

namespace {

bool blank(QChar c) { return c.unicode() <= 32; }


bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The words of a line as PackedWordAt sees them (the trimmed line cut at
// runs of spaces), found in one pass without copying the line. Parsers ask
// for words up to the tenth only.
class Packed {
 public:
  explicit Packed(QStringView line) : text_(TrimmedView(line)) {
    qsizetype i = 0;
    const qsizetype n = text_.size();
    while (i < n) {
      const qsizetype begin = i;
      while (i < n && text_[i] != u' ') ++i;
      if (count_ < kKept) words_[count_] = {begin, i};
      ++count_;
      while (i < n && text_[i] == u' ') ++i;
    }
  }
  // The word after n deleted words, only when a space follows it.
  QStringView word(int n) const {
    if (n < 0 || n + 1 >= count_ || n >= kKept) return {};
    return slice(n);
  }
  // The same, but the last word of the line counts too.
  QStringView wordOrLast(int n) const {
    if (n < 0 || n >= count_ || n >= kKept) return {};
    return slice(n);
  }
  // The rest of `line` (the untrimmed line this was built from) after word
  // n and the one space that follows it: a name as the server listed it,
  // blanks at either end included. Empty unless a word follows.
  QStringView nameAfterWord(QStringView line, int n) const {
    if (word(n).isEmpty()) return {};
    const qsizetype end = (text_.data() - line.data()) + words_[size_t(n)].second + 1;
    QStringView rest = line.sliced(end);
    while (!rest.isEmpty() && (rest.back() == u'\r' || rest.back() == u'\n')) rest.chop(1);
    return rest;
  }

 private:
  static constexpr int kKept = 12;
  QStringView slice(int n) const {
    const auto [b, e] = words_[size_t(n)];
    return text_.sliced(b, e - b);
  }
  QStringView text_;
  std::array<std::pair<qsizetype, qsizetype>, kKept> words_{};
  int count_ = 0;
};

QStringView wordAt(QStringView s, int n) {
  for (int i = 0; i < n; ++i) {
    const qsizetype p = s.indexOf(u' ');
    if (p < 0) return {};
    s = TrimmedView(s.sliced(p + 1));
  }
  const qsizetype p = s.indexOf(u' ');
  return TrimmedView(p < 0 ? s : s.first(p));
}

// Words n, n+1 and n+2 as wordAt finds them, in one walk from the start of
// the line rather than three.
std::array<QStringView, 3> threeWordsAt(QStringView s, int n) {
  std::array<QStringView, 3> words{};
  for (int i = 0; i < n + 2; ++i) {
    if (i >= n) {
      const qsizetype end = s.indexOf(u' ');
      words[size_t(i - n)] = TrimmedView(end < 0 ? s : s.first(end));
    }
    const qsizetype p = s.indexOf(u' ');
    if (p < 0) return words;
    s = TrimmedView(s.sliced(p + 1));
  }
  const qsizetype end = s.indexOf(u' ');
  words[2] = TrimmedView(end < 0 ? s : s.first(end));
  return words;
}

QStringView textAfter(QStringView line, QStringView word) {
  if (word.isEmpty()) return TrimmedView(line);
  const qsizetype at = line.indexOf(word);
  // The word comes from the same line, so it is there; were it not, the
  // original deleted as many characters as the word is long.
  const qsizetype cut = at < 0 ? word.size() : at + word.size() + 1;
  return cut >= line.size() ? QStringView() : TrimmedView(line.sliced(cut));
}

QString joined(std::initializer_list<QStringView> words) {
  QString out;
  out.reserve(32);
  bool first = true;
  for (const QStringView w : words) {
    if (!first) out += u' ';
    out += w;
    first = false;
  }
  return out;
}

std::optional<int> toInt(QStringView s) {
  bool ok = false;
  const int v = s.toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// Only a link's line names its target; any other name may hold an arrow.
// The search starts before the name, so that a link listed without a name
// ("18:53  -> target") has an empty one rather than "-> target".
QStringView cutLinkTarget(QStringView rest) {
  const qsizetype arrow = rest.indexOf(u" -> ");
  return arrow < 0 ? rest : rest.first(arrow);
}

enum class NameVerdict { Fine, ServerEntry, Hostile };

// A name is used as a path part on both sides: "/" and "\" would reach
// other folders, NUL cuts the name short, and an empty name stands for the
// folder itself.
NameVerdict judgeName(QStringView name) {
  const QStringView trimmed = TrimmedView(name);
  if (trimmed.isEmpty()) return NameVerdict::Hostile;
  // CR and LF cannot be sent back in a command: a name holding one would
  // stall every request about it.
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c.unicode() == 0 || c == u'\r' || c == u'\n') return NameVerdict::Hostile;
  if (trimmed == u"." || trimmed == u"..") return NameVerdict::ServerEntry;
  return NameVerdict::Fine;
}

// Local wall-clock date and time, as listed. The rules compare and build
// local times only; the zone is looked up once per listed day.
struct Stamp {
  QDate date;
  QTime time;
  bool after(const Stamp& o) const { return date != o.date ? date > o.date : time > o.time; }
};

Stamp stampOf(const QDateTime& when) { return {when.date(), when.time()}; }

// The user's formats, rendered through caches: a listing has few distinct
// days and minutes, and QLocale parses its format string on every call; a
// local QDateTime costs a time-zone lookup (a stat of /etc/localtime) each.
//
// A long time format may show the zone ("h:mm:ss AP t" in en_US). The zone
// is that of the entry's own date: rendering the time alone would give every
// date the zone of today. The zone's letters go into the format as quoted
// text, so that the time part still renders once per second of the day.
class ModifiedRenderer {
 public:
  struct Zone {
    int offset = 0;  // seconds east of UTC
    int name = 0;    // index into names_
  };

  QString date(const QDate& d) {
    auto it = dates_.constFind(d.toJulianDay());
    if (it == dates_.cend()) {
      if (dates_.size() > 4096) dates_.clear();
      it = dates_.insert(d.toJulianDay(), locale_.toString(d, dateFormat_));
    }
    return *it;
  }

  QString time(const QTime& t, const Zone& zone) {
    const int variant = timeShowsZone_ ? zone.name : 0;
    if (size_t(variant) >= times_.size()) times_.resize(size_t(variant) + 1);
    std::vector<QString>& bySecond = times_[size_t(variant)];
    if (t.msec() != 0) return locale_.toString(t, timeFormatFor(variant));
    if (bySecond.empty()) bySecond.resize(86400);
    QString& slot = bySecond[size_t(t.msecsSinceStartOfDay() / 1000)];
    if (slot.isNull()) slot = locale_.toString(t, timeFormatFor(variant));
    return slot;
  }

  // The whole text, kept per second and zone: a listing's lines share few
  // distinct minutes, and joining date and time anew for each line was
  // the parser's largest cost. Equal texts then also share one buffer.
  QString text(const Stamp& s, const Zone& zone) {
    const int ms = s.time.msecsSinceStartOfDay();
    if (ms == 0) return date(s.date);
    if (ms % 1000 != 0 || zone.name >= kZoneKeys) return date(s.date) + u' ' + time(s.time, zone);
    const qint64 key = (s.date.toJulianDay() * 86400 + ms / 1000) * kZoneKeys + zone.name;
    auto it = texts_.constFind(key);
    if (it == texts_.cend()) {
      if (texts_.size() > 65536) texts_.clear();
      it = texts_.insert(key, date(s.date) + u' ' + time(s.time, zone));
    }
    return *it;
  }

  // The local zone in force at a listed date and time. A day with one
  // offset from its first to its last second is looked up once; on the day
  // of a change each time is looked up itself. A time that the change skips
  // (02:30 on a spring-forward night) is read in the zone before the jump.
  Zone zoneAt(const Stamp& s) {
    auto it = days_.constFind(s.date.toJulianDay());
    if (it == days_.cend()) {
      if (days_.size() > 4096) days_.clear();
      it = days_.insert(s.date.toJulianDay(), lookUpDay(s.date));
    }
    if (it->uniform) return it->before;
    const QDateTime exact(s.date, s.time);
    return exact.isValid() ? zoneOf(exact) : it->before;
  }

 private:
  struct Day {
    Zone before;  // the zone as the day starts
    bool uniform = false;
  };

  Zone zoneOf(const QDateTime& local) {
    const QString abbreviation = local.timeZoneAbbreviation();
    qsizetype name = names_.indexOf(abbreviation);
    if (name < 0) {
      names_.append(abbreviation);
      name = names_.size() - 1;
    }
    return {local.offsetFromUtc(), int(name)};
  }

  Day lookUpDay(const QDate& date) {
    const QDateTime first(date, QTime(0, 0));
    const QDateTime last(date, QTime(23, 59, 59, 999));
    const QDateTime eve(date.addDays(-1), QTime(23, 59, 59, 999));
    Day day;
    day.before = first.isValid() ? zoneOf(first) : eve.isValid() ? zoneOf(eve) : Zone{};
    day.uniform = first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc() &&
                  first.timeZoneAbbreviation() == last.timeZoneAbbreviation();
    return day;
  }

  // The long time format with each zone letter (an unquoted "t") replaced
  // by the zone's name as quoted text.
  QString timeFormatFor(int variant) {
    if (!timeShowsZone_) return timeFormat_;
    if (size_t(variant) < formats_.size() && !formats_[size_t(variant)].isNull()) return formats_[size_t(variant)];
    QString quotedName = names_.value(variant);
    quotedName.replace(u'\'', QStringLiteral("''"));
    quotedName = u'\'' + quotedName + u'\'';
    QString format;
    bool quoted = false;
    for (const QChar c : timeFormat_) {
      if (c == u'\'') quoted = !quoted;
      if (c == u't' && !quoted)
        format += quotedName;
      else
        format += c;
    }
    if (size_t(variant) >= formats_.size()) formats_.resize(size_t(variant) + 1);
    formats_[size_t(variant)] = format;
    return format;
  }

  static bool showsZone(const QString& format) {
    bool quoted = false;
    for (const QChar c : format) {
      if (c == u'\'') quoted = !quoted;
      if (c == u't' && !quoted) return true;
    }
    return false;
  }

  QLocale locale_ = QLocale::system();
  QString dateFormat_ = locale_.dateFormat(QLocale::ShortFormat);
  QString timeFormat_ = locale_.timeFormat(QLocale::LongFormat);
  bool timeShowsZone_ = showsZone(timeFormat_);
  static constexpr int kZoneKeys = 16;
  QHash<qint64, QString> dates_;
  QHash<qint64, QString> texts_;
  QHash<qint64, Day> days_;
  QStringList names_;
  std::vector<QString> formats_;
  std::vector<std::vector<QString>> times_;
};

ModifiedRenderer& renderer() {
  static ModifiedRenderer instance;
  return instance;
}

// `Modified` and `ModifiedAt` of a listed local date and time.
void setModified(ListingEntry& e, const Stamp& s) {
  ModifiedRenderer& r = renderer();
  const ModifiedRenderer::Zone zone = r.zoneAt(s);
  e.ModifiedAt = QDateTime(s.date, s.time, Qt::OffsetFromUTC, zone.offset);
  e.Modified = r.text(s, zone);
}

void setModifiedDate(ListingEntry& e, const QDate& date) {
  const ModifiedRenderer::Zone zone = renderer().zoneAt({date, QTime(0, 0)});
  e.ModifiedAt = QDateTime(date, QTime(0, 0), Qt::OffsetFromUTC, zone.offset);
  e.Modified = renderer().date(date);
}

// Builds date and time as the month-name rule does; empty on an impossible date.
std::optional<Stamp> build(int year, int month, int day, int hour, int minute) {
  const QDate date(year, month, day);
  if (year <= 0 || !date.isValid()) return std::nullopt;
  // A date-time value spans some 292 million years; a year beyond it is as
  // impossible as a thirteenth month.
  if (year > 9999 && !QDateTime(date, QTime(0, 0), Qt::UTC).isValid()) return std::nullopt;
  const QTime time = (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59) ? QTime(hour, minute) : QTime(0, 0);
  return Stamp{date, time};
}

Stamp monthNameDate(QStringView monthWord, QStringView dayWord, QStringView third, const Stamp& now) {
  int year = now.date.year(), hour = 0, minute = 0;
  const int month = MonthNumber(monthWord);
  const int day = toInt(dayWord).value_or(-1);
  if (const qsizetype colon = third.indexOf(u':'); colon >= 0) {
    hour = toInt(third.first(colon)).value_or(0);
    minute = toInt(third.sliced(colon + 1)).value_or(0);
  } else {
    year = toInt(third).value_or(-1);
  }
  auto result = build(year, month, day, hour, minute);
  if (!result) return now;
  if (result->after({now.date.addDays(1), now.time})) {
    result = build(year - 1, month, day, hour, minute);
    if (!result) return now;
  }
  return *result;
}

Stamp monthNameDate(QStringView text, const Stamp& now) {
  return monthNameDate(wordAt(text, 0), wordAt(text, 1), wordAt(text, 2), now);
}

Stamp dosDateTime(QStringView text, const Stamp& now) {
  const QStringView s = TrimmedView(text);
  qsizetype i = 0;
  auto number = [&](int maxDigits) -> std::optional<int> {
    const qsizetype start = i;
    int v = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < maxDigits) v = v * 10 + (s[i++].unicode() - u'0');
    if (i == start) return std::nullopt;
    return v;
  };
  auto expect = [&](QChar c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  auto skipBlanks = [&] {
    while (i < s.size() && blank(s[i])) ++i;
  };

  const auto month = number(2);
  if (!month || !expect(u'-')) return now;
  const auto day = number(2);
  if (!day || !expect(u'-')) return now;
  const qsizetype yearStart = i;
  auto year = number(4);
  if (!year) return now;
  const bool shortYear = i - yearStart <= 2;
  skipBlanks();
  auto hour = number(2);
  if (!hour || !expect(u':')) return now;
  const auto minute = number(2);
  if (!minute) return now;
  int second = 0;
  if (expect(u':')) {
    const auto sec = number(2);
    if (!sec) return now;
    second = *sec;
  }
  skipBlanks();
  if (i < s.size()) {
    const QStringView half = s.sliced(i);
    const bool am = half.compare(u"AM", Qt::CaseInsensitive) == 0;
    const bool pm = half.compare(u"PM", Qt::CaseInsensitive) == 0;
    if (!am && !pm) return now;
    if (*hour == 0 || *hour > 12) return now;
    if (*hour == 12) hour = 0;
    if (pm) *hour += 12;
  }
  if (shortYear) {
    year = now.date.year() / 100 * 100 + *year;
    // No server lists files from decades ahead: 12-23-99 read in 2026 is 1999.
    const QDate candidate(*year, *month, *day);
    if (candidate.isValid() && candidate > now.date.addYears(1)) year = *year - 100;
  }
  const QDate date(*year, *month, *day);
  const QTime time(*hour, *minute, second);
  if (!date.isValid() || !time.isValid()) return now;
  return {date, time};
}

// Most lines repeat the previous line's rights: sharing that text saves an
// allocation per line and some 5 MB over a folder of 100,000 entries.
QString sharedAttributes(QStringView word) {
  thread_local QString last;
  if (word != last) last = word.toString();
  return last;
}

std::optional<ListingEntry> parseUnix(QStringView original, const Stamp& now, const QString* source) {
  if (original.isEmpty()) return std::nullopt;
  QString copy;
  QStringView line = original;
  if (line.size() >= 11 && line[10] != u' ') {  // the only copy, and a rare one
    copy = line.toString();
    copy[10] = u' ';
    line = copy;
  }
  ListingEntry e;
  const QChar kind = line[0];
  if (kind == u'-' || kind == u'f')
    e.IsFolder = false;
  else if (kind == u'd' || kind == u'l')
    e.IsFolder = true;
  else
    return std::nullopt;
  e.IsLink = kind == u'l';
  const Packed packed(line);
  e.Attributes = sharedAttributes(packed.word(0));

  int d1 = 5, sizeWord = 3, nameWord = 6;
  if (!packed.word(1).startsWith(u'[')) {
    const QStringView fifth = TrimmedView(packed.word(4));
    if (fifth.isEmpty()) return std::nullopt;
    if (fifth[0] == u'-' || isDigit(fifth[0])) {
      sizeWord = 4;
      nameWord = 7;
    } else {
      d1 = 4;
    }
  }
  e.Size = SharedSlice(source, packed.word(sizeWord));
  // The name follows the time-or-year word at its own position: the same
  // text may stand earlier in the line ("20246643 Apr 04  2024 f.dat").
  // A name keeps its blanks ("  leading two spaces.txt" on busybox and
  // inetutils): trimmed, it names a file the server does not have.
  const QStringView rest = packed.nameAfterWord(line, nameWord);
  e.Name = SharedSlice(source, kind == u'l' ? cutLinkTarget(rest) : rest);
  const auto [monthWord, dayWord, third] = threeWordsAt(line, d1);
  setModified(e, monthNameDate(monthWord, dayWord, third, now));
  return e;
}

std::optional<ListingEntry> parseDos(QStringView line, const Stamp& now, const QString* source) {
  ListingEntry e;
  setModified(e, dosDateTime(joined({wordAt(line, 0), wordAt(line, 1)}), now));
  e.IsFolder = line.contains(u"<dir>", Qt::CaseInsensitive);

  qsizetype sep = -1;  // index of the separating space
  for (qsizetype i = 38; i <= line.size() - 2; ++i)
    if (line[i] == u' ') {
      sep = i;
      break;
    }
  if (sep < 0) sep = line.lastIndexOf(u' ');
  if (sep < 0) return std::nullopt;

  // A blank name is judged with the other names.
  e.Name = SharedSlice(source, line.sliced(sep + 1));
  const QStringView rest = TrimmedView(line.first(sep));
  const QStringView sizeText = rest.sliced(rest.lastIndexOf(u' ') + 1);
  // 64 bits: a file over 2 GiB is not of size 0.
  bool ok = false;
  const qint64 size = sizeText.toLongLong(&ok);
  e.Size = QString::number(ok ? size : 0);
  return e;
}

std::optional<ListingEntry> parseDataSet(QStringView line, const Stamp& now, const QString* source) {
  if (line.first(qMin<qsizetype>(6, line.size())).compare(u"volume", Qt::CaseInsensitive) == 0 ||
      line.first(qMin<qsizetype>(8, line.size())).compare(u"migrated", Qt::CaseInsensitive) == 0)
    return std::nullopt;
  const Packed packed(line);
  ListingEntry e;
  // The data set name is the tenth and usually last column; taken like the
  // other columns it would always be empty, and no data set could be named.
  e.Name = SharedSlice(source, packed.wordOrLast(9));
  e.Size = SharedSlice(source, packed.word(1));
  e.Attributes = QStringLiteral("----------");

  const QStringView referred = TrimmedView(packed.word(2));
  auto part = [&](qsizetype from, qsizetype length) -> std::optional<int> {
    if (from >= referred.size()) return std::nullopt;
    return toInt(referred.sliced(from, qMin(length, referred.size() - from)));
  };
  const auto year = part(0, 4), month = part(5, 2), day = part(8, 2);
  QDate date = now.date;
  if (year && month && day) {
    date = QDate(*year, *month, *day);
    if (!date.isValid()) return std::nullopt;
  }
  setModifiedDate(e, date);
  return e;
}

std::optional<ListingEntry> parseBracketed(QStringView original, const Stamp& now) {
  if (original.size() <= 20) return std::nullopt;
  const QString line =
      ReplaceText(ReplaceText(original.toString(), QStringLiteral("  "), QStringLiteral(" ")), QStringLiteral(" "),
                  QStringLiteral("|"));
  ListingEntry e;
  const QChar kind = line[0];
  if (kind == u'-')
    e.IsFolder = false;
  else if (kind == u'd')
    e.IsFolder = true;
  else
    return std::nullopt;

  // Fields once, trimmed, by number.
  std::array<QStringView, 10> field{};
  {
    qsizetype start = 0;
    for (int n = 1; n <= 9; ++n) {
      const qsizetype bar = line.indexOf(u'|', start);
      field[size_t(n)] = TrimmedView(QStringView(line).sliced(start, (bar < 0 ? line.size() : bar) - start));
      if (bar < 0) break;
      start = bar + 1;
    }
  }
  e.Attributes = field[2].toString();
  // Nine fields mean owner and group, unless the name's own blanks made
  // them: the month's column tells where it can.
  bool withGroup = CountFields(line, u'|') == 9;
  if (MonthNumber(field[5]) > 0)
    withGroup = false;
  else if (MonthNumber(field[6]) > 0)
    withGroup = true;
  const int d1 = withGroup ? 6 : 5;
  e.Size = field[size_t(withGroup ? 5 : 4)].toString();
  // The name as listed, blanks and all, after the time-or-year word.
  e.Name = Packed(original).nameAfterWord(original, d1 + 1).toString();
  const QString date = joined({field[size_t(d1)], field[size_t(d1 + 1)], field[size_t(d1 + 2)]});
  setModified(e, monthNameDate(date, now));
  return e;
}

// "type=file;size=12;modify=20240102030405; name": the facts up to the
// first space, each "fact=value;", then the name as it stands.
bool looksLikeMlsd(QStringView line) {
  const qsizetype space = line.indexOf(u' ');
  if (space <= 0 || line[space - 1] != u';') return false;
  const QStringView facts = line.first(space);
  return facts.contains(u'=') && (facts.startsWith(u"type=", Qt::CaseInsensitive) ||
                                  facts.contains(u";type=", Qt::CaseInsensitive));
}

// UNIX.mode "0755" as the rights letters of a Unix listing.
QString unixRights(QStringView mode) {
  bool ok = false;
  const uint bits = mode.toString().toUInt(&ok, 8);
  if (!ok) return {};
  QString out;
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) out += (bits & (0400u >> i)) ? QChar::fromLatin1(kLetters[i]) : QChar(u'-');
  return out;
}

// modify=YYYYMMDDHHMMSS[.sss], in UTC.
std::optional<QDateTime> mlsdTime(QStringView v) {
  if (v.size() < 14) return std::nullopt;
  for (int i = 0; i < 14; ++i)
    if (!isDigit(v[i])) return std::nullopt;
  auto n = [&](int at, int len) { return v.sliced(at, len).toInt(); };
  const QDate date(n(0, 4), n(4, 2), n(6, 2));
  const QTime time(n(8, 2), n(10, 2), n(12, 2));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

std::optional<ListingEntry> parseMlsd(QStringView line, const Stamp& now, const QString* source) {
  const qsizetype space = line.indexOf(u' ');
  if (space <= 0) return std::nullopt;
  const QStringView facts = line.first(space);
  ListingEntry e;
  e.Name = SharedSlice(source, line.sliced(space + 1));
  QStringView type, size, modify, mode, perm;
  for (qsizetype start = 0; start < facts.size();) {
    qsizetype end = facts.indexOf(u';', start);
    if (end < 0) end = facts.size();
    const QStringView fact = facts.sliced(start, end - start);
    start = end + 1;
    const qsizetype eq = fact.indexOf(u'=');
    if (eq <= 0) continue;
    const QStringView key = fact.first(eq), value = fact.sliced(eq + 1);
    auto is = [&](QStringView name) { return key.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(u"type"))
      type = value;
    else if (is(u"size") || (size.isEmpty() && is(u"sizd")))  // sizd: a folder's own size
      size = value;
    else if (is(u"modify"))
      modify = value;
    else if (is(u"unix.mode"))
      mode = value;
    else if (is(u"perm"))
      perm = value;
  }
  // The folder itself and its parent are not entries (cdir often carries
  // a whole path as its name).
  if (type.compare(u"cdir", Qt::CaseInsensitive) == 0 || type.compare(u"pdir", Qt::CaseInsensitive) == 0)
    return std::nullopt;
  const bool link = type.startsWith(u"OS.unix=slink", Qt::CaseInsensitive) ||
                    type.compare(u"OS.unix=symlink", Qt::CaseInsensitive) == 0;
  const bool folder = type.compare(u"dir", Qt::CaseInsensitive) == 0;
  const bool file = type.compare(u"file", Qt::CaseInsensitive) == 0 || type.startsWith(u"OS.", Qt::CaseInsensitive);
  if (!link && !folder && !file) return std::nullopt;
  // A link is shown as the Unix listing shows one: as a folder that may be
  // entered, whatever it points to.
  e.IsFolder = folder || link;
  e.IsLink = link;
  const QString rights = unixRights(mode);
  e.Attributes = !rights.isEmpty() ? QChar(link ? u'l' : folder ? u'd' : u'-') + rights : perm.toString();
  e.Size = SharedSlice(source, size);
  if (const auto utc = mlsdTime(modify))
    setModified(e, stampOf(utc->toLocalTime()));
  else
    setModified(e, now);
  return e;
}

}  // namespace

QString WordAt(QStringView line, int n) { return wordAt(line, n).toString(); }

QString PackedWordAt(QStringView line, int n) { return Packed(line).word(n).toString(); }

QString TextAfter(QStringView line, QStringView word) { return textAfter(line, word).toString(); }

int LastSpacePos(QStringView line) { return int(line.lastIndexOf(u' ') + 1); }

int MonthNumber(QStringView text) {
  static constexpr const char16_t* kMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  if (text.size() != 3) return -1;
  if (text[0].unicode() > 127 || text[1].unicode() > 127 || text[2].unicode() > 127) {
    // Unicode case folding maps a few other letters onto ASCII ones ("ſ").
    for (int i = 0; i < 12; ++i)
      if (text.compare(QStringView(kMonths[i]), Qt::CaseInsensitive) == 0) return i + 1;
    return -1;
  }
  auto fold = [](QChar c) { return c >= u'A' && c <= u'Z' ? char16_t(c.unicode() + 32) : c.unicode(); };
  const char16_t a = fold(text[0]), b = fold(text[1]), c = fold(text[2]);
  for (int i = 0; i < 12; ++i)
    if (a == fold(kMonths[i][0]) && b == kMonths[i][1] && c == kMonths[i][2]) return i + 1;
  return -1;
}

int CountFields(QStringView text, QChar separator) {
  qsizetype end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  if (end == 0) return 0;
  return int(1 + text.first(end).count(separator));
}

QString FieldAt(int n, QStringView text, QChar separator) {
  if (n <= 0) return {};
  qsizetype start = 0;
  for (int i = 1; i < n; ++i) {
    const qsizetype p = text.indexOf(separator, start);
    if (p < 0) return {};
    start = p + 1;
  }
  const qsizetype p = text.indexOf(separator, start);
  return text.sliced(start, (p < 0 ? text.size() : p) - start).toString();
}

QString ReplaceText(const QString& text, const QString& find, const QString& replace) {
  if (find.isEmpty()) return text;
  QString out = text;
  // The original restarts its search at the start after each replacement; for
  // the texts used here, whole passes give the same result in linear rather
  // than quadratic time (100,000 spaces collapse in 17 passes).
  if (replace.contains(find, Qt::CaseInsensitive)) return out.replace(find, replace, Qt::CaseInsensitive);
  while (out.contains(find, Qt::CaseInsensitive)) out.replace(find, replace, Qt::CaseInsensitive);
  return out;
}

QString RenderModifiedDate(const QDate& date) { return renderer().date(date); }

QString RenderModified(const QDateTime& when) {
  ListingEntry e;
  setModified(e, stampOf(when.toLocalTime()));
  return e.Modified;
}

QDateTime MonthNameDate(const QString& text, const QDateTime& now) {
  const Stamp st = monthNameDate(text, stampOf(now));
  return {st.date, st.time};
}

QDateTime DosDateTime(const QString& text, const QDateTime& now) {
  const Stamp st = dosDateTime(text, stampOf(now));
  return {st.date, st.time};
}

QString DecodeListingText(const QByteArray& bytes) { return DecodeText(bytes); }

ListingFormat DetectListingFormatFromText(ListingFormat current, const QString& listing) {
  if (current != ListingFormat::Undetected && current != ListingFormat::Mlsd) {
    // Only an MLSD listing changes a decided layout; the first line tells.
    qsizetype start = 0;
    while (start < listing.size() && (listing[start] == u'\r' || listing[start] == u'\n')) ++start;
    qsizetype end = start;
    while (end < listing.size() && listing[end] != u'\r' && listing[end] != u'\n') ++end;
    return looksLikeMlsd(QStringView(listing).sliced(start, end - start)) ? ListingFormat::Mlsd : current;
  }
  qsizetype start = 0;
  while (start < listing.size()) {
    qsizetype end = start;
    while (end < listing.size() && listing[end] != u'\r' && listing[end] != u'\n') ++end;
    const QStringView line = QStringView(listing).sliced(start, end - start);
    start = end + 1;
    if (TrimmedView(line).isEmpty()) continue;
    if (looksLikeMlsd(line)) return ListingFormat::Mlsd;
    const QString head = line.first(qMin<qsizetype>(6, line.size())).toString().toLower();
    if (head.startsWith(u"- [") || head.startsWith(u"d [")) return ListingFormat::BracketedRights;
    if (head == u"volume") return ListingFormat::DataSetTable;
    if (isDigit(line[0])) return ListingFormat::Dos;
    return ListingFormat::Unix;
  }
  return ListingFormat::Undetected;
}

ListingFormat DetectListingFormat(ListingFormat current, const QString& listingPath) {
  if (current != ListingFormat::Undetected) return current;
  QFile file(listingPath);
  if (!file.open(QIODevice::ReadOnly)) return ListingFormat::Unix;
  return DetectListingFormatFromText(current, DecodeListingText(file.readAll()));
}

std::optional<ListingEntry> ParseListingLine(ListingFormat format, const QString& line, const QDateTime& when,
                                             bool* hostileName) {
  return ParseListingLine(format, QStringView(line), when, hostileName);
}

QString SharedSlice(const QString* source, QStringView part) {
  if (!source || part.isEmpty()) return part.toString();
  const QChar* begin = source->constData();
  if (part.data() < begin || part.data() + part.size() > begin + source->size()) return part.toString();
  QString::DataPointer shared = source->data_ptr();  // one more reference
  if (!shared.d_ptr()) return part.toString();          // raw data: nothing to share
  shared.ptr += part.data() - begin;
  shared.size = part.size();
  return QString(std::move(shared));
}

std::optional<ListingEntry> ParseListingLine(ListingFormat format, QStringView line, const QDateTime& when,
                                             bool* hostileName, const QString* source) {
  if (hostileName) *hostileName = false;
  const Stamp now = stampOf(when);
  std::optional<ListingEntry> entry;
  switch (format) {
    case ListingFormat::Unix: entry = parseUnix(line, now, source); break;
    case ListingFormat::Dos: entry = parseDos(line, now, source); break;
    case ListingFormat::DataSetTable: entry = parseDataSet(line, now, source); break;
    case ListingFormat::BracketedRights: entry = parseBracketed(line, now); break;
    case ListingFormat::Mlsd: entry = parseMlsd(line, now, source); break;
    case ListingFormat::Undetected: break;
  }
  if (!entry) return std::nullopt;
  switch (judgeName(entry->Name)) {
    case NameVerdict::Fine: return entry;
    case NameVerdict::ServerEntry: return std::nullopt;
    case NameVerdict::Hostile: break;
  }
  if (hostileName) *hostileName = true;
  return std::nullopt;
}

ListingFileGuard::~ListingFileGuard() {
  if (!kept_) QFile::remove(path_);
}

bool HoldsUnsendableName(QStringView line) { return line.contains(u'\r') || line.contains(QChar(0)); }

QString UnsendableNamesNote(int count, const QString& folder) {
  return QStringLiteral("%1 %2 in %3 cannot be sent in a command (CR, LF or NUL in the name): left out")
      .arg(count)
      .arg(count == 1 ? QStringLiteral("name") : QStringLiteral("names"), folder);
}

std::optional<ListingEntry> ParseListingLine(ListingFormat format, const QString& line, bool* hostileName) {
  return ParseListingLine(format, line, QDateTime::currentDateTime(), hostileName);
}

}  // namespace vantrel
