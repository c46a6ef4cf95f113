#include "host/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "host/MessageBox.h"
#include "host/Settings.h"
#include "hosting/VclDlls.h"
#include "hosting/Vcl.h"
#include "pagegen/DateTime.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "processing/InstanceRegistry.h"

namespace kivra::host {

namespace fs = std::filesystem;
namespace pg = kivra::pagegen;

namespace {

Q_LOGGING_CATEGORY(lcConsole, "kivra.console", QtWarningMsg)

constexpr int kQuitTag = 999;

QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFixedSize(48, 68);
    return button;
}

// The "*.dll" files of a folder, in name order; the extension is matched in any letter case.
QStringList dllFiles(const std::string& folder)
{
    QDir dir(QString::fromStdString(folder));
    return dir.entryList({QStringLiteral("*.dll")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

// Creates folder when missing; raises when that fails.
void ensureFolder(const std::string& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec))
        throw fs::filesystem_error("Cannot create the folder", folder, ec);
}

void enterProgramFolder()
{
    std::error_code ignored;
    fs::current_path(pg::gsMainDir, ignored);
}

}  // namespace

TMainForm::TMainForm()
{
    setObjectName(QStringLiteral("TMainForm"));
    createControls();
    pg::setLogSink([this](std::string_view line) {
        Memo_msg->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    });
    processing::setHostServices(this);
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    processing::setHostServices(nullptr);
    pg::setLogSink({});
}

void TMainForm::createControls()
{
    setWindowTitle(QStringLiteral("Kivra Server"));
    resize(684, 311);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    Panel_Top = new QFrame(central);
    Panel_Top->setObjectName(QStringLiteral("Panel_Top"));
    Panel_Top->setFixedHeight(77);
    auto* tools = new QHBoxLayout(Panel_Top);
    SpeedButton_Start = flatButton(Panel_Top, "SpeedButton_Start", QStringLiteral("start"));
    SpeedButton_Start->setFixedWidth(40);
    SpeedButton_Stop = flatButton(Panel_Top, "SpeedButton_Stop", QStringLiteral("stop"));
    SpeedButton_Stop->setFixedWidth(40);
    SpeedButton_Stop->setEnabled(false);
    SpeedButton_debug = flatButton(Panel_Top, "SpeedButton_debug", QStringLiteral("silence"));
    SpeedButton_debug->setToolTip(QStringLiteral("show / hide debug messages"));
    auto* portPanel = new QWidget(Panel_Top);
    portPanel->setObjectName(QStringLiteral("Panel_Port"));
    portPanel->setFixedWidth(72);
    auto* portLayout = new QVBoxLayout(portPanel);
    SpinEdit_Port = new QSpinBox(portPanel);
    SpinEdit_Port->setObjectName(QStringLiteral("SpinEdit_Port"));
    SpinEdit_Port->setRange(0, 99999);
    portLayout->addWidget(SpinEdit_Port);
    portLayout->addWidget(new QLabel(QStringLiteral("port"), portPanel));
    for (QWidget* w : {static_cast<QWidget*>(SpeedButton_Start), static_cast<QWidget*>(SpeedButton_Stop),
                       static_cast<QWidget*>(SpeedButton_debug), portPanel})
        tools->addWidget(w);
    tools->addStretch();
    Label_Hours = new QLabel(QStringLiteral("Last \n0\n seconds"), Panel_Top);
    Label_Hours->setObjectName(QStringLiteral("Label_Hours"));
    Label_Hours->setFixedSize(74, 68);
    Label_Hours->setAlignment(Qt::AlignCenter);
    Label_Hours->setWordWrap(true);
    tools->addWidget(Label_Hours);
    layout->addWidget(Panel_Top);

    Splitter_H = new QSplitter(Qt::Vertical, central);
    Splitter_H->setObjectName(QStringLiteral("Splitter_H"));
    ListView_Apps = new QListWidget(Splitter_H);
    ListView_Apps->setObjectName(QStringLiteral("ListView_Apps"));
    ListView_Apps->setViewMode(QListView::ListMode);
    ListView_Apps->setFrameShape(QFrame::NoFrame);
    Memo_msg = new QPlainTextEdit(Splitter_H);
    Memo_msg->setObjectName(QStringLiteral("Memo_msg"));
    Memo_msg->setReadOnly(true);
    Memo_msg->hide();
    layout->addWidget(Splitter_H, 1);

    Panel_Progress = new QFrame(central);
    Panel_Progress->setObjectName(QStringLiteral("Panel_Progress"));
    Panel_Progress->setFrameShape(QFrame::StyledPanel);
    Panel_Progress->setFixedSize(300, 137);
    auto* progressLayout = new QVBoxLayout(Panel_Progress);
    Panel_Title = new QLabel(Panel_Progress);
    Panel_Title->setObjectName(QStringLiteral("Panel_Title"));
    Panel_Title->setFixedHeight(35);
    Panel_Title->setAlignment(Qt::AlignCenter);
    ProgressBar = new QProgressBar(Panel_Progress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    progressLayout->addWidget(Panel_Title);
    progressLayout->addWidget(ProgressBar);
    Panel_Progress->hide();

    // Every app instance form is parented here, so instances live without being seen.
    Panel_Forms = new QWidget(central);
    Panel_Forms->setObjectName(QStringLiteral("Panel_Forms"));
    Panel_Forms->hide();

    PopupMenu_Tray = new QMenu(this);
    PopupMenu_Tray->setObjectName(QStringLiteral("PopupMenu_Tray"));
    connect(PopupMenu_Tray->addAction(QStringLiteral("Show Kivra Server")), &QAction::triggered, this,
            &TMainForm::restoreFromTray);
    PopupMenu_Tray->addSeparator();
    connect(PopupMenu_Tray->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &TMainForm::Exit);
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("Kivra Server"));
    TrayIcon->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    TrayIcon->setContextMenu(PopupMenu_Tray);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TMainForm::restoreFromTray);

