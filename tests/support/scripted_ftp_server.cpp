/*
 * Plays an FTP server's side of a conversation from the test's own event loop, so the test has to
 * keep that loop running. Each complete line on the control connection is compared with the step
 * at next_, and only a match moves the script on. Steps without a command play by themselves after
 * a new connection or after the step before. Their actions call back into this object to open the
 * data connection, by listening or by connecting, and bytes handed over too early are held until
 * there is a peer.
 */
#include "support/scripted_ftp_server.h"

#include <QTimer>

namespace vantrel::testing {

ScriptedFtpServer::ScriptedFtpServer() {
  server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  connect(&server_, &QTcpServer::newConnection, this, &ScriptedFtpServer::onConnection);
  connect(&dataServer_, &QTcpServer::newConnection, this, [this] {
    QTcpSocket* socket = dataServer_.nextPendingConnection();
    // data_ stays set after its socket has disconnected. Until listenForData() clears it, a
    // further data connection is turned away.
    if (!data_) {
      data_ = socket;
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { dataReceived_ += socket->readAll(); });
      connect(socket, &QTcpSocket::disconnected, this, [this] { dataClosedByPeer_ = true; });
      if (pendingSend_) {
        pendingSend_ = false;
        sendData(pendingData_, pendingClose_);
      }
    } else {
      socket->deleteLater();
    }
  });
}

ScriptedFtpServer::~ScriptedFtpServer() {
  // Ending the connections here lets the handlers of the sockets' signals run while the members
  // they write to still exist.
  if (control_) control_->abort();
  if (data_) data_->abort();
}

ScriptedFtpServer& ScriptedFtpServer::greet(const QByteArray& reply, int delayMs) {
  return add({QString(), reply, delayMs});
}

ScriptedFtpServer& ScriptedFtpServer::greetAgain(const QByteArray& reply) {
  Step s{QString(), reply};
  s.onConnection = true;
  return add(std::move(s));
}

ScriptedFtpServer& ScriptedFtpServer::step(const QString& expect, const QByteArray& reply) {
  return add({expect, reply});
}

ScriptedFtpServer& ScriptedFtpServer::add(Step s) {
  script_.push_back(std::move(s));
  return *this;
}

void ScriptedFtpServer::onConnection() {
  QTcpSocket* socket = server_.nextPendingConnection();
  ++connections_;
  // One conversation at a time; a connection that has ended makes room for
  // the client's next one, which goes on with the script.
  if (control_ && control_->state() != QAbstractSocket::UnconnectedState) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  if (control_) control_->deleteLater();
  // Half a command left by the ended connection must not be joined to the first one of the new
  // connection.
  buffer_.clear();
  control_ = socket;
  connect(socket, &QTcpSocket::readyRead, this, &ScriptedFtpServer::onReadyRead);
  runReady(true);
}

void ScriptedFtpServer::send(const QByteArray& bytes) {
  if (control_) control_->write(bytes);
}

void ScriptedFtpServer::closeControl() {
  if (control_) control_->disconnectFromHost();
}

void ScriptedFtpServer::perform(const Step& s) {
  // The step is copied: a delayed act runs after the caller's reference has gone, and an action
  // may add steps, which can move the vector's storage. A delay holds back its own step only, not
  // those after it.
  auto act = [this, s] {
    if (!s.reply.isEmpty()) send(s.reply);
    if (s.action) s.action(*this);
    if (s.closeAfter) closeControl();
  };
  if (s.delayMs > 0)
    QTimer::singleShot(s.delayMs, this, act);
  else
    act();
}

void ScriptedFtpServer::runReady(bool connected) {
  while (next_ < script_.size() && script_[next_].expect.isEmpty()) {
    // A new connection allows one such step. With greet() and then greetAgain() in the script, the
    // first connection plays the greeting and stops here; the next one starts with the second
    // greeting.
    if (script_[next_].onConnection && !connected) return;
    connected = false;
    perform(script_[next_++]);
  }
}

void ScriptedFtpServer::onReadyRead() {
  buffer_ += control_->readAll();
  // One read may bring several commands or part of one; an unfinished line waits in buffer_ for
  // the rest.
  for (;;) {
    const qsizetype eol = buffer_.indexOf("\r\n");
    if (eol < 0) return;
    const QString command = QString::fromUtf8(buffer_.first(eol));
    buffer_.remove(0, eol + 2);
    commands_ << command;
    if (next_ >= script_.size()) continue;  // the script has ended: silence
    const Step& s = script_[next_];
    // "STOR *" leaves the prefix "STOR ", so "STOR a.txt" matches and a bare "STOR" does not.
    const bool match = s.expect.endsWith(u'*') ? command.startsWith(s.expect.chopped(1)) : command == s.expect;
    if (!match) {
      send("500 Unexpected command\r\n");
      continue;
    }
    ++next_;
    perform(s);
    runReady();
  }
}

quint16 ScriptedFtpServer::listenForData() {
  // A new listener is for the next transfer: a data connection that has
  // ended makes room for the one the client opens now.
  if (data_ && data_->state() == QAbstractSocket::UnconnectedState) {
    data_->deleteLater();
    data_ = nullptr;
  }
  // A QTcpServer that is still listening refuses to listen again, so it is closed first; port 0
  // lets the system pick a free one.
  dataServer_.close();
  dataServer_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  return dataServer_.serverPort();
}

void ScriptedFtpServer::connectData(const QHostAddress& address, quint16 port) {
  auto* socket = new QTcpSocket(this);
  data_ = socket;
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { dataReceived_ += socket->readAll(); });
  connect(socket, &QTcpSocket::disconnected, this, [this] { dataClosedByPeer_ = true; });
  socket->connectToHost(address, port);
}

void ScriptedFtpServer::sendData(const QByteArray& bytes, bool closeAfter) {
  if (!data_) {  // sent once the client connects
    pendingSend_ = true;
    pendingData_ = bytes;
    pendingClose_ = closeAfter;
    return;
  }
  auto go = [this, bytes, closeAfter] {
    // The socket may have been deleted while the bytes waited for the connection.
    // disconnectFromHost() sends what is still queued before it closes.
    if (!data_) return;
    data_->write(bytes);
    if (closeAfter) data_->disconnectFromHost();
  };
  if (data_->state() == QAbstractSocket::ConnectedState)
    go();
  else
    connect(data_, &QTcpSocket::connected, this, go);
}

}  // namespace vantrel::testing
