#pragma once

#include <memory>

#include "profiles/site_profile.h"
#include "transfers/transfer_rules.h"

namespace vantrel {

class KeyboardAnswers;
class TCustomFtpClient;

// The engine of one transfer session of a site, set up to log in to the
// profile's server (its proxy of type 0 included). Every session a transfer
// queue opens comes from here: a profile that speaks another protocol gets
// its engine by a branch in this one place.
std::unique_ptr<TCustomFtpClient> MakeTransferEngine(const SiteProfile& profile);

// What a queue session of an SFTP site takes over from its window's
// session, so that it asks nothing: exactly the host key the window
// accepted (another key fails the session as a changed key), and the key
// file and passphrase the window logged in with (held in memory only).
// Without a host key accepted by the window yet, the queue session takes
// only a key known_hosts holds. Keyboard-interactive answers the window's
// session was given are replayed where the server asks the same; other
// prompts are asked through the window's questions. Nothing happens for
// FTP engines.
void ShareWindowSession(const TCustomFtpClient& window, TCustomFtpClient& queue);

// A new command of the user's to the queue: its sessions may ask again
// what the user cancelled before.
void AllowQueueQuestions(const TCustomFtpClient& window);

// The one door of a window's questions: its SSH sessions' log-in questions
// go through it one at a time; null for FTP.
KeyboardAnswers* QuestionDoor(const TCustomFtpClient& window);

// The engine's last log-in ended because the user cancelled a question.
bool LogInCancelledByUser(const TCustomFtpClient& engine);

// The type one file goes in on this engine's server, and why (for the log):
// ChooseTransferType with what the engine knows of its server.
TransferTypeChoice ChooseTransferTypeOn(const TCustomFtpClient& engine, TransferMode mode,
                                        const QString& asciiExtensions, const QString& localName, bool asIs = false);
// Whether the engine must first ask its server what it is (SYST) before
// the type of this file can be chosen: only for a text file under
// Autodetect, once per session.
bool NeedsServerSystem(const TCustomFtpClient& engine, TransferMode mode, const QString& asciiExtensions,
                       const QString& localName, bool asIs = false);

// Whether a queue can open sessions of its own for the profile; a proxy
// that wants a second log-in (type 1) is reached by the window's session
// only.
bool QueueSessionsPossible(const SiteProfile& profile);

}  // namespace vantrel
