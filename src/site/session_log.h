#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "ftp/ftp_client.h"

class QMenu;
class QPrinter;

namespace vantrel {

// The session log pane of a site window: the engine's dialogue, completion
// lines and the window's notes, at most 300 lines, newest visible.
class TSessionLog : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 300;

  explicit TSessionLog(QWidget* parent = nullptr);

  // Lines reach the pane in batches, a few times a second: laying out each
  // line as it comes would cost more than a small file's whole transfer.
  void LogLine(const QString& text);
  QStringList Lines() const;
  // Hands pending lines to the pane now.
  void Flush();

  // Menu commands. `caption` names the window in the print job's title.
  void Printlog1Click(const QString& caption);
  void Clearlog1Click();
  void Savelog1Click();

  // Prints on the given printer; the job is titled "Log: <caption>, <now>".
  bool PrintTo(QPrinter& printer, const QString& caption);
  bool SaveTo(const QString& path);

  QMenu* mnuLogs() const { return mnuLogs_; }

  // Where "Save log" asks for a file name; tests answer without a dialog.
  // Empty: cancelled.
  static std::function<QString(QWidget* parent)>& SaveFileChooser();

 signals:
  // Each line as it is logged, before it reaches the pane.
  void LineLogged(const QString& line);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QMenu* mnuLogs_;
  QStringList pending_;
  QTimer flushTimer_;
};

// The name of a request kind for the completion line; "unknown" outside the kinds.
QString RequestName(int request);
inline QString RequestName(TFtpRequest request) { return RequestName(int(request)); }

// "Done (request=DirAsync  error code=0)".
QString CompletionLine(TFtpRequest request, quint16 error);

// What the log shows for a line of the engine's dialogue: a line carrying
// "PASS " is shown with the mask in place of whatever followed.
QString MaskedDialogueLine(const QString& msg, const QString& maskedPassword);

}  // namespace vantrel
