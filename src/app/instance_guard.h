#pragma once

#include <QObject>
#include <QList>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace vantrel {

// The per-user folder of the running program's marker and socket: the
// session's runtime folder, readable by this user only.
QString InstanceFolder();

// "vantrelIsRunning": a use-counted marker whose presence means that an
// instance runs. Each use is recorded with its process, so that a marker a
// crash left behind is told from one of a running instance.
class InstanceMarker {
 public:
  explicit InstanceMarker(QString folder = InstanceFolder());

  bool exists() const;
  // Uses recorded, of living and dead processes.
  int count() const;
  // Uses whose process still runs.
  int livingCount() const;
  // One use more, by this process.
  void add();
  // Gives back this process's use, once however often it is called (the
  // bar's close and the end of the main block both release it): a second
  // call would take away the use of another running instance. Errors are
  // ignored.
  void release();
  // Forgets the uses of processes that ended without giving them back (and
  // lines of older versions, which name no process); the marker goes when
  // none is left.
  void forgetDead();

  QString path() const { return path_; }

 private:
  template <class F>
  void locked(F change);
  QList<qint64> uses() const;
  void write(const QList<qint64>& uses);

  QString path_;
  int held_ = 0;
};

// The marker of this process.
InstanceMarker& ProgramInstanceMarker();

// "vantrelOpenUpPlease": the one message a new instance sends to the running
// bar. The bar's server accepts it from the same user only, carries out
// nothing but the handler (restore or raise the bar) and answers with the
// handler's word once that is done, so that the sender's question comes after.
inline constexpr char kOpenUpMessage[] = "vantrelOpenUpPlease";

// "vantrelOpenUrl" and the address in base64: a new instance started with an
// ftp:// address hands it to the running bar, which answers once it has
// taken it (or refused it) and opens the site afterwards.
inline constexpr char kOpenUrlMessage[] = "vantrelOpenUrl";

class OpenUpServer : public QObject {
  Q_OBJECT

 public:
  // handler runs for each accepted message; its result is the answer.
  OpenUpServer(std::function<QString()> handler, QObject* parent = nullptr, QString folder = InstanceFolder());
  ~OpenUpServer() override;

  // False when another living bar already answers (a second instance) or
  // the socket cannot be made; a socket left by a crash is replaced.
  bool listen();
  bool isListening() const;

  // Takes the addresses of kOpenUrlMessage; without a handler the message
  // is refused like any other.
  void setUrlHandler(std::function<QString(const QString& url)> handler) { urlHandler_ = std::move(handler); }

 private:
  void accept();
  void read(QLocalSocket* socket);

  std::function<QString()> handler_;
  std::function<QString(const QString&)> urlHandler_;
  QString path_;
  QLocalServer* server_;
};

// Sends the message to the running bar and waits for its answer: the answer,
// or an empty text when no bar listens (a send to no window does nothing) or
// it did not answer within timeoutMs.
QString SendOpenUp(int timeoutMs = 10000, const QString& folder = InstanceFolder());

// Hands an ftp:// address to the running bar the same way; its answer, or
// an empty text when no bar took it.
QString SendOpenUrl(const QString& url, int timeoutMs = 10000, const QString& folder = InstanceFolder());

}  // namespace vantrel
