#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "sftp/engine_factory.h"

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vantrel {

// The protocol choice of a server page (the profile editor's, the manual
// connection's) and the SFTP key file field with its browse button:
// switching the protocol moves a port still at the other protocol's
// default to this one's and greys what only FTP has; an "sftp://" or
// "ftp://" address typed or pasted into the host field fills the fields.
class ProtocolFields : public QObject {
  Q_OBJECT

 public:
  struct Fields {
    QLineEdit* Host = nullptr;
    QLineEdit* User = nullptr;
    QLineEdit* Port = nullptr;
    QLineEdit* RemoteDir = nullptr;  // may be null
    QList<QWidget*> FtpOnly;         // greyed for SFTP
  };
  // withKeyFile: the key file row is made too.
  ProtocolFields(QWidget* page, const Fields& fields, bool withKeyFile);

  // Rows for the page's form: "Protocol:" and, with a key file, "Key file:".
  void addProtocolRow(QFormLayout* form);
  void addKeyFileRow(QFormLayout* form);

  SiteProtocol protocol() const;
  // Without touching the port (a stored profile's port stays).
  void setProtocol(SiteProtocol protocol);
  QString keyFile() const;
  void setKeyFile(const QString& path);
  // Reads an address from the host field; false when it is not one.
  bool takeAddress(const QString& text);

  QComboBox* protocolBox() const { return protocol_; }
  QLineEdit* keyFileEdit() const { return keyFile_; }

 signals:
  void protocolChanged();

 private:
  void applyProtocol(bool adjustPort);

  Fields fields_;
  QComboBox* protocol_ = nullptr;
  QLineEdit* keyFile_ = nullptr;
  QPushButton* browse_ = nullptr;
  QWidget* keyRow_ = nullptr;
  SiteProtocol shown_ = SiteProtocol::Ftp;
};

}  // namespace vantrel
