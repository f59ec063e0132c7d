#pragma once

#include <QWidget>
#include <memory>

#include "platform/program_folder.h"
#include "profiles/dialup_service.h"
#include "profiles/profile_store.h"

class QToolButton;

namespace vantrel {

// The desktop bar: a narrow, always-on-top window along the right edge of
// the screen, the application's main window.
class TfrmVantrelMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmVantrelMain(QWidget* parent = nullptr);
  ~TfrmVantrelMain() override;

  const ProgramFolders& folders() const { return folders_; }
  ProfileStore& store() { return store_; }

  // The "Menu" button: the site management window beside the bar.
  void btnNewSiteClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void loadBarSettings();
  void topmost(bool on);

  ProgramFolders folders_;
  ProfileStore store_;
  std::unique_ptr<DialUpService> dialUp_;
  ProgramSettings settings_;
  QToolButton* btnNewSite_;
};

}  // namespace vantrel
