/*
 * Keeps window placements and control properties as text in an INI file and reads them back. A
 * placement is saved under plain keys and under keys for the screen size; restoring prefers the
 * latter and gives nothing without a readable normal rectangle. Secret properties share the keys
 * of ordinary ones but pass through secrets_ in both directions. Section names are trimmed on each
 * of these paths, so that what was written is found again.
 */
#include "profiles/window_state_file.h"

#include <QStringList>

#include "platform/program_folder.h"
#include "platform/text.h"

namespace vantrel {

namespace {

// For example, NormPos on a 1920 by 1080 screen becomes NormPos(1920x1080).
QString sized(const QString& key, QSize screen) {
  return QStringLiteral("%1(%2x%3)").arg(key).arg(screen.width()).arg(screen.height());
}

QString minMaxText(const WindowPlacement& p) {
  return QStringLiteral("%1,%2,%3,%4")
      .arg(p.MinPosition.x())
      .arg(p.MinPosition.y())
      .arg(p.MaxPosition.x())
      .arg(p.MaxPosition.y());
}

// The far edges are computed from the size because QRect::right() is one less than left plus
// width. Left 100 and width 300 store 400, and restorePlacement gets 400 - 100 = 300 back.
QString normText(const QRect& r) {
  return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.left() + r.width()).arg(r.top() + r.height());
}

// All or nothing: a count other than four, or one part that is not a number, gives no result.
std::optional<std::array<int, 4>> fourNumbers(const QString& text) {
  const QStringList parts = text.split(u',');
  if (parts.size() != 4) return std::nullopt;
  std::array<int, 4> v{};
  for (int i = 0; i < 4; ++i) {
    const auto n = parseIniInteger(parts[i]);
    if (!n) return std::nullopt;
    v[size_t(i)] = *n;
  }
  return v;
}

// Section names are read trimmed; "SavedWindows_Sites_" + a name that ends
// in a blank is written and looked up the same way.
QString trimmed(const QString& section) { return TrimmedView(section).toString(); }

QString propertyKey(const QString& component, const QString& property) {
  return component + u'_' + property;
}

}  // namespace

WindowStateFile::WindowStateFile() : WindowStateFile(userConfigFolder() + QStringLiteral("/vantrel")) {}

WindowStateFile::WindowStateFile(QString path, SecretBox secrets)
    : file_(std::move(path)), secrets_(std::move(secrets)) {}

void WindowStateFile::savePlacement(const QString& name, const WindowPlacement& p, QSize screen,
                                    int pixelsPerInch) {
  const QString section = trimmed(name);
  file_.update([&](IniDocument& doc) {
    doc.setInteger(section, u"Flags", p.Flags);
    doc.setInteger(section, u"ShowCmd", p.ShowCmd);
    doc.setValue(section, u"MinMaxPos", minMaxText(p));
    doc.setValue(section, u"NormPos", normText(p.NormalPosition));
    // A later save on another screen size overwrites the plain keys but leaves these, so each size
    // keeps its own position.
    doc.setValue(section, sized(QStringLiteral("MinMaxPos"), screen), minMaxText(p));
    doc.setValue(section, sized(QStringLiteral("NormPos"), screen), normText(p.NormalPosition));
    doc.setInteger(section, u"PixelsPerInch", pixelsPerInch);
    doc.setBool(section, u"Visible", false);
  });
}

std::optional<WindowPlacement> WindowStateFile::restorePlacement(const QString& name, QSize screen,
                                                                 int pixelsPerInch) const {
  const QString section = trimmed(name);
  const IniDocument doc = file_.read();
  // A missing section or key reads as 0, which matches no real resolution, so a window never saved
  // also ends here.
  if (doc.readInteger(section, u"PixelsPerInch", 0) != pixelsPerInch) return std::nullopt;
  // The choice is made for each key separately. A sized value that exists but cannot be parsed
  // does not fall back to the plain one.
  auto pick = [&](const QString& key) {
    if (auto v = doc.value(section, sized(key, screen))) return v;
    return doc.value(section, key);
  };
  const auto norm = pick(QStringLiteral("NormPos"));
  const auto normNumbers = norm ? fourNumbers(*norm) : std::nullopt;
  if (!normNumbers) return std::nullopt;
  WindowPlacement p;
  const auto& [l, t, r, b] = *normNumbers;
  p.NormalPosition = QRect(l, t, r - l, b - t);
  // These positions are optional: when missing or malformed, both points stay at -1,-1 and the
  // placement is still returned.
  if (const auto minMax = pick(QStringLiteral("MinMaxPos")))
    if (const auto m = fourNumbers(*minMax)) {
      p.MinPosition = {(*m)[0], (*m)[1]};
      p.MaxPosition = {(*m)[2], (*m)[3]};
    }
  p.Flags = doc.readInteger(section, u"Flags", 0);
  p.ShowCmd = doc.readInteger(section, u"ShowCmd", 1);
  return p;
}

QString WindowStateFile::readProperty(const QString& section, const QString& component, const QString& property,
                                      const QString& def) const {
  return file_.readString(trimmed(section), propertyKey(component, property), def);
}

void WindowStateFile::writeProperty(const QString& section, const QString& component, const QString& property,
                                    const QString& value) {
  file_.writeString(trimmed(section), propertyKey(component, property), value);
}

QString WindowStateFile::readSecretProperty(const QString& section, const QString& component,
                                            const QString& property) const {
  // Read whole: protected, the text is longer than the value's limit allows.
  const auto stored = file_.read().value(section, propertyKey(component, property));
  // The length limit is applied to the revealed text, after the longer protected form has been
  // read in full.
  return secrets_.reveal(stored.value_or(QString())).left(IniDocument::kMaxValueLength);
}

void WindowStateFile::writeSecretProperty(const QString& section, const QString& component,
                                          const QString& property, const QString& value) {
  writeProperty(section, component, property, secrets_.protect(value));
}

}  // namespace vantrel
