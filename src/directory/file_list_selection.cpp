/*
 * Catches the select-all key press before the item view handles it and replaces the selection with
 * row ranges built from the model.
 */
#include "directory/file_list_selection.h"

#include <QAbstractItemView>
#include <QItemSelection>
#include <QKeyEvent>

#include "directory/file_list_model.h"

namespace vantrel {

namespace {

class SelectAllFilter : public QObject {
 public:
  SelectAllFilter(QAbstractItemView* view, const FileListModel* model) : QObject(view), view_(view), model_(model) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != view_ || e->type() != QEvent::KeyPress) return false;
    if (!static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) return false;
    const int rows = model_->rowCount();
    const int lastColumn = model_->columnCount() - 1;
    // One range per run of rows without "..", however long the list.
    QItemSelection selection;
    int start = -1;
    // Goes one past the last row to close a run that reaches the end: of five rows with ".." at 0,
    // row 5 closes 1 to 4.
    for (int row = 0; row <= rows; ++row) {
      const bool take = row < rows && !model_->at(row).Parent;
      if (take && start < 0) start = row;
      if (!take && start >= 0) {
        selection.select(model_->index(start, 0), model_->index(row - 1, lastColumn));
        start = -1;
      }
    }
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    e->accept();
    // Stops the event here; the view's own select-all would take in "..".
    return true;
  }

 private:
  QAbstractItemView* view_;
  // Not owned; must be the view's own model, since its indexes go to the view's selection model.
  const FileListModel* model_;
};

}  // namespace

void KeepParentOutOfSelectAll(QAbstractItemView* view, const FileListModel* model) {
  view->installEventFilter(new SelectAllFilter(view, model));
}

}  // namespace vantrel
