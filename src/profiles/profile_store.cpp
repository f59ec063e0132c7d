/*
 * Keeps the site profiles, the program options and some view state in one INI file. A site has a
 * number: the key Site<number> in "Main" holds its name, and the name is also the section with its
 * keys, while NumSites is the highest number given out. Passwords pass through storedSecret()
 * before the file is updated and through revealed() when read, so callers handle them in clear.
 * Methods that replace or drop a password note the old value inside the update and call
 * forgetUnused() after it, when the file no longer needs it. moveSecrets() carries all of them
 * into the keyring or back.
 */
#include "profiles/profile_store.h"

#include "platform/program_folder.h"
#include "platform/text.h"

#include <QSet>

namespace vantrel {

namespace {

// A profile's passwords as they are written: protected, or the names of
// their keyring entries.
struct StoredSecrets {
  QString password, proxyPassword, keyPassphrase;
};

const QString kMain = QStringLiteral("Main");
const QString kNumSites = QStringLiteral("NumSites");
const QString kStatus = QStringLiteral("Status");

// Numbers start at 1: add() on an empty file reads NumSites as 0 and gives out Site1.
QString siteKey(int number) { return QStringLiteral("Site%1").arg(number); }

// A profile's name as a section name. Section and key names are read
// trimmed, so a name with a blank at either end must be written and looked
// up trimmed too: else each key would get a header of its own ("[Trail ]")
// that no reader finds.
QString sectionName(const QString& name) { return TrimmedView(name).toString(); }

// Key names are read trimmed as well: a name's leading blank goes.
QString columnKey(const QString& profileName, int column) {
  // Both parts go into one arg() call, which fills the places in a single pass. With two chained
  // calls, a "%2" inside a profile name would be taken for the place of the column. "Trail " and
  // column 2 give "Trail_Column2".
  return QStringLiteral("%1_Column%2").arg(sectionName(profileName), QString::number(column));
}

// A section written twice (by hand, or by an older program) is one
// profile's: removing the profile removes every copy, so that none is read
// later as the section of a new profile of that name.
void eraseEveryCopy(IniDocument& doc, const QString& section) {
  while (doc.removeSection(section)) {
  }
}

// The keys after "Temporary" and "Desktop" that a profile and a manual
// connection write alike; written in the editor's order.
void writeConnectionKeys(IniDocument& doc, const QString& section, const SiteProfile& p,
                         const StoredSecrets& stored, bool withRemoteDir) {
  // An empty field is written as an empty value, so it replaces an earlier one. Only RemoteDir can
  // be left out, for writeTemporary(), which decides on that key itself.
  doc.setValue(section, u"Host", p.Host);
  doc.setValue(section, u"User", p.User);
  doc.setValue(section, u"Password", stored.password);
  doc.setInteger(section, u"Port", p.Port);
  if (withRemoteDir) doc.setValue(section, u"RemoteDir", p.RemoteDir);
  doc.setValue(section, u"Proxy", p.Proxy);
  doc.setValue(section, u"ProxyUser", p.ProxyUser);
  doc.setValue(section, u"ProxyPassword", stored.proxyPassword);
  doc.setInteger(section, u"ProxyPort", p.ProxyPort);
  doc.setInteger(section, u"ProxyType", p.ProxyType);
}

// The keys of sites over SSH, after every key the editor wrote before
// them; an FTP profile without them stays as it was.
void writeSshKeys(IniDocument& doc, const QString& section, const SiteProfile& p, const StoredSecrets& stored) {
  // An empty field writes nothing and leaves an earlier key of the section standing; replace()
  // removes the section first, so nothing is carried over there.
  if (!p.Protocol.isEmpty()) doc.setValue(section, u"Protocol", p.Protocol);
  if (!p.KeyFile.isEmpty()) doc.setValue(section, u"KeyFile", p.KeyFile);
  if (!p.KeyPassphrase.isEmpty()) doc.setValue(section, u"KeyPassphrase", stored.keyPassphrase);
}

// Both keyringValues() and moveSecrets() go by this list. A new secret key must be added here, or
// its value would not be moved and its keyring entry would not count as in use.
const QStringView kSecretKeys[] = {u"Password", u"ProxyPassword", u"KeyPassphrase"};

// The keyring entries a section's values name.
QStringList keyringValues(const IniDocument& doc, const QString& section) {
  QStringList found;
  for (QStringView key : kSecretKeys) {
    const auto v = doc.value(section, key);
    if (v && SecretBox::isInKeyring(*v)) found.append(*v);
  }
  return found;
}

// A profile with its name key, and all the keys of its section.
void writeProfileKeys(IniDocument& doc, int number, const SiteProfile& p, const StoredSecrets& stored) {
  const QString s = sectionName(p.Name);
  doc.setValue(kMain, siteKey(number), s);
  // No name, no section: the slot reads as free and no "[]" is left behind.
  if (s.isEmpty()) return;
  doc.setBool(s, u"Temporary", false);
  doc.setBool(s, u"Desktop", p.Desktop);
  writeConnectionKeys(doc, s, p, stored, true);
  doc.setInteger(s, u"ImageIndex", p.ImageIndex);
  doc.setBool(s, u"Passive", p.Passive);
  doc.setBool(s, u"AutoLocate", p.AutoLocate);
  doc.setInteger(s, u"TimeOut", p.TimeOut);
  doc.setBool(s, u"AutoReconnect", p.AutoReconnect);
  // A negative value means that nothing was chosen. No key is written for it, and read() then
  // leaves the field at its default.
  if (p.Security >= 0) doc.setInteger(s, u"Security", p.Security);
  writeSshKeys(doc, s, p, stored);
  // 0 means that the site has no number of its own. The key is removed, not skipped, so that an
  // earlier number does not stay in force.
  if (p.SimultaneousTransfers > 0)
    doc.setInteger(s, u"Simultaneous", p.SimultaneousTransfers);
  else
    doc.removeKey(s, u"Simultaneous");
}

}  // namespace

// Returns the message for the user, or an empty string for a usable name. The name is tested
// trimmed because sectionName() writes it trimmed: "]" would clash with the bracket that closes a
// section header. A name in a pair of equal quotes is refused, such as 'Trail', but Trail's
// passes, and so does a single quote character alone, thanks to the size test.
QString ProfileNameProblem(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.contains(u']'))
    return QStringLiteral("The site name cannot contain \"]\".\r\rPlease choose another name.");
  if (trimmed.size() >= 2 && (trimmed.front() == u'"' || trimmed.front() == u'\'') && trimmed.back() == trimmed.front())
    return QStringLiteral("The site name cannot both begin and end with a quote.\r\rPlease choose another name.");
  return {};
}

