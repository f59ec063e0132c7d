#include "profiles/desktop_keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

namespace vantrel {

namespace {

// A keyring that takes no call at all (a hung service) must not hang the
// program; a Secret Service answers within a few milliseconds.
constexpr int kNoAnswerMs = 20000;

QHash<QString, QString>& known() {
  static QHash<QString, QString> entries;
  return entries;
}

QString cacheKey(const QString& service, const QString& key) { return service + u'\n' + key; }

// Runs the job and waits for it; its error (OtherError when no answer
// came) and the reason.
QKeychain::Error run(QKeychain::Job* job, QString* error) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  QEventLoop loop;
  bool finished = false;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  QTimer::singleShot(kNoAnswerMs, &loop, &QEventLoop::quit);
  job->start();
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!finished) {
    // Left to finish on its own; it deletes itself then.
    QObject::disconnect(job, nullptr, &loop, nullptr);
    job->setAutoDelete(true);
    if (error) *error = QStringLiteral("The desktop keyring did not answer.");
    return QKeychain::OtherError;
  }
  job->deleteLater();
  if (job->error() != QKeychain::NoError && error)
    *error = job->errorString().isEmpty() ? QStringLiteral("The desktop keyring refused.") : job->errorString();
  return job->error();
}

}  // namespace

void DesktopKeyring::dropKeptAnswers() { known().clear(); }

DesktopKeyring::DesktopKeyring(QString service) : service_(std::move(service)) {}

std::optional<QString> DesktopKeyring::read(const QString& key, QString* error) const {
  const auto hit = known().constFind(cacheKey(service_, key));
  if (hit != known().cend()) return *hit;
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  if (run(job, error) != QKeychain::NoError) return std::nullopt;
  const QString secret = job->textData();
  known().insert(cacheKey(service_, key), secret);
  return secret;
}

bool DesktopKeyring::write(const QString& key, const QString& secret, QString* error) const {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setTextData(secret);
  if (run(job, error) != QKeychain::NoError) return false;
  known().insert(cacheKey(service_, key), secret);
  return true;
}

bool DesktopKeyring::remove(const QString& key, QString* error) const {
  known().remove(cacheKey(service_, key));
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  // Already gone is what was asked for.
  const QKeychain::Error code = run(job, error);
  return code == QKeychain::NoError || code == QKeychain::EntryNotFound;
}

}  // namespace vantrel
