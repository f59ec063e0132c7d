#pragma once

#include <QList>
#include <QString>

namespace vantrel {

// Column order and sort of a site window's file list, per user and profile,
// under "CurrentFileView/<profile>" of the settings of "Corvane Ltd"/"Vantrel".
struct FileViewSettings {
  QList<int> Order;  // empty: the design order
  bool Ascending = true;
  int SortCol = 0;

  static FileViewSettings read(const QString& profileName);
  void write(const QString& profileName) const;

  bool operator==(const FileViewSettings&) const = default;
};

}  // namespace vantrel