ProfileStore::ProfileStore() : ProfileStore(mainIniPath()) {}

ProfileStore::ProfileStore(QString iniPath, SecretBox secrets)
    : file_(std::move(iniPath)), secrets_(std::move(secrets)) {}

QString ProfileStore::revealed(const IniDocument& doc, QStringView section, QStringView key) const {
  // A missing key is treated like an empty value. The clear text is cut to the length limit of the
  // document's values.
  return secrets_.reveal(doc.value(section, key).value_or(QString())).left(IniDocument::kMaxValueLength);
}

// The highest number given out, not the number of sites in use: remove() does not lower it.
// Whoever walks from 1 to count() must expect free slots, for which name() is empty.
int ProfileStore::count() const { return file_.readInteger(kMain, kNumSites, 0); }

QString ProfileStore::name(int number) const { return file_.readString(kMain, siteKey(number)); }

SiteProfile ProfileStore::read(int number) const {
  // One copy of the document serves all the keys, so the profile cannot mix values from before and
  // after a write by another window. A missing key leaves the field at the default it was built
  // with.
  const IniDocument doc = file_.read();
  SiteProfile p;
  p.Number = number;
  p.Name = sectionName(doc.readString(kMain, siteKey(number), {}));
  const QString& s = p.Name;
  p.Temporary = doc.readBool(s, u"Temporary", p.Temporary);
  p.Desktop = doc.readBool(s, u"Desktop", p.Desktop);
  p.Host = doc.readString(s, u"Host", p.Host);
  p.User = doc.readString(s, u"User", p.User);
  p.Password = revealed(doc, s, u"Password");
  p.Protocol = doc.readString(s, u"Protocol", p.Protocol);
  p.KeyFile = doc.readString(s, u"KeyFile", p.KeyFile);
  p.KeyPassphrase = revealed(doc, s, u"KeyPassphrase");
  // IsSftp() is asked only after Protocol has been read. A site over SFTP without a Port key gets
  // 22; a stored port wins in either case.
  p.Port = doc.readInteger(s, u"Port", p.IsSftp() ? 22 : p.Port);
  p.RemoteDir = doc.readString(s, u"RemoteDir", p.RemoteDir);
  p.Proxy = doc.readString(s, u"Proxy", p.Proxy);
  p.ProxyUser = doc.readString(s, u"ProxyUser", p.ProxyUser);
  p.ProxyPassword = revealed(doc, s, u"ProxyPassword");
  p.ProxyPort = doc.readInteger(s, u"ProxyPort", p.ProxyPort);
  p.ProxyType = doc.readInteger(s, u"ProxyType", p.ProxyType);
  p.ImageIndex = doc.readInteger(s, u"ImageIndex", p.ImageIndex);
  p.Passive = doc.readBool(s, u"Passive", p.Passive);
  p.AutoLocate = doc.readBool(s, u"AutoLocate", p.AutoLocate);
  p.TimeOut = doc.readInteger(s, u"TimeOut", p.TimeOut);
  p.AutoReconnect = doc.readBool(s, u"AutoReconnect", p.AutoReconnect);
  p.LastVisit = doc.readString(s, u"LastVisit", p.LastVisit);
  // The key is tested first so that a missing one stays apart from a stored 0. Stored numbers are
  // brought into range: 7 becomes 3 and -2 becomes 0.
  if (doc.value(s, u"Security")) p.Security = qBound(0, doc.readInteger(s, u"Security", 0), 3);
  p.SimultaneousTransfers = qBound(0, doc.readInteger(s, u"Simultaneous", 0), 10);
  return p;
}

