// The keyboard-interactive answers a window's sessions share: replayed only
// for the same prompts of the same round, never those the server turned
// down, and one question at a time.
#include <gtest/gtest.h>

#include "sftp/keyboard_answers.h"

namespace vantrel::testing {
namespace {

KeyboardRound asking(std::initializer_list<KeyboardPrompt> prompts) {
  KeyboardRound r;
  r.Prompts = prompts;
  return r;
}

TEST(KeyboardAnswersKept, ReplayedOnlyForTheSamePromptsOfTheSameRound) {
  KeyboardAnswers kept;
  const KeyboardRound asked = asking({{"Password: ", false}, {"Your name: ", true}});
  kept.Keep(0, asked, {"secret", "ann"});
  struct Case {
    const char* what;
    int index;
    KeyboardRound round;
    bool replayed;
  };
  const Case cases[] = {
      {"the same", 0, asked, true},
      {"another text", 0, asking({{"Verification code: ", false}, {"Your name: ", true}}), false},
      {"another echo flag", 0, asking({{"Password: ", true}, {"Your name: ", true}}), false},
      {"fewer prompts", 0, asking({{"Password: ", false}}), false},
      {"a later round", 1, asked, false},
  };
  for (const Case& c : cases) {
    const auto reply = kept.Replay(c.index, c.round);
    EXPECT_EQ(reply.has_value(), c.replayed) << c.what;
    if (reply) EXPECT_EQ(reply->Answers, QStringList({"secret", "ann"})) << c.what;
  }
}

TEST(KeyboardAnswersKept, RefusedAnswersGiveWayToNewerOnesAndAWipeForgetsAll) {
  KeyboardAnswers kept;
  const KeyboardRound asked = asking({{"Password: ", false}});
  kept.Keep(0, asked, {"old"});
  const auto first = kept.Replay(0, asked);
  ASSERT_TRUE(first);
  // The server turned them down: not replayed again until newer ones come.
  EXPECT_FALSE(kept.Replay(0, asked, first->Generation));
  kept.Keep(0, asked, {"new"});
  const auto second = kept.Replay(0, asked, first->Generation);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Answers, QStringList{"new"});
  // Answering an earlier round again drops the later ones that followed
  // the old answers.
  kept.Keep(1, asking({{"Code: ", false}}), {"123456"});
  kept.Keep(0, asked, {"newer"});
  EXPECT_FALSE(kept.Replay(1, asking({{"Code: ", false}})));
  kept.Wipe();
  EXPECT_TRUE(kept.Empty());
  EXPECT_FALSE(kept.Replay(0, asked));
}

TEST(KeyboardAnswersKept, QuestionsTakenWhileOneIsOpenWaitForIt) {
  KeyboardAnswers door;
  QStringList order;
  door.Take([&] {
    order << "first begins";
    // Taken while the first is open (its dialog's own event loop).
    door.Take([&] { order << "second"; });
    EXPECT_TRUE(door.Asking());
    order << "first ends";
  });
  EXPECT_FALSE(door.Asking());
  EXPECT_EQ(order, QStringList({"first begins", "first ends", "second"}));
}

}  // namespace
}  // namespace vantrel::testing
