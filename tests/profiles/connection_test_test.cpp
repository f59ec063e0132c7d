// The editor's connection test against a real server, and through a proxy
// played by the scripted server.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include "profiles/site_editor.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_server.h"
#include "support/scripted_ui.h"

namespace vantrel::testing {
namespace {

void set(TfrmNewSite& editor, const char* name, const QString& text) {
  auto* e = editor.findChild<QLineEdit*>(QLatin1String(name));
  ASSERT_NE(e, nullptr) << name;
  e->setText(text);
}

class ConnectionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running()) << server.error().toStdString();
    QDir(root.path()).mkdir("pub");
    set(editor, "edtHost", "127.0.0.1");
    set(editor, "edtPort", QString::number(server.port()));
    set(editor, "edtUser", PyFtpServer::user());
    set(editor, "edtPassword", PyFtpServer::password());
  }
  QList<QPair<int, int>> success() const { return {{500, 100}, {650, 100}, {800, 100}}; }

  QTemporaryDir root;
  PyFtpServer server{root.path()};
  ScriptedUiScope scope;
  ScriptedUi& ui = *scope.ui;
  TfrmNewSite editor{0, 1};
};

TEST_F(ConnectionCheck, SuccessThenASecondCheckTestsAgain) {
  editor.ConnectionTest(TfrmNewSite::TestMode::Login);
  EXPECT_EQ(ui.informed, QStringList({"Connect successful !"}));
  EXPECT_EQ(ui.beeps, success());
  EXPECT_TRUE(editor.FTP().Connected());  // left open until the editor closes
  editor.ConnectionTest(TfrmNewSite::TestMode::Login);
  EXPECT_EQ(ui.informed, QStringList(2, "Connect successful !"));
  EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(ConnectionCheck, WrongPasswordCannotConnect) {
  set(editor, "edtPassword", "wrong");
  editor.ConnectionTest(TfrmNewSite::TestMode::Login);
  EXPECT_EQ(ui.errors, QStringList({"Unable to connect !"}));
  EXPECT_EQ(ui.beeps, (QList<QPair<int, int>>{{60, 200}}));
  EXPECT_TRUE(ui.informed.isEmpty());
}

TEST_F(ConnectionCheck, MissingRemoteFolder) {
  set(editor, "edtRemoteDir", "/no/such/folder");
  editor.ConnectionTest(TfrmNewSite::TestMode::LoginAndFolder);
  EXPECT_EQ(ui.errors, QStringList({"Unable to locate remote directory:\r\r    \"/no/such/folder\""}));
  set(editor, "edtRemoteDir", "/pub");
  ui.errors.clear();
  editor.ConnectionTest(TfrmNewSite::TestMode::LoginAndFolder);
  EXPECT_TRUE(ui.errors.isEmpty());
  EXPECT_EQ(ui.informed, QStringList({"Connect successful !"}));
}

// The "Security" field: a new site asks for TLS when offered; implicit TLS
// moves the usual port to 990 and back; the check connects as chosen.
TEST_F(ConnectionCheck, SecurityFieldChoosesHowTheCheckConnects) {
  auto* security = editor.findChild<QComboBox*>("cbxSecurity");
  auto* port = editor.findChild<QLineEdit*>("edtPort");
  ASSERT_TRUE(security && port);
  EXPECT_EQ(security->currentIndex(), 1);
  EXPECT_EQ(editor.Profile().Security, 1);
  set(editor, "edtPort", "21");
  security->setCurrentIndex(3);
  EXPECT_EQ(port->text(), "990");
  security->setCurrentIndex(0);
  EXPECT_EQ(port->text(), "21");
  set(editor, "edtPort", QString::number(server.port()));
  // pyftpdlib here has no TLS: "required" refuses before the login.
  security->setCurrentIndex(2);
  editor.ConnectionTest(TfrmNewSite::TestMode::Login);
  EXPECT_EQ(ui.errors, QStringList({"Unable to connect !"}));
  EXPECT_TRUE(editor.FTP().ErrorMessage().contains("requires FTP over TLS"));
  // A profile of the original (no key) shows plain FTP and keeps its port.
  SiteProfile old;
  old.Port = 990;
  editor.LoadProfile(old);
  EXPECT_EQ(security->currentIndex(), 0);
  EXPECT_EQ(port->text(), "990");
  EXPECT_EQ(editor.Profile().Security, 0);
}

TEST(ConnectionCheckProxy, LogsInToTheProxyAsUserAtHostAndPort) {
  ScriptedUiScope scope;
  ScriptedFtpServer proxy;
  proxy.greet("220 proxy ready\r\n")
      .step("USER anna@ftp.example.invalid:2121", "331 password\r\n")
      .step("PASS secret", "230 through\r\n");
  TfrmNewSite editor(0, 1);
  set(editor, "edtHost", "ftp.example.invalid");
  set(editor, "edtPort", "2121");
  set(editor, "edtUser", "anna");
  set(editor, "edtPassword", "secret");
  set(editor, "edtProxy", "127.0.0.1");
  set(editor, "edtProxyPort", QString::number(proxy.port()));
  editor.ConnectionTest(TfrmNewSite::TestMode::Proxy);
  // A new site asks for TLS first; the proxy has none, so the login goes on plain.
  EXPECT_EQ(proxy.commands(), QStringList({"AUTH TLS", "USER anna@ftp.example.invalid:2121", "PASS secret"}));
  EXPECT_EQ(scope.ui->informed, QStringList({"Connect successful !"}));
}

}  // namespace
}  // namespace vantrel::testing
