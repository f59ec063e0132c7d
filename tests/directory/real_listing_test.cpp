// Listings as real servers write them: a folder made by the test is served
// by pyftpdlib and vsftpd, its LIST output captured with curl, and every
// entry must come back with the right name, kind and size; a name that
// cannot be a path part is refused and told apart.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "directory/listing_parser.h"
#include "support/ftp_servers.h"

namespace vantrel {
namespace {

constexpr qint64 kHugeSize = 5'000'000'123LL;  // over 4 GB, sparse
constexpr qint64 kYearInSize = 20'246'643;      // sparse

struct Expected {
  QString name;
  bool folder;
  QString size;  // empty: not checked (folders)
};

class RealListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkdir("sub folder"));
    ASSERT_TRUE(dir.mkdir("target dir"));
    write("name with spaces.txt", "hello");
    write("empty.bin", "");
    QFile huge(dir.filePath("huge.bin"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(kHugeSize));
    huge.close();
    ASSERT_TRUE(QFile::link("target dir", dir.filePath("link")));
    // Listed with its year, which also stands inside its size.
    QFile old(dir.filePath("f001763.dat"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    ASSERT_TRUE(old.resize(kYearInSize));
    ASSERT_TRUE(old.setFileTime(QDateTime(QDate(2024, 4, 4), QTime(12, 0)), QFileDevice::FileModificationTime));
    old.close();
    write("a -> b.txt", "arrow");
    write("back\\slash", "x");  // a legal Unix name, unusable as a path part
  }

  void write(const QString& name, const QByteArray& bytes) {
    QFile f(QDir(root.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  static QString list(const QString& url) {
    QProcess curl;
    curl.start("curl", {"-s", "--max-time", "20", url});
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0) return {};
    return DecodeListingText(curl.readAllStandardOutput());
  }

  void checkListing(const QString& listing) {
    ASSERT_FALSE(listing.isEmpty());
    const ListingFormat format = DetectListingFormatFromText(ListingFormat::Undetected, listing);
    EXPECT_EQ(format, ListingFormat::Unix) << listing.toStdString();
    QMap<QString, ListingEntry> entries;
    int hostile = 0;
    for (const QString& line : listing.split(QRegularExpression("\r\n|\r|\n"))) {
      if (line.size() < 20) continue;
      bool hostileName = false;
      if (const auto e = ParseListingLine(format, line, &hostileName)) entries.insert(e->Name, *e);
      hostile += hostileName;
    }
    EXPECT_EQ(hostile, 1) << listing.toStdString();
    const Expected expected[] = {
        {"sub folder", true, {}},
        {"target dir", true, {}},
        {"link", true, {}},
        {"name with spaces.txt", false, "5"},
        {"empty.bin", false, "0"},
        {"huge.bin", false, QString::number(kHugeSize)},
        {"f001763.dat", false, QString::number(kYearInSize)},
        {"a -> b.txt", false, "5"},
    };
    for (const Expected& x : expected) {
      ASSERT_TRUE(entries.contains(x.name)) << x.name.toStdString() << " missing in\n" << listing.toStdString();
      const ListingEntry& e = entries[x.name];
      EXPECT_EQ(e.IsFolder, x.folder) << x.name.toStdString();
      if (!x.size.isEmpty()) {
        EXPECT_EQ(e.Size, x.size) << x.name.toStdString();
      }
      EXPECT_FALSE(e.Modified.isEmpty());
    }
    EXPECT_EQ(entries.size(), std::size(expected)) << listing.toStdString();
    EXPECT_EQ(entries["f001763.dat"].ModifiedAt.date(), QDate(2024, 4, 4)) << listing.toStdString();
  }

  QTemporaryDir root;
};

TEST_F(RealListing, PyFtpdLib) {
  testing::PyFtpServer server(root.path());
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  checkListing(list(QStringLiteral("ftp://%1:%2@127.0.0.1:%3/")
                        .arg(server.user(), server.password())
                        .arg(server.port())));
}

TEST_F(RealListing, Vsftpd) {
  testing::VsftpdServer server(root.path());
  if (!server.running()) GTEST_SKIP() << server.error().toStdString();
  checkListing(list(QStringLiteral("ftp://127.0.0.1:%1/").arg(server.port())));
}

}  // namespace
}  // namespace vantrel
