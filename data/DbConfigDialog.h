#pragma once
// The database dialog TForm_DBConfig: shows the master connection's string split into its
// fields, builds a new string from them, tests it, and saves it as "connectionstring" in
// config.json. The password field is masked and its text is never logged or shown.
// The console's database button runs exec() and then TDM::openFollowers(), as the pool takes
// whatever the master holds when the dialog closes.

#include <functional>
#include <string>

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kivra::data {

class TDM;

inline constexpr const char* kMsgSuccess = "Success";
inline constexpr const char* kMsgFalse = "False";
inline constexpr const char* kMsgSaved = "Config Success and Saved!Please Restart KivraServer";
// config.json exists but is not a JSON object: saving would replace the operator's file.
inline constexpr const char* kMsgUnreadable = "config.json cannot be read: nothing saved";

class TForm_DBConfig : public QDialog {
public:
    // Receives each message the dialog gives the operator.
    using MessageHook = std::function<void(const QString& text)>;

    // Keeps the connection string in the settings file: false when the file holds no JSON
    // object (it is then left alone); raises when it cannot be written.
    using SaveHook = std::function<bool(const std::string& connectionString)>;

    TForm_DBConfig(TDM& dm, SaveHook save, QWidget* parent = nullptr);

    // Replaces the way messages reach the operator. The default shows a message box, or,
    // without a display, logs the text instead of blocking.
    void setMessageHook(MessageHook hook);
    // "DriverID=%s;Server=%s;Database=%s;User_Name=%s;Password=%s;" from the fields as they stand.
    std::string builtConnectionString() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void Button_TestClick();
    void Button_OKClick();
    // "False", with why the connection did not open.
    void showFailure();
    // Shows text; detail, when given, explains it (the hook receives it as a message of its own).
    void showMessage(const QString& text, const QString& detail = {});

    TDM& m_dm;
    SaveHook m_save;
    MessageHook m_messageHook;
    QComboBox* ComboBox_DriverID;
    QLineEdit* Edit_DataBase;
    QLineEdit* Edit_User_Name;
    QLineEdit* Edit_Password;
    QLineEdit* Edit_Server;
    QPushButton* Button_Test;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;
};

}  // namespace kivra::data
