#pragma once

#include <QString>

class QObject;

namespace vantrel {

class TFtpClient;

// The protocol of a site: the profile's "Protocol" key; missing or "FTP"
// is FTP as it always was.
enum class SiteProtocol { Ftp, Sftp };

SiteProtocol ProtocolFromKey(const QString& key);
QString ProtocolKey(SiteProtocol protocol);  // "FTP", "SFTP"
// The port a new site of this protocol gets.
int DefaultPort(SiteProtocol protocol);

// Every engine of the program comes from here: the FTP engine, or the SFTP
// engine with the same requests and notices.
TFtpClient* CreateEngine(SiteProtocol protocol, QObject* parent);
inline TFtpClient* CreateEngine(const QString& protocolKey, QObject* parent) {
  return CreateEngine(ProtocolFromKey(protocolKey), parent);
}
bool IsSftpEngine(const TFtpClient* engine);
// The folder a session logged in to starts in where the profile names
// none: the account's home for SFTP (as sftp opens it); empty for FTP, whose
// window opens "/" as it always has.
QString HomeFolder(const TFtpClient* engine);
// What an error box of the engine's session begins with: "FTP Error: ", or
// "SFTP Error: " for a session over SSH.
QString ErrorCaption(const TFtpClient* engine);

// "-rw-r--r--" as "-rw-r--r-- (0644)": the mode SFTP users set and read in
// octal. Text that is not an ls mode comes back as it is.
QString WithOctalMode(const QString& attributes);

}  // namespace vantrel
