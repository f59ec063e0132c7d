/*
 * Decides file by file whether a transfer replaces what is there, asking through the caller's
 * function only when no earlier answer settles it. Begin() must come before an object is used for
 * another transfer, or a Cancel of the last one would still hold.
 */
#include "transfers/existing_files.h"

namespace vantrel {

void ExistingFileDecisions::Begin() {
  forRest_.reset();
  cancelled_ = false;
}

ExistingFileAction ExistingFileDecisions::Decide(const ExistingFileQuestion& question, const Ask& ask) {
  if (cancelled_) return ExistingFileAction::Cancel;
  // After "Overwrite" for the rest, "a.txt" gets Overwrite unasked but ".profile" is asked about;
  // after "Skip" for the rest both are skipped.
  if (forRest_ && (*forRest_ == ExistingFileAction::Skip || !IsHidden(question.Name))) return *forRest_;
  const ExistingFileAnswer answer = ask(question);
  if (answer.Action == ExistingFileAction::Cancel) {
    cancelled_ = true;
  } else if (answer.ApplyToRest) {
    forRest_ = answer.Action;
  }
  return answer.Action;
}

QString ExistingFileDecisions::QuestionText(const ExistingFileQuestion& question) {
  QString text = QStringLiteral("The file \"") + question.Name + QStringLiteral("\" already exists ") +
                 (question.Remote ? QStringLiteral("on the server in ") : QStringLiteral("in ")) + question.Folder +
                 QStringLiteral(".");
  if (IsHidden(question.Name)) text += QStringLiteral("\rIt is a hidden file.");
  // One extra CR leaves an empty line before the sizes. A size of -1 gets no line, while 0 is a
  // known size and does.
  if (question.ExistingSize >= 0 || question.IncomingSize >= 0) text += u'\r';
  if (question.ExistingSize >= 0)
    text += QStringLiteral("\rExisting file: ") + QString::number(question.ExistingSize) + QStringLiteral(" bytes");
  if (question.IncomingSize >= 0)
    text += QStringLiteral("\rReplacing it with: ") + QString::number(question.IncomingSize) + QStringLiteral(" bytes");
  return text;
}

}  // namespace vantrel
