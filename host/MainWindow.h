#pragma once
// TMainForm: the console, the server's window. It shows the server (its port, whether it
// listens, its log, its apps, its plug-in troubles, the instance count and uptime) and calls
// its operations; it owns none of start-up. Closing hides it to the tray, and only an exit ends
// the process.

#include <QMainWindow>
#include <QStringList>

#include <string>

#include "host/Server.h"

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace kivra::data {
class TDM;
class TForm_DBConfig;
}  // namespace kivra::data

namespace kivra::host {

class TForm_Reg;

class TMainForm : public QMainWindow, public ServerObserver {
public:
    // server and dm (the database connections, for the dialog) outlive the window.
    TMainForm(Server& server, data::TDM& dm);
    ~TMainForm() override;

    // Ends the process without a question, as the tray menu's "Exit" does.
    void Exit();

    void databaseOpened(const std::string& caption) override;
    void preloadProgress(int done, int total) override;
    void preloadDone() override;
    void pluginTrouble(const std::string& line) override;
    void listenerChanged(bool listening) override;
    void ticked() override;
    bool tell(const std::string& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The instance count in the caption and the uptime, as the server's tick leaves them.
    void Timer_ManagerTimer();

private:
    void createControls();
    void createToolBar();
    void rebuildAppList();
    void SpeedButton_StartClick();
    void SpeedButton_StopClick();
    void SpeedButton_debugClick();
    void SpeedButton_DBClick();
    void SpeedButton_ExitClick();
    void ListView_AppsDblClick(QListWidgetItem* item);
    void restoreFromTray();

    Server& m_server;
    data::TDM& m_dm;
    // 999 when the process is really to end; otherwise the window state kept while in the tray.
    int Tag = 0;

    QFrame* Panel_TopLine = nullptr;
    QFrame* Panel_Top = nullptr;
    QToolButton* SpeedButton_Start = nullptr;
    QToolButton* SpeedButton_Stop = nullptr;
    QFrame* Panel_Left1 = nullptr;
    QToolButton* SpeedButton_debug = nullptr;
    QToolButton* SpeedButton_Clear = nullptr;
    QToolButton* SpeedButton_DB = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel_Left2 = nullptr;
    QWidget* Panel_Restart = nullptr;
    QCheckBox* CheckBox_Restart = nullptr;
    QLabel* Label_NightRestart = nullptr;
    QWidget* Panel_Port = nullptr;
    QSpinBox* SpinEdit_Port = nullptr;
    QWidget* Panel_Resource = nullptr;
    QRadioButton* RadioButton_Local = nullptr;
    QRadioButton* RadioButton_Public = nullptr;
    QRadioButton* RadioButton_Third = nullptr;
    QLabel* Label_Hours = nullptr;
    QLabel* Label_Plugins = nullptr;
    QStringList FPluginTrouble;
    QToolButton* SpeedButton_Exit = nullptr;
    QSplitter* Splitter_H = nullptr;
    QListWidget* ListView_Apps = nullptr;
    QPlainTextEdit* Memo_msg = nullptr;
    QFrame* Panel_Progress = nullptr;
    QLabel* Panel_Title = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QWidget* Panel_Forms = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    QMenu* PopupMenu_Tray = nullptr;

    TForm_Reg* Form_Reg = nullptr;
    data::TForm_DBConfig* Form_DBConfig = nullptr;
};

}  // namespace kivra::host
