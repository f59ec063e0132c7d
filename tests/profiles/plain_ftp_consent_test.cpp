// The decision before a plain-FTP login under "TLS when offered": loopback
// passes, "Connect anyway" holds for the run, "Always for this server" is
// kept in the trust file, all per host and port.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "profiles/plain_ftp_consent.h"
#include "support/files.h"

namespace vantrel::testing {
namespace {

using Decision = PlainFtpConsent::Decision;

class PlainFtpConsentTest : public ::testing::Test {
 protected:
  void SetUp() override { PlainFtpConsent::ForgetThisRun(); }
  void TearDown() override {
    PlainFtpConsent::ForgetThisRun();
    PlainFtpConsent::SetLoopbackExempt(true);
  }
  QString trustPath() const { return dir.filePath("vantrel-trust"); }
  QTemporaryDir dir;
};

TEST_F(PlainFtpConsentTest, OnlyLoopbackAddressesPassUnasked) {
  const PlainFtpConsent consent(trustPath());
  const struct {
    const char* address;
    Decision expected;
  } rows[] = {
      {"127.0.0.1", Decision::Loopback},     {"127.44.0.9", Decision::Loopback},
      {"::1", Decision::Loopback},           {"192.0.2.10", Decision::Ask},
      {"10.0.0.1", Decision::Ask},           {"2001:db8::1", Decision::Ask},
      {"", Decision::Ask},                   {"not an address", Decision::Ask},
  };
  for (const auto& row : rows)
    EXPECT_EQ(consent.Decide("ftp.example.invalid", row.address, 21), row.expected) << row.address;
  // The name does not count, only the address connected to.
  EXPECT_EQ(consent.Decide("localhost", "192.0.2.10", 21), Decision::Ask);
  PlainFtpConsent::SetLoopbackExempt(false);
  EXPECT_EQ(consent.Decide("localhost", "127.0.0.1", 21), Decision::Ask);
}

TEST_F(PlainFtpConsentTest, ConnectAnywayHoldsForTheRunAlwaysIsKeptPerHostAndPort) {
  PlainFtpConsent consent(trustPath());
  consent.AcceptThisRun("Files.Example.invalid", 21);
  EXPECT_EQ(consent.Decide("files.example.invalid", "192.0.2.1", 21), Decision::AcceptedThisRun);
  EXPECT_EQ(consent.Decide("files.example.invalid", "192.0.2.1", 2121), Decision::Ask);
  EXPECT_EQ(consent.Decide("other.example.invalid", "192.0.2.1", 21), Decision::Ask);
  PlainFtpConsent::ForgetThisRun();  // the next run
  EXPECT_EQ(consent.Decide("files.example.invalid", "192.0.2.1", 21), Decision::Ask);

  consent.AcceptAlways("[2001:DB8::5]", 990);
  PlainFtpConsent::ForgetThisRun();
  const PlainFtpConsent later(trustPath());
  EXPECT_EQ(later.Decide("2001:db8::5", "2001:db8::5", 990), Decision::AcceptedAlways);
  EXPECT_EQ(later.Decide("2001:db8::5", "2001:db8::5", 21), Decision::Ask);
  // Kept under a key the INI file reads back (a line starting with "[" is
  // a section header).
  EXPECT_TRUE(readFile(trustPath()).contains("\n2001:db8::5:990=1")) << readFile(trustPath()).constData();
}

}  // namespace
}  // namespace vantrel::testing
