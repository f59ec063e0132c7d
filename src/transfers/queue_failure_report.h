#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace vantrel {

class TransferQueue;

// What a user hears of the files a queue run could not transfer: one box
// when the run ends, naming the files and why, never one box per file (with
// several transfers at once they fail side by side). Only the failures of
// the run that ended are named; those of an earlier run were told then and
// stay in the queue's list. A hidden window says nothing here: its uploads
// are the bar's drops, which the bar reports itself.
class QueueFailureReport : public QObject {
  Q_OBJECT

 public:
  QueueFailureReport(QWidget& window, TransferQueue& queue);

  // The box's text for failed entries (a path and its reason each).
  struct Failure {
    QString Path;
    QString Reason;
  };
  static QString Text(const QList<Failure>& failures);

 private:
  void Noted(int id);
  void RunEnded();

  QPointer<QWidget> window_;
  TransferQueue& queue_;
  QList<int> failed_;  // entries that failed in this run, in that order
};

}  // namespace vantrel
