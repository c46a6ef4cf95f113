#pragma once
// TForm_Reg, the advisory dialog: it asks the operator, once, to raise the limit of open
// files of the server process, which caps the connections it can hold at the same time.
// It is created at start and stays hidden; no control of the console opens it.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kivra::host {

class TForm_Reg : public QDialog {
public:
    explicit TForm_Reg(QWidget* parent = nullptr);

private:
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
};

}  // namespace kivra::host
