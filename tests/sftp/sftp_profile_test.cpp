// The store's SSH keys and the server pages' protocol choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include "profiles/manual_connect.h"
#include "profiles/profile_store.h"
#include "profiles/protocol_fields.h"
#include "profiles/site_editor.h"
#include "support/files.h"

namespace vantrel::testing {
namespace {

// Writes an FTP and an SFTP profile into one store, checks the raw file text, then reads both back
// through the store.
TEST(SftpProfile, KeysAreWrittenAfterTheOldOnesAndMissingOnesReadAsBefore) {
  QTemporaryDir dir;
  ProfileStore store(dir.filePath("Vantrel.ini"));
  SiteProfile ftp;
  ftp.Name = "Old";
  ftp.Host = "h";
  store.add(ftp);
  SiteProfile ssh;
  ssh.Name = "New";
  ssh.Host = "h";
  ssh.Protocol = "SFTP";
  ssh.Port = 2222;
  ssh.KeyFile = "/keys/id";
  ssh.KeyPassphrase = "pass phrase";
  ssh.Security = 1;
  // The number returned here is what read() takes below; the first profile added is read as number
  // 1.
  const int n = store.add(ssh);
  const QByteArray text = readFile(dir.filePath("Vantrel.ini"));
  // The FTP profile has none of the new keys.
  const QByteArray oldSection = text.mid(text.indexOf("[Old]"), text.indexOf("[New]") - text.indexOf("[Old]"));
  EXPECT_FALSE(oldSection.contains("Protocol"));
  EXPECT_FALSE(oldSection.contains("KeyFile"));
  // This section was added last, so it runs to the end of the file.
  const QByteArray newSection = text.mid(text.indexOf("[New]"));
  // indexOf gives -1 for a missing line, so a file without Protocol=SFTP fails here as well as one
  // with the wrong order.
  EXPECT_GT(newSection.indexOf("Protocol=SFTP"), newSection.indexOf("Security="));
  EXPECT_FALSE(text.contains("pass phrase"));  // protected, like the password
  const SiteProfile back = store.read(n);
  EXPECT_TRUE(back.IsSftp());
  EXPECT_EQ(back.KeyFile, "/keys/id");
  EXPECT_EQ(back.KeyPassphrase, "pass phrase");
  EXPECT_EQ(back.Port, 2222);
  // No port was set on this profile, so 21 comes from the FTP default.
  EXPECT_EQ(store.read(1).Port, 21);
  EXPECT_FALSE(store.read(1).IsSftp());
  // An SFTP profile without a port uses SSH's.
  writeFile(dir.filePath("Vantrel.ini"), "[Main]\nNumSites=1\nSite1=X\n[X]\nHost=h\nProtocol=sftp\n");
  // The file was replaced under the same store object, so this read must see the new contents. The
  // lower-case "sftp" must count as SFTP too.
  EXPECT_EQ(store.read(1).Port, 22);
  EXPECT_TRUE(store.read(1).IsSftp());
}

TEST(SftpProfile, ProtocolSwitchMovesOnlyADefaultPortAndGreysFtpFields) {
  TfrmNewSite editor(TfrmNewSite::DesktopSite, 1);
  auto* port = editor.findChild<QLineEdit*>("edtPort");
  auto* security = editor.findChild<QComboBox*>("cbxSecurity");
  ASSERT_TRUE(port && security);
  ProtocolFields& protocol = editor.Protocol();
  port->setText("21");
  // Index 1 is SFTP and index 0 is FTP, as the ports and the profile below show.
  protocol.protocolBox()->setCurrentIndex(1);
  EXPECT_EQ(port->text(), "22");
  EXPECT_FALSE(security->isEnabled());
  EXPECT_TRUE(protocol.keyFileEdit()->isEnabled());
  protocol.protocolBox()->setCurrentIndex(0);
  EXPECT_EQ(port->text(), "21");
  EXPECT_TRUE(security->isEnabled());
  // 2121 is not FTP's default, so the switch must leave it as the user's own choice.
  port->setText("2121");
  protocol.protocolBox()->setCurrentIndex(1);
  EXPECT_EQ(port->text(), "2121");
  editor.findChild<QLineEdit*>("edtName")->setText("S");
  protocol.setKeyFile("/k");
  const SiteProfile p = editor.Profile();
  EXPECT_EQ(p.Protocol, "SFTP");
  EXPECT_EQ(p.KeyFile, "/k");
}

// Tab goes down the form as it is shown: the protocol after the name, the
// key file after the password.
TEST(SftpProfile, TabFollowsTheServerPageFromTopToBottom) {
  TfrmNewSite editor(TfrmNewSite::DesktopSite, 1);
  editor.Protocol().protocolBox()->setCurrentIndex(1);
  QStringList order;
  QWidget* w = editor.findChild<QLineEdit*>("edtName");
  // The focus chain is a ring, so the walk needs a limit: eight steps, one for each name expected
  // below. If edtName is not found, the list stays empty and the comparison fails.
  for (int i = 0; w && i < 8; ++i) {
    order << w->objectName();
    // The chain also holds widgets that Tab passes over. A StrongFocus field has the TabFocus bit
    // and stops the loop; a NoFocus or ClickFocus one is skipped.
    do w = w->nextInFocusChain();
    while (w && !(w->focusPolicy() & Qt::TabFocus));
  }
  EXPECT_EQ(order, (QStringList{"edtName", "cbxProtocol", "edtHost", "edtUser", "edtPassword", "edtKeyFile",
                                "btnBrowseKeyFile", "edtPort"}));
}

TEST(SftpProfile, AnAddressInTheHostFieldFillsTheFields) {
  TfrmNewSite editor(TfrmNewSite::DesktopSite, 1);
  auto* host = editor.findChild<QLineEdit*>("edtHost");
  host->setFocus();
  host->clear();
  // As typed or pasted: the field's edit signal.
  host->insert("sftp://alice@files.example.invalid:2022/srv/www");
  EXPECT_EQ(host->text(), "files.example.invalid");
  EXPECT_EQ(editor.findChild<QLineEdit*>("edtUser")->text(), "alice");
  EXPECT_EQ(editor.findChild<QLineEdit*>("edtPort")->text(), "2022");
  EXPECT_EQ(editor.findChild<QLineEdit*>("edtRemoteDir")->text(), "/srv/www");
  EXPECT_EQ(editor.Protocol().protocol(), SiteProtocol::Sftp);
  host->clear();
  // The colons inside the brackets belong to the IPv6 address and must not be taken for a port.
  // With none given, the 2022 left by the first address has to give way to 22.
  host->insert("sftp://[::1]/");
  EXPECT_EQ(host->text(), "[::1]");
  EXPECT_EQ(editor.findChild<QLineEdit*>("edtPort")->text(), "22");

  // The manual connect dialog must split an address the same way; here the result is read from its
  // profile instead of its fields.
  TfrmManualConnect manual;
  auto* manualHost = manual.findChild<QLineEdit*>("edtHost");
  manualHost->insert("sftp://bob@127.0.0.1");
  const SiteProfile p = manual.Profile();
  EXPECT_EQ(p.Host, "127.0.0.1");
  EXPECT_EQ(p.User, "bob");
  EXPECT_EQ(p.Port, 22);
  EXPECT_TRUE(p.IsSftp());
}

}  // namespace
}  // namespace vantrel::testing
