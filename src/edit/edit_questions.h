#pragma once

#include <QString>

class QWidget;

namespace vantrel {

// The questions of editing remote files, in one place so that tests answer
// them from a script; the program's own show message boxes.
class RemoteEditQuestions {
 public:
  enum class Changed { Upload, NotNow, UploadWithoutAsking };
  enum class Conflict { Overwrite, SaveBeside, Cancel };

  virtual ~RemoteEditQuestions() = default;
  // "Upload the changed <name> to <site>:<remote path>?"
  virtual Changed askChanged(QWidget* parent, const QString& text) = 0;
  // "The file on the server changed since you opened it", with the name the
  // local copy would take beside it.
  virtual Conflict askConflict(QWidget* parent, const QString& text, const QString& besideName) = 0;

  static RemoteEditQuestions& instance();
  // Takes ownership; the previous one is deleted.
  static void install(RemoteEditQuestions* questions);
};

}  // namespace vantrel
