#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vantrel {

// How one server's names and texts are written. A session settles on one of
// them from the first bytes that tell (or a FEAT that lists UTF8) and keeps
// it, so that every name read from the server goes back as the same bytes.
enum class ServerTextEncoding { Undecided, Utf8, Windows1252 };

// UTF-8 in which every byte that is not part of a valid sequence becomes
// the lone surrogate U+DC80..U+DCFF, so that a name from a server with mixed
// encodings still encodes back to the bytes it came from.
QString DecodeUtf8Escaped(QByteArrayView bytes);
QByteArray EncodeUtf8Escaped(QStringView text);

// The encoding these bytes show: Undecided for plain ASCII, Utf8 for valid
// UTF-8 with at least one multi-byte sequence, else Windows1252.
ServerTextEncoding EncodingShownBy(QByteArrayView bytes);

// A server's name as a person reads it and as a local copy is named. A name
// that is not valid UTF-8 where the server announced UTF8 keeps its stray
// bytes as U+DC80..U+DCFF (so that commands send them back unchanged); such
// a name is read as Windows-1252 instead, the code page of the servers that
// write those names ("caf\xE9.txt" is "café.txt"). Any other name comes back
// as it is. Never for a command: the server knows the name by its bytes.
QString ReadableName(const QString& name);

QString DecodeServerBytes(QByteArrayView bytes, ServerTextEncoding encoding);
QByteArray EncodeServerString(QStringView text, ServerTextEncoding encoding);

}  // namespace vantrel
