#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace vantrel {

// What a transfer does with a file it would replace at its destination.
enum class ExistingFileAction { Overwrite, Skip, Cancel };

// What the user is shown about one file that is already there.
struct ExistingFileQuestion {
  QString Name;    // the file's name at the destination
  QString Folder;  // the destination folder: a local path, or the server's
  bool Remote = false;       // the destination is on the server (an upload)
  qint64 ExistingSize = -1;  // -1: not known
  qint64 IncomingSize = -1;
};

struct ExistingFileAnswer {
  ExistingFileAction Action = ExistingFileAction::Cancel;
  bool ApplyToRest = false;  // "apply to the rest of this transfer"
};

// The answers given during one transfer (a batch, or a folder fetched or
// sent whole). An answer for the rest is taken for every later file without
// asking, except that a hidden file is never replaced unasked: a server must
// not be able to slip a ~/.bashrc or ~/.profile in behind an "Overwrite all"
// given for ordinary files. After Cancel nothing is asked or sent any more.
// No widgets here: a transfer queue can keep one of these per transfer.
class ExistingFileDecisions {
 public:
  using Ask = std::function<ExistingFileAnswer(const ExistingFileQuestion&)>;

  // A new transfer: answers of an earlier one no longer apply.
  void Begin();
  ExistingFileAction Decide(const ExistingFileQuestion& question, const Ask& ask);
  bool Cancelled() const { return cancelled_; }

  // Names starting with "." are hidden on the desktops and servers we talk to.
  static bool IsHidden(const QString& name) { return name.startsWith(u'.'); }
  // The question's text, with lines broken by CR as the program's other texts.
  static QString QuestionText(const ExistingFileQuestion& question);

 private:
  std::optional<ExistingFileAction> forRest_;
  bool cancelled_ = false;
};

}  // namespace vantrel
