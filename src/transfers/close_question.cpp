/*
 * Filters a window's close events and asks before a close that would end transfers under way. A
 * refusal swallows the event; consent calls the stop callback and lets the window's own close
 * handling run. Consent can also be given beforehand for the open site windows, which skips the
 * question once.
 */
#include "transfers/close_question.h"

#include <QCloseEvent>
#include <QWidget>

#include "site/open_sites.h"
#include "site/site_window.h"
#include "ui/ui_services.h"

namespace vantrel {

// As a child of the window, the filter is destroyed with it.
TransferCloseQuestion::TransferCloseQuestion(QWidget& window, std::function<int()> underWay,
                                             std::function<void()> stop)
    : QObject(&window), window_(window), underWay_(std::move(underWay)), stop_(std::move(stop)) {
  setObjectName(QStringLiteral("transferCloseQuestion"));
  window.installEventFilter(this);
}

QString TransferCloseQuestion::Text(int transfers) {
  return QStringLiteral("%1 transfers are running or waiting. Stop them and close the window?").arg(transfers);
}

bool TransferCloseQuestion::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_ || event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
  const int count = UnderWay();
  if (count > 0) {
    if (!agreed_ && !UiServices::instance().confirmCancelFirst(&window_, Text(count))) {
      event->ignore();
      return true;
    }
    // Consent is used up here: if the window stays open, a later close with transfers asks again.
    agreed_ = false;
    if (stop_) stop_();
  }
  return QObject::eventFilter(watched, event);
}

namespace {

QList<TransferCloseQuestion*> AllQuestions() {
  QList<TransferCloseQuestion*> out;
  for (TfrmBrowsSite* window : OpenSiteWindows().windows())
    if (auto* q = window->findChild<TransferCloseQuestion*>(QString(), Qt::FindDirectChildrenOnly)) out << q;
  return out;
}

}  // namespace

// Windows without a question add nothing: counts of 2, 0 and 3 give 5.
int TransferCloseQuestion::UnderWayEverywhere() {
  int count = 0;
  for (TransferCloseQuestion* q : AllQuestions()) count += q->UnderWay();
  return count;
}

void TransferCloseQuestion::AgreeEverywhere() {
  for (TransferCloseQuestion* q : AllQuestions()) q->Agree();
}

}  // namespace vantrel
