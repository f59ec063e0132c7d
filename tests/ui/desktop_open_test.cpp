// The desktop's real opener, xdg-open, with a "browser" of the test's own:
// what the desktop cannot open is reported, and help then opens in the
// program's own window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <optional>

#include "support/scripted_ui.h"
#include "ui/desktop_open.h"
#include "ui/help_pages.h"
#include "ui/help_window.h"
#include "ui/ui_services.h"

namespace vantrel::testing {
namespace {

// A desktop with no session, no display and no MIME handlers: xdg-open
// falls back to $BROWSER, which is a script that records its argument and
// exits with the code given.
class BareDesktop {
 public:
  explicit BareDesktop(int browserCode) {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "XDG_DATA_DIRS",
                             "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "MAILCAPS"}) {
      saved_.append({name, qgetenv(name)});
      qunsetenv(name);
    }
    const QString browser = dir_.filePath("browser");
    QFile script(browser);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\nexit " + QByteArray::number(browserCode) + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* folder : {"data", "config"}) QDir().mkpath(dir_.filePath(folder));
    qputenv("BROWSER", QFile::encodeName(browser));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir_.filePath("data")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir_.filePath("config")));
    qputenv("MAILCAPS", QFile::encodeName(dir_.filePath("config/mailcap")));
  }
  ~BareDesktop() {
    for (const auto& [name, value] : saved_) {
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
    }
  }
  // What the browser was given; empty when it never ran.
  QString opened() const {
    QFile f(dir_.filePath("browser.opened"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
  }
  QString file(const QString& name, const QByteArray& text) const {
    QFile f(dir_.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return f.fileName();
  }

 private:
  QTemporaryDir dir_;
  QList<QPair<const char*, QByteArray>> saved_;
};

// Until every opener the program started has ended.
void waitForOpeners() {
  EXPECT_TRUE(QTest::qWaitFor([] { return qApp->findChildren<QProcess*>().isEmpty(); }, 30000));
}

TEST(OpenOnDesktop, ReportsWhatNothingOpened) {
  if (QStandardPaths::findExecutable("xdg-open").isEmpty()) GTEST_SKIP() << "xdg-open (xdg-utils) is not installed";
  struct Case {
    const char* name;
    int browserCode;
    bool page;  // a local page, else a web address
    bool reported;
  };
  const Case cases[] = {
      {"a browser opens the page", 0, true, false},
      {"a browser opens the address", 0, false, false},
      {"nothing opens the page", 1, true, true},
      {"nothing opens the address", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BareDesktop desktop(c.browserCode);
    const QString page = desktop.file("page #1.html", "<html><body>help</body></html>");
    const QUrl url = c.page ? QUrl::fromLocalFile(page) : QUrl("http://help.example.invalid/page?a=1");
    std::optional<QString> why;
    OpenOnDesktop(url, [&why](const QString& text) { why = text; });
    waitForOpeners();
    EXPECT_EQ(desktop.opened(), c.page ? page : url.toString());  // the browser ran either way
    EXPECT_EQ(why.has_value(), c.reported);
    if (c.reported) {
      EXPECT_EQ(*why, "no program to open it was found");
    }
  }
}

TEST(OpenOnDesktop, ReportsAMissingOpenerAtOnce) {
  const QByteArray path = qgetenv("PATH");
  QTemporaryDir empty;
  qputenv("PATH", QFile::encodeName(empty.path()));
  std::optional<QString> why;
  OpenOnDesktop(QUrl("http://help.example.invalid/"), [&why](const QString& text) { why = text; });
  qputenv("PATH", path);
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(*why, "xdg-open was not found");
}

// The user's case: a desktop without a web browser. Help opens anyway, in
// the program's own window, and says nothing on the side.
TEST(OpenOnDesktop, HelpWithoutABrowserOpensTheProgramsOwnWindow) {
  if (QStandardPaths::findExecutable("xdg-open").isEmpty()) GTEST_SKIP() << "xdg-open (xdg-utils) is not installed";
  ScriptedUiScope scope;
  UiServices::install(createDesktopServices());
  BareDesktop desktop(1);
  QDir().mkpath(HelpFolder());
  InstallHelpPages(HelpFolder());
  OpenHelpPage(nullptr, QLatin1String(kSiteHelpPage));
  EXPECT_EQ(TfrmHelp::Current(), nullptr);  // not before the desktop has answered
  ASSERT_TRUE(QTest::qWaitFor([] { return TfrmHelp::Current() != nullptr; }, 30000));
  EXPECT_TRUE(TfrmHelp::Current()->isVisible());
  EXPECT_EQ(TfrmHelp::Current()->source(), QUrl::fromLocalFile(HelpFolder() + "/tarnSiteHelp.html"));
  EXPECT_EQ(desktop.opened(), HelpFolder() + "/tarnSiteHelp.html");
  TfrmHelp::Current()->close();
}

}  // namespace
}  // namespace vantrel::testing
