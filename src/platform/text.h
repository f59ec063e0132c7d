#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vantrel {

// Without its leading and trailing characters of code 32 or less.
QStringView TrimmedView(QStringView text);

// Bytes from a file or a server: UTF-8 when they are valid UTF-8, else the
// Windows-1252 code page of older servers and of files written on Windows.
QString DecodeText(QByteArrayView bytes);
bool IsValidUtf8(QByteArrayView bytes);

}  // namespace vantrel
