#include "profiles/security_choice.h"

#include <QComboBox>
#include <QLineEdit>

namespace vantrel {

QComboBox* MakeSecurityChoice(QWidget* parent, QLineEdit* portField) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("cbxSecurity"));
  box->addItems({QStringLiteral("Plain FTP (not encrypted)"), QStringLiteral("FTP over TLS when the server offers it"),
                 QStringLiteral("FTP over TLS, required"), QStringLiteral("Implicit FTP over TLS (port 990)")});
  box->setToolTip(QStringLiteral("How the connection is protected"));
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, portField](int index) {
    if (!portField) return;
    const QString port = portField->text().trimmed();
    if (index == 3 && port == u"21") portField->setText(QStringLiteral("990"));
    else if (index != 3 && port == u"990") portField->setText(QStringLiteral("21"));
  });
  return box;
}

}  // namespace vantrel
