/*
 * Builds the security box and ties it to the port field, so that switching to or from implicit TLS
 * swaps the two usual ports.
 */
#include "profiles/security_choice.h"

#include <QComboBox>
#include <QLineEdit>

namespace vantrel {

QComboBox* MakeSecurityChoice(QWidget* parent, QLineEdit* portField) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("cbxSecurity"));
  box->addItems({QStringLiteral("Plain FTP"), QStringLiteral("TLS when offered"), QStringLiteral("TLS required"),
                 QStringLiteral("Implicit TLS (port 990)")});
  box->setToolTip(QStringLiteral("Plain FTP: not encrypted.\nTLS when offered: FTP over TLS (AUTH TLS) where the "
                                 "server has it, else plain.\nTLS required: FTP over TLS or no connection.\n"
                                 "Implicit TLS: TLS from the first byte, usually on port 990."));
  // The connection ends with the box, so the port field, if given, must live as long as the box
  // does.
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, portField](int index) {
    if (!portField) return;
    const QString port = portField->text().trimmed();
    // Only the exact counterpart moves: 21 becomes 990 for item 3, while 2121 stays.
    if (index == 3 && port == u"21") portField->setText(QStringLiteral("990"));
    else if (index != 3 && port == u"990") portField->setText(QStringLiteral("21"));
  });
  return box;
}

}  // namespace vantrel
