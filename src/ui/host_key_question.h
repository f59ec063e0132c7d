#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vantrel {

class TFtpClient;
struct HostKeyInfo;

// The question about an SSH host key not known yet, worded as ssh words it.
QString HostKeyQuestionText(const HostKeyInfo& key);

// Lets an SFTP engine ask the user through UiServices over parent: the
// unknown host key, a key's passphrase and keyboard-interactive prompts
// (one question each). keepPassphrase, when set, stores a passphrase the
// user asked to keep. Nothing happens for an FTP engine.
void AskAboutSshSecrets(TFtpClient& engine, QWidget* parent,
                        std::function<void(const QString& passphrase)> keepPassphrase = {});

}  // namespace vantrel
