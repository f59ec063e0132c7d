#pragma once

// One fuzz input through the INI reader and writer: the bytes are a settings
// file; it is read every way the stores read, and the writer's promises are
// checked on it. Shared by the libFuzzer target and by the test that replays
// the kept corpus. The result names the broken promise; empty when all held.
#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"
#include "profiles/ini_file.h"
#include "profiles/profile_store.h"
#include "profiles/window_state_file.h"

namespace vantrel {

namespace inifuzz {

inline bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

inline bool oneLine(QStringView text) {
  for (const QChar c : text)
    if (c == u'\r' || c == u'\n' || c.unicode() == 0) return false;
  return true;
}

// Text that a reader gives back exactly as written: values lose blanks at
// their ends and one pair of enclosing quotes.
inline bool plainValue(QStringView v) {
  if (!oneLine(v) || TrimmedView(v).size() != v.size()) return false;
  return !(v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front());
}

// Names that a header or key line can hold: "]" ends a section name, "=" a
// key name, and a key line that starts with "[" is a header.
inline bool plainSection(QStringView n) { return !n.isEmpty() && plainValue(n) && !n.contains(u']'); }
inline bool plainKey(QStringView n) {
  return !n.isEmpty() && plainValue(n) && !n.contains(u'=') && !n.startsWith(u'[');
}

inline std::string say(const QString& what, QStringView section, QStringView key) {
  return (what + QStringLiteral(" [%1] %2").arg(section, key)).toStdString();
}

// Every key of `before` other than those `skip` names reads the same in
// `after`. Bounded, so that large inputs stay quick.
template <typename Skip>
std::string othersUnchanged(const IniDocument& before, const IniDocument& after, Skip skip, const char* step) {
  int checked = 0;
  for (const QString& s : before.sections()) {
    for (const QString& k : before.keys(s)) {
      if (++checked > 64) return {};
      if (skip(s, k)) continue;
      if (before.value(s, k) != after.value(s, k))
        return say(QStringLiteral("%1 changed another key:").arg(QLatin1String(step)), s, k);
    }
  }
  return {};
}

// The store's readers on the file at `path`.
inline void readAsTheStoresDo(const QString& path, const QString& keyPath, const QStringList& sections) {
  const ProfileStore store(path, SecretBox(keyPath));
  volatile qsizetype sink = 0;
  sink = sink + store.count();
  for (int n = 1; n <= 2; ++n) {
    const SiteProfile p = store.read(n);
    sink = sink + p.Name.size() + p.Password.size() + p.ProxyPassword.size() + p.Port + p.TimeOut;
    sink = sink + store.lastSortColumn(n) + store.lastSortAscending(n) + store.columnWidth(p.Name, n, 100);
  }
  const ProgramSettings settings = store.readSettings();
  sink = sink + settings.DialPassword.size() + settings.AsciiExtensions.size();
  sink = sink + store.readFlag(QStringLiteral("History"), QStringLiteral("StopWelcome"));
  const WindowStateFile windows(path, SecretBox(keyPath));
  for (qsizetype i = 0; i < sections.size() && i < 2; ++i) {
    if (const auto placement = windows.restorePlacement(sections[i], QSize(1920, 1080), 96))
      sink = sink + placement->NormalPosition.width() + placement->ShowCmd;
    sink = sink + windows.readProperty(sections[i], QStringLiteral("edtHost"), QStringLiteral("Text")).size();
    sink = sink + windows.readSecretProperty(sections[i], QStringLiteral("edtPassword"), QStringLiteral("Text")).size();
  }
}

}  // namespace inifuzz

inline std::string RunIniFuzzInput(const uint8_t* data, size_t size, const QString& scratchDir) {
  using namespace inifuzz;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

  // A file nobody edits is written back byte for byte.
  const IniDocument doc = IniDocument::fromBytes(bytes);
  if (doc.toBytes() != bytes) return "the unedited document did not give its bytes back";

  // Every typed read of every key.
  const QStringList sections = doc.sections();
  volatile qsizetype sink = 0;
  for (const QString& s : sections) {
    sink = sink + doc.hasSection(s);
    for (const QString& k : doc.keys(s)) {
      sink = sink + doc.readString(s, k, {}).size() + doc.readInteger(s, k, 7) + doc.readBool(s, k, true);
      if (doc.readString(s, k, {}).size() > IniDocument::kMaxValueLength) return say("a string over the cap", s, k);
    }
  }

  // The edits take their names from the file and their value from its last
  // line, read as UTF-8, so that a Windows-1252 file meets text outside its
  // code page too.
  const qsizetype lastBreak = bytes.lastIndexOf('\n');
  QString value = QString::fromUtf8(bytes.sliced(lastBreak + 1));
  value.truncate(IniDocument::kMaxValueLength);
  const QString oldSection = sections.isEmpty() ? QStringLiteral("Main") : sections.front();
  const QStringList oldKeys = doc.keys(oldSection);
  const QString oldKey = oldKeys.isEmpty() ? QStringLiteral("Site1") : oldKeys.back();
  struct Edit {
    QString section, key;
  };
  const Edit edits[] = {
      {oldSection, oldKey}, {oldSection, QStringLiteral("NewKey")}, {QStringLiteral("New Section"), oldKey}};

  // A value written is read back by the next reader of the file, and no
  // other key changes.
  if (plainValue(value)) {
    for (const Edit& e : edits) {
      if (!plainSection(e.section) || !plainKey(e.key)) continue;
      IniDocument edited = doc;
      edited.setValue(e.section, e.key, value);
      const IniDocument reread = IniDocument::fromBytes(edited.toBytes());
      if (reread.value(e.section, e.key) != value) return say("a written value did not read back:", e.section, e.key);
      auto skip = [&](QStringView s, QStringView k) { return sameName(s, e.section) && sameName(k, e.key); };
      if (auto failure = othersUnchanged(doc, reread, skip, "a write"); !failure.empty()) return failure;
    }
  }

  // Deleting a key or a section leaves every other key as it was.
  {
    IniDocument edited = doc;
    edited.removeKey(oldSection, oldKey);
    auto skip = [&](QStringView s, QStringView k) { return sameName(s, oldSection) && sameName(k, oldKey); };
    if (auto failure = othersUnchanged(doc, IniDocument::fromBytes(edited.toBytes()), skip, "deleting a key");
        !failure.empty())
      return failure;
  }
  {
    IniDocument edited = doc;
    edited.removeSection(oldSection);
    auto skip = [&](QStringView s, QStringView) { return sameName(s, oldSection); };
    if (auto failure = othersUnchanged(doc, IniDocument::fromBytes(edited.toBytes()), skip, "erasing a section");
        !failure.empty())
      return failure;
  }

  // The same file on disk, through the stores.
  const QString path = scratchDir + QStringLiteral("/fuzz.ini");
  const QString keyPath = scratchDir + QStringLiteral("/fuzz.key");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
      return "the scratch file could not be written";
  }
  readAsTheStoresDo(path, keyPath, sections);

  // A profile written under a name from the file reads back as written.
  if (plainValue(value) && plainSection(oldSection)) {
    SiteProfile p;
    p.Name = oldSection;
    p.Desktop = size % 2;
    p.Host = value;
    p.User = value;
    p.Password = value;
    p.Port = int(size) - 100;
    p.RemoteDir = value;
    p.ProxyPassword = value;
    p.TimeOut = -int(size);
    p.Passive = size % 3 == 0;
    ProfileStore store(path, SecretBox(keyPath));
    try {
      store.replace(1, p);
    } catch (const StoreWriteError&) {
      return "the store refused a write to its scratch file";
    }
    SiteProfile back = store.read(1);
    p.Number = 1;
    back.LastVisit = p.LastVisit;  // not written by the editor's save
    if (!(back == p)) return say("a profile did not read back as written:", oldSection, {});
  }
  return {};
}

}  // namespace vantrel
