#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantrel {

// Files written by the Windows original are in the ANSI code page 1252;
// Qt 6 has no codec for it outside Core5Compat, and the table is small.
QString fromWindows1252(QByteArrayView bytes);

// Empty optional when a character has no place in the code page.
std::optional<QByteArray> toWindows1252(QStringView text);

}  // namespace vantrel
