// The answers about files a transfer would replace. Core only: no widgets.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "transfers/existing_files.h"

namespace vantrel {
namespace {

using Action = ExistingFileAction;

// Runs names through one transfer's decisions; `answers` are the user's, in
// the order asked. Returns the decision per name and the names asked about.
struct Outcome {
  // One entry per name, including names settled without a question.
  std::vector<Action> decided;
  QStringList asked;
};
// The decisions object is the caller's, so answers for the rest and a cancel carry over from one
// call to the next until Begin.
Outcome Decide(ExistingFileDecisions& d, const QStringList& names, std::vector<ExistingFileAnswer> answers) {
  Outcome run;
  size_t next = 0;
  for (const QString& name : names)
    run.decided.push_back(d.Decide({name, "/home/me", false, 1, 2}, [&](const ExistingFileQuestion& q) {
      run.asked << q.Name;
      // A question beyond the scripted answers gets Cancel, so an unexpected one shows up in the
      // names asked as well as in the decisions.
      return next < answers.size() ? answers[next++] : ExistingFileAnswer{Action::Cancel, false};
    }));
  return run;
}

// In case 02 the overwrite given at top.txt settles notes and more, while .bashrc and .profile are
// each asked about. The single Skip for .bashrc does not end the standing overwrite, as more still
// gets it. Case 03 differs because skipping replaces nothing, so hidden files need no question of
// their own.
TEST(ExistingFiles, AnswersForTheRestNeverReplaceHiddenFilesUnasked) {
  struct Case {
    const char* what;
    QStringList names;
    std::vector<ExistingFileAnswer> answers;
    std::vector<Action> decided;
    // Compared as well as the decisions, since a right result reached through a needless question
    // is also a failure.
    QStringList asked;
  } cases[] = {
      {"01 each file asked on its own",
       {"a", "b"},
       {{Action::Overwrite, false}, {Action::Skip, false}},
       {Action::Overwrite, Action::Skip},
       {"a", "b"}},
      {"02 overwrite for the rest still asks about hidden files",
       {"top.txt", "notes", ".bashrc", "more", ".profile"},
       {{Action::Overwrite, true}, {Action::Skip, false}, {Action::Overwrite, false}},
       {Action::Overwrite, Action::Overwrite, Action::Skip, Action::Overwrite, Action::Overwrite},
       {"top.txt", ".bashrc", ".profile"}},
      {"03 skip for the rest skips hidden files unasked too",
       {"a", ".bashrc", "b"},
       {{Action::Skip, true}},
       {Action::Skip, Action::Skip, Action::Skip},
       {"a"}},
      {"04 after cancel nothing is asked again",
       {"a", "b", ".c"},
       {{Action::Cancel, true}},
       {Action::Cancel, Action::Cancel, Action::Cancel},
       {"a"}},
      {"05 a later answer for the rest replaces an earlier one",
       {"a", "b", "c"},
       {{Action::Skip, true}},
       {Action::Skip, Action::Skip, Action::Skip},
       {"a"}},
      {"06 a hidden file's answer for the rest holds for ordinary files",
       {".x", "y"},
       {{Action::Overwrite, true}},
       {Action::Overwrite, Action::Overwrite},
       {".x"}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because a standing answer or a cancel would decide the next one.
    ExistingFileDecisions d;
    const Outcome run = Decide(d, c.names, c.answers);
    EXPECT_EQ(run.decided, c.decided) << c.what;
    EXPECT_EQ(run.asked, c.asked) << c.what;
  }
}

TEST(ExistingFiles, BeginForgetsTheLastTransfersAnswers) {
  ExistingFileDecisions d;
  Decide(d, {"a"}, {{Action::Overwrite, true}});
  d.Begin();
  // With the overwrite still standing, "b" would be settled unasked and this list would be empty.
  EXPECT_EQ(Decide(d, {"b"}, {{Action::Skip, false}}).asked, QStringList{"b"});
  // No Begin is needed before this call: the Skip for "b" was for that file alone, so "c" is asked
  // about and can cancel.
  Decide(d, {"c"}, {{Action::Cancel, false}});
  ASSERT_TRUE(d.Cancelled());
  d.Begin();
  EXPECT_FALSE(d.Cancelled());
  // The cancel is gone too, otherwise "d" would come back as Cancel without its answer being used.
  EXPECT_EQ(Decide(d, {"d"}, {{Action::Overwrite, false}}).decided, std::vector<Action>{Action::Overwrite});
}

TEST(ExistingFiles, QuestionNamesTheFileWhereItIsAndBothSizes) {
  EXPECT_EQ(ExistingFileDecisions::QuestionText({"top.txt", "/home/me", false, 12, 3456}),
            "The file \"top.txt\" already exists in /home/me.\r\rExisting file: 12 bytes\rReplacing it with: 3456 bytes");
  // A size of -1 means unknown, and with both unknown the size lines are left out. The server
  // wording and the hidden-file line depend on the flag and the leading dot.
  EXPECT_EQ(ExistingFileDecisions::QuestionText({".htaccess", "/pub", true, -1, -1}),
            "The file \".htaccess\" already exists on the server in /pub.\rIt is a hidden file.");
}

}  // namespace
}  // namespace vantrel
