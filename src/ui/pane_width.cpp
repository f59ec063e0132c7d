/*
 * Sets the first pane at once if the splitter is on the screen, and otherwise leaves an event
 * filter that waits for the first show or resize with room to divide. The filter is a child of the
 * splitter and removes itself when done, so the caller has nothing to keep.
 */
#include "ui/pane_width.h"

#include <QEvent>
#include <QSplitter>

namespace vantrel {

namespace {

class PaneWidth : public QObject {
 public:
  PaneWidth(QSplitter* splitter, int width) : QObject(splitter), splitter_(splitter), width_(width) {
    splitter->installEventFilter(this);
  }

  bool apply() {
    const int room = splitter_->orientation() == Qt::Horizontal ? splitter_->contentsRect().width()
                                                                  : splitter_->contentsRect().height();
    if (!splitter_->isVisible() || room <= 0 || splitter_->count() < 2) return false;
    // With 500 of room, a handle of 5 and a width of 230, the other pane gets 265.
    const int rest = room - splitter_->handleWidth() - width_;
    splitter_->setSizes({width_, qMax(1, rest)});
    return true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == splitter_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show) && apply()) {
      splitter_->removeEventFilter(this);
      // Not a plain delete, because the object is still inside its own handler.
      deleteLater();
    }
    return false;
  }

 private:
  QSplitter* splitter_;
  int width_;
};

}  // namespace

void RestoreFirstPaneWidth(QSplitter* splitter, int width) {
  if (!splitter || width <= 0) return;
  for (QObject* old : splitter->children())
    if (auto* pending = dynamic_cast<PaneWidth*>(old)) delete pending;
  auto* pending = new PaneWidth(splitter, width);
  if (pending->apply()) delete pending;
}

}  // namespace vantrel
