#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QPushButton;

namespace vantrel {

// The program's own help window, for a desktop where no browser opens the
// local help pages: the pages are plain HTML and show here as they are,
// links between them included. One window at a time; it stays on top, as
// the bar does, so that it is not opened behind it.
class TfrmHelp : public QWidget {
  Q_OBJECT

 public:
  // Shows `page` of the help folder (the copy built into the program when
  // the folder has none) in the one help window, created when needed.
  static TfrmHelp* Show(const QString& page);
  static TfrmHelp* Current();

  QUrl source() const;

 private:
  explicit TfrmHelp(QWidget* owner);
  ~TfrmHelp() override;
  void openLink(const QUrl& url);

  QTextBrowser* tbHelp_;
  QPushButton* btnBack_;
  QPushButton* btnClose_;
};

}  // namespace vantrel
