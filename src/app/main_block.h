#pragma once

#include <QStringList>

namespace vantrel {

class InstanceMarker;

// The question before a second instance: when the marker says another one
// runs, its bar is asked to come out (and has done so when this returns),
// then the user is asked. When no recorded instance lives or none answers,
// nothing is asked: the marker forgets the dead and what they left is
// cleaned. True to go on.
bool MayStartInstance(InstanceMarker& marker);

// The main block, after the application object exists: the guard, the
// splash window, the bar and the message loop; the marker is given back at
// the end. ftp:// addresses from the command line go to a running bar
// (then nothing else starts) or open once this bar has started. Returns the
// loop's exit code.
int RunVantrel(const QStringList& urls = {});

}  // namespace vantrel