int ProfileStore::add(const SiteProfile& profile) {
  int number = 0;
  // The number is read and raised in the same update, so two windows adding a site do not get the
  // same one. With NumSites at 4, the new site is 5.
  file_.update([&](IniDocument& doc) {
    number = doc.readInteger(kMain, kNumSites, 0) + 1;
    doc.setInteger(kMain, kNumSites, number);
  });
  write(number, profile);
  return number;
}

// Writes over the section of that name without clearing it, so keys not written here, such as
// LastVisit, survive. A site that is renamed needs replace(), which removes the section under the
// old name.
void ProfileStore::write(int number, const SiteProfile& p) {
  // Made before the update because storedSecret() reads the file itself and may add keyring
  // entries.
  const StoredSecrets stored{storedSecret(p.Password), storedSecret(p.ProxyPassword), storedSecret(p.KeyPassphrase)};
  QStringList gone;
  file_.update([&](IniDocument& doc) {
    const QString s = sectionName(p.Name);
    // Must run before writeProfileKeys() overwrites these values; afterwards nothing would tell
    // which keyring entries the section used.
    gone = s.isEmpty() ? QStringList() : keyringValues(doc, s);
    writeProfileKeys(doc, number, p, stored);
  });
  // Reached only when the update succeeded. If it throws, the file still names the old entries,
  // and they must stay.
  forgetUnused(gone);
}

// Adds the profiles with consecutive numbers in a single update and returns the first number. With
// NumSites at 4 and three profiles, they become 5, 6 and 7, and NumSites becomes 7. An empty list
// leaves NumSites unchanged, and the number returned then belongs to no site.
int ProfileStore::addAll(const QList<SiteProfile>& profiles) {
  QList<StoredSecrets> stored;
  for (const SiteProfile& p : profiles)
    stored.append({storedSecret(p.Password), storedSecret(p.ProxyPassword), storedSecret(p.KeyPassphrase)});
  int first = 0;
  try {
    file_.update([&](IniDocument& doc) {
      first = doc.readInteger(kMain, kNumSites, 0) + 1;
      doc.setInteger(kMain, kNumSites, first + int(profiles.size()) - 1);
      for (qsizetype i = 0; i < profiles.size(); ++i) writeProfileKeys(doc, first + int(i), profiles[i], stored[i]);
    });
  } catch (...) {
    // Nothing was written: the keyring entries made for it go too.
    for (const StoredSecrets& s : stored)
      for (const QString& v : {s.password, s.proxyPassword, s.keyPassphrase}) secrets_.forget(v);
    throw;
  }
  return first;
}

