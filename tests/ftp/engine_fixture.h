/*
 * Connects a client engine to a scripted server on loopback and records what the engine reports,
 * for tests to compare afterwards. The engine's callbacks fill the records while the event loop
 * runs, and both ends share that loop. Tests must therefore script the server before starting a
 * request, and keep the loop running to notice late events.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <vector>

#include "ftp/ftp_client.h"
#include "support/scripted_ftp_server.h"

namespace vantrel::testing {

struct Done {
  TFtpRequest request;
  // An int, so tests can brace-initialise it from a run-time choice such as verdict ? 0 : 426
  // without a narrowing error.
  int error;
  bool operator==(const Done&) const = default;
};

inline void PrintTo(const Done& d, std::ostream* os) { *os << FtpRequestName(d.request) << "/" << d.error; }

// An engine pointed at a scripted server, with everything it reports recorded.
class EngineTest : public ::testing::Test {
 protected:

  EngineTest() {
    ftp.HostName = QStringLiteral("127.0.0.1");
    ftp.Port = QString::number(server.port());
    ftp.UserName = QStringLiteral("anna");
    ftp.PassWord = QStringLiteral("secret");
    ftp.Timeout = 10;
    ftp.OnRequestDone = [this](TCustomFtpClient*, TFtpRequest rq, quint16 error) { done.push_back({rq, error}); };
    ftp.OnDisplay = [this](TCustomFtpClient*, QString& msg) { display << msg; };
    ftp.OnSessionClosed = [this](TCustomFtpClient*, quint16) { ++sessionClosed; };
  }

  // Runs the event loop until pred() holds or ms pass.
  template <class Pred>
  bool waitFor(Pred pred, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again, so a condition met in the last round still counts.
    return pred();
  }
  void settle(int ms = 100) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  ScriptedFtpServer server;
  TFtpClient ftp;
  std::vector<Done> done;
  QStringList display;
  int sessionClosed = 0;
};

}  // namespace vantrel::testing
