#pragma once

#include <QStringList>
#include <deque>

#include "edit/edit_questions.h"

namespace vantrel::testing {

// Answers the questions of editing remote files from queues and records
// them; an empty queue answers "Not now" and "Cancel", so that no test
// uploads what it did not mean to.
class ScriptedEditQuestions : public RemoteEditQuestions {
 public:
  std::deque<Changed> changedAnswers;
  std::deque<Conflict> conflictAnswers;
  QStringList changed, conflicts, besideNames;

  Changed askChanged(QWidget*, const QString& text) override {
    changed << text;
    if (changedAnswers.empty()) return Changed::NotNow;
    const Changed a = changedAnswers.front();
    changedAnswers.pop_front();
    return a;
  }
  Conflict askConflict(QWidget*, const QString& text, const QString& besideName) override {
    conflicts << text;
    besideNames << besideName;
    if (conflictAnswers.empty()) return Conflict::Cancel;
    const Conflict a = conflictAnswers.front();
    conflictAnswers.pop_front();
    return a;
  }
};

// Installs scripted edit questions for the life of a test.
struct ScriptedEditQuestionsScope {
  ScriptedEditQuestions* questions = new ScriptedEditQuestions;
  ScriptedEditQuestionsScope() { RemoteEditQuestions::install(questions); }
  ~ScriptedEditQuestionsScope() { RemoteEditQuestions::install(new ScriptedEditQuestions); }
};

}  // namespace vantrel::testing
