#pragma once

#include <QString>

namespace vantrel {

// One site profile as stored in "Vantrel.ini"; the defaults are those every
// reader applies to a missing key.
struct SiteProfile {
  int Number = 0;
  QString Name;
  bool Temporary = false;
  bool Desktop = true;
  QString Host;
  QString User;
  QString Password;
  int Port = 21;
  QString RemoteDir;
  QString Proxy;
  QString ProxyUser;
  QString ProxyPassword;
  int ProxyPort = 21;
  int ProxyType = 0;
  int ImageIndex = 1;
  bool Passive = false;
  bool AutoLocate = true;
  int TimeOut = 60;
  bool AutoReconnect = true;
  QString LastVisit;
  // 0 plain FTP, 1 explicit TLS when the server offers it, 2 explicit TLS
  // required, 3 implicit TLS; -1 when the key is missing: plain FTP spoken
  // exactly as before the key existed (no FEAT, no MLSD, no OPTS UTF8), and
  // no key is written. The editor always gives it a value.
  int Security = -1;
  // "SFTP" for a site over SSH; empty when the key is missing, which is FTP
  // as before (and no key is written).
  QString Protocol;
  // A private key file for SFTP, and its passphrase when the user asked to
  // keep it (stored protected, like the password).
  QString KeyFile;
  QString KeyPassphrase;

  bool IsSftp() const { return Protocol.trimmed().compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0; }
  // Transfers at once for this site, 1 to 10; 0 (no key): the program's option.
  int SimultaneousTransfers = 0;

  bool operator==(const SiteProfile&) const = default;
};

// The options of the options dialog.
struct ProgramSettings {
  bool LowerCaseNames = false;
  bool KeepOnTop = true;
  bool TraybarExec = false;
  bool ToolTips = true;
  bool BalloonShape = true;
  bool TileImages = true;
  bool NoAutoDial = true;
  QString DialEntry;
  QString DialUser;
  QString DialPassword;
  QString AsciiExtensions = QStringLiteral(".txt;.html;.htm;.c;.bat;.p;.cgi");
  bool StartWithSystem = true;
  bool SoundClick = true;
  // Sessions a site's transfer queue may open at once, 1 to 10; two is
  // what most servers take from one user.
  int SimultaneousTransfers = 2;
  // "Verify files with the server's checksum": -1 (no key) files of 1 MiB
  // and more and resumed ones, 1 every file, 0 none.
  int VerifyChecksums = -1;

  bool operator==(const ProgramSettings&) const = default;
};

}  // namespace vantrel
