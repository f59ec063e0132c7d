#include "profiles/file_view_settings.h"

#include <QSettings>
#include <QStringList>

namespace vantrel {

namespace {

QString base(const QString& profileName) { return QStringLiteral("CurrentFileView/") + profileName; }

}  // namespace

FileViewSettings FileViewSettings::read(const QString& profileName) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvane Ltd"),
                     QStringLiteral("Vantrel"));
  const QString key = base(profileName);
  FileViewSettings s;
  const QStringList order =
      settings.value(key + QStringLiteral("/Columns/Order")).toString().split(u',', Qt::SkipEmptyParts);
  for (const QString& part : order) {
    bool ok = false;
    const int column = part.trimmed().toInt(&ok);
    if (!ok) {  // a damaged order falls back to the design order as a whole
      s.Order.clear();
      break;
    }
    s.Order << column;
  }
  bool ok = false;
  const int ascending = settings.value(key + QStringLiteral("/Sort/Ascending"), 1).toInt(&ok);
  s.Ascending = ok ? ascending != 0 : true;
  const int sortCol = settings.value(key + QStringLiteral("/Sort/SortCol"), 0).toInt(&ok);
  s.SortCol = ok ? sortCol : 0;
  return s;
}

void FileViewSettings::write(const QString& profileName) const {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvane Ltd"),
                     QStringLiteral("Vantrel"));
  const QString key = base(profileName);
  QStringList order;
  for (int column : Order) order << QString::number(column);
  settings.setValue(key + QStringLiteral("/Columns/Order"), order.join(u','));
  settings.setValue(key + QStringLiteral("/Sort/Ascending"), Ascending ? 1 : 0);
  settings.setValue(key + QStringLiteral("/Sort/SortCol"), SortCol);
}

}  // namespace vantrel
