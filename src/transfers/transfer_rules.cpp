/*
 * Answers the small questions a transfer raises: binary or ASCII, whether a folder may be
 * descended into, whether a server's name may become a local path, and how times, rates and
 * progress read on screen. The functions keep no state of their own; the progress one writes its
 * seconds back through the caller's references. The type choice builds up in layers, with
 * ChooseTransferType asking IsTextName, which runs TransferIsBinary as if the mode were
 * Autodetect. Only the two local path checks at work in LiesDirectlyIn and its helpers consult the
 * disk.
 */
#include "transfers/transfer_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <climits>

namespace vantrel {

bool TransferIsBinary(TransferMode mode, const QString& asciiExtensions, const QString& localName) {
  if (mode == TransferMode::Binary) return true;
  if (mode == TransferMode::Ascii) return false;
  const QString fileName = localName.mid(localName.lastIndexOf(u'/') + 1);
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // Only the last dot counts: "a.tar.gz" gives ".gz", and ".profile" is all extension.
  const QString extension = dot < 0 ? QString() : fileName.mid(dot).toLower();
  QString list = asciiExtensions;
  while (list.endsWith(u' ')) list.chop(1);
  // Splitting an empty list would yield one empty entry, which would turn every file without an
  // extension into ASCII.
  if (list.isEmpty()) return true;
  for (const QString& entry : list.split(u';'))
    if (entry.toLower() == extension) return false;
  return true;
}

bool IsTextName(const QString& asciiExtensions, const QString& localName) {
  return !TransferIsBinary(TransferMode::Autodetect, asciiExtensions, localName);
}

TransferTypeChoice ChooseTransferType(TransferMode mode, const QString& asciiExtensions, const QString& localName,
                                      bool autodetectConverts, const QString& serverNote, bool asIs) {
  if (asIs) return {true, QStringLiteral("binary (an edited file goes as the editor saved it)")};
  switch (mode) {
    case TransferMode::Binary: return {true, QStringLiteral("binary (the Binary button)")};
    case TransferMode::Ascii:
      return {false, serverNote.isEmpty() ? QStringLiteral("ASCII (the ASCII button)")
                                          : QStringLiteral("ASCII (the ASCII button; ") + serverNote + u')'};
    case TransferMode::Autodetect: break;
  }
  // Settled before the server's verdict, so serverNote is quoted only for text files.
  if (!IsTextName(asciiExtensions, localName)) return {true, QStringLiteral("binary (Autodetect: not a text type)")};
  if (autodetectConverts)
    return {false, QStringLiteral("ASCII (Autodetect: a text type, and ") + serverNote + u')'};
  return {true, QStringLiteral("binary (Autodetect: a text type, but ") + serverNote + u')'};
}

QString FolderDescentRefusal(int depth, const QString& localPath) {
  // Level 64 is still entered, level 65 is refused.
  if (depth > kMostFolderDepth)
    return QStringLiteral("Not descended into %1: more than %2 levels of folders (a folder that lists itself?)")
        .arg(localPath)
        .arg(kMostFolderDepth);
  // Counted in encoded bytes, as one character can take several; PATH_MAX includes the closing
  // NUL, so a path of exactly that length is already too long.
  if (QFile::encodeName(localPath).size() >= PATH_MAX)
    return QStringLiteral("Not descended into %1: the local path would pass the system's limit of %2 bytes")
        .arg(localPath)
        .arg(PATH_MAX);
  return {};
}

bool ListingMayHide(const QString& name) { return name.startsWith(u'.'); }

QString WithTrailingBackslash(const QString& path) {
  if (path.isEmpty() || path.endsWith(u'/')) return path;
  return path + u'/';
}

QString LowerCaseAsciiLetters(const QString& name) {
  QString out = name;
  for (QChar& c : out)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  return out;
}

bool IsSafeLocalName(const QString& name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c.unicode() == 0) return false;
  return true;
}

bool LiesDirectlyIn(const QString& folder, const QString& path) {
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  // A missing folder resolves to an empty string, which would equal the empty result of an equally
  // missing parent in the last comparison.
  if (realFolder.isEmpty()) return false;
  const QFileInfo target(path);
  // An existing entry (a link included) must resolve into the folder; a new
  // one is made in its parent, which must be the folder itself.
  if (target.exists() || target.isSymLink()) {
    const QString real = target.canonicalFilePath();
    // A dangling link resolves to nothing and is refused; writing through it could create a file
    // elsewhere.
    return !real.isEmpty() && QFileInfo(real).absolutePath() == realFolder;
  }
  return QFileInfo(target.absolutePath()).canonicalFilePath() == realFolder;
}

QString TransferTimeText(qint64 seconds) {
  // Minutes are the largest unit: 3725 gives "62 min 5 sec".
  if (seconds <= 60) return QString::number(seconds) + QStringLiteral(" sec");
  return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) +
         QStringLiteral(" sec");
}

QString TransferRateText(qint64 bytesPerSecond) {
  // The bound itself stays in the smaller unit: 1000000 reads "1000.00 KB/sec".
  if (bytesPerSecond > 1000000)
    return QString::number(double(bytesPerSecond) * 0.000001, 'f', 2) + QStringLiteral(" MB/sec");
  if (bytesPerSecond > 1000)
    return QString::number(double(bytesPerSecond) * 0.001, 'f', 2) + QStringLiteral(" KB/sec");
  return QString::number(bytesPerSecond) + QStringLiteral(" bytes/sec");
}

std::optional<TransferFigures> TransferProgressFigures(qint64 count, qint64 size, qint64 startTick, qint64 now,
                                                       qint64& elapsedSeconds, qint64& lastShownSecond) {
  if (size < 0) return std::nullopt;
  TransferFigures f;
  f.Transferred = QString::number(count) + QStringLiteral(" of ") + QString::number(size) + QStringLiteral(" bytes");
  // An empty file skips the timing, so only Transferred is filled in.
  if (size > 0) {
    elapsedSeconds = (now - startTick) / 1000;
    // Shows at most one refresh per second, and none while the whole-number rate is 0, which would
    // divide by zero below. elapsedSeconds has been updated even then.
    if (elapsedSeconds < 1 || elapsedSeconds == lastShownSecond || count / elapsedSeconds == 0) return std::nullopt;
    lastShownSecond = elapsedSeconds;
    // The average since the start: 3000000 of 12000000 bytes after 2500 ms count as 2 seconds, so
    // 1500000 a second, "1.50 MB/sec" and "6 sec" left.
    const qint64 perSecond = count / elapsedSeconds;
    f.Elapsed = TransferTimeText(elapsedSeconds);
    f.Rate = TransferRateText(perSecond);
    f.Left = TransferTimeText((size - count) / perSecond);
  }
  return f;
}

}  // namespace vantrel
