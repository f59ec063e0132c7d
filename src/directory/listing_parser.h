#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace vantrel {

// The line layout of a server's LIST output, decided once per site window;
// Mlsd is the machine format of MLSD (RFC 3659), which a session uses where
// the server has it, and is told from the text of every listing.
enum class ListingFormat { Undetected, Unix, DataSetTable, Dos, BracketedRights, Mlsd };

struct ListingEntry {
  QString Name;
  bool IsFolder = false;
  // A symbolic link whose target's kind the listing does not tell: shown
  // as a folder, and taken as a file where the server refuses to enter it.
  bool IsLink = false;
  QString Attributes;
  QString Modified;  // short date, space, long time; no time at midnight
  // The date and time the text shows, as a value for sorting: the listed
  // wall-clock date and time at the local zone's offset of that moment
  // (date() and time() give them back as listed).
  QDateTime ModifiedAt;
  QString Size;

  bool operator==(const ListingEntry&) const = default;
};

// Decides the format from the listing file unless `current` is already
// decided. An MLSD listing is always recognised as such, and a decided
// Mlsd gives way to the layout of a LIST listing: a window shows cached
// listings of either kind. A listing without a non-blank line decides nothing: the first
// folder of a window may be empty, and the next listing must still be able to
// pick a Dos layout. An unreadable file counts as Unix.
ListingFormat DetectListingFormat(ListingFormat current, const QString& listingPath);
ListingFormat DetectListingFormatFromText(ListingFormat current, const QString& listing);

// One line of a listing; empty when the line is rejected. Never throws, for
// any input. `now` decides years of dates without one and stands in for
// dates that do not convert.
//
// A name that is empty or holds "/", "\", NUL, CR or LF rejects the line, and
// `hostileName` (when given) is then set to true; it is false for every other
// result. Such a name would lead a download, delete or folder change outside
// the folder that was listed. The names "." and ".." are rejected too, but
// are not hostile: servers list them in every folder.
std::optional<ListingEntry> ParseListingLine(ListingFormat format, const QString& line,
                                             const QDateTime& now = QDateTime::currentDateTime(),
                                             bool* hostileName = nullptr);
std::optional<ListingEntry> ParseListingLine(ListingFormat format, const QString& line, bool* hostileName);
// The same for a line inside a larger text, which then need not be copied.
// With `source`, the text the line lies in, the entry's name and size
// share its buffer (see SharedSlice) rather than each being copied.
std::optional<ListingEntry> ParseListingLine(ListingFormat format, QStringView line, const QDateTime& now,
                                             bool* hostileName, const QString* source = nullptr);

// Whether a line (its line end taken off) that was rejected as hostile
// named an entry that cannot be sent back in a command: a CR or NUL in it
// (an LF would have ended the line). Such names are left out of listings.
bool HoldsUnsendableName(QStringView line);
// The log line of a folder whose listing had such names.
QString UnsendableNamesNote(int count, const QString& folder);

// A listing file that is deleted when it goes out of scope unless the
// listing succeeded: a failed or stopped listing leaves nothing behind (a
// listing that never ended may have grown to the engine's ListingLimit).
class ListingFileGuard {
 public:
  explicit ListingFileGuard(QString path) : path_(std::move(path)) {}
  ~ListingFileGuard();
  ListingFileGuard(const ListingFileGuard&) = delete;
  ListingFileGuard& operator=(const ListingFileGuard&) = delete;
  // The listing's result; the file stays when it succeeded.
  bool Done(bool succeeded) {
    kept_ = succeeded;
    return succeeded;
  }

 private:
  QString path_;
  bool kept_ = false;
};

// `part` as a string that shares the buffer of `source` when it lies inside
// it: no copy and no allocation, one more reference to the whole text. It
// is not followed by a NUL unless the text's owner writes one there; any
// change to it copies it first, as with any shared string. A copy when
// `part` lies elsewhere.
QString SharedSlice(const QString* source, QStringView part);

// Listing bytes as text: UTF-8 when they are valid UTF-8, else Windows-1252
// (older servers send names in their own code page).
QString DecodeListingText(const QByteArray& bytes);

// `Modified` text of a date-time, in the user's formats, shown in local time
// with the zone of that moment.
QString RenderModified(const QDateTime& when);
QString RenderModifiedDate(const QDate& date);

// The month-name and Dos date rules; both fall back to `now`.
QDateTime MonthNameDate(const QString& text, const QDateTime& now);
QDateTime DosDateTime(const QString& text, const QDateTime& now);

// Text helpers; positions count from 1.
QString WordAt(QStringView line, int n);
QString PackedWordAt(QStringView line, int n);
QString TextAfter(QStringView line, QStringView word);
int LastSpacePos(QStringView line);
int MonthNumber(QStringView text);
int CountFields(QStringView text, QChar separator);
QString FieldAt(int n, QStringView text, QChar separator);
QString ReplaceText(const QString& text, const QString& find, const QString& replace);

}  // namespace vantrel
