// OpenSSH's known hosts forms: plain, patterns, negation, hashed,
// [host]:port, revoked keys and keys of another type.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "sftp/engine_factory.h"
#include "sftp/known_hosts.h"
#include "support/files.h"

namespace vantrel::testing {
namespace {

// Takes the raw blob, not its base64 form, and derives the fingerprint from it so that the two
// agree.
HostKeyInfo key(const QString& host, quint16 port, const QByteArray& blob, const QString& type = "ssh-ed25519") {
  HostKeyInfo k;
  k.Host = host;
  k.Port = port;
  k.Type = type;
  k.Blob = blob;
  k.Fingerprint = KnownHosts::Fingerprint(blob);
  return k;
}

TEST(KnownHostsFile, FormsOfOpenSsh) {
  QTemporaryDir dir;
  const QString path = dir.filePath("known_hosts");
  // The file holds keys in base64 while Check compares raw bytes, so the cases below use the
  // undecoded words.
  const QByteArray a = QByteArray("key-a").toBase64(), b = QByteArray("key-b").toBase64();
  const QByteArray hashed =
      KnownHosts::HashedHostField("hashed.example", 2222, QByteArray(20, 'S')).toLatin1();
  writeFile(path, "plain.example ssh-ed25519 " + a + "\n" +
                      "*.wild.example,!bad.wild.example ssh-ed25519 " + a + " comment\n" +
                      "[ported.example]:2200 ssh-ed25519 " + a + "\n" + hashed + " ssh-ed25519 " + a + "\n" +
                      "@revoked revoked.example ssh-ed25519 " + b + "\n" +
                      "rsa.example ssh-rsa " + a + "\n");
  const KnownHosts known(path, {});
  struct Case {
    QString host;
    quint16 port;
    QByteArray blob;
    QString type;
    KnownHosts::Verdict verdict;
  };
  using V = KnownHosts::Verdict;
  // Unknown means that no entry speaks for this host, port and key type; Changed means that one
  // does, with another blob. A name without a port stands for 22, so plain.example at 2200 is
  // Unknown. bad.wild.example also fits *.wild.example, but the negated pattern wins.
  const QList<Case> cases = {
      {"plain.example", 22, "key-a", "ssh-ed25519", V::Known},
      {"PLAIN.example", 22, "key-a", "ssh-ed25519", V::Known},
      {"plain.example", 2200, "key-a", "ssh-ed25519", V::Unknown},
      {"plain.example", 22, "key-b", "ssh-ed25519", V::Changed},
      {"x.wild.example", 22, "key-a", "ssh-ed25519", V::Known},
      {"bad.wild.example", 22, "key-a", "ssh-ed25519", V::Unknown},
      {"ported.example", 2200, "key-a", "ssh-ed25519", V::Known},
      {"ported.example", 22, "key-a", "ssh-ed25519", V::Unknown},
      {"hashed.example", 2222, "key-a", "ssh-ed25519", V::Known},
      {"hashed.example", 2222, "key-b", "ssh-ed25519", V::Changed},
      {"revoked.example", 22, "key-b", "ssh-ed25519", V::Revoked},
      // Known with another type only: asked, as OpenSSH does.
      {"rsa.example", 22, "key-b", "ssh-ed25519", V::Unknown},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because Check writes Line and OldFingerprint into the key it is
    // given.
    HostKeyInfo k = key(c.host, c.port, c.blob, c.type);
    EXPECT_EQ(known.Check(k), c.verdict) << c.host.toStdString() << ":" << c.port << " " << c.blob.toStdString();
  }
  HostKeyInfo changed = key("hashed.example", 2222, "key-b");
  ASSERT_EQ(known.Check(changed), V::Changed);
  EXPECT_EQ(changed.Line, 4);
  EXPECT_EQ(changed.OldFingerprint, KnownHosts::Fingerprint("key-a"));
}

TEST(KnownHostsFile, AddedEntriesAreHashedAndFoundAgain) {
  QTemporaryDir dir;
  // Neither sub nor .ssh exists yet, so Add has to create the folders as well as the file.
  const QString path = dir.filePath("sub/.ssh/known_hosts");
  const KnownHosts known(path, {});
  HostKeyInfo k = key("127.0.0.1", 2022, "blob");
  EXPECT_EQ(known.Check(k), KnownHosts::Verdict::Unknown);
  ASSERT_TRUE(known.Add(k));
  // The same object answered Unknown before Add, so what it knows is not settled when it is built.
  EXPECT_EQ(known.Check(k), KnownHosts::Verdict::Known);
  EXPECT_FALSE(readFile(path).contains("127.0.0.1"));
  EXPECT_EQ(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

// Each group of three adds r = 4, w = 2 and x = 1; s for the owner adds 4000, s for the group 2000
// and t 1000. A capital S is the special bit without x, so rwSr--r-- is 4000 + 600 + 40 + 4 =
// 4644. Text that is no mode comes back unchanged.
TEST(OctalMode, LsModesReadInOctal) {
  EXPECT_EQ(WithOctalMode("-rw-r--r--"), "-rw-r--r-- (0644)");
  EXPECT_EQ(WithOctalMode("drwxr-sr-x"), "drwxr-sr-x (2755)");
  EXPECT_EQ(WithOctalMode("drwxrwxrwt"), "drwxrwxrwt (1777)");
  EXPECT_EQ(WithOctalMode("-rwSr--r--"), "-rwSr--r-- (4644)");
  EXPECT_EQ(WithOctalMode("<DIR>"), "<DIR>");
}

}  // namespace
}  // namespace vantrel::testing
