#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace vantrel {

// Closing a site window while its transfers run or wait asks first, Cancel
// by default: a close that stopped a long download unasked lost the user's
// work. It watches the window's close from outside; Yes stops the
// transfers and lets the close go on.
class TransferCloseQuestion : public QObject {
  Q_OBJECT

 public:
  // underWay: the transfers running or waiting now; stop: ends them all.
  TransferCloseQuestion(QWidget& window, std::function<int()> underWay, std::function<void()> stop);

  // "N transfers are running or waiting. Stop them and close the window?"
  static QString Text(int transfers);
  int UnderWay() const { return underWay_ ? underWay_() : 0; }
  // The user said Yes elsewhere (the bar's close): the next close goes on
  // without a question and stops what runs.
  void Agree() { agreed_ = true; }

  // For the bar's close, which asks once for every open site window: the
  // transfers under way in all of them, and the Yes that lets each close
  // unasked.
  static int UnderWayEverywhere();
  static void AgreeEverywhere();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  std::function<int()> underWay_;
  std::function<void()> stop_;
  bool agreed_ = false;
};

}  // namespace vantrel
