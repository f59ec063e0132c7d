#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vantrel {

// How a file's transfer type is chosen: the three radio buttons.
enum class TransferMode { Autodetect, Binary, Ascii };

// Binary unless the mode says ASCII, or Autodetect finds the file's extension
// ("." included, compared without case) among the ";"-separated entries of
// asciiExtensions. An empty entry stands for files without an extension.
bool TransferIsBinary(TransferMode mode, const QString& asciiExtensions, const QString& localName);

// The type one file goes in, and why, for the log.
struct TransferTypeChoice {
  bool Binary = true;
  QString Why;
};
// Autodetect converts a text file (by its extension) only where the server
// keeps other line ends than this desktop: autodetectConverts is the
// engine's verdict on its server (false where it is not known), serverNote
// the engine's words for it. The ASCII button is the user's own choice and
// always means ASCII; asIs (an editor's saved bytes) is binary whatever the
// mode, so that what the editor wrote is what the server keeps.
TransferTypeChoice ChooseTransferType(TransferMode mode, const QString& asciiExtensions, const QString& localName,
                                      bool autodetectConverts, const QString& serverNote, bool asIs = false);
// Whether Autodetect takes this file for text at all (and so the server's
// line ends matter).
bool IsTextName(const QString& asciiExtensions, const QString& localName);

// Whether a file of this name may be on the server although its folder's
// listing did not show it: vsftpd and Pure-FTPd leave dotfiles out of LIST
// by default. Such a name is looked up before an upload replaces it.
bool ListingMayHide(const QString& name);

// A folder download descends at most this many levels below the folder
// asked for: a server that lists a folder inside itself (x holding x)
// would otherwise lead it on without end. Real trees are far shallower.
constexpr int kMostFolderDepth = 64;
// Why a folder `depth` levels below the one asked for is not descended
// into, for the log and the queue: too deep, or its local path would pass
// the system's limit (PATH_MAX). Empty when it may be.
QString FolderDescentRefusal(int depth, const QString& localPath);

// The path with one separator at its end; an empty path stays empty.
QString WithTrailingBackslash(const QString& path);

// Lower-cases the letters A to Z only, whatever the locale.
QString LowerCaseAsciiLetters(const QString& name);

// A name from the server may become one part of a local path only when it is
// not empty, "." or "..", and holds no separator or NUL.
bool IsSafeLocalName(const QString& name);

// Whether path lies directly in folder once every symbolic link of both is
// resolved (a link at path itself is followed too). A listing must never be
// able to make the client write anywhere else.
bool LiesDirectlyIn(const QString& folder, const QString& path);

// "59 sec", "60 sec", "1 min 1 sec".
QString TransferTimeText(qint64 seconds);

// "1.25 MB/sec", "1.50 KB/sec", "1000 bytes/sec": decimal units.
QString TransferRateText(qint64 bytesPerSecond);

// What the statistics panel shows for one progress event.
struct TransferFigures {
  QString Transferred, Rate, Elapsed, Left;
};

// One progress event of a file of `size` bytes (0 unknown, below 0 a
// listing) started at startTick, `now` milliseconds on the same clock.
// elapsedSeconds is updated as the event goes; lastShownSecond is the
// program-wide second of the last refresh. Empty when nothing is to be shown.
std::optional<TransferFigures> TransferProgressFigures(qint64 count, qint64 size, qint64 startTick, qint64 now,
                                                       qint64& elapsedSeconds, qint64& lastShownSecond);

}  // namespace vantrel
