#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

namespace vantrel::testing {

// An in-process FTP peer that plays a conversation written as data, for
// protocol cases a real server cannot be made to produce. Each step waits
// for a command (exact text, or a prefix ending in "*"; empty: no command),
// then sends its reply bytes after an optional delay and runs an optional
// action. Every command received is recorded in order.
class ScriptedFtpServer : public QObject {
  Q_OBJECT

 public:
  struct Step {
    QString expect;          // "" = act at once, "STOR *" = any STOR
    QByteArray reply;        // raw bytes, CR LF included
    int delayMs = 0;
    bool closeAfter = false;  // close the control connection after the reply
    std::function<void(ScriptedFtpServer&)> action = {};
    // A step without a command that waits for the next control connection
    // (the client's reconnection) instead of following the step before.
    bool onConnection = false;
  };

  ScriptedFtpServer();
  ~ScriptedFtpServer() override;

  quint16 port() const { return server_.serverPort(); }
  ScriptedFtpServer& greet(const QByteArray& reply, int delayMs = 0);
  // The greeting of the next control connection, once the one before closed.
  ScriptedFtpServer& greetAgain(const QByteArray& reply);
  ScriptedFtpServer& step(const QString& expect, const QByteArray& reply);
  ScriptedFtpServer& add(Step s);

  const QStringList& commands() const { return commands_; }
  int connections() const { return connections_; }
  bool controlOpen() const { return control_ && control_->state() == QAbstractSocket::ConnectedState; }

  // The control connection, for actions.
  void send(const QByteArray& bytes);
  void closeControl();

  // Data connection helpers for actions.
  quint16 listenForData();                     // passive: returns the port
  QTcpSocket* dataSocket() const { return data_; }
  void connectData(const QHostAddress& address, quint16 port);  // active
  void sendData(const QByteArray& bytes, bool closeAfter);
  QByteArray receivedData() const { return dataReceived_; }
  bool dataClosedByPeer() const { return dataClosedByPeer_; }

 private:
  void onConnection();
  void onReadyRead();
  void runReady(bool connected = false);
  void perform(const Step& s);

  QTcpServer server_;
  QPointer<QTcpSocket> control_;
  QTcpServer dataServer_;
  QPointer<QTcpSocket> data_;
  QByteArray dataReceived_;
  bool dataClosedByPeer_ = false;
  bool pendingSend_ = false;
  QByteArray pendingData_;
  bool pendingClose_ = false;
  std::vector<Step> script_;
  size_t next_ = 0;
  QByteArray buffer_;
  QStringList commands_;
  int connections_ = 0;
};

}  // namespace vantrel::testing
