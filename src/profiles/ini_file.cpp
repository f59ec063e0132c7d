#include "profiles/ini_file.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "platform/private_files.h"
#include "platform/text.h"
#include "platform/windows1252.h"

namespace vantrel {

namespace {


bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString oneLine(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out)
    if (c == u'\r' || c == u'\n' || c == QChar(0)) c = u' ';
  return out;
}

}  // namespace

StoreWriteError::StoreWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()), path_(path) {}

std::optional<int> parseIniInteger(QStringView text) {
  text = TrimmedView(text);
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    // Hexadecimal covers the 32 bits: 0xFFFFFFFF is -1, as on the original.
    bool ok = false;
    const qulonglong v = text.sliced(2).toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<int>(static_cast<quint32>(v));
  }
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

IniDocument IniDocument::fromBytes(const QByteArray& raw) {
  IniDocument doc;
  QByteArrayView body(raw);
  if (body.startsWith("\xEF\xBB\xBF")) {
    doc.bom_ = true;
    body = body.sliced(3);
  }
  doc.utf8_ = IsValidUtf8(body);
  doc.finalEol_ = body.isEmpty() || body.endsWith('\n');
  const qsizetype firstLf = body.indexOf('\n');
  doc.crlf_ = firstLf > 0 && body[firstLf - 1] == '\r';

  qsizetype start = 0;
  while (start < body.size()) {
    qsizetype end = body.indexOf('\n', start);
    if (end < 0) end = body.size();
    doc.lines_.push_back(doc.makeLine(body.sliced(start, end - start).toByteArray()));
    start = end + 1;
  }
  return doc;
}

IniDocument::Line IniDocument::makeLine(const QByteArray& raw) const {
  Line line;
  line.raw = raw;
  QByteArrayView bytes(raw);
  if (bytes.endsWith('\r')) bytes.chop(1);
  // Readers of the original stop at a NUL as at the end of a C string.
  if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes = bytes.first(nul);
  // Only the file's first bytes can be a byte order mark (taken off in
  // fromBytes); at the start of a line U+FEFF is text, which plain UTF-8
  // decoding would drop, turning "\uFEFF[x=v" into a section header.
  QString text;
  if (!utf8_)
    text = fromWindows1252(bytes);
  else if (bytes.startsWith("\xEF\xBB\xBF"))
    text = QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(3));
  else
    text = QString::fromUtf8(bytes);
  const QStringView t = TrimmedView(text);
  if (t.startsWith(u'[')) {
    qsizetype close = t.indexOf(u']');
    if (close < 0) close = t.size();
    line.kind = Kind::Section;
    line.name = TrimmedView(t.sliced(1, close - 1)).toString();
    return line;
  }
  const qsizetype eq = t.indexOf(u'=');
  if (eq < 0) return line;
  line.kind = Kind::Key;
  line.name = TrimmedView(t.first(eq)).toString();
  QStringView value = TrimmedView(t.sliced(eq + 1));
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
      value.back() == value.front())
    value = value.sliced(1, value.size() - 2);
  line.value = value.toString();
  return line;
}

QByteArray IniDocument::toBytes() const {
  QByteArray body;
  for (size_t i = 0; i < lines_.size(); ++i) {
    body += lines_[i].raw;
    if (i + 1 < lines_.size() || finalEol_) body += '\n';
  }
  // A code page 1252 file whose last byte outside UTF-8 was edited away would
  // be taken for UTF-8 by the next reader, and its other accented letters
  // would read differently ("\xC3\xA9" is two letters in 1252, one in UTF-8):
  // such a file is written in UTF-8 as a whole.
  if (!utf8_ && IsValidUtf8(body) && std::any_of(body.cbegin(), body.cend(), [](char c) { return c & 0x80; }))
    body = fromWindows1252(body).toUtf8();
  return bom_ ? "\xEF\xBB\xBF" + body : body;
}

QByteArray IniDocument::encodeLine(const QString& text) {
  QByteArray out;
  if (utf8_) {
    out = text.toUtf8();
  } else if (auto bytes = toWindows1252(text)) {
    out = *bytes;
  } else {
    // The text needs more than the old code page: the file moves to UTF-8 as a whole.
    for (Line& line : lines_) line.raw = fromWindows1252(line.raw).toUtf8();
    utf8_ = true;
    out = text.toUtf8();
  }
  if (crlf_) out += '\r';
  return out;
}

std::optional<std::pair<size_t, size_t>> IniDocument::sectionRange(QStringView section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::Section || !sameName(lines_[i].name, section)) continue;
    size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
    return std::pair{i, end};
  }
  return std::nullopt;
}

