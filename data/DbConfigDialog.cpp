/*
 * Builds the database dialog's widgets in code and fills them from the master connection (index 0)
 * each time it is shown. It also turns the fields back into a connection string. Test applies that
 * string to connection 0 and reports whether it opens. OK does the same, then hands the string to
 * the save hook, opens the followers, reports, and closes connection 0 before accepting. Every
 * message goes through showMessage, which uses the hook, the log or a modal box, in that order of
 * preference.
 */
#include "data/DbConfigDialog.h"

#include <exception>
#include <filesystem>

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/DbPool.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"

namespace kivra::data {

namespace {

// The driver ids the editable combo offers; any other text can still be typed. The constructor
// preselects MSSQL by its index in this list.
const QStringList kDriverIds = {"ADS",   "ASA",  "DB2",   "DS",  "FB",   "IB", "IBLite", "Infx", "Mongo",
                                "MSAcc", "MSSQL", "MySQL", "ODBC", "Ora", "PG", "SQLite", "TData", "TDBX"};

// Qt's offscreen and minimal platforms have no screen for a modal box, so showMessage logs instead
// when either is in use.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QLineEdit* addRow(QFormLayout& form, QWidget* owner, const QString& label, const QString& name,
                  const QString& text)
{
    auto* edit = new QLineEdit(text, owner);
    edit->setObjectName(name);
    auto* caption = new QLabel(label, owner);
    // The label takes the part of the edit's name after its first underscore, so "Edit_User_Name"
    // gives "Label_User_Name". A name with no underscore gives indexOf -1, and mid(0) keeps the
    // whole name.
    caption->setObjectName("Label_" + name.mid(name.indexOf('_') + 1));
    caption->setBuddy(edit);
    form.addRow(caption, edit);
    return edit;
}

QPushButton* addButton(QHBoxLayout& row, QWidget* owner, const QString& caption)
{
    auto* button = new QPushButton(caption, owner);
    button->setObjectName("Button_" + caption);
    // With autoDefault off, focus does not make a button the dialog's default.
    button->setAutoDefault(false);
    row.addWidget(button);
    return button;
}

}  // namespace

TForm_DBConfig::TForm_DBConfig(TDM& dm, SaveHook save, QWidget* parent) : QDialog(parent), m_dm(dm), m_save(std::move(save))
{
    setObjectName("Form_DBConfig");
    setWindowTitle("DataBase Config");
    resize(453, 297);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ComboBox_DriverID = new QComboBox(this);
    ComboBox_DriverID->setObjectName("ComboBox_DriverID");
    ComboBox_DriverID->setEditable(true);
    ComboBox_DriverID->addItems(kDriverIds);
    ComboBox_DriverID->setCurrentIndex(kDriverIds.indexOf("MSSQL"));
    auto* driverLabel = new QLabel("DriverID", this);
    driverLabel->setObjectName("Label_DriverID");
    driverLabel->setBuddy(ComboBox_DriverID);
    form->addRow(driverLabel, ComboBox_DriverID);
    // These starting texts last only until the first show, when FormShow overwrites every field
    // from the stored string.
    Edit_DataBase = addRow(*form, this, "DataBase", "Edit_DataBase", "Master");
    Edit_User_Name = addRow(*form, this, "UserName", "Edit_User_Name", "sa");
    Edit_Password = addRow(*form, this, "Password", "Edit_Password", "");
    Edit_Password->setEchoMode(QLineEdit::Password);
    Edit_Server = addRow(*form, this, "Server", "Edit_Server", "127.0.0.1");

    auto* buttons = new QHBoxLayout;
    Button_Test = addButton(*buttons, this, "Test");
    buttons->addStretch();
    Button_OK = addButton(*buttons, this, "OK");
    Button_Cancel = addButton(*buttons, this, "Cancel");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(Button_Test, &QPushButton::clicked, this, &TForm_DBConfig::Button_TestClick);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_DBConfig::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm_DBConfig::setMessageHook(MessageHook hook)
{
    m_messageHook = std::move(hook);
}

std::string TForm_DBConfig::builtConnectionString() const
{
    // The key here is spelled Database while FormShow reads DataBase; connectionValue lowercases
    // both sides, so the two match.
    return "DriverID=" + ComboBox_DriverID->currentText().toStdString() +
           ";Server=" + Edit_Server->text().toStdString() +
           ";Database=" + Edit_DataBase->text().toStdString() +
           ";User_Name=" + Edit_User_Name->text().toStdString() +
           ";Password=" + Edit_Password->text().toStdString() + ";";
}

void TForm_DBConfig::showEvent(QShowEvent* event)
{
    // Filling the fields before the base handler means the dialog never appears with stale values.
    FormShow();
    QDialog::showEvent(event);
}

void TForm_DBConfig::FormShow()
{
    // A key missing from the stored string yields an empty value, so that field is cleared rather
    // than left as it was.
    const std::string& text = m_dm.connectionString(0);
    const auto field = [&text](const char* key) { return QString::fromStdString(connectionValue(text, key)); };
    ComboBox_DriverID->setCurrentText(field("DriverID"));
    Edit_Server->setText(field("Server"));
    Edit_User_Name->setText(field("User_Name"));
    Edit_Password->setText(field("Password"));
    Edit_DataBase->setText(field("DataBase"));
}

void TForm_DBConfig::Button_TestClick()
{
    // Connection 0 keeps the new string even when the open fails.
    m_dm.setConnectionString(0, builtConnectionString());
    if (m_dm.open(0))
        showMessage(kMsgSuccess);
    else
        showFailure();
}

void TForm_DBConfig::Button_OKClick()
{
    const std::string text = builtConnectionString();
    m_dm.setConnectionString(0, text);
    // A string that does not open is never saved.
    if (!m_dm.open(0)) {
        showFailure();
        return;
    }
    try {
        // A false from the hook means config.json holds no JSON object and was left untouched.
        if (!m_save(text)) {
            showMessage(kMsgUnreadable);
            return;
        }
    } catch (const std::exception& error) {
        // A settings file that could not be written must not be reported as saved.
        showMessage(QString("config.json not saved: ") + error.what());
        return;
    }
    // The followers are opened only once the string has opened and been saved. Connection 0 is
    // closed after the message and before accept().
    m_dm.openFollowers();
    showMessage(kMsgSaved);
    m_dm.close(0);
    accept();
}

void TForm_DBConfig::showFailure()
{
    // The reason (a missing driver names its package) goes with it; it never holds the password.
    showMessage(kMsgFalse, QString::fromStdString(m_dm.lastError(0)));
}

void TForm_DBConfig::showMessage(const QString& text, const QString& detail)
{
    if (m_messageHook) {
        // The hook receives the text and the detail as two separate calls.
        m_messageHook(text);
        if (!detail.isEmpty())
            m_messageHook(detail);
    } else if (!hasDisplay()) {
        pagegen::AddMsg(" -> " + text.toStdString());
        if (!detail.isEmpty())
            pagegen::AddMsg(" -> " + detail.toStdString());
    } else {
        QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        box.setInformativeText(detail);
        // exec() blocks until the operator presses Ok.
        box.exec();
    }
}

}  // namespace kivra::data
