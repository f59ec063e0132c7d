/*
 * Supplies a replaceable modal message function whose default reads the form's box after exec
 * returns, before the form is destroyed.
 */
#include "site/stop_box_message.h"

#include "app/message_form.h"

namespace vantrel {

std::function<bool(QWidget*, const QString&)>& ShowStopBoxMessage() {
  static std::function<bool(QWidget*, const QString&)> show = [](QWidget* parent, const QString& text) {
    TfrmMessage note(parent);
    note.SetText(text);
    note.exec();
    return note.DontShowAgain();
  };
  return show;
}

}  // namespace vantrel
