#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

namespace vantrel {

// A window message of the bar: its number, wParam and the object that lParam
// named (a site button or a menu item; none for -1 or 0). Posted messages
// run after the handler that posted them; sent ones at once.
class BarMessage : public QEvent {
 public:
  BarMessage(int number, int wParam = 0, QObject* source = nullptr)
      : QEvent(typeOf(number)), Number(number), WParam(wParam), Source(source) {}

  static Type typeOf(int number) { return Type(QEvent::User + number); }

  const int Number;
  const int WParam;
  const QPointer<QObject> Source;
};

enum BarMessageNumber {
  BarMsgStartupState = 2115,
  BarMsgRebuild = 2118,
  BarMsgOpenFromButton = 2119,
  BarMsgOpenFromMenu = 2120,
  // The single-instance message has no number of its own range: it arrives
  // through the bar's local server and is delivered under this one.
  BarMsgOpenUp = 2199,
};

}  // namespace vantrel
