#pragma once

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace vantrel {

// One round of a keyboard-interactive log-in: what the server asked.
struct KeyboardPrompt {
  QString Text;
  bool Echo = false;  // the answer may be shown as typed
  bool operator==(const KeyboardPrompt&) const = default;
};

struct KeyboardRound {
  QString Name;
  QString Instruction;
  QList<KeyboardPrompt> Prompts;
};

// What a session is told for one round: the answers, or Ok false where
// the user cancelled.
struct KeyboardReply {
  bool Ok = false;
  QStringList Answers;
  bool Replayed = false;  // kept from an earlier log-in, not typed now
  // Which answers were replayed: a later try that saw them refused takes
  // only answers typed after them.
  quint64 Generation = 0;
};

// The answers the user typed for the keyboard-interactive log-ins of one
// site window's sessions, each with the prompts it answered: in memory
// only, never written and never logged, wiped with the window. A session
// the window's queue opens replays them where its server asks exactly the
// same (text and echo flag, round by round); anything else is asked again.
//
// It is also the one door through which those sessions ask: one question
// at a time, in the order they came.
class KeyboardAnswers {
 public:
  KeyboardAnswers() = default;
  KeyboardAnswers(const KeyboardAnswers&) = delete;
  KeyboardAnswers& operator=(const KeyboardAnswers&) = delete;
  ~KeyboardAnswers() { Wipe(); }

  // The answers kept for round `index` of a log-in, where that round asked
  // exactly these prompts and the answers are newer than `refused` (the
  // generation of answers the server turned down; 0: none).
  std::optional<KeyboardReply> Replay(int index, const KeyboardRound& round, quint64 refused = 0) const;
  // The user's answers to round `index`; later rounds kept before are
  // dropped, as they followed other answers.
  void Keep(int index, const KeyboardRound& round, const QStringList& answers);
  bool Empty() const { return rounds_.isEmpty(); }
  // The generation of the answers kept last: a refusal of them is told
  // to Replay, so that they are asked again rather than replayed.
  quint64 Generation() const { return generation_; }
  // Overwrites and forgets every answer.
  void Wipe();

  // Runs `turn` now when no question is open, else after the open one and
  // those that came before it have ended. A turn may ask the user (a modal
  // dialog); a turn taken meanwhile waits for it.
  void Take(std::function<void()> turn);
  // A question asked elsewhere (the queue's about a file that is there):
  // turns wait until it is released.
  void Hold() { ++held_; }
  void Release();
  // A question is open, here or elsewhere.
  bool Asking() const { return running_ || held_ > 0; }
  // Called each time the turns that waited have run: what waited for them
  // may ask now.
  std::function<void()> Freed;
  // The user cancelled a question of a queue's session: the other queue
  // sessions' questions are given up without asking, those waiting now and
  // those that come, until the user's next command to the queue.
  void DeclineQueueQuestions() { declined_ = true; }
  void AllowQueueQuestions() { declined_ = false; }
  bool Declined() const { return declined_; }

  // Overwrites the characters of a secret before it is let go.
  static void Scrub(QString& secret);
  static void Scrub(QStringList& secrets);

 private:
  struct Kept {
    KeyboardRound Round;
    QStringList Answers;
    quint64 Generation = 0;
  };
  QList<Kept> rounds_;
  quint64 generation_ = 0;
  std::deque<std::function<void()>> waiting_;
  void RunWaiting();
  bool running_ = false;
  int held_ = 0;
  bool declined_ = false;
};

}  // namespace vantrel
