/*
 * Checks that a finished FTP transfer left the same file on both sides, first by size, then, where
 * the rule asks for it, by checksum. ProveTransfer decides how much needs asking and starts a
 * chain of server requests: binary type, SIZE, possibly OPTS HASH, then the checksum command. One
 * shared Proof carries facts and result along the chain, kept alive by each pending callback, and
 * its Finish hands the result to the caller. ProveTransferNow drives the same chain with blocking
 * requests, and RunProvenTransfer wraps that around a transfer, repeating it once when the copies
 * differ.
 */
#include "transfers/transfer_evidence.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <array>
#include <future>
#include <memory>

#include "ftp/ftp_client.h"

namespace vantrel {

namespace {

// The engine's marker that this session chose its HASH algorithm already.
constexpr char kHashChosen[] = "vantrelHashChosen";
constexpr qint64 kDigestBlock = 1 << 20;

// Ignores case; a name not listed here gives nullopt, which makes ChooseChecksum pass over it and
// DigestInReply reject the reply.
std::optional<ChecksumMethod::Algorithm> AlgorithmNamed(QStringView name) {
  using A = ChecksumMethod::Algorithm;
  const QString n = name.toString().toUpper();
  if (n == u"SHA-256") return A::Sha256;
  if (n == u"SHA-1") return A::Sha1;
  if (n == u"MD5") return A::Md5;
  if (n == u"CRC32") return A::Crc32;
  return std::nullopt;
}

// Digits of the digest in hex, two per byte: SHA-256 has 32 bytes, so 64.
int HexLength(ChecksumMethod::Algorithm kind) {
  switch (kind) {
    case ChecksumMethod::Algorithm::Sha256: return 64;
    case ChecksumMethod::Algorithm::Sha1: return 40;
    case ChecksumMethod::Algorithm::Md5: return 32;
    case ChecksumMethod::Algorithm::Crc32: return 8;
  }
  return 0;
}

bool IsHex(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

// Takes and returns the finished CRC, complementing on the way in and out, so a file can be fed
// block by block: start with 0 and pass each result to the next call. With n of 0 the value comes
// back unchanged.
quint32 Crc32Update(quint32 crc, const char* data, qint64 n) {
  // Built on first use; the language makes that initialisation thread-safe, which matters because
  // LocalDigest also runs on the thread AskChecksum starts.
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (qint64 i = 0; i < n; ++i) crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

struct Proof {
  // Held by reference: the engine must outlive the whole chain, up to the call of done.
  TCustomFtpClient& engine;
  RunRequest run;
  ProofFacts facts;
  ChecksumRule rule;
  std::function<void(const ProofResult&)> done;
  ProofResult result;
  // Size of the local file in bytes, and whether a matching size must still be followed by a
  // checksum.
  qint64 here = 0;
  bool checksum = false;

  void Finish() {
    // Moved out before the call, so done runs at most once, even if it leads back here.
    auto call = std::move(done);
    done = nullptr;
    if (call) call(result);
  }

  void Mismatch(qint64 server) {
    result.Proven = false;
    // The incomplete side comes first: an upload of 1,000 bytes of which the server has 900 reads
    // "holds 900 bytes of 1,000", a download cut at 900 reads "sent 900 bytes of 1,000".
    result.Reason = facts.Upload ? QStringLiteral("the server holds %1 bytes of %2").arg(GroupedNumber(server), GroupedNumber(here))
                                 : QStringLiteral("the server sent %1 bytes of %2").arg(GroupedNumber(here), GroupedNumber(server));
  }
};

void AskChecksum(const std::shared_ptr<Proof>& p, const ChecksumMethod& method) {
  TCustomFtpClient& ftp = p->engine;
  ftp.InfoCommand = method.Command + u' ' + p->facts.RemotePath;
  // The server reads its copy while this side reads its own.
  auto local = std::make_shared<std::future<QByteArray>>(
      std::async(std::launch::async, LocalDigest, p->facts.LocalPath, method.Kind));
  // The future sits in a shared_ptr because std::function needs a copyable lambda. A future from
  // std::async waits for its thread when destroyed, so the paths that never call get() still wait
  // for the local read to end.
  p->run(&TCustomFtpClient::InfoAsync, [p, method, local](int error) {
    if (error != 0) {
      // A lost connection is reported as an error; a mere refusal is only logged and does not
      // count against the copy.
      if (ConnectionFailure(error)) p->result.Error = error;
      else p->result.Log << QStringLiteral("No checksum of ") + p->facts.RemotePath + QStringLiteral(" from the server");
      return p->Finish();
    }
    const std::optional<ReplyDigest> server = DigestInReply(p->engine.LastReply(), method);
    if (!server) {
      p->result.Log << QStringLiteral("No checksum of ") + p->facts.RemotePath + QStringLiteral(" in the server's reply");
      return p->Finish();
    }
    // A HASH reply names its own algorithm, which may not be the one asked for. If SHA-256 was
    // wanted and the reply says SHA-1, the digest already under way is useless and the file is
    // read again as SHA-1.
    const QByteArray mine = server->Kind == method.Kind ? local->get() : LocalDigest(p->facts.LocalPath, server->Kind);
    const QString name = AlgorithmName(server->Kind);
    if (mine.isEmpty()) {
      p->result.Log << QStringLiteral("Unable to read ") + p->facts.LocalPath + QStringLiteral(" for its checksum");
    } else if (mine != server->Hex) {
      p->result.Proven = false;
      p->result.Reason = QStringLiteral("the server's %1 checksum differs from the bytes %2")
                             .arg(name, p->facts.Upload ? QStringLiteral("sent") : QStringLiteral("received"));
    } else {
      p->result.Log << name + QStringLiteral(" checksum matches the server's: ") + p->facts.RemotePath;
    }
    p->Finish();
  });
}

void AskSize(const std::shared_ptr<Proof>& p);

void CompareChecksum(const std::shared_ptr<Proof>& p) {
  const std::optional<ChecksumMethod> method = ChooseChecksum(p->engine.Features());
  if (!method) return p->Finish();
  TCustomFtpClient& ftp = p->engine;
  // Setup is empty when the server already uses the wanted algorithm or the command has only one.
  // Otherwise the property on the engine holds the last accepted OPTS line, so later files skip
  // it.
  if (method->Setup.isEmpty() || ftp.property(kHashChosen).toString() == method->Setup)
    return AskChecksum(p, *method);
  ftp.InfoCommand = method->Setup;
  p->run(&TCustomFtpClient::InfoAsync, [p, method](int error) {
    if (error != 0 && ConnectionFailure(error)) {
      p->result.Error = error;
      return p->Finish();
    }
    // Refused or not, the reply to HASH names the algorithm it used.
    if (error == 0) p->engine.setProperty(kHashChosen, method->Setup);
    AskChecksum(p, *method);
  });
}

}  // namespace

// A positive option means every file, zero none, a negative one only large and resumed files.
ChecksumRule ChecksumRuleOf(int option) {
  if (option > 0) return ChecksumRule::Every;
  if (option == 0) return ChecksumRule::None;
  return ChecksumRule::LargeAndResumed;
}

// The locale is fixed so that the text is the same on every system: 1048576 gives "1,048,576".
QString GroupedNumber(qint64 n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(n); }

// 421 and 426 are FTP's replies for a closed connection, and codes from 10000 up lie outside its
// three-digit replies. Anything else, such as 550, is a refusal the proof can carry on after.
bool ConnectionFailure(int code) { return code >= 10000 || code == 421 || code == 426; }

// These spellings also go to the server in OPTS HASH, and AlgorithmNamed must recognise them.
QString AlgorithmName(ChecksumMethod::Algorithm kind) {
  switch (kind) {
    case ChecksumMethod::Algorithm::Sha256: return QStringLiteral("SHA-256");
    case ChecksumMethod::Algorithm::Sha1: return QStringLiteral("SHA-1");
    case ChecksumMethod::Algorithm::Md5: return QStringLiteral("MD5");
    case ChecksumMethod::Algorithm::Crc32: return QStringLiteral("CRC32");
  }
  return {};
}

// Prefers HASH to the single X commands, and the stronger algorithm within each. "HASH
// SHA-1*;SHA-256;MD5" yields SHA-256 with the setup "OPTS HASH SHA-256"; were SHA-256 starred, no
// setup would be needed. A HASH line without a usable algorithm falls through to the X commands.
std::optional<ChecksumMethod> ChooseChecksum(const QStringList& features) {
  using A = ChecksumMethod::Algorithm;
  QStringList heads;
  for (const QString& line : features) {
    const QString trimmed = line.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    const QString head = (space < 0 ? trimmed : trimmed.left(space)).toUpper();
    if (head == u"HASH") {
      // "HASH SHA-1*;SHA-256;MD5": the starred one is the session's now.
      const QStringList offered = trimmed.mid(space < 0 ? trimmed.size() : space + 1).split(u';', Qt::SkipEmptyParts);
      for (A wanted : {A::Sha256, A::Sha1, A::Md5}) {
        for (QString name : offered) {
          name = name.trimmed();
          const bool current = name.endsWith(u'*');
          // The star has to go before the lookup, which knows only bare names.
          if (current) name.chop(1);
          if (AlgorithmNamed(name) != wanted) continue;
          ChecksumMethod m;
          m.Kind = wanted;
          m.Command = QStringLiteral("HASH");
          m.Hash = true;
          if (!current) m.Setup = QStringLiteral("OPTS HASH ") + AlgorithmName(wanted);
          return m;
        }
      }
    }
    heads << head;
  }
  const struct {
    const char* command;
    A kind;
  } single[] = {{"XSHA256", A::Sha256}, {"XSHA1", A::Sha1}, {"XMD5", A::Md5}, {"XCRC", A::Crc32}};
  for (const auto& s : single)
    if (heads.contains(QLatin1String(s.command))) {
      ChecksumMethod m;
      m.Kind = s.kind;
      m.Command = QLatin1String(s.command);
      return m;
    }
  return std::nullopt;
}

std::optional<ReplyDigest> DigestInReply(const QString& reply, const ChecksumMethod& method) {
  // Only a 2xx reply can carry a digest; the text begins after the code and its separator.
  if (reply.size() < 4 || !reply.left(3).toInt() || reply.left(1) != u"2") return std::nullopt;
  const QStringList tokens = reply.mid(4).split(u' ', Qt::SkipEmptyParts);
  ReplyDigest d{method.Kind, {}};
  QString hex;
  if (method.Hash) {
    // "213 SHA-256 0-1048575 <digest> <name>"
    if (tokens.size() < 3) return std::nullopt;
    const std::optional<ChecksumMethod::Algorithm> named = AlgorithmNamed(tokens[0]);
    if (!named) return std::nullopt;
    d.Kind = *named;
    hex = tokens[2];
  } else {
    if (tokens.isEmpty()) return std::nullopt;
    hex = tokens[0];
  }
  const int length = HexLength(d.Kind);
  // A digest that is too long is rejected here, one too short below, except a CRC: "1A2B" is
  // padded to "00001A2B".
  if (!IsHex(hex) || hex.size() > length) return std::nullopt;
  // A CRC may come without its leading zeros.
  if (d.Kind == ChecksumMethod::Algorithm::Crc32) hex = hex.rightJustified(length, u'0');
  if (hex.size() != length) return std::nullopt;
  // Lower case, as LocalDigest writes it, because AskChecksum compares the bytes exactly.
  d.Hex = hex.toLower().toLatin1();
  return d;
}

// An empty result means the file could not be read; an empty file still has a digest, "00000000"
// for CRC32.
QByteArray LocalDigest(const QString& path, ChecksumMethod::Algorithm kind) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // QCryptographicHash offers no CRC32, so it is computed here in blocks.
  if (kind == ChecksumMethod::Algorithm::Crc32) {
    QByteArray block(kDigestBlock, Qt::Uninitialized);
    quint32 crc = 0;
    for (;;) {
      const qint64 n = file.read(block.data(), block.size());
      if (n < 0) return {};
      if (n == 0) break;
      crc = Crc32Update(crc, block.constData(), n);
    }
    return QByteArray::number(crc, 16).rightJustified(8, '0');
  }
  const QCryptographicHash::Algorithm algorithm = kind == ChecksumMethod::Algorithm::Sha256 ? QCryptographicHash::Sha256
                                                  : kind == ChecksumMethod::Algorithm::Sha1 ? QCryptographicHash::Sha1
                                                                                            : QCryptographicHash::Md5;
  QCryptographicHash hash(algorithm);
  if (!hash.addData(&file)) return {};
  return hash.result().toHex();
}

// May call done before it returns, when nothing needs asking. For example, a small download, not
// resumed, listed at 500 bytes and 500 bytes long here, ends at once unless the rule is Every;
// with an unknown listed size (-1) the server is asked.
void ProveTransfer(TCustomFtpClient& engine, const RunRequest& run, const ProofFacts& facts, ChecksumRule rule,
                   std::function<void(const ProofResult&)> done) {
  // The values follow the order of Proof's fields, so a field added there has to be matched here.
  auto p = std::make_shared<Proof>(Proof{engine, run, facts, rule, std::move(done), {}, 0, false});
  // In ASCII each side counts its own line ends: neither the size nor a
  // checksum of the server's copy can match the bytes here.
  if (!facts.Binary) return p->Finish();
  const QFileInfo info(facts.LocalPath);
  // A missing local file counts as 0 bytes, so any larger size on the server shows up as a
  // mismatch.
  p->here = info.isFile() ? info.size() : 0;
  // Either size is enough, so a large file cut short here is still treated as large.
  const bool large = p->here >= kProvenFileSize || facts.KnownSize >= kProvenFileSize;
  p->checksum = rule == ChecksumRule::Every || (rule == ChecksumRule::LargeAndResumed && (large || facts.Resumed));
  // A small file whose size is known and matches costs nothing more; one
  // that differs is asked about again before it is called short (the file
  // may have changed since it was listed).
  const bool sizeAgain = p->checksum || large || facts.Resumed ||
                         (!facts.Upload && (facts.KnownSize < 0 || facts.KnownSize != p->here));
  if (!sizeAgain) return p->Finish();
  // SIZE in binary: servers refuse it in ASCII (pyftpdlib), and the type may
  // have changed since the transfer (the window lists its folder in ASCII).
  engine.SetBinary(true);
  if (!engine.TypeConfirmed()) {
    run(&TCustomFtpClient::TypeSetAsync, [p](int error) {
      // A refused TYPE does not end the proof; SIZE is tried all the same.
      if (error != 0 && ConnectionFailure(error)) {
        p->result.Error = error;
        return p->Finish();
      }
      AskSize(p);
    });
    return;
  }
  AskSize(p);
}

// Maps a request of the chain to its blocking twin. Anything but SIZE and TYPE becomes Info, so a
// new kind of request in the chain needs its own branch here.
bool (TFtpClient::*BlockingRequest(void (TCustomFtpClient::*request)()))() {
  if (request == &TCustomFtpClient::SizeAsync) return &TFtpClient::Size;
  if (request == &TCustomFtpClient::TypeSetAsync) return &TFtpClient::TypeSet;
  return &TFtpClient::Info;
}

namespace {

void AskSize(const std::shared_ptr<Proof>& p) {
  p->engine.HostFileName = p->facts.RemotePath;
  p->run(&TCustomFtpClient::SizeAsync, [p](int error) {
    // Starts from the listed size, which stands in when the server refuses SIZE. If that is
    // negative too, sizes cannot be compared and only the checksum, if wanted, can decide.
    qint64 server = p->facts.KnownSize;
    if (error == 0) {
      server = p->engine.SizeResult();
    } else if (ConnectionFailure(error)) {
      p->result.Error = error;
      return p->Finish();
    }
    p->result.ServerSize = server;
    if (server >= 0 && server != p->here) {
      p->Mismatch(server);
      return p->Finish();
    }
    if (!p->checksum) return p->Finish();
    CompareChecksum(p);
  });
}

}  // namespace

ProofResult ProveTransferNow(TCustomFtpClient& engine, const WaitRequest& wait, const ProofFacts& facts,
                             ChecksumRule rule) {
  ProofResult out;
  // Calls done before returning, so the chain runs nested inside ProveTransfer and out is filled
  // when that returns; this is why capturing it by reference works.
  const RunRequest run = [&engine, wait](void (TCustomFtpClient::*request)(), std::function<void(int)> done) {
    const bool ok = wait(request);
    // Without a reply code a failed request counts as 550, an ordinary refusal to
    // ConnectionFailure.
    done(ok ? 0 : engine.ReplyCode() > 0 ? engine.ReplyCode() : 550);
  };
  ProveTransfer(engine, run, facts, rule, [&out](const ProofResult& r) { out = r; });
  return out;
}

ProvenTransfer RunProvenTransfer(TCustomFtpClient& engine, const std::function<bool()>& transfer,
                                 const WaitRequest& wait, const ProofFacts& facts, ChecksumRule rule,
                                 const std::function<void(const QString&)>& log) {
  // At most two transfers: a first mismatch is logged and repeated, a second is returned with its
  // reason. A transfer that itself fails is neither checked nor repeated.
  for (int attempt = 0;; ++attempt) {
    if (!transfer()) return {};
    const ProofResult proof = ProveTransferNow(engine, wait, facts, rule);
    for (const QString& line : proof.Log) log(line);
    if (proof.Proven) return {true, {}};
    if (attempt > 0) return {false, proof.Reason};
    log(QStringLiteral("Trying again from byte 0: ") + facts.RemotePath + QStringLiteral(" (") + proof.Reason + u')');
  }
}

}  // namespace vantrel