std::optional<size_t> IniDocument::keyLine(QStringView section, QStringView key) const {
  const auto range = sectionRange(section);
  if (!range) return std::nullopt;
  for (size_t i = range->first + 1; i < range->second; ++i)
    if (lines_[i].kind == Kind::Key && sameName(lines_[i].name, key)) return i;
  return std::nullopt;
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const {
  if (const auto i = keyLine(section, key)) return lines_[*i].value;
  return std::nullopt;
}

QString IniDocument::readString(QStringView section, QStringView key, const QString& def) const {
  QString v = value(section, key).value_or(def);
  if (v.size() > kMaxValueLength) v.truncate(kMaxValueLength);
  return v;
}

int IniDocument::readInteger(QStringView section, QStringView key, int def) const {
  const auto v = value(section, key);
  if (!v) return def;
  return parseIniInteger(*v).value_or(def);
}

bool IniDocument::readBool(QStringView section, QStringView key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniDocument::hasSection(QStringView section) const { return sectionRange(section).has_value(); }

QStringList IniDocument::sections() const {
  QStringList out;
  for (const Line& line : lines_)
    if (line.kind == Kind::Section) out << line.name;
  return out;
}

QStringList IniDocument::keys(QStringView section) const {
  QStringList out;
  if (const auto range = sectionRange(section))
    for (size_t i = range->first + 1; i < range->second; ++i)
      if (lines_[i].kind == Kind::Key) out << lines_[i].name;
  return out;
}

void IniDocument::setValue(QStringView section, QStringView key, QStringView value) {
  const QString sectionName = oneLine(section);
  const QString keyName = oneLine(key);
  const QByteArray raw = encodeLine(keyName + u'=' + oneLine(value));
  if (const auto i = keyLine(sectionName, keyName)) {
    lines_[*i] = makeLine(raw);
    return;
  }
  if (const auto range = sectionRange(sectionName)) {
    // After the section's last key, so that comments and blank lines that
    // separate it from the next section stay where they are.
    size_t at = range->first + 1;
    for (size_t i = range->first + 1; i < range->second; ++i)
      if (lines_[i].kind == Kind::Key) at = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), makeLine(raw));
    return;
  }
  finalEol_ = true;
  lines_.push_back(makeLine(encodeLine(u'[' + sectionName + u']')));
  lines_.push_back(makeLine(raw));
}

void IniDocument::setInteger(QStringView section, QStringView key, int value) {
  setValue(section, key, QString::number(value));
}

void IniDocument::setBool(QStringView section, QStringView key, bool value) {
  setValue(section, key, value ? u"1" : u"0");
}

bool IniDocument::removeKey(QStringView section, QStringView key) {
  const auto i = keyLine(section, key);
  if (!i) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
  return true;
}

bool IniDocument::removeSection(QStringView section) {
  const auto range = sectionRange(section);
  if (!range) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
  return true;
}

IniDocument IniFile::read() const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return IniDocument::fromBytes(file.readAll());
}

QString IniFile::readString(QStringView section, QStringView key, const QString& def) const {
  return read().readString(section, key, def);
}

int IniFile::readInteger(QStringView section, QStringView key, int def) const {
  return read().readInteger(section, key, def);
}

bool IniFile::readBool(QStringView section, QStringView key, bool def) const {
  return read().readBool(section, key, def);
}

void IniFile::writeString(QStringView section, QStringView key, QStringView value) {
  update([&](IniDocument& doc) { doc.setValue(section, key, value); });
}

void IniFile::writeInteger(QStringView section, QStringView key, int value) {
  update([&](IniDocument& doc) { doc.setInteger(section, key, value); });
}

void IniFile::writeBool(QStringView section, QStringView key, bool value) {
  update([&](IniDocument& doc) { doc.setBool(section, key, value); });
}

void IniFile::deleteKey(QStringView section, QStringView key) {
  update([&](IniDocument& doc) { doc.removeKey(section, key); });
}

void IniFile::eraseSection(QStringView section) {
  update([&](IniDocument& doc) { doc.removeSection(section); });
}

void IniFile::update(const std::function<void(IniDocument&)>& edit) {
  // A read-only file refuses the write even though its folder would let a
  // rename replace it, and even for root: a file without any write bit is
  // what the read-only attribute was on the original.
  const QFileInfo info(path_);
  constexpr auto kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  if (info.exists() && (!info.isWritable() || !(info.permissions() & kAnyWrite)))
    throw StoreWriteError(path_);

  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  if (!lock.tryLock(15000)) throw StoreWriteError(path_);

  IniDocument doc = read();
  const QByteArray before = doc.toBytes();
  edit(doc);
  const QByteArray after = doc.toBytes();
  if (after == before) return;

  // Hosts, user names and encrypted passwords: for the owner alone.
  PrepareNewPrivateFile(path_);
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(after) != after.size() || !file.commit())
    throw StoreWriteError(path_);
}

}  // namespace vantrel
