#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

// The text of a source file: UTF-8 (a byte order mark dropped), or UTF-16
// with its mark. Anything else gives an empty result and the reason in
// error, so that no name or password comes out changed by a wrong guess.
QString DecodeImportText(const QByteArray& data, QString* error);

}  // namespace vantrel
