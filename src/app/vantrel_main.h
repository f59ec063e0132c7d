#pragma once

#include <QWidget>

#include "platform/program_folder.h"

namespace vantrel {

// The desktop bar: a narrow, always-on-top window along the right edge of
// the screen, the application's main window.
class TfrmVantrelMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmVantrelMain(QWidget* parent = nullptr);

  const ProgramFolders& folders() const { return folders_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  ProgramFolders folders_;
};

}  // namespace vantrel
