// OpenSSH's client configuration (~/.ssh/config) and the .netrc file of
// ftp, curl and friends.
#include <QSet>

#include "profiles/import_text.h"
#include "profiles/site_import.h"

namespace vantrel {

namespace {

// Glob of ssh patterns: "*" any run, "?" one character, case ignored.
// Backtracks only to the last "*", so no pattern can make it slow.
bool globMatches(QStringView pattern, QStringView text) {
  qsizetype p = 0, t = 0, star = -1, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p].toLower() == text[t].toLower())) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = t;
    } else if (star >= 0) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// A Host line's patterns match when one matches and no negated one does.
bool hostMatches(const QStringList& patterns, const QString& alias) {
  bool matched = false;
  for (const QString& pattern : patterns) {
    if (pattern.startsWith(u'!')) {
      if (globMatches(QStringView(pattern).sliced(1), alias)) return false;
    } else if (globMatches(pattern, alias)) {
      matched = true;
    }
  }
  return matched;
}

bool isPlainName(const QString& pattern) {
  return !pattern.isEmpty() && !pattern.contains(u'*') && !pattern.contains(u'?') && !pattern.startsWith(u'!');
}

// Words of a line: blanks separate them, double quotes group them; the
// keyword may end in "=" instead of a blank.
std::optional<QStringList> splitWords(QStringView line) {
  QStringList words;
  QString word;
  bool quoted = false, inWord = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == u'"')
        quoted = false;
      else
        word += c;
    } else if (c == u'"') {
      quoted = inWord = true;
    } else if (c.isSpace() || (c == u'=' && words.isEmpty())) {
      if (inWord) words.append(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inWord) words.append(word);
  return words;
}

struct SshLine {
  int block;  // 0: before any Host or Match line
  QString keyword;
  QStringList args;
};

}  // namespace

