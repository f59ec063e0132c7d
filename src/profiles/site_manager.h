#pragma once

#include <QDialog>
#include <functional>

#include "profiles/autostart_entry.h"
#include "profiles/dialup_service.h"
#include "profiles/profile_store.h"

class QMenu;
class QPushButton;
class QToolButton;

namespace vantrel {

class TfrmNewSite;

// The site management window: a small borderless menu window beside the
// bar. Its operations (add, edit, remove, options) also serve the bar's
// menus, on a window that is then never shown. The bar reads the three
// result flags when it is done with it.
class TfrmSelect : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCancelTag = 999999;

  TfrmSelect(ProfileStore& store, DialUpService& dialUp, AutostartEntry autostart, QWidget* parent = nullptr);

  bool FromBarMenu = false;
  bool CloseRequested = false;
  bool ProfilesChanged = false;
  bool OptionsChanged = false;

  // The bar, for placement when FromBarMenu is set.
  void SetBar(QWidget* bar) { bar_ = bar; }

  // kind 0 desktop, 1 alternate; the editor is placed beside `source`.
  void AddProfile(int kind, QWidget* source = nullptr);
  void EditProfile(int number, QWidget* source = nullptr);
  void RemoveProfile(int number);
  void ShowOptions(QWidget* source = nullptr);
  // The upgrade window; a verified release it fetched is started and the
  // program ends.
  void OpenUpgrade();

  QMenu* editMenu() const { return editMenu_; }
  bool removeMode() const { return removeMode_; }

  // Called with each editor before it is shown (tests drive it from here).
  std::function<void(TfrmNewSite&)> OnEditorCreated;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* addButton(const char* name, const QString& caption, const QString& hint);
  void place(QWidget* window, QWidget* source);
  void rebuildMenu();
  void popupMenu(QPushButton* from, bool removeMode);
  void itemChosen(int number);
  void openHelp();
  void applyToolTips();
  int runModal(QDialog& dialog);
  void safely(const std::function<void()>& operation);

  ProfileStore& store_;
  DialUpService& dialUp_;
  AutostartEntry autostart_;
  QWidget* bar_ = nullptr;
  QMenu* editMenu_;
  bool removeMode_ = false;
  QPushButton* btnAddSite_;
  QPushButton* btnNewAlternate_;
  QPushButton* btnEditSite_;
  QPushButton* btnRemove_;
  QPushButton* btnOptions_;
};

}  // namespace vantrel
