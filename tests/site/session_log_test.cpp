// The session log pane: its line limit, password masking, completion lines
// and its save and print commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QTemporaryDir>

#include "site/session_log.h"
#include "support/scripted_ui.h"

namespace vantrel::testing {
namespace {

TEST(SessionLog, KeepsTheNewest300Lines) {
  TSessionLog log;
  for (int i = 1; i <= 301; ++i) log.LogLine(QStringLiteral("line %1").arg(i));
  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), 300);
  EXPECT_EQ(lines.first(), "line 2");
  EXPECT_EQ(lines.last(), "line 301");
  // A text document counts its closing paragraph mark as a character, so the last place a cursor
  // can stand is the count minus one. The cursor there means the log has followed its newest line.
  EXPECT_EQ(log.textCursor().position(), log.document()->characterCount() - 1);
}

TEST(SessionLog, MasksEveryLineCarryingPass) {
  const QString mask(6, u'?');
  EXPECT_EQ(MaskedDialogueLine(QStringLiteral("> PASS secret"), mask), "> PASS ??????");
  // A proxy's password is hidden behind the site's mask too.
  EXPECT_EQ(MaskedDialogueLine(QStringLiteral("> PASS proxy-pw"), mask), "> PASS ??????");
  // With an empty mask the password is still cut away, leaving the bare command and its space.
  EXPECT_EQ(MaskedDialogueLine(QStringLiteral("> PASS x"), QString()), "> PASS ");
  // The match is on capital PASS: neither "Password" in a server's reply nor "Pass" in the next
  // line is touched.
  EXPECT_EQ(MaskedDialogueLine(QStringLiteral("< 331 Password required"), mask), "< 331 Password required");
  EXPECT_EQ(MaskedDialogueLine(QStringLiteral("> Pass word"), mask), "> Pass word");
}

TEST(SessionLog, CompletionLinesNameTheRequest) {
  EXPECT_EQ(CompletionLine(TFtpRequest::DirAsync, 0), "Done (request=DirAsync  error code=0)");
  EXPECT_EQ(CompletionLine(TFtpRequest::CwdAsync, 550), "Done (request=CwdAsync  error code=550)");
  EXPECT_EQ(CompletionLine(TFtpRequest::RestartGetAsync, 10061), "Done (request=RestartGetAsync  error code=10061)");
  // 40 and, below, -1 have no name in the table and must give "unknown" rather than read outside
  // it; 0 has the name "none".
  EXPECT_EQ(CompletionLine(TFtpRequest(40), 0), "Done (request=unknown  error code=0)");
  EXPECT_EQ(RequestName(-1), "unknown");
  EXPECT_EQ(RequestName(0), "none");
}

TEST(SessionLog, SavesClearsAndPrints) {
  ScriptedUiScope ui;
  QTemporaryDir dir;
  TSessionLog log;
  log.LogLine(QStringLiteral("first"));
  log.LogLine(QStringLiteral("second"));
  const QString path = dir.filePath(QStringLiteral("session.log"));
  auto chooser = TSessionLog::SaveFileChooser();
  // The chooser is a shared function returned by reference, so it is put back below before the
  // first ASSERT that could leave the test early. This lambda also holds a reference to the local
  // path.
  TSessionLog::SaveFileChooser() = [&](QWidget*) { return path; };
  log.mnuLogs()->findChild<QAction*>(QStringLiteral("Savelog1"))->trigger();
  TSessionLog::SaveFileChooser() = [](QWidget*) { return QString(); };  // cancelled: nothing happens
  log.Savelog1Click();
  TSessionLog::SaveFileChooser() = chooser;
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "first\nsecond\n");
  EXPECT_TRUE(ui.ui->errors.isEmpty());

  QPrinter printer;
  // PDF output into the temporary folder needs no printer on the machine.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath(QStringLiteral("log.pdf")));
  EXPECT_TRUE(log.PrintTo(printer, QStringLiteral("My site")));
  EXPECT_TRUE(printer.docName().startsWith("Log: My site, "));
  EXPECT_GT(QFile(printer.outputFileName()).size(), 0);

  log.mnuLogs()->findChild<QAction*>(QStringLiteral("Clearlog1"))->trigger();
  EXPECT_TRUE(log.Lines().isEmpty());
}

}  // namespace
}  // namespace vantrel::testing