// Frees the slot but leaves NumSites and the other numbers alone, so the remaining sites keep
// theirs. A slot that is already free is left untouched.
void ProfileStore::remove(int number) {
  QStringList gone;
  file_.update([&](IniDocument& doc) {
    const QString name = sectionName(doc.readString(kMain, siteKey(number), {}));
    if (name.isEmpty()) return;
    gone = keyringValues(doc, name);
    doc.removeKey(kMain, siteKey(number));
    eraseEveryCopy(doc, name);
  });
  forgetUnused(gone);
}

// The section is looked up by the name stored in the file, so a renamed site leaves none behind.
// remove() also drops the old keyring entries, so the profile must bring its passwords in clear,
// as read() returns them. LastVisit goes with the old section.
void ProfileStore::replace(int number, const SiteProfile& profile) {
  remove(number);
  write(number, profile);
}

// Writes a manual connection into a numbered slot. Unlike write(), it marks the section as
// temporary and sets the desktop, image, locating and reconnect keys to fixed values, whatever the
// profile says.
void ProfileStore::writeTemporary(int number, const SiteProfile& p) {
  const StoredSecrets stored{storedSecret(p.Password), storedSecret(p.ProxyPassword), storedSecret(p.KeyPassphrase)};
  QStringList gone;
  file_.update([&](IniDocument& doc) {
    const QString s = sectionName(p.Name);
    gone = s.isEmpty() ? QStringList() : keyringValues(doc, s);
    doc.setValue(kMain, siteKey(number), s);
    if (s.isEmpty()) return;
    doc.setBool(s, u"Temporary", true);
    doc.setBool(s, u"Desktop", false);
    writeConnectionKeys(doc, s, p, stored, false);
    // The folder of an ftp:// address; a manual connection to the same
    // host later starts where the server puts it again.
    if (p.RemoteDir.isEmpty())
      doc.removeKey(s, u"RemoteDir");
    else
      doc.setValue(s, u"RemoteDir", p.RemoteDir);
    doc.setInteger(s, u"ImageIndex", 0);
    doc.setBool(s, u"Passive", p.Passive);
    doc.setBool(s, u"AutoLocate", false);
    doc.setInteger(s, u"TimeOut", p.TimeOut);
    doc.setBool(s, u"AutoReconnect", false);
    if (p.Security >= 0) doc.setInteger(s, u"Security", p.Security);
    writeSshKeys(doc, s, p, stored);
  });
  forgetUnused(gone);
}

void ProfileStore::writeKeyPassphrase(const QString& profileName, const QString& passphrase) {
  const QString s = sectionName(profileName);
  if (s.isEmpty()) return;
  const QString stored = storedSecret(passphrase);
  QStringList gone;
  file_.update([&](IniDocument& doc) {
    if (const auto old = doc.value(s, u"KeyPassphrase")) gone.append(*old);
    doc.setValue(s, u"KeyPassphrase", stored);
  });
  forgetUnused(gone);
}

void ProfileStore::writeLastVisit(const QString& profileName, const QString& folder) {
  file_.writeString(sectionName(profileName), u"LastVisit", folder);
}

ProgramSettings ProfileStore::readSettings() const {
  const IniDocument doc = file_.read();
  ProgramSettings s;
  // Two keys are not named after what they hold: "Interface" is the lower-case option, and
  // "Active" under "Dialup" is NoAutoDial, so true there means that the program does not dial.
  // writeSettings() uses the same keys.
  s.LowerCaseNames = doc.readBool(u"Options", u"Interface", s.LowerCaseNames);
  s.KeepOnTop = doc.readBool(u"Options", u"KeepOnTop", s.KeepOnTop);
  s.TraybarExec = doc.readBool(u"Options", u"TraybarExec", s.TraybarExec);
  s.ToolTips = doc.readBool(u"Options", u"ToolTips", s.ToolTips);
  s.BalloonShape = doc.readBool(u"Options", u"BalloonShape", s.BalloonShape);
  s.TileImages = doc.readBool(u"Options", u"TileImages", s.TileImages);
  s.NoAutoDial = doc.readBool(u"Dialup", u"Active", s.NoAutoDial);
  s.DialEntry = doc.readString(u"Dialup", u"Entry", s.DialEntry);
  s.DialUser = doc.readString(u"Dialup", u"User", s.DialUser);
  s.DialPassword = revealed(doc, u"Dialup", u"Password");
  s.AsciiExtensions = doc.readString(u"Transfer", u"ASCII", s.AsciiExtensions);
  s.StartWithSystem = doc.readBool(u"Settings", u"ExecAtStartup", s.StartWithSystem);
  s.SoundClick = doc.readBool(u"Settings", u"SoundClick", s.SoundClick);
  s.SimultaneousTransfers = qBound(1, doc.readInteger(u"Transfer", u"Simultaneous", s.SimultaneousTransfers), 10);
  s.VerifyChecksums = qBound(-1, doc.readInteger(u"Transfer", u"VerifyChecksums", s.VerifyChecksums), 1);
  return s;
}

