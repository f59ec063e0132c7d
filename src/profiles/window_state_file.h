#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

#include "profiles/ini_file.h"
#include "profiles/secret_box.h"

namespace vantrel {

// A window's placement in the terms of the stored keys.
struct WindowPlacement {
  int Flags = 0;
  int ShowCmd = 1;             // 1 normal, 2 minimised, 3 maximised
  QPoint MinPosition{-1, -1};
  QPoint MaxPosition{-1, -1};
  QRect NormalPosition;        // stored as left,top,right,bottom (right and bottom exclusive)

  bool operator==(const WindowPlacement&) const = default;
};

// The second INI file, "vantrel" in the user's configuration folder: one
// section per kind of window with its placement and a few control properties.
class WindowStateFile {
 public:
  WindowStateFile();
  explicit WindowStateFile(QString path, SecretBox secrets = SecretBox());

  IniFile& file() { return file_; }

  // Writes the position keys under their plain names and again with the
  // screen size appended, and "Visible" = 0.
  void savePlacement(const QString& section, const WindowPlacement& placement, QSize screen,
                     int pixelsPerInch);
  // The keys for this screen size first, the plain ones second; nothing when
  // the stored pixels per inch differ from the current ones.
  std::optional<WindowPlacement> restorePlacement(const QString& section, QSize screen,
                                                  int pixelsPerInch) const;

  // "component.property" is kept under "component_property".
  QString readProperty(const QString& section, const QString& component, const QString& property,
                       const QString& def = {}) const;
  void writeProperty(const QString& section, const QString& component, const QString& property,
                     const QString& value);
  // The same for passwords, stored protected.
  QString readSecretProperty(const QString& section, const QString& component, const QString& property) const;
  void writeSecretProperty(const QString& section, const QString& component, const QString& property,
                           const QString& value);

 private:
  IniFile file_;
  SecretBox secrets_;
};

}  // namespace vantrel
