/*
 * Remembers the answers given in each keyboard round so that they can be replayed to the same
 * prompts, and runs queued turns one after another while nothing holds the queue. Dropped answers
 * are scrubbed first.
 */
#include "sftp/keyboard_answers.h"

namespace vantrel {

std::optional<KeyboardReply> KeyboardAnswers::Replay(int index, const KeyboardRound& round, quint64 refused) const {
  if (index < 0 || index >= rounds_.size()) return std::nullopt;
  const Kept& kept = rounds_[index];
  // Generations only grow, so passing the generation of a refused reply rules out that round and
  // those kept before it.
  if (kept.Generation <= refused || kept.Round.Prompts.isEmpty()) return std::nullopt;
  if (kept.Round.Prompts != round.Prompts || kept.Answers.size() != round.Prompts.size()) return std::nullopt;
  KeyboardReply reply;
  reply.Ok = true;
  reply.Answers = kept.Answers;
  reply.Replayed = true;
  reply.Generation = kept.Generation;
  return reply;
}

void KeyboardAnswers::Keep(int index, const KeyboardRound& round, const QStringList& answers) {
  if (index < 0) return;
  // Later rounds followed from the old answer, so they go too: with three kept, Keep at 1 drops 2
  // and 1 and appends the new one.
  while (rounds_.size() > index) {
    Scrub(rounds_.last().Answers);
    rounds_.removeLast();
  }
  // A round skipped (answered by the profile's password) keeps its place
  // empty, so that indexes stay those of the server's rounds.
  while (rounds_.size() < index) rounds_.append(Kept{});
  rounds_.append(Kept{round, answers, ++generation_});
}

void KeyboardAnswers::Scrub(QString& secret) {
  // Only a copy of our own is overwritten, never one shared with others.
  if (!secret.isDetached()) {
    secret.clear();
    return;
  }
  secret.fill(QChar(0));
  secret.clear();
}

void KeyboardAnswers::Scrub(QStringList& secrets) {
  for (QString& s : secrets) Scrub(s);
  secrets.clear();
}

void KeyboardAnswers::Wipe() {
  for (Kept& k : rounds_) Scrub(k.Answers);
  rounds_.clear();
}

void KeyboardAnswers::Take(std::function<void()> turn) {
  waiting_.push_back(std::move(turn));
  RunWaiting();
}

void KeyboardAnswers::Release() {
  if (held_ > 0) --held_;
  RunWaiting();
}

void KeyboardAnswers::RunWaiting() {
  // A turn may call Take or Release itself; the running loop then picks up the new work instead of
  // nesting.
  if (running_ || held_ > 0) return;
  running_ = true;
  {
    struct Done {
      KeyboardAnswers& self;
      ~Done() { self.running_ = false; }
    } done{*this};
    while (!waiting_.empty() && held_ == 0) {
      // The turn leaves the queue before it runs, because it may add to the queue.
      const std::function<void()> next = std::move(waiting_.front());
      waiting_.pop_front();
      next();
    }
  }
  if (Freed) Freed();
}

}  // namespace vantrel