void ProfileStore::writeSettings(const ProgramSettings& s) {
  const QString dialPassword = storedSecret(s.DialPassword);
  QStringList gone;
  file_.update([&](IniDocument& doc) {
    // The old password is taken as it stands, in the keyring or not; forgetUnused() compares it
    // with the one in the file after the update.
    if (const auto old = doc.value(u"Dialup", u"Password")) gone.append(*old);
    doc.setBool(u"Options", u"Interface", s.LowerCaseNames);
    doc.setBool(u"Options", u"KeepOnTop", s.KeepOnTop);
    doc.setBool(u"Options", u"TraybarExec", s.TraybarExec);
    doc.setBool(u"Options", u"ToolTips", s.ToolTips);
    doc.setBool(u"Options", u"BalloonShape", s.BalloonShape);
    doc.setBool(u"Options", u"TileImages", s.TileImages);
    doc.setBool(u"Dialup", u"Active", s.NoAutoDial);
    doc.setValue(u"Dialup", u"Entry", s.DialEntry);
    doc.setValue(u"Dialup", u"User", s.DialUser);
    doc.setValue(u"Dialup", u"Password", dialPassword);
    doc.setValue(u"Transfer", u"ASCII", s.AsciiExtensions);
    doc.setBool(u"Settings", u"ExecAtStartup", s.StartWithSystem);
    doc.setBool(u"Settings", u"SoundClick", s.SoundClick);
    doc.setInteger(u"Transfer", u"Simultaneous", qBound(1, s.SimultaneousTransfers, 10));
    // No key: the default, which may change with the program.
    if (s.VerifyChecksums < 0)
      doc.removeKey(u"Transfer", u"VerifyChecksums");
    else
      doc.setInteger(u"Transfer", u"VerifyChecksums", qMin(1, s.VerifyChecksums));
  });
  forgetUnused(gone);
}

bool ProfileStore::readFlag(const QString& section, const QString& key) const {
  return file_.readBool(section, key, false);
}

void ProfileStore::writeFlag(const QString& section, const QString& key, bool on) {
  file_.writeBool(section, key, on);
}

int ProfileStore::lastSortColumn(int number) const {
  return file_.readInteger(kStatus, QStringLiteral("LastSortColumn%1").arg(number), 0);
}

bool ProfileStore::lastSortAscending(int number) const {
  return file_.readBool(kStatus, QStringLiteral("LastSort%1").arg(number), true);
}

void ProfileStore::writeLastSort(int number, int column, bool ascending) {
  // One update for both keys, so a column is not stored with the direction of another.
  file_.update([&](IniDocument& doc) {
    doc.setInteger(kStatus, QStringLiteral("LastSortColumn%1").arg(number), column);
    doc.setBool(kStatus, QStringLiteral("LastSort%1").arg(number), ascending);
  });
}

// currentWidth is the answer when no width was stored, so the column stays as it is.
int ProfileStore::columnWidth(const QString& profileName, int column, int currentWidth) const {
  return file_.readInteger(u"StatusRemoteFileList", columnKey(profileName, column), currentWidth);
}

void ProfileStore::writeColumnWidth(const QString& profileName, int column, int width) {
  file_.writeInteger(u"StatusRemoteFileList", columnKey(profileName, column), width);
}

bool ProfileStore::keyringInUse() const { return file_.readBool(u"Options", u"Keyring", false); }

