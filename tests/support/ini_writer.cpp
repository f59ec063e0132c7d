// Writes COUNT keys "<prefix><i>" into SECTION of an INI file, one write per
// key, as a second running instance of the program would. Used to show that
// concurrent writers lose nothing.
#include <QCoreApplication>
#include <cstdio>

#include "profiles/ini_file.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: ini_writer FILE SECTION PREFIX COUNT\n");
    return 2;
  }
  vantrel::IniFile file(QString::fromLocal8Bit(argv[1]));
  const QString section = QString::fromLocal8Bit(argv[2]);
  const QString prefix = QString::fromLocal8Bit(argv[3]);
  const int count = QByteArray(argv[4]).toInt();
  for (int i = 0; i < count; ++i) file.writeInteger(section, prefix + QString::number(i), i);
  return 0;
}
