#pragma once

#include <QList>
#include <QString>

#include "profiles/ini_file.h"
#include "profiles/secret_box.h"
#include "profiles/site_profile.h"

namespace vantrel {

// Why a profile name would not read back from the store, as the editor says
// it; empty when the name is fine. The name heads its section, where "]"
// ends the header, and is the value of its "Site" key, where quotes around
// the whole value are taken off on reading.
QString ProfileNameProblem(const QString& name);

// Profiles, options and the history and status flags in "Vantrel.ini".
// Nothing is cached: each call reads or writes the file, so a change made in
// one window or instance is seen by the next reader everywhere.
class ProfileStore {
 public:
  // The store of the program's folder.
  ProfileStore();
  explicit ProfileStore(QString iniPath, SecretBox secrets = SecretBox());

  IniFile& file() { return file_; }
  const IniFile& file() const { return file_; }

  // Highest profile number ever handed out; readers walk 1..count() and skip
  // free slots.
  int count() const;
  QString name(int number) const;
  SiteProfile read(int number) const;

  // Takes count() + 1, writes the count first, then the profile; returns the number.
  int add(const SiteProfile& profile);
  // Several new profiles in one write, all or none; returns the first number.
  int addAll(const QList<SiteProfile>& profiles);
  // The name key, then the section's keys in the editor's order ("LastVisit" is not written).
  void write(int number, const SiteProfile& profile);
  void remove(int number);
  // Section erased first: "LastVisit" goes, a new name renames the section.
  void replace(int number, const SiteProfile& profile);
  // A manual connection's profile (number 1000 up); "NumSites" is untouched.
  void writeTemporary(int number, const SiteProfile& profile);

  // A key's passphrase the user asked to keep, protected like the password.
  void writeKeyPassphrase(const QString& profileName, const QString& passphrase);
  void writeLastVisit(const QString& profileName, const QString& folder);

  ProgramSettings readSettings() const;
  void writeSettings(const ProgramSettings& settings);

  bool readFlag(const QString& section, const QString& key) const;
  void writeFlag(const QString& section, const QString& key, bool on);

  int lastSortColumn(int number) const;
  bool lastSortAscending(int number) const;
  void writeLastSort(int number, int column, bool ascending);

  int columnWidth(const QString& profileName, int column, int currentWidth) const;
  void writeColumnWidth(const QString& profileName, int column, int width);

  // Whether the passwords are kept in the desktop's keyring ("Keyring" of
  // "Options", written only while it is on).
  bool keyringInUse() const;
  // Moves every stored password into the keyring, or out of it back into
  // the file, protected; then sets the option. On failure nothing changes
  // and the message says why.
  QString moveSecrets(bool toKeyring);

 private:
  // A password as it is written: into the keyring while it is in use (the
  // file then names the entry), protected in the file otherwise or when
  // the keyring does not answer.
  QString storedSecret(const QString& clear) const;
  // Removes the keyring entries of values no longer in the file.
  void forgetUnused(const QStringList& stored) const;

  // Protected, a password is longer than in the clear: the stored text is
  // read whole, and the limit of a stored value applies to the password.
  QString revealed(const IniDocument& doc, QStringView section, QStringView key) const;

  IniFile file_;
  SecretBox secrets_;
};

}  // namespace vantrel
