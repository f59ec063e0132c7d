#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vantrel {

// A write that the file system refused. The message is the one users see.
class StoreWriteError : public std::runtime_error {
 public:
  explicit StoreWriteError(const QString& path);
  const QString& path() const { return path_; }

 private:
  QString path_;
};

// The parsed text of one INI file, kept line by line so that a rewrite leaves
// every line it did not touch byte for byte as it was (CR LF ends, Windows-1252
// text and comments of files written on Windows survive an edit).
//
// Lookup follows the platform's profile services: section and key names
// compare without regard to case, the first matching section and key win,
// values are trimmed and lose one pair of enclosing quotes, lines before the
// first section and lines without "=" are not keys.
class IniDocument {
 public:
  static constexpr int kMaxValueLength = 1023;

  IniDocument() = default;
  static IniDocument fromBytes(const QByteArray& raw);
  QByteArray toBytes() const;

  // Raw stored text, not capped; empty optional when absent.
  std::optional<QString> value(QStringView section, QStringView key) const;

  // Typed reads with the semantics of the store (capped strings, "0x" hex,
  // unparsable integers read as the default, booleans as integers).
  QString readString(QStringView section, QStringView key, const QString& def) const;
  int readInteger(QStringView section, QStringView key, int def) const;
  bool readBool(QStringView section, QStringView key, bool def) const;

  bool hasSection(QStringView section) const;
  QStringList sections() const;
  QStringList keys(QStringView section) const;

  // A value is one line: CR, LF and NUL would split it into lines that the
  // next reader takes for keys or sections of their own, so they are written
  // as spaces. The same holds for section and key names.
  void setValue(QStringView section, QStringView key, QStringView value);
  void setInteger(QStringView section, QStringView key, int value);
  void setBool(QStringView section, QStringView key, bool value);
  bool removeKey(QStringView section, QStringView key);
  bool removeSection(QStringView section);

 private:
  enum class Kind { Other, Section, Key };
  struct Line {
    QByteArray raw;  // without the LF, with the CR of a CR LF end
    Kind kind = Kind::Other;
    QString name;    // section or key name, trimmed
    QString value;   // key lines only, trimmed and unquoted
  };

  Line makeLine(const QByteArray& raw) const;
  QByteArray encodeLine(const QString& text);
  // Index range [begin, end) of the lines of the first matching section,
  // begin being its header; empty optional when the section is missing.
  std::optional<std::pair<size_t, size_t>> sectionRange(QStringView section) const;
  std::optional<size_t> keyLine(QStringView section, QStringView key) const;

  std::vector<Line> lines_;
  bool crlf_ = false;  // new lines follow the first line's end
  bool bom_ = false;
  bool utf8_ = true;
  bool finalEol_ = true;
};

// Integer text as the store reads it; empty optional when unparsable.
std::optional<int> parseIniInteger(QStringView text);

// One INI file on disk. Reads parse the whole file each time: the store keeps
// nothing in memory, so a write by another window or instance is seen by the
// next read. Writes take a lock, read the current file, change it and replace
// it atomically (temporary file and rename): two instances writing different
// keys at once lose nothing, and a crash never leaves a cut file behind.
class IniFile {
 public:
  explicit IniFile(QString path) : path_(std::move(path)) {}
  const QString& path() const { return path_; }

  // A snapshot of the file; missing or unreadable files read as empty.
  IniDocument read() const;

  QString readString(QStringView section, QStringView key, const QString& def = {}) const;
  int readInteger(QStringView section, QStringView key, int def) const;
  bool readBool(QStringView section, QStringView key, bool def) const;

  // Each throws StoreWriteError when the file system refuses the write.
  void writeString(QStringView section, QStringView key, QStringView value);
  void writeInteger(QStringView section, QStringView key, int value);
  void writeBool(QStringView section, QStringView key, bool value);
  void deleteKey(QStringView section, QStringView key);
  void eraseSection(QStringView section);

  // Several changes written as one; nothing is written when edit() throws.
  void update(const std::function<void(IniDocument&)>& edit);

 private:
  QString path_;
};

}  // namespace vantrel
