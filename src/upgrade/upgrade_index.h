#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace vantrel {

// The version key by which the index names the releases that upgrade this one.
inline constexpr QStringView kUpgradeVersionKey = u"1.01B1";

// One line of the upgrade index "vtrlupgrds": installed version | release
// text | file name, each field trimmed.
struct UpgradeLine {
  QString Version;
  QString ReleaseName;
  QString ReleaseFile;
};

// The first line whose first field is exactly `version`.
std::optional<UpgradeLine> FindUpgradeLine(QStringView indexText, QStringView version = kUpgradeVersionKey);

// A name the server offers must stay a file of the folder it is put in: not
// empty, no folder part, no "." or "..", no control characters.
bool IsPlainFileName(const QString& name);

}  // namespace vantrel
