/*
 * Collects log text in a waiting list and moves it to a read-only text pane in batches, from which
 * it can be printed, saved or cleared. LogLine fills the list and starts a single-shot timer;
 * Flush empties the list into the pane when the timer fires, when the pane is shown, or when Lines
 * is called. Printing and saving both read through Lines, so they include text still waiting. The
 * free functions at the end build the wording of completion and dialogue lines and do not touch
 * the pane.
 */
#include "site/session_log.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "ui/ui_services.h"

namespace vantrel {

namespace {

QString defaultSaveChooser(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Save log as file..."));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Added to a name typed without an extension, so the preselected name is saved as "Vantrel.log".
  dialog.setDefaultSuffix(QStringLiteral("log"));
  dialog.setNameFilters({QStringLiteral("Logs (*.log)"), QStringLiteral("All files (*.*)")});
  dialog.selectFile(QStringLiteral("Vantrel"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

// Returns a reference to one chooser shared by all panes; assigning to it replaces the dialog for
// each later save.
std::function<QString(QWidget*)>& TSessionLog::SaveFileChooser() {
  static std::function<QString(QWidget*)> chooser = defaultSaveChooser;
  return chooser;
}

TSessionLog::TSessionLog(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("frmInfo"));
  setAccessibleName(QStringLiteral("Session log"));
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The document itself drops its oldest blocks beyond this count, so Flush only has to append.
  setMaximumBlockCount(kMaxLines);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(100);
  connect(&flushTimer_, &QTimer::timeout, this, &TSessionLog::Flush);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  setPalette(p);

  mnuLogs_ = new QMenu(this);
  mnuLogs_->setObjectName(QStringLiteral("mnuLogs"));
  auto add = [this](const char* name, const char* text) {
    QAction* a = mnuLogs_->addAction(QString::fromUtf8(text));
    a->setObjectName(QLatin1String(name));
    return a;
  };
  // The title is read when the command is chosen, not here, so the print job carries the window's
  // caption of that moment.
  connect(add("Printlog1", "&Print log"), &QAction::triggered, this,
          [this] { Printlog1Click(window()->windowTitle()); });
  connect(add("Clearlog1", "&Clear log"), &QAction::triggered, this, &TSessionLog::Clearlog1Click);
  mnuLogs_->addSeparator();
  connect(add("Savelog1", "&Save log"), &QAction::triggered, this, &TSessionLog::Savelog1Click);
  // Replaces the edit control's standard context menu with the log's own.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { mnuLogs_->popup(mapToGlobal(at)); });
}

void TSessionLog::LogLine(const QString& text) {
  // A line with line breaks would be several lines in the pane.
  if (text.contains(u'\n') || text.contains(u'\r')) {
    // "a\r\nb" gives the two lines "a" and "b"; a lone "\r" does not break the line and is just
    // removed, so "a\rb" becomes "ab".
    for (const QString& part : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n'))
      pending_ << QString(part).remove(u'\r');
  } else {
    pending_ << text;
  }
  // Only the newest lines would stay in the pane anyway.
  if (pending_.size() > 2 * kMaxLines) pending_.erase(pending_.begin(), pending_.end() - kMaxLines);
  // A running timer is not restarted, or a steady stream of lines would keep pushing the flush
  // back.
  if (!flushTimer_.isActive()) flushTimer_.start();
  // Listeners get the text whole, with its line breaks, even when the pane shows it as several
  // lines.
  emit LineLogged(text);
}

void TSessionLog::Flush() {
  flushTimer_.stop();
  // Returning here leaves the reader's selection and scroll position alone when there is nothing
  // new.
  if (pending_.isEmpty()) return;
  if (pending_.size() > kMaxLines) pending_.erase(pending_.begin(), pending_.end() - kMaxLines);
  // The pane drops its first lines beyond kMaxLines by itself.
  appendPlainText(pending_.join(u'\n'));
  pending_.clear();
  QTextCursor end = textCursor();
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
  ensureCursorVisible();
  // Making the end of a long last line visible scrolls sideways; this brings the line starts back
  // into view.
  horizontalScrollBar()->setValue(0);
}

void TSessionLog::showEvent(QShowEvent* e) {
  Flush();
  QPlainTextEdit::showEvent(e);
}

QStringList TSessionLog::Lines() const {
  // Pending lines have to be in the document before it is read, so this const method does change
  // the pane and may move its cursor.
  const_cast<TSessionLog*>(this)->Flush();
  QStringList lines;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  // An empty document still has one empty block, which must not count as a logged line.
  if (lines.size() == 1 && lines.first().isEmpty()) lines.clear();
  return lines;
}

void TSessionLog::Clearlog1Click() {
  // Waiting lines go too, or the next flush would bring them back into the cleared pane.
  pending_.clear();
  flushTimer_.stop();
  clear();
}

bool TSessionLog::PrintTo(QPrinter& printer, const QString& caption) {
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  printer.setDocName(QStringLiteral("Log: ") + caption + QStringLiteral(", ") +
                     locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                     locale.toString(now.time(), QLocale::LongFormat));
  QTextDocument doc;
  doc.setDefaultFont(font());
  doc.setPlainText(Lines().join(u'\n'));
  doc.print(&printer);
  return printer.printerState() != QPrinter::Error;
}

void TSessionLog::Printlog1Click(const QString& caption) {
  QPrinter printer;
  // With both names empty, the job has neither a printer nor a file to go to.
  if (printer.printerName().isEmpty() && printer.outputFileName().isEmpty()) {
    UiServices::instance().error(this, QStringLiteral("There is no printer to print the log on."));
    return;
  }
  if (!PrintTo(printer, caption)) UiServices::instance().error(this, QStringLiteral("Printing the log failed."));
}

// Writes through a QSaveFile, which replaces an existing file only on commit. A failed write needs
// no check of its own: it makes commit return false and leaves the old file as it was.
bool TSessionLog::SaveTo(const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  for (const QString& line : Lines()) file.write(line.toUtf8() + '\n');
  return file.commit();
}

void TSessionLog::Savelog1Click() {
  const QString path = SaveFileChooser()(this);
  if (path.isEmpty()) return;
  if (!SaveTo(path)) UiServices::instance().error(this, QStringLiteral("Unable to write to ") + path);
}

QString RequestName(int request) {
  static const char* const kNames[] = {
      "none",          "OpenAsync",    "UserAsync",    "PassAsync",      "CwdAsync",      "ConnectAsync",
      "ReceiveAsync",  "DirAsync",     "LsAsync",      "PortAsync",      "GetAsync",      "DirectoryAsync",
      "ListAsync",     "SystemAsync",  "SystAsync",    "QuitAsync",      "SizeAsync",     "PutAsync",
      "AppendAsync",   "FileSizeAsync", "RqAbort",     "MkdAsync",       "RmdAsync",      "RenameAsync",
      "DeleAsync",     "RenAsync",     "RenToAsync",   "RenFromAsync",   "DeleteAsync",   "MkdirAsync",
      "RmdirAsync",    "PwdAsync",     "QuoteAsync",   "CDupAsync",      "DoQuoteAsync",  "TransmitAsync",
      "TypeSetAsync",  "RestAsync",    "RestGetAsync", "RestartGetAsync"};
  // The number is the index into the table, so the order of the names must follow the values of
  // TFtpRequest: 7 gives "DirAsync". Both bounds are checked because callers may pass a plain int.
  if (request < 0 || request >= int(std::size(kNames))) return QStringLiteral("unknown");
  return QString::fromLatin1(kNames[request]);
}

QString CompletionLine(TFtpRequest request, quint16 error) {
  return QStringLiteral("Done (request=") + RequestName(request) + QStringLiteral("  error code=") +
         QString::number(error) + u')';
}

QString MaskedDialogueLine(const QString& msg, const QString& maskedPassword) {
  if (msg.contains(QStringLiteral("PASS "))) return QStringLiteral("> PASS ") + maskedPassword;
  return msg;
}

}  // namespace vantrel
