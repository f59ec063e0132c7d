/*
 * Keeps one window per site number and opens, reuses or closes those windows. OpenSiteWindow first
 * looks the number up in the shared list; a window found there is brought back and reconnected if
 * needed, otherwise a new one is built, tagged and appended. The list holds guarded pointers, so a
 * destroyed window reads as null and is skipped.
 */
#include "site/open_sites.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "app/splash_form.h"
#include "profiles/profile_store.h"
#include "site/site_window.h"
#include "ui/pictures.h"

namespace vantrel {

int CurrentSiteNumber = 0;

TfrmBrowsSite* OpenSiteWindowList::find(int number) const {
  for (const QPointer<TfrmBrowsSite>& w : list_)
    if (w && w->Tag == number) return w;
  return nullptr;
}

// Drops the entry for number and, on the way to it, entries whose window is already gone.
void OpenSiteWindowList::remove(int number) {
  for (qsizetype i = 0; i < list_.size(); ++i)
    if (!list_[i] || list_[i]->Tag == number) {
      // Worked out before removeAt, which shifts the next entry into slot i.
      const bool match = list_[i] && list_[i]->Tag == number;
      list_.removeAt(i);
      if (match) return;
      // Steps back so the shifted entry is checked too: in [null, 7], removing 7 drops slot 0,
      // then looks at slot 0 again.
      --i;
    }
}

void OpenSiteWindowList::append(TfrmBrowsSite* window) { list_.append(window); }

QList<TfrmBrowsSite*> OpenSiteWindowList::windows() const {
  QList<TfrmBrowsSite*> out;
  for (const QPointer<TfrmBrowsSite>& w : list_)
    if (w) out << w.data();
  return out;
}

OpenSiteWindowList& OpenSiteWindows() {
  static OpenSiteWindowList list;
  return list;
}

QHash<int, QString>& SiteSectionTable() {
  static QHash<int, QString> table;
  return table;
}

namespace {

void applyToolTips(QWidget* window, bool show) {
  if (show) return;
  // Qt has no per-window switch: the hints are taken away instead.
  window->setToolTip(QString());
  // Reaches only the children that exist now; a widget added later keeps its hint.
  for (QWidget* w : window->findChildren<QWidget*>()) w->setToolTip(QString());
}

}  // namespace

TfrmBrowsSite* OpenSiteWindow(const SiteHost& host, int number, bool dropInProgress) {
  if (TfrmBrowsSite* window = OpenSiteWindows().find(number)) {
    if (window->MinimizedToTray())
      window->RestoreFromTray();
    else if (window->isVisible()) {
      window->showNormal();
      window->raise();
      window->activateWindow();
    } else {
      window->show();
    }
    if (!window->FTP->Connected()) window->StartSession();
    return window;
  }

  SiteSectionTable().insert(number, host.Store->name(number));
  CurrentSiteNumber = number;
  if (host.DialUpCheck) host.DialUpCheck();
  TSplashForm::ShowShared(QStringLiteral("Preparing Site Window"));

  auto* window = new TfrmBrowsSite(host);
  if (host.Bar) QObject::connect(host.Bar, &QObject::destroyed, window, &QObject::deleteLater);
  QCoreApplication::processEvents();
  window->Tag = number;

  QIcon icon;
  if (number < 1000) {
    const int index = host.Store->read(number).ImageIndex;
    if (index >= 0 && index < SitePictures().size()) icon = SitePictures().at(index);
  }
  // Numbers from 1000 up and picture indexes out of range arrive here with a null icon.
  if (icon.isNull()) icon = host.Bar ? host.Bar->windowIcon() : QApplication::windowIcon();
  window->setWindowIcon(icon);
  window->Tray->setIcon(icon);

  applyToolTips(window, host.Store->readSettings().ToolTips);
  OpenSiteWindows().append(window);
  if (dropInProgress)
    window->StartSession();
  else
    window->show();
  return window;
}

void CloseAllConnections() {
  // Works on a copy, so entries leaving the list during close() do not shift the indexes; the
  // newest entry closes first.
  const QList<TfrmBrowsSite*> windows = OpenSiteWindows().windows();
  for (qsizetype i = windows.size() - 1; i >= 0; --i) windows[i]->close();
}

}  // namespace vantrel
