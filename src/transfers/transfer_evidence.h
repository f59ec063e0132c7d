#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vantrel {

class TCustomFtpClient;
class TFtpClient;

// A server's "226" is a claim, not a proof: a transfer is done when the
// bytes here match what the server says it has (its size, asked again where
// the size known before may be stale, and its checksum where it offers
// one). Both paths that run transfers, the queue's sessions and the site
// window's own batches, prove their files here.

// Files from this size on pay for their proof by default: their size is
// asked again and their checksum compared. Smaller files are compared with
// the size known before, at no extra round trip.
constexpr qint64 kProvenFileSize = 1024 * 1024;
// The stretch before a restart offset that a resume fetches again and
// compares, to prove it continues the same file at the same place.
constexpr qint64 kResumeOverlap = 64 * 1024;

// "Verify files with the server's checksum": unset, files of 1 MiB and
// more and resumed ones; set, every file; cleared, none.
enum class ChecksumRule { LargeAndResumed, Every, None };
// The option as stored (-1 unset, 1 set, 0 cleared).
ChecksumRule ChecksumRuleOf(int option);

// "1,000": the numbers of the reasons read the same in every locale.
QString GroupedNumber(qint64 n);

// How a server's checksum of a file is asked for.
struct ChecksumMethod {
  enum class Algorithm { Sha256, Sha1, Md5, Crc32 };
  Algorithm Kind = Algorithm::Sha256;
  QString Setup;    // "OPTS HASH SHA-256": chooses the algorithm once per session; may be empty
  QString Command;  // "HASH", "XSHA256", ...
  bool Hash = false;  // HASH's reply names its algorithm
};
QString AlgorithmName(ChecksumMethod::Algorithm kind);
// The strongest checksum the FEAT lines offer: HASH (SHA-256, SHA-1, MD5),
// else XSHA256, XSHA1, XMD5, XCRC.
std::optional<ChecksumMethod> ChooseChecksum(const QStringList& features);
// The algorithm and lower-case hex digest in the reply to the method's
// command; nullopt when the reply holds none. A HASH reply names its own
// algorithm, which may differ from the one asked for.
struct ReplyDigest {
  ChecksumMethod::Algorithm Kind;
  QByteArray Hex;
};
std::optional<ReplyDigest> DigestInReply(const QString& reply, const ChecksumMethod& method);
// The lower-case hex digest of a local file; empty when it cannot be read.
QByteArray LocalDigest(const QString& path, ChecksumMethod::Algorithm kind);

// What is known of one finished transfer.
struct ProofFacts {
  bool Upload = false;
  QString RemotePath;      // as the engine names the file (HostFileName)
  QString LocalPath;       // the bytes here: a download's part, the file sent
  qint64 KnownSize = -1;   // the size the server gave before (listing, SIZE); -1: none
  bool Resumed = false;    // continued from an offset
  bool Binary = true;      // in ASCII the two sides' byte counts differ by design
};

struct ProofResult {
  bool Proven = true;   // false: the bytes here are not the server's file
  QString Reason;       // "the server sent 10 bytes of 1,000"
  QStringList Log;      // what was compared, for the session log
  qint64 ServerSize = -1;
  // A request that failed for the connection, not for the file: the proof
  // could not be made; code as the engine gave it.
  int Error = 0;
};

// Runs one engine request and hands its result code (0: success) to the
// callback: the queue's session, or the window's blocking wrapper.
using RunRequest = std::function<void(void (TCustomFtpClient::*)(), std::function<void(int)>)>;

// Proves a transfer that the server reported complete; done is called once.
void ProveTransfer(TCustomFtpClient& engine, const RunRequest& run, const ProofFacts& facts, ChecksumRule rule,
                   std::function<void(const ProofResult&)> done);

// The proof with blocking requests, for the site window's own transfers:
// `wait` runs one request to its end (true: it succeeded).
using WaitRequest = std::function<bool(void (TCustomFtpClient::*)())>;
// The blocking wrapper of a request the proof runs (SIZE, TYPE, a checksum).
bool (TFtpClient::*BlockingRequest(void (TCustomFtpClient::*request)()))();
ProofResult ProveTransferNow(TCustomFtpClient& engine, const WaitRequest& wait, const ProofFacts& facts,
                             ChecksumRule rule);

// A transfer of the window's own, proven: `transfer` runs it from byte 0
// (true: the server reported it complete); bytes that do not prove the
// server's file make it run once more, then it fails with the reason.
struct ProvenTransfer {
  bool Ok = false;
  QString Reason;  // empty: the transfer itself failed (its own messages say why)
};
ProvenTransfer RunProvenTransfer(TCustomFtpClient& engine, const std::function<bool()>& transfer,
                                 const WaitRequest& wait, const ProofFacts& facts, ChecksumRule rule,
                                 const std::function<void(const QString&)>& log);

// Whether a failed request was the connection's (worth trying again), not a
// refusal of the file.
bool ConnectionFailure(int code);

}  // namespace vantrel
