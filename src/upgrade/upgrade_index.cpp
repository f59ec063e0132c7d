/*
 * Finds a version's entry in the upgrade index and tests whether an offered file name can serve as
 * a single path component.
 */
#include "upgrade/upgrade_index.h"

#include <QList>

#include "platform/text.h"

namespace vantrel {

std::optional<UpgradeLine> FindUpgradeLine(QStringView indexText, QStringView version) {
  for (QStringView line : indexText.tokenize(u'\n')) {
    const auto fields = line.split(u'|');
    // A short line yields empty fields: "1.01B1|Text" gives an empty ReleaseFile, which
    // IsPlainFileName() refuses.
    auto field = [&](qsizetype i) { return i < fields.size() ? TrimmedView(fields[i]).toString() : QString(); };
    if (field(0) == version) return UpgradeLine{field(0), field(1), field(2)};
  }
  return std::nullopt;
}

bool IsPlainFileName(const QString& name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (QChar c : name)
    if (c == u'/' || c == u'\\' || c.unicode() < 32 || c.unicode() == 127) return false;
  return true;
}

}  // namespace vantrel
