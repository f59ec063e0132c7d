#include "profiles/dialup_check.h"

#include <gtest/gtest.h>

namespace vantrel::testing {
namespace {

class FakeDialUp : public DialUpService {
 public:
  bool up = false;
  QStringList failures;  // the errors of the next dials; success when empty
  int dials = 0;
  bool Available() const override { return true; }
  QStringList Entries() const override { return {"Modem"}; }
  bool Credentials(const QString&, QString&, QString&) const override { return false; }
  bool ConnectionUp() const override { return up; }
  void Dial(const QString&, const QString&, const QString&) override {
    ++dials;
    if (!failures.isEmpty()) throw DialError(failures.takeFirst());
    up = true;
  }
  void HangUp() override { up = false; }
};

class DialUp : public ::testing::Test {
 protected:
  DialUp() {
    settings.NoAutoDial = false;
    settings.DialEntry = "Modem";
    host.ask = [this](const QString& q) {
      asked << q;
      return answer;
    };
    host.topmostOff = [this] { ++topmost; };
    host.topmostOn = [this] { --topmost; };
    host.busyCursor = [](bool) {};
    host.pause = [](int) {};
    host.stopRequested = [this] { return stop; };
    DialledByProgram = false;
  }
  ProgramSettings settings;
  FakeDialUp service;
  DialUpHost host;
  QStringList asked;
  bool answer = true;
  bool stop = false;
  int topmost = 0;
};

TEST_F(DialUp, NothingAskedWhenDiallingIsOffOrAConnectionIsUp) {
  settings.NoAutoDial = true;
  DialUpCheck(settings, service, host);
  settings.NoAutoDial = false;
  service.up = true;
  DialUpCheck(settings, service, host);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(service.dials, 0);
}

TEST_F(DialUp, DeclinedOrDialled) {
  answer = false;
  DialUpCheck(settings, service, host);
  EXPECT_EQ(asked, QStringList({"You are not connected to the Internet...\r\rDo you want to connect now to \"Modem\" ?"}));
  EXPECT_EQ(service.dials, 0);
  answer = true;
  service.failures = {"Line busy", "Line busy"};
  DialUpCheck(settings, service, host);
  EXPECT_EQ(service.dials, 3);
  EXPECT_TRUE(DialledByProgram);
  EXPECT_EQ(topmost, 0);  // back on top in every case
}

TEST_F(DialUp, ElevenFailuresPassTheErrorOn) {
  service.failures = QStringList(20, "No dial tone");
  DialledByProgram = true;
  EXPECT_THROW(DialUpCheck(settings, service, host), DialError);
  EXPECT_EQ(service.dials, 11);
  EXPECT_FALSE(DialledByProgram);
  EXPECT_EQ(topmost, 0);
}

TEST_F(DialUp, ProtocolFailuresCountButEndTheSeriesOnlyAtTheirOwnBound) {
  service.failures = QStringList(100, "PPP protocol error");
  EXPECT_THROW(DialUpCheck(settings, service, host), DialError);
  EXPECT_EQ(service.dials, kMaxProtocolRetries + 1);

  // Ten protocol failures use up ten of the eleven attempts: the next other
  // failure is the last.
  service.dials = 0;
  service.failures = QStringList(10, "Protocol timeout") + QStringList(20, "Busy");
  EXPECT_THROW(DialUpCheck(settings, service, host), DialError);
  EXPECT_EQ(service.dials, 11);

  service.dials = 0;
  service.failures = QStringList(5, "Protocol timeout") + QStringList{"Busy"};
  DialUpCheck(settings, service, host);  // six failures, then success
  EXPECT_EQ(service.dials, 7);

  service.up = false;
  service.dials = 0;
  service.failures = QStringList(100, "protocol error");
  stop = true;
  EXPECT_THROW(DialUpCheck(settings, service, host), DialError);
  EXPECT_EQ(service.dials, 1);
}

TEST_F(DialUp, HangUpOnlyWhatTheProgramDialled) {
  service.up = true;
  HangUpAtExit(settings, service, host);
  EXPECT_TRUE(asked.isEmpty());
  DialledByProgram = true;
  HangUpAtExit(settings, service, host);
  EXPECT_EQ(asked, QStringList({"Do you want to disconnect from \"Modem\" ?"}));
  EXPECT_FALSE(service.up);
}

}  // namespace
}  // namespace vantrel::testing
