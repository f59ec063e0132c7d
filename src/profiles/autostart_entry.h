#pragma once

#include <QString>

namespace vantrel {

// The start-up entry: an XDG autostart file "vantrel - Corvane Ltd.desktop"
// in the user's autostart folder, which the desktop starts at log-on.
class AutostartEntry {
 public:
  // The entry for this user; the folder may be given for tests.
  AutostartEntry();
  explicit AutostartEntry(QString folder) : folder_(std::move(folder)) {}

  QString path() const;
  bool exists() const;
  // Created, or brought up to date when it exists: target the program,
  // working folder the program's folder. False when it cannot be written.
  bool write(const QString& program, const QString& workingFolder) const;
  void remove() const;

 private:
  QString folder_;
};

}  // namespace vantrel