ImportReading ReadSshConfig(const QByteArray& data, const QString& home, const QString& localUser) {
  ImportReading reading;
  QString error;
  const QString text = DecodeImportText(data, &error);
  if (!error.isEmpty()) {
    reading.error = error;
    return reading;
  }
  QList<SshLine> lines;
  // Patterns of each block; a Match block gets none and so matches nothing.
  QList<QStringList> blocks{{QStringLiteral("*")}};
  QStringList aliases;
  QSet<QString> seen;
  bool includes = false, matches = false, wildcards = false;
  int lineNumber = 0;
  for (QStringView raw : QStringView(text).split(u'\n')) {
    ++lineNumber;
    const QStringView line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const auto words = splitWords(line);
    if (!words || words->isEmpty()) {
      reading.error = QStringLiteral("Line %1 has a quote that is never closed.").arg(lineNumber);
      return reading;
    }
    const QString keyword = words->front().toLower();
    QStringList args = words->mid(1);
    // "Keyword = value" as well as "Keyword=value".
    if (!args.isEmpty() && args.front() == QLatin1String("=")) args.removeFirst();
    if (keyword == QLatin1String("host")) {
      if (args.isEmpty()) {
        reading.error = QStringLiteral("Line %1: \"Host\" names no host.").arg(lineNumber);
        return reading;
      }
      blocks.append(args);
      for (const QString& pattern : args) {
        if (!isPlainName(pattern)) {
          wildcards = true;
        } else if (!seen.contains(pattern.toLower())) {
          seen.insert(pattern.toLower());
          aliases.append(pattern);
        }
      }
      if (aliases.size() > kHighestProfileNumber) {
        reading.error = QStringLiteral("It names more hosts than the program can hold (%1).").arg(kHighestProfileNumber);
        return reading;
      }
    } else if (keyword == QLatin1String("match")) {
      blocks.append(QStringList());
      matches = true;
    } else {
      if (keyword == QLatin1String("include")) includes = true;
      lines.append({int(blocks.size() - 1), keyword, args});
    }
  }
  if (includes) reading.notes.append(QStringLiteral("\"Include\" lines were not followed; import those files on their own."));
  if (matches) reading.notes.append(QStringLiteral("\"Match\" blocks were passed over."));
  if (wildcards)
    reading.notes.append(QStringLiteral("Host patterns with \"*\", \"?\" or \"!\" are no sites; their settings went to the hosts they match."));

  for (const QString& alias : aliases) {
    QList<bool> applies;
    for (const QStringList& patterns : blocks) applies.append(!patterns.isEmpty() && hostMatches(patterns, alias));
    // The first value of each setting wins, as in ssh itself.
    std::optional<QString> hostName, user, port, identity, proxy;
    int identities = 0;
    for (const SshLine& l : lines) {
      if (!applies[l.block] || l.args.isEmpty()) continue;
      const QString& value = l.args.front();
      if (l.keyword == QLatin1String("hostname") && !hostName) hostName = value;
      if (l.keyword == QLatin1String("user") && !user) user = value;
      if (l.keyword == QLatin1String("port") && !port) port = value;
      if (l.keyword == QLatin1String("identityfile")) {
        ++identities;
        if (!identity) identity = value;
      }
      if ((l.keyword == QLatin1String("proxyjump") || l.keyword == QLatin1String("proxycommand")) && !proxy &&
          value.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
        proxy = l.args.join(u' ');
    }
    ImportedSite site;
    SiteProfile& p = site.profile;
    p.Name = alias;
    p.Protocol = QStringLiteral("SFTP");
    p.Port = 22;
    QString host = hostName.value_or(alias);
    host.replace(QLatin1String("%h"), alias).replace(QLatin1String("%%"), QLatin1String("%"));
    p.Host = host;
    if (port) {
      bool ok = false;
      const int n = port->toInt(&ok);
      if (ok && n > 0 && n < 65536)
        p.Port = n;
      else
        site.notes.append(QStringLiteral("Port \"%1\" is not a port number; 22 is used.").arg(*port));
    }
    if (user) {
      p.User = *user;
    } else {
      p.User = localUser;
      site.notes.append(QStringLiteral("No user is given; your own login name is used."));
    }
    if (identity) {
      QString file = *identity;
      if (file.startsWith(QLatin1String("~/"))) file = home + file.sliced(1);
      file.replace(QLatin1String("%d"), home)
          .replace(QLatin1String("%u"), localUser)
          .replace(QLatin1String("%h"), p.Host)
          .replace(QLatin1String("%r"), p.User)
          .replace(QLatin1String("%%"), QLatin1String("\x01"));
      if (file.contains(u'%'))
        site.notes.append(QStringLiteral("The key file \"%1\" uses placeholders the program does not fill in.").arg(*identity));
      p.KeyFile = file.replace(QChar(1), u'%');
      if (identities > 1) site.notes.append(QStringLiteral("Only its first key file is kept."));
    }
    if (proxy) site.notes.append(QStringLiteral("It is reached through \"%1\", which the program cannot do.").arg(*proxy));
    reading.sites.append(site);
  }
  return reading;
}

ImportReading ReadNetrc(const QByteArray& data) {
  ImportReading reading;
  QString error;
  const QString text = DecodeImportText(data, &error);
  if (!error.isEmpty()) {
    reading.error = error;
    return reading;
  }
  // Tokens with the line each begins on; a macro body ("macdef") runs to
  // the first empty line and is skipped whole.
  qsizetype i = 0;
  int line = 1;
  bool unclosed = false;
  auto nextToken = [&]() -> std::optional<QString> {
    while (i < text.size() && text[i].isSpace()) {
      if (text[i] == u'\n') ++line;
      ++i;
    }
    if (i >= text.size()) return std::nullopt;
    QString token;
    if (text[i] == u'"') {
      ++i;
      while (i < text.size() && text[i] != u'"') {
        if (text[i] == u'\\' && i + 1 < text.size()) ++i;
        if (text[i] == u'\n') ++line;
        token += text[i++];
      }
      if (i >= text.size()) {
        unclosed = true;
        return std::nullopt;
      }
      ++i;
      return token;
    }
    while (i < text.size() && !text[i].isSpace()) token += text[i++];
    return token;
  };
  std::optional<ImportedSite> current;
  bool defaultEntry = false;
  auto finish = [&] {
    if (current) reading.sites.append(*current);
    current.reset();
  };
  while (true) {
    const auto token = nextToken();
    if (unclosed) return ImportReading{{}, {}, QStringLiteral("Line %1 has a quote that is never closed.").arg(line)};
    if (!token) break;
    if (token->startsWith(u'#')) {
      // A comment runs to the end of its line.
      while (i < text.size() && text[i] != u'\n') ++i;
      continue;
    }
    const int at = line;
    auto argument = [&]() -> std::optional<QString> {
      auto value = nextToken();
      if (unclosed)
        reading.error = QStringLiteral("Line %1 has a quote that is never closed.").arg(at);
      else if (!value)
        reading.error = QStringLiteral("Line %1: \"%2\" has no value.").arg(at).arg(*token);
      return value;
    };
    if (*token == QLatin1String("machine")) {
      finish();
      const auto host = argument();
      if (!host) return ImportReading{{}, {}, reading.error};
      current = ImportedSite();
      current->profile.Name = *host;
      current->profile.Host = *host;
      current->profile.Security = 1;
      defaultEntry = false;
    } else if (*token == QLatin1String("default")) {
      finish();
      defaultEntry = true;
      reading.notes.append(QStringLiteral("The \"default\" entry names no host and was passed over."));
    } else if (*token == QLatin1String("login") || *token == QLatin1String("password") ||
               *token == QLatin1String("account")) {
      const auto value = argument();
      if (!value) return ImportReading{{}, {}, reading.error};
      if (!current) {
        if (defaultEntry) continue;
        reading.error = QStringLiteral("Line %1: \"%2\" comes before any \"machine\".").arg(at).arg(*token);
        return ImportReading{{}, {}, reading.error};
      }
      if (*token == QLatin1String("login"))
        current->profile.User = *value;
      else if (*token == QLatin1String("password"))
        current->profile.Password = *value;
      else
        current->notes.append(QStringLiteral("Its account (ACCT) cannot be kept."));
    } else if (*token == QLatin1String("macdef")) {
      if (!argument()) return ImportReading{{}, {}, reading.error};
      const qsizetype end = text.indexOf(QLatin1String("\n\n"), i);
      line += int(text.mid(i, end < 0 ? -1 : end - i).count(u'\n'));
      i = end < 0 ? text.size() : end;
      if (current) current->notes.append(QStringLiteral("Its macros cannot be kept."));
    } else {
      reading.error = QStringLiteral("Line %1: \"%2\" is not a word of the .netrc format.").arg(at).arg(*token);
      return ImportReading{{}, {}, reading.error};
    }
  }
  finish();
  return reading;
}

}  // namespace vantrel