    Timer_Init = new QTimer(this);
    Timer_Init->setObjectName(QStringLiteral("Timer_Init"));
    Timer_Init->setInterval(500);
    connect(Timer_Init, &QTimer::timeout, this, &TMainForm::Timer_InitTimer);
    Timer_Manager = new QTimer(this);
    Timer_Manager->setObjectName(QStringLiteral("Timer_Manager"));
    Timer_Manager->setInterval(10000);
    connect(Timer_Manager, &QTimer::timeout, this, &TMainForm::Timer_ManagerTimer);

    connect(SpeedButton_Start, &QToolButton::clicked, this, &TMainForm::SpeedButton_StartClick);
    connect(SpeedButton_Stop, &QToolButton::clicked, this, &TMainForm::SpeedButton_StopClick);
    connect(SpeedButton_debug, &QToolButton::clicked, this, &TMainForm::SpeedButton_debugClick);
    connect(SpinEdit_Port, &QSpinBox::valueChanged, this, [](int value) { pg::giPort = value; });
}

void TMainForm::FormCreate()
{
    const SettingsResult settings = loadSettings(QCoreApplication::applicationDirPath().toStdString());
    SpinEdit_Port->setValue(settings.port);
    if (!settings.ok) {
        showMessage(this, QString::fromStdString(settings.error));
        return;
    }
    // The database step of the data module opens its connections here.
    pg::gdStartTime = pg::kyNow();
    try {
        ensureFolder(pg::gsMainDir + "apps");
    } catch (const std::exception& error) {
        showMessage(this, QString::fromUtf8(error.what()));
        return;
    }
    FileListBox_Apps = dllFiles(pg::gsMainDir + "apps");
    enterProgramFolder();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TMainForm::FormShow()
{
    if (FInitialized)
        return;
    FInitialized = true;
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        args.push_back(arguments[i].toStdString());
    const CommandLineSettings line = parseCommandLine(args);
    if (line.port)
        pg::giPort = *line.port;
    if (line.left || line.top)
        move(line.left.value_or(x()), line.top.value_or(y()));
    if (line.width || line.height)
        resize(line.width.value_or(width()), line.height.value_or(height()));
    if (line.shuntFlag)
        pg::giShuntFlag = *line.shuntFlag;
    SpinEdit_Port->setValue(pg::giPort);
    // The UDP status channel of the data module starts here.
    Timer_Init->start();
    Timer_Manager->start();
}

void TMainForm::Timer_InitTimer()
{
    try {
        enterProgramFolder();
        ensureFolder(pg::gsMainDir + "apps");
        ensureFolder(pg::gsMainDir + "vcls");
    } catch (const std::exception& error) {
        Timer_Init->stop();
        showMessage(this, QString::fromUtf8(error.what()));
        return;
    }
    Timer_Init->stop();
    Panel_Progress->move((width() - Panel_Progress->width()) / 2, (height() - Panel_Progress->height()) / 2);
    Panel_Progress->show();
    Panel_Progress->raise();
    Panel_Title->setText(QStringLiteral("Prefetch Vcls"));
    preloadVcls();
    enterProgramFolder();
    rebuildAppList();
    Panel_Progress->hide();
    SpeedButton_StartClick();
}

void TMainForm::preloadVcls()
{
    const std::string folder = pg::gsMainDir + "vcls/";
    const QStringList files = dllFiles(folder);
    if (files.isEmpty()) {
        showMessage(this, QStringLiteral(
                              "No Kivra support vcls found! Please compile all .dpr in Source\\kyVcls directory!"));
        return;
    }
    ProgressBar->setRange(0, static_cast<int>(files.size()) - 1);
    // Console clicks and network events are handled between plug-ins; the listener itself
    // starts only after the table is complete.
    hosting::loadVclFolder(folder, [this](int done, int) {
        ProgressBar->setValue(done - 1);
        QCoreApplication::processEvents();
    });
}

void TMainForm::rebuildAppList()
{
    ListView_Apps->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const QString& file : FileListBox_Apps) {
        const QString name = QFileInfo(file).completeBaseName();
        // "name__k.dll" are newer versions of an app, not apps of their own.
        if (!name.contains(QLatin1String("__")))
            new QListWidgetItem(icon, name, ListView_Apps);
    }
}