// Turns a clear password into the value for the file. With the keyring in use this adds an entry
// there, which is why callers that fail to write the file have to forget it. An empty password
// gets no entry.
QString ProfileStore::storedSecret(const QString& clear) const {
  if (clear.isEmpty() || !keyringInUse()) return secrets_.protect(clear);
  QString why;
  if (const auto named = secrets_.protectInKeyring(clear, &why)) return *named;
  // The password is kept all the same, protected in the file as before.
  SecretBox::tellKeyringTrouble(why);
  return secrets_.protect(clear);
}

// Compares with the file as it is after the change, so it must be called after the update. A value
// that was written again unchanged is found there and kept.
void ProfileStore::forgetUnused(const QStringList& stored) const {
  if (stored.isEmpty()) return;
  // A value still named anywhere (a section written twice) stays.
  const IniDocument doc = file_.read();
  QSet<QString> used;
  for (const QString& section : doc.sections())
    for (const QString& v : keyringValues(doc, section)) used.insert(v);
  // keyringValues() passes on only names of keyring entries. The dial-up password is added in
  // whatever form it has, because writeSettings() hands in the old one unfiltered.
  if (const auto dial = doc.value(u"Dialup", u"Password")) used.insert(*dial);
  for (const QString& v : stored)
    if (!used.contains(v)) secrets_.forget(v);
}

// Works in three steps: make all new values, write them in one update, then forget the old ones.
// Until the update succeeds, the file and what it refers to stay as they were. Returns an empty
// string on success, or the message for the user.
QString ProfileStore::moveSecrets(bool toKeyring) {
  struct Move {
    QString section, key, from, to;
  };
  QList<Move> moves;
  const IniDocument doc = file_.read();
  QSet<QString> done;
  // Takes back the keyring entries made so far. On the way out of the keyring there is nothing to
  // take back, as its entries are forgotten only at the end.
  auto undo = [&] {
    if (toKeyring)
      for (const Move& m : moves) secrets_.forget(m.to);
  };
  for (const QString& section : doc.sections()) {
    // Section names are compared without regard to case, so a section written twice is handled
    // once and gets no second keyring entry.
    if (done.contains(section.toLower())) continue;
    done.insert(section.toLower());
    for (QStringView key : kSecretKeys) {
      const auto v = doc.value(section, key);
      // Skips what is already where it should go. To the keyring, the right side is false, so
      // values in the keyring are passed over; back from it, the right side is true, so values
      // outside it are passed over.
      if (!v || v->isEmpty() || SecretBox::isInKeyring(*v) != !toKeyring) continue;
      // "Password" of "Dialup" is the dial-up password; the other
      // sections' keys of these names are the profiles'.
      QString why;
      std::optional<QString> to;
      if (toKeyring) {
        const QString clear = secrets_.reveal(*v);
        if (clear.isEmpty()) continue;
        to = secrets_.protectInKeyring(clear, &why);
      } else if (const auto clear = secrets_.revealFromKeyring(*v, &why)) {
        to = secrets_.protect(*clear);
      }
      // One failure ends the whole move before the file is touched, so the passwords are not split
      // between the two places.
      if (!to) {
        undo();
        return toKeyring ? QStringLiteral("No desktop keyring answered, so the passwords stay in Vantrel.ini, "
                                          "protected as before.\r\r%1").arg(why)
                         : QStringLiteral("The desktop keyring did not give the passwords back, so they stay "
                                          "there and the keyring stays in use.\r\r%1").arg(why);
      }
      moves.append({section, key.toString(), *v, *to});
    }
  }
  // Collects one value for each move: the old one where the new one was written, or the new one
  // where the file had changed meanwhile.
  QStringList stale;
  try {
    file_.update([&](IniDocument& now) {
      for (const Move& m : moves) {
        // A value changed since it was read (another window saved the
        // site) keeps the change; what was made for it goes.
        if (now.value(m.section, m.key) == m.from) {
          now.setValue(m.section, m.key, m.to);
          stale.append(m.from);
        } else {
          stale.append(m.to);
        }
      }
      // The switch changes in the same update as the values, so storedSecret() and the passwords
      // in the file agree. Without the key, keyringInUse() reads false.
      if (toKeyring)
        now.setBool(u"Options", u"Keyring", true);
      else
        now.removeKey(u"Options", u"Keyring");
    });
  } catch (...) {
    undo();
    throw;
  }
  for (const QString& v : stale) secrets_.forget(v);
  return {};
}

}  // namespace vantrel
