#pragma once
// TMainForm: the server's main window, the console. Its life is the server's: creation
// reads the settings and opens the database connections, the first show applies the
// command line and starts the UDP status channel, half a second later the control plug-ins
// are preloaded and the listener starts; closing hides it to the tray, and only an exit
// ends the process. It also lends request processing the host's services.

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

#include "host/HttpServer.h"
#include "host/Settings.h"
#include "pagegen/DateTime.h"
#include "processing/Request.h"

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

class TKYHttpConnection;
class TForm_Reg;

class TMainForm : public QMainWindow, public processing::HostServices {
public:
    // dm holds the database connections and outlives the window; settings are the checked
    // config.json of the program folder.
    TMainForm(data::TDM& dm, const Settings& settings);
    ~TMainForm() override;

    // Starts the listener on giPort: 0 when it listens, -1 when starting failed.
    int StartServer();
    // Stops the timers and frees the listener; run before the process ends.
    void FormClose();
    // Ends the process without a question, as the tray menu's "Exit" does.
    void Exit();
    // Replaces the wall clock that the night restart reads; the default is the local time.
    void setWallClock(std::function<pagegen::TDateTime()> clock);

    bool startRestartHelper() override;
    void restartAfterAnswers(const std::string& why) override;
    std::intptr_t instancePanelWindow() override;
    void* randomConnection() override;
    void connectionReturned(void* connection) override;
    std::uintptr_t htmlHeightFunction() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Every ten seconds: the instance count in the caption, the uptime, the sweep of expired
    // instances, the night restart and the UDP status message.
    void Timer_ManagerTimer();

private:
    void createControls();
    void createToolBar();
    void FormCreate(const Settings& settings);
    void FormShow();
    void FormDestroy();
    void Timer_InitTimer();
    void preloadVcls();
    // A plug-in refused at start, or a plug-in key a page asked for in vain: a line in the
    // plug-in status under the tool bar, and a notice in the log (the standard error while
    // the log is off).
    void tellPluginTrouble(const std::string& line);
    void rebuildAppList();
    void nightRestart();
    void SpeedButton_StartClick();
    void SpeedButton_StopClick();
    void SpeedButton_debugClick();
    void SpeedButton_DBClick();
    void SpeedButton_ExitClick();
    void ListView_AppsDblClick(QListWidgetItem* item);
    void restoreFromTray();

    void HttpServerGetDocument(TKYHttpConnection& connection, THttpGetFlag& flag);
    void HttpServerPostDocument(TKYHttpConnection& connection, THttpGetFlag& flag);
    void HttpServerPostedData(TKYHttpConnection& connection);
    // The accept decisions of the POST event: a message body under max_message_size (413
    // beyond), an upload streamed to its file under max_upload_size (403 beyond).
    void acceptMessage(TKYHttpConnection& connection, THttpGetFlag& flag);
    void acceptUpload(TKYHttpConnection& connection, THttpGetFlag& flag);
    void directPost(TKYHttpConnection& connection, const std::string& requestText, THttpGetFlag& flag);
    // /kivra/metrics: the figures for an operator's peer, 403 and a log line for any other.
    void answerMetrics(TKYHttpConnection& connection, THttpGetFlag& flag);

    data::TDM& m_dm;
    std::function<pagegen::TDateTime()> m_now;
    bool FInitialized = false;
    bool m_restartPending = false;
    // 999 when the process is really to end; otherwise the window state kept while in the tray.
    int Tag = 0;
    THttpServer* goHttpServer = nullptr;
    // The app library files found at creation: the source of the app list.
    QStringList FileListBox_Apps;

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
    QTimer* Timer_Init = nullptr;
    QTimer* Timer_Manager = nullptr;

    TForm_Reg* Form_Reg = nullptr;
    data::TForm_DBConfig* Form_DBConfig = nullptr;
};

}  // namespace kivra::host
