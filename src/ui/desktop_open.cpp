#include "ui/desktop_open.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace vantrel {

namespace {

// xdg-open's exit codes. Its words go on to the program's own error
// output: the browser it starts inherits that channel, and a pipe of ours
// would break under it when this program ends first.
QString openerFailure(int code) {
  switch (code) {
    case 1: return QStringLiteral("xdg-open did not understand the request");
    case 2: return QStringLiteral("the file does not exist");
    case 3: return QStringLiteral("no program to open it was found");
    case 4: return QStringLiteral("the program that should open it failed");
    default: return QStringLiteral("xdg-open ended with code %1").arg(code);
  }
}

}  // namespace

void OpenOnDesktop(const QUrl& url, std::function<void(const QString& why)> failed) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty() || !url.isValid()) {
    failed(opener.isEmpty() ? QStringLiteral("xdg-open was not found") : QStringLiteral("not a valid address"));
    return;
  }
  auto* process = new QProcess(qApp);
  process->setProgram(opener);
  // A local file by its path: xdg-open takes both, and a path keeps names
  // with "%" or "#" as they are.
  process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  auto report = std::make_shared<std::function<void(const QString&)>>(std::move(failed));
  QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (status == QProcess::NormalExit && code == 0) return;
    (*report)(status == QProcess::NormalExit ? openerFailure(code) : QStringLiteral("xdg-open stopped"));
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    (*report)(process->errorString());
  });
  process->start();
}

}  // namespace vantrel
