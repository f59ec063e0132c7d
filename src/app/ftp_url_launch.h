#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

class TfrmVantrelMain;

// The ftp:// and sftp:// addresses among the program's arguments (a browser, a file
// manager or the desktop entry's "%u" hands them over). Each password is
// then overwritten with "*" in argv itself, so that the process list no
// longer shows it to other users; call before the application object copies
// the arguments.
QStringList TakeFtpUrlArguments(int argc, char** argv);

// A second start with addresses: each is handed to the running bar. True when
// the bar took them (it opens them, or says itself why not); false when no
// bar answers, and this start goes on as any other.
bool HandUrlsToRunningBar(const QStringList& urls);

// Opens the temporary site an address names on the bar, by the manual
// connection's rules without its dialog; a name of the reserved ".invalid"
// domain is refused at once. Returns "opened", or the reason the
// address was refused; the user sees that reason in a message posted to the
// bar, so that a second instance waiting for the answer is not kept waiting
// for the message box.
QString OpenFtpUrlOnBar(TfrmVantrelMain& bar, const QString& url);

// The message of a refused address: the address without its password.
QString FtpUrlErrorText(const QString& url, const QString& reason);

}  // namespace vantrel
