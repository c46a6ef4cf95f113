#pragma once
// TMainForm: the server's main window, the console. Its life is the server's: creation
// reads the settings, the first show applies the command line, half a second later the
// control plug-ins are preloaded and the listener starts; closing hides it to the tray, and
// only an exit ends the process. It also lends request processing the host's services.

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <string>

#include "host/HttpServer.h"
#include "processing/Request.h"

class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace kivra::host {

class TKYHttpConnection;

class TMainForm : public QMainWindow, public processing::HostServices {
public:
    TMainForm();
    ~TMainForm() override;

    // Starts the listener on giPort: 0 when it listens, -1 when starting failed.
    int StartServer();
    // Stops the timers and frees the listener; run before the process ends.
    void FormClose();
    // Ends the process without a question, as the tray menu's "Exit" does.
    void Exit();

    bool startRestartHelper() override;
    std::intptr_t instancePanelWindow() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void Timer_InitTimer();
    // Every ten seconds: the instance count in the caption, the uptime, the sweep of expired instances.
    void Timer_ManagerTimer();
    void preloadVcls();
    void rebuildAppList();
    void SpeedButton_StartClick();
    void SpeedButton_StopClick();
    void SpeedButton_debugClick();
    void restoreFromTray();

    void HttpServerGetDocument(TKYHttpConnection& connection, THttpGetFlag& flag);
    void HttpServerPostDocument(TKYHttpConnection& connection, THttpGetFlag& flag);
    void HttpServerPostedData(TKYHttpConnection& connection);
    void directPost(TKYHttpConnection& connection, const std::string& requestText, THttpGetFlag& flag);

    bool FInitialized = false;
    // 999 when the process is really to end; otherwise the window state kept while in the tray.
    int Tag = 0;
    THttpServer* goHttpServer = nullptr;
    // The app library files found at creation: the source of the app list.
    QStringList FileListBox_Apps;

    QFrame* Panel_Top = nullptr;
    QToolButton* SpeedButton_Start = nullptr;
    QToolButton* SpeedButton_Stop = nullptr;
    QToolButton* SpeedButton_debug = nullptr;
    QSpinBox* SpinEdit_Port = nullptr;
    QLabel* Label_Hours = nullptr;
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
};

}  // namespace kivra::host
