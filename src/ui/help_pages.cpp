#include "ui/help_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "platform/program_folder.h"
#include "ui/help_window.h"
#include "ui/ui_services.h"

static void initHelpResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(resources);
    return true;
  }();
  (void)done;
}

namespace vantrel {

QString HelpFolder() {
  const QString help = programPath(QStringLiteral("Help"));
  // An installed program reads the pages installed with it, unless the
  // user's own folder has its own copy of them.
  const QString page = QLatin1Char('/') + QLatin1String(kMainHelpPage);
  const QString installed = installedDataFolder() + QStringLiteral("/Help");
  if (!installedDataFolder().isEmpty() && !QFileInfo::exists(help + page) && QFileInfo::exists(installed + page))
    return installed;
  return QFileInfo(help).isDir() ? help : programFolder();
}

bool InstallHelpPages(const QString& folder) {
  initHelpResources();
  QDir().mkpath(folder);
  bool ok = true;
  for (const char* page : {kMainHelpPage, kSiteHelpPage}) {
    const QString target = folder + u'/' + QLatin1String(page);
    if (QFileInfo::exists(target)) continue;
    // Written under another name and renamed, so that a page is never seen
    // half written; the copy from the resources would be read-only.
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(QStringLiteral(":/Help/") + QLatin1String(page), partial)) {
      ok = false;
      continue;
    }
    QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!QFile::rename(partial, target)) {
      QFile::remove(partial);
      ok = false;
    }
  }
  return ok;
}

void EnsureHelpResources() { initHelpResources(); }

void OpenHelpPage(QWidget* parent, const QString& page) {
  Q_UNUSED(parent);
  const QString path = HelpFolder() + u'/' + page;
  UiServices::instance().openFileOr(path, [page] { TfrmHelp::Show(page); });
}

}  // namespace vantrel
