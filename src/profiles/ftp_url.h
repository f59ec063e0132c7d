#pragma once

#include <QString>

#include "profiles/site_profile.h"

namespace vantrel {

// An "ftp://[user[:password]@]host[:port][/path]" or "sftp://..." address, as
// a browser, a file manager or the desktop entry hands it to the program, read into the
// temporary profile a manual connection to that server would get. Every part
// is percent-decoded once; the address is refused when a part holds a control
// character (a CR LF in the user name or password would end the USER or PASS
// command and start another), when the decoded bytes are not UTF-8, the host
// is missing, the port is not 1 to 65535, or the address is too long.
struct FtpUrl {
  SiteProfile Profile;  // valid when Error is empty
  QString Error;        // why the address was refused, for the user

  bool ok() const { return Error.isEmpty(); }
};

// Longest address taken (in characters); far beyond any real one.
inline constexpr int kMaxFtpUrlLength = 4096;

// Whether a command-line argument is meant as an FTP or SFTP address (the
// scheme, in any case); it may still be refused by ParseFtpUrl.
bool IsFtpUrlArgument(const QString& argument);

// The profile follows the manual connection's rules: named "Temporary " and
// the user, host and port (LinkSiteName, so that two links to one host can
// be told apart), neither on the bar nor remembering its last folder; no user means
// an anonymous login with the customary e-mail password; port 21 when none is
// given; TLS when the server offers it. An sftp:// address makes an SFTP
// profile: port 22 when none is given, and without a user name the SSH
// session's own default, the local user. The folder of the address becomes the
// starting folder (absolute, "." and ".." resolved); passive mode, as every
// browser and file manager uses for FTP addresses.
FtpUrl ParseFtpUrl(const QString& text);

// "Temporary user@host:port" ("Temporary user@::1 port 21" for an IPv6
// address; no "user@" without a user).
QString LinkSiteName(const QString& user, const QString& host, int port);

// The address as it may be shown or logged: the password replaced by "***",
// control characters by "?", cut to a readable length. Works on text that
// does not parse too, where it may hide more than the password.
QString RedactedFtpUrl(const QString& text);

}  // namespace vantrel
