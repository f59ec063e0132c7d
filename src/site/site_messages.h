#pragma once

#include <QCoreApplication>
#include <QEvent>

namespace vantrel {

// Messages of a site window, numbered in the program's own range; the bar
// uses some of the same numbers for messages of its own.
enum SiteWindowMessage : int {
  MsgConnect = 2116,
  MsgStartUpload = 2117,
  MsgStartDownload = 2118,
  MsgReconnect = 2119,
  MsgNextUpload = 2120,
  MsgEditNewFolder = 2121,
  MsgNextDelete = 2122,
  MsgNextDownload = 2123,
};

// A window message: its number is the event type.
class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(int number, qintptr wParam = 0, qintptr lParam = 0)
      : QEvent(QEvent::Type(number)), WParam(wParam), LParam(lParam) {}
  int Number() const { return int(type()); }
  qintptr WParam;
  qintptr LParam;
};

// Posted: handled later by the receiver's event loop.
inline void PostWindowMessage(QObject* receiver, int number, qintptr wParam = 0, qintptr lParam = 0) {
  QCoreApplication::postEvent(receiver, new WindowMessageEvent(number, wParam, lParam));
}

// Sent: handled before this returns.
inline void SendWindowMessage(QObject* receiver, int number, qintptr wParam = 0, qintptr lParam = 0) {
  WindowMessageEvent event(number, wParam, lParam);
  QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace vantrel
