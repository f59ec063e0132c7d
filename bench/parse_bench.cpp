// Listing parser throughput on generated 100,000-line listings, Modified
// rendering included, one core.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>

#include "directory/listing_parser.h"

using vantrel::ListingFormat;

namespace {

QStringList unixLines(int n) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  QStringList lines;
  lines.reserve(n);
  for (int i = 0; i < n; ++i) {
    const bool folder = i % 7 == 0;
    // Every third line carries a year instead of a time, so both date forms are parsed. The blank
    // before the year makes it as wide as "01:01".
    const QString when = i % 3 == 0 ? QStringLiteral(" %1").arg(1990 + i % 30)
                                      : QStringLiteral("%1:%2").arg(i % 24, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
    lines << QStringLiteral("%1   1 owner%2 group %3 %4 %5 %6 file number %7.dat")
                 .arg(folder ? "drwxr-xr-x" : "-rw-r--r--")
                 .arg(i % 5)
                 .arg(qint64(i) * 977, 10)
                 .arg(months[i % 12])
                 .arg(1 + i % 28, 2)
                 .arg(when)
                 .arg(i);
  }
  return lines;
}

QStringList dosLines(int n) {
  QStringList lines;
  lines.reserve(n);
  for (int i = 0; i < n; ++i) {
    const QString date = QStringLiteral("%1-%2-%3  %4:%5%6")
                             .arg(1 + i % 12, 2, 10, QChar('0'))
                             .arg(1 + i % 28, 2, 10, QChar('0'))
                             .arg(i % 100, 2, 10, QChar('0'))
                             .arg(1 + i % 12, 2, 10, QChar('0'))
                             .arg(i % 60, 2, 10, QChar('0'))
                             .arg(i % 2 ? "AM" : "PM");
    // Every seventh line is a folder. The <DIR> text fills 22 columns, as do the 21-wide size and
    // its blank, so names start in the same column.
    if (i % 7 == 0)
      lines << date + QStringLiteral("       <DIR>          folder %1").arg(i);
    else
      lines << date + QStringLiteral("%1 file number %2.dat").arg(qint64(i) * 977, 21).arg(i);
  }
  return lines;
}

// Returns the best of five rounds. The reference time is taken once, so every line of every round
// is parsed against the same moment.
double linesPerSecond(ListingFormat format, const QStringList& lines) {
  const QDateTime now = QDateTime::currentDateTime();
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer clock;
    clock.start();
    // Counts lines that parsed and gave a non-empty name, which also makes use of each result.
    qsizetype accepted = 0;
    for (const QString& line : lines)
      if (const auto e = vantrel::ParseListingLine(format, line, now)) accepted += e->Name.size() > 0;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // A refused line only causes a warning: the rate still divides all lines by the time taken.
    if (accepted != lines.size()) std::fprintf(stderr, "warning: %lld of %lld accepted\n", (long long)accepted, (long long)lines.size());
    best = std::max(best, double(lines.size()) / seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int n = 100000;
  // The listing is built before the call begins, so generating it is not timed.
  const double unix = linesPerSecond(ListingFormat::Unix, unixLines(n));
  const double dos = linesPerSecond(ListingFormat::Dos, dosLines(n));
  std::printf("%-18s %14s\n", "listing", "lines/s (best of 5)");
  std::printf("%-18s %14.0f\n", "unix 100k", unix);
  std::printf("%-18s %14.0f\n", "dos 100k", dos);
  std::printf("bench parse-unix-100k: lines_per_s=%.0f\n", unix);
  std::printf("bench parse-dos-100k: lines_per_s=%.0f\n", dos);
  return 0;
}