void TMainForm::Timer_ManagerTimer()
{
    const QString caption = QString::fromStdString(processing::captionText(processing::instanceCount()));
    setWindowTitle(caption);
    // Off unless asked for (QT_LOGGING_RULES="kivra.console.info=true"): lets a test or an
    // operator without a display follow the count.
    qCInfo(lcConsole).noquote() << caption;
    // The label breaks its lines where the text has carriage returns.
    Label_Hours->setText(QString::fromStdString(processing::uptimeText(processing::elapsedSeconds()))
                             .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    processing::sweepInstances();
}

void TMainForm::SpeedButton_StartClick()
{
    pg::giPort = SpinEdit_Port->value();
    if (StartServer() != 0) {
        showMessage(this, QStringLiteral("Start false! Please check port!"));
        return;
    }
    SpeedButton_Start->setEnabled(false);
    SpeedButton_Stop->setEnabled(true);
    SpinEdit_Port->setEnabled(false);
}

void TMainForm::SpeedButton_StopClick()
{
    if (goHttpServer)
        goHttpServer->Stop();
    SpeedButton_Start->setEnabled(true);
    SpinEdit_Port->setEnabled(true);
    SpeedButton_Stop->setEnabled(false);
    Timer_Manager->stop();
}

void TMainForm::SpeedButton_debugClick()
{
    if (SpeedButton_debug->text() == QLatin1String("silence")) {
        SpeedButton_debug->setText(QStringLiteral("debug"));
        Memo_msg->show();
        Splitter_H->setSizes({100, std::max(1, Splitter_H->height() - 100)});
        pg::setLogEnabled(true);
    } else {
        SpeedButton_debug->setText(QStringLiteral("silence"));
        pg::setLogEnabled(false);
    }
}

int TMainForm::StartServer()
{
    try {
        if (!goHttpServer) {
            goHttpServer = new THttpServer(this);
            goHttpServer->DefaultDoc = QStringLiteral("index.html");
            // "listen" is an addition of this platform, so tests and private setups can keep
            // the listener on one interface; the default is every IPv4 address.
            const pg::Json& listen = pg::gjoConfig["listen"];
            goHttpServer->Addr = listen.isString() ? QString::fromStdString(listen.str()) : QStringLiteral("0.0.0.0");
            goHttpServer->KeepAliveTimeSec = 10;
            goHttpServer->KeepAliveTimeXferSec = 300;
            goHttpServer->ListenBacklog = 5;
            goHttpServer->OnGetDocument = [this](TKYHttpConnection& c, THttpGetFlag& f) { HttpServerGetDocument(c, f); };
            goHttpServer->OnPostDocument = [this](TKYHttpConnection& c, THttpGetFlag& f) { HttpServerPostDocument(c, f); };
            goHttpServer->OnPostedData = [this](TKYHttpConnection& c) { HttpServerPostedData(c); };
        }
        goHttpServer->Port = QString::number(pg::giPort);
        goHttpServer->DocDir = QString::fromStdString(pg::gsMainDir);
        goHttpServer->MaxBodySize = uploadByteLimit(pg::giMaxUploadSize);
        goHttpServer->Start();
        return 0;
    } catch (const std::exception& error) {
        pg::AddMsg(std::string(" -> ") + error.what());
        return -1;
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (Tag == kQuitTag) {
        event->accept();
        return;
    }
    // The close box sends the server to the tray; it keeps serving.
    Tag = static_cast<int>(windowState());
    showMinimized();
    TrayIcon->show();
    hide();
    event->ignore();
}

void TMainForm::restoreFromTray()
{
    TrayIcon->hide();
    show();
    setWindowState(static_cast<Qt::WindowStates>(Tag) & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TMainForm::FormClose()
{
    Timer_Manager->stop();
    QThread::msleep(10);
    QCoreApplication::processEvents();
    QThread::msleep(10);
    delete goHttpServer;
    goHttpServer = nullptr;
}

void TMainForm::Exit()
{
    Tag = kQuitTag;
    QCoreApplication::quit();
}

void TMainForm::FormDestroy()
{
    Timer_Manager->stop();
    // Instance forms go last to first; freeing one frees its sub-forms, which may shorten the list.
    hosting::TScreen* screen = hosting::Screen();
    for (int i = screen->FormCount() - 1; i >= 0; --i) {
        i = std::min(i, screen->FormCount() - 1);
        if (i < 0)
            break;
        hosting::TForm* form = screen->Forms(i);
        if (form->ScreenSnap)
            delete form;
    }
    hosting::releaseVclDlls();
}

bool TMainForm::startRestartHelper()
{
    const QString helper = QString::fromStdString(pg::gsMainDir + "kysaux");
    if (!QFileInfo(helper).isExecutable())
        return false;
    return QProcess::startDetached(helper, {}, QString::fromStdString(pg::gsMainDir));
}

std::intptr_t TMainForm::instancePanelWindow()
{
    return static_cast<std::intptr_t>(Panel_Forms->winId());
}

}  // namespace kivra::host
