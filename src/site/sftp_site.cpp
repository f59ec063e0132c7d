#include "site/sftp_site.h"

#include <QLabel>
#include <QStatusBar>

#include "profiles/profile_store.h"
#include "profiles/site_profile.h"
#include "sftp/engine_factory.h"
#include "sftp/sftp_client.h"
#include "ui/host_key_question.h"

namespace vantrel {

void PrepareSshSession(TFtpClient& engine, const SiteProfile& profile, QWidget* window, ProfileStore* store) {
  auto* sftp = qobject_cast<TSftpClient*>(&engine);
  if (!sftp) return;
  sftp->KeyFile = profile.KeyFile;
  sftp->KeyPassphrase = profile.KeyPassphrase;
  std::function<void(const QString&)> keep;
  // A manual connection has no profile of the user's to keep it in.
  if (store && !profile.Temporary && !profile.Name.isEmpty()) {
    const QString name = profile.Name;
    keep = [store, name](const QString& passphrase) {
      try {
        store->writeKeyPassphrase(name, passphrase);
      } catch (...) {
        // Not kept: it is asked for again next time, nothing worse.
      }
    };
  }
  AskAboutSshSecrets(engine, window, keep);
}

void ShowProtocol(QStatusBar* status, const TFtpClient& engine) {
  if (!IsSftpEngine(&engine)) return;
  auto* label = new QLabel(QStringLiteral("SFTP"), status);
  label->setObjectName(QStringLiteral("lblProtocol"));
  label->setToolTip(QStringLiteral("Files go over SSH (SFTP)"));
  status->addPermanentWidget(label);
}

}  // namespace vantrel
