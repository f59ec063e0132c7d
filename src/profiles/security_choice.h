#pragma once

class QComboBox;
class QLineEdit;
class QWidget;

namespace vantrel {

// The "Security" choice of a profile: its items stand for the stored
// numbers 0 to 3 in order. Choosing implicit TLS moves a port field that
// still shows 21 to 990, and back.
QComboBox* MakeSecurityChoice(QWidget* parent, QLineEdit* portField);

}  // namespace vantrel
