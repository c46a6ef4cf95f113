#include "host/MainWindow.h"

#include <sys/socket.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "data/DbConfigDialog.h"
#include "hosting/Downloads.h"
#include "hosting/Web.h"
#include "data/DbPool.h"
#include "data/Udp.h"
#include "host/AdvisoryDialog.h"
#include "host/ConsoleIcons.h"
#include "host/HtmlHeight.h"
#include "host/MessageBox.h"
#include "host/NightRestart.h"
#include "host/RestartHelper.h"
#include "host/RestartInPlace.h"
#include "host/ServiceNotify.h"
#include "host/Settings.h"
#include "hosting/VclDlls.h"
#include "hosting/VclLoadStates.h"
#include "hosting/Vcl.h"
#include "pagegen/DateTime.h"
#include "pagegen/Globals.h"
#include "pagegen/Log.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"
#include "processing/UploadLimits.h"

namespace kivra::host {

namespace fs = std::filesystem;
namespace pg = kivra::pagegen;

namespace {

Q_LOGGING_CATEGORY(lcConsole, "kivra.console", QtWarningMsg)

constexpr int kQuitTag = 999;
// The tool bar's buttons, the night-restart box and their separator show only above this width.
constexpr int kNarrowWidth = 500;
constexpr int kHeadlessLogLines = 10000;
// Lines of plug-in trouble the status shows; the rest are counted there and listed in its tip.
constexpr int kShownPluginTrouble = 4;
// Long enough for the answers of the round that crashed to be written.
constexpr int kRestartDelayMs = 200;
constexpr const char* kExitQuestion = "\r\r      Are you sure to exit Kivra server?      \r\r";

// A colour given as 0x00BBGGRR: red in the lowest byte, then green, then blue, as the
// component model's TColor holds it.
QColor colorFromBgr(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void paintBackground(QWidget* widget, int color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colorFromBgr(color));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A flat button with its picture above the caption.
QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption, ConsoleImage image, int width = 48)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(consoleImage(image));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFixedSize(width, 68);
    return button;
}

// A one-pixel silver line: vertical between tool bar groups, horizontal along the top.
QFrame* silverLine(QWidget* parent, const char* name, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    paintBackground(line, 0xC0C0C0);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// A panel holding one control above a centred caption.
QWidget* captionedPanel(QWidget* parent, const char* name, int width, QWidget* control, QLabel* caption)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFixedWidth(width);
    control->setParent(panel);
    caption->setParent(panel);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->addWidget(control, 0, Qt::AlignHCenter);
    layout->addWidget(caption);
    return panel;
}

// "listen" is an addition of this platform, so tests and private setups can keep the
// listeners on one interface; the default is every IPv4 address.
QString listenAddress()
{
    const pg::Json& listen = pg::gjoConfig["listen"];
    return listen.isString() ? QString::fromStdString(listen.str()) : QStringLiteral("0.0.0.0");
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

// Without a display nobody reads the console: its log goes to standard error as well, where
// a service manager's journal keeps it.
bool isHeadless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// One line per entry: line breaks inside an entry (a page, a posted body) are written as \n.
void writeLogLine(std::string_view line)
{
    std::string text;
    text.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
            continue;
        if (line[i] == '\r' || line[i] == '\n')
            text += "\\n";
        else
            text += line[i];
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void enterProgramFolder()
{
    std::error_code ignored;
    fs::current_path(pg::gsMainDir, ignored);
}

}  // namespace

TMainForm::TMainForm(data::TDM& dm, const Settings& settings)
    : m_dm(dm)
    , m_now(pg::kyNow)
{
    setObjectName(QStringLiteral("TMainForm"));
    createControls();
    // Nobody clears the log of a server without a display: it keeps its latest lines only.
    if (isHeadless())
        Memo_msg->setMaximumBlockCount(kHeadlessLogLines);
    pg::setLogSink([this, headless = isHeadless()](std::string_view line) {
        Memo_msg->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        if (headless)
            writeLogLine(line);
    });
    processing::setHostServices(this);
    hosting::onVclKeyMissing([this](const std::string& key) {
        tellPluginTrouble("No control plug-in " + key + ": the components a page has under that key are left out");
    });
    hosting::SetWebHost({[](const std::string& line) { pg::logNotice(line); }, [] { return pg::gsUploadDir; }});
    FormCreate(settings);
    // The two dialogs come after the main window, hidden until asked for.
    Form_Reg = new TForm_Reg(this);
    Form_DBConfig = new data::TForm_DBConfig(m_dm, this);
}

TMainForm::~TMainForm()
{
    FormDestroy();
    data::UdpStop();
    processing::setHostServices(nullptr);
    hosting::onVclKeyMissing({});
    hosting::SetWebHost({});
    pg::setLogSink({});
}

void TMainForm::createControls()
{
    setWindowTitle(QStringLiteral("Kivra Server"));
    setWindowIcon(serverIcon());
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(13);
    setFont(font);
    resize(684, 311);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    Panel_TopLine = silverLine(central, "Panel_TopLine", Qt::Horizontal);
    layout->addWidget(Panel_TopLine);
    Panel_Top = new QFrame(central);
    Panel_Top->setObjectName(QStringLiteral("Panel_Top"));
    Panel_Top->setFixedHeight(77);
    // The tool bar does not hold the window wide: below 501 pixels the resize rule hides
    // part of it instead.
    Panel_Top->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    paintBackground(Panel_Top, 16446960);
    createToolBar();
    layout->addWidget(Panel_Top);

    // Hidden while every plug-in of the folder loaded and every key a page asked for was found.
    Label_Plugins = new QLabel(central);
    Label_Plugins->setObjectName(QStringLiteral("Label_Plugins"));
    Label_Plugins->setWordWrap(true);
    Label_Plugins->setTextFormat(Qt::PlainText);
    Label_Plugins->setContentsMargins(6, 3, 6, 3);
    paintBackground(Label_Plugins, 0x00CCF4FF);
    Label_Plugins->hide();
    layout->addWidget(Label_Plugins);

    Splitter_H = new QSplitter(Qt::Vertical, central);
    Splitter_H->setObjectName(QStringLiteral("Splitter_H"));
    ListView_Apps = new QListWidget(Splitter_H);
    ListView_Apps->setObjectName(QStringLiteral("ListView_Apps"));
    ListView_Apps->setViewMode(QListView::ListMode);
    ListView_Apps->setIconSize(QSize(16, 16));
    ListView_Apps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView_Apps->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_Apps->setFrameShape(QFrame::NoFrame);
    Memo_msg = new QPlainTextEdit(Splitter_H);
    Memo_msg->setObjectName(QStringLiteral("Memo_msg"));
    Memo_msg->setReadOnly(true);
    Memo_msg->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_msg->hide();
    layout->addWidget(Splitter_H, 1);

    Panel_Progress = new QFrame(central);
    Panel_Progress->setObjectName(QStringLiteral("Panel_Progress"));
    Panel_Progress->setFrameShape(QFrame::StyledPanel);
    Panel_Progress->setFixedSize(300, 137);
    paintBackground(Panel_Progress, 16119285);
    auto* progressLayout = new QVBoxLayout(Panel_Progress);
    Panel_Title = new QLabel(Panel_Progress);
    Panel_Title->setObjectName(QStringLiteral("Panel_Title"));
    Panel_Title->setFixedHeight(35);
    Panel_Title->setAlignment(Qt::AlignCenter);
    Panel_Title->setFrameStyle(QFrame::Panel | QFrame::Sunken);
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
    TrayIcon->setIcon(windowIcon());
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
    connect(SpeedButton_Clear, &QToolButton::clicked, Memo_msg, &QPlainTextEdit::clear);
    connect(SpeedButton_DB, &QToolButton::clicked, this, &TMainForm::SpeedButton_DBClick);
    connect(SpeedButton_Exit, &QToolButton::clicked, this, &TMainForm::SpeedButton_ExitClick);
    connect(ListView_Apps, &QListWidget::itemDoubleClicked, this, &TMainForm::ListView_AppsDblClick);
    connect(SpinEdit_Port, &QSpinBox::valueChanged, this, [](int value) { pg::giPort = value; });
}

void TMainForm::createToolBar()
{
    SpeedButton_Start = flatButton(Panel_Top, "SpeedButton_Start", QStringLiteral("start"), ImageStart, 40);
    SpeedButton_Stop = flatButton(Panel_Top, "SpeedButton_Stop", QStringLiteral("stop"), ImageStop, 40);
    SpeedButton_Stop->setEnabled(false);
    Panel_Left1 = silverLine(Panel_Top, "Panel_Left1", Qt::Vertical);
    SpeedButton_debug = flatButton(Panel_Top, "SpeedButton_debug", QStringLiteral("silence"), ImageSilence);
    SpeedButton_debug->setToolTip(QStringLiteral("show / hide debug messages"));
    SpeedButton_Clear = flatButton(Panel_Top, "SpeedButton_Clear", QStringLiteral("clear"), ImageClear);
    SpeedButton_DB = flatButton(Panel_Top, "SpeedButton_DB", QStringLiteral("DB On"), ImageDatabase);
    Panel1 = silverLine(Panel_Top, "Panel1", Qt::Vertical);
    Panel_Left2 = silverLine(Panel_Top, "Panel_Left2", Qt::Vertical);

    CheckBox_Restart = new QCheckBox;
    CheckBox_Restart->setObjectName(QStringLiteral("CheckBox_Restart"));
    CheckBox_Restart->setChecked(true);
    Label_NightRestart = new QLabel(QStringLiteral("restart night"));
    Label_NightRestart->setObjectName(QStringLiteral("Label_NightRestart"));
    Panel_Restart = captionedPanel(Panel_Top, "Panel_Restart", 48, CheckBox_Restart, Label_NightRestart);
    Panel_Restart->setToolTip(QStringLiteral("Automatic restart when no users in night"));

    SpinEdit_Port = new QSpinBox;
    SpinEdit_Port->setObjectName(QStringLiteral("SpinEdit_Port"));
    SpinEdit_Port->setRange(0, 99999);
    SpinEdit_Port->setFixedWidth(66);
    Panel_Port = captionedPanel(Panel_Top, "Panel_Port", 72, SpinEdit_Port, new QLabel(QStringLiteral("port")));

    // Hidden: in practice "resource" of config.json chooses the base.
    Panel_Resource = new QWidget(Panel_Top);
    Panel_Resource->setObjectName(QStringLiteral("Panel_Resource"));
    Panel_Resource->setFixedWidth(72);
    Panel_Resource->setToolTip(QStringLiteral("website resource"));
    auto* resources = new QVBoxLayout(Panel_Resource);
    resources->setContentsMargins(2, 2, 2, 2);
    const std::pair<QRadioButton**, const char*> radios[] = {
        {&RadioButton_Local, "local"}, {&RadioButton_Public, "public"}, {&RadioButton_Third, "third"}};
    for (int mode = 0; mode < 3; ++mode) {
        auto* radio = new QRadioButton(QString::fromLatin1(radios[mode].second), Panel_Resource);
        radio->setObjectName(QStringLiteral("RadioButton_") + QChar(radios[mode].second[0]).toUpper() +
                             QString::fromLatin1(radios[mode].second + 1));
        radio->setToolTip(QStringLiteral("website resource"));
        connect(radio, &QRadioButton::toggled, this, [mode](bool checked) {
            if (checked)
                pg::giResourceMode = mode;
        });
        resources->addWidget(radio);
        *radios[mode].first = radio;
    }
    RadioButton_Local->setChecked(true);
    Panel_Resource->hide();

    Label_Hours = new QLabel(QStringLiteral("Last \n0\n seconds"), Panel_Top);
    Label_Hours->setObjectName(QStringLiteral("Label_Hours"));
    Label_Hours->setFixedSize(74, 68);
    Label_Hours->setAlignment(Qt::AlignCenter);
    Label_Hours->setWordWrap(true);
    SpeedButton_Exit = flatButton(Panel_Top, "SpeedButton_Exit", QStringLiteral("exit"), ImageExit);

    auto* tools = new QHBoxLayout(Panel_Top);
    tools->setContentsMargins(3, 3, 3, 3);
    tools->setSpacing(6);
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton_Start, SpeedButton_Stop, Panel_Left1,
                                                      SpeedButton_debug, SpeedButton_Clear, SpeedButton_DB, Panel1,
                                                      Panel_Left2, Panel_Restart, Panel_Port, Panel_Resource})
        tools->addWidget(w);
    tools->addStretch();
    tools->addWidget(Label_Hours);
    tools->addWidget(SpeedButton_Exit);
}

void TMainForm::FormCreate(const Settings& settings)
{
    pg::gdStartTime = pg::kyNow();
    publishSettings(settings);
    const processing::Limits& limits = settings.limits;
    hosting::SetDownloadBounds({static_cast<std::size_t>(limits.downloadsPerPage), limits.downloadsPerClientBytes(),
                                limits.downloadsBytes(), [](const std::string& line) { pg::logRefusal("download-bytes", line); }});
    adoptRestartDate(pg::gjoConfig);
    SpinEdit_Port->setValue(settings.port);
    QRadioButton* const resourceButtons[] = {RadioButton_Local, RadioButton_Public, RadioButton_Third};
    resourceButtons[static_cast<int>(settings.resource)]->setChecked(true);
    CheckBox_Restart->setChecked(settings.nightRestart);
    // "log" switches the log on from the start, for a server that nobody can click.
    if (settings.log)
        SpeedButton_debugClick();
    SpeedButton_DB->setText(QString::fromStdString(m_dm.configureAtStart(settings.connectionString)));
    try {
        ensureFolder(pg::gsMainDir + "apps");
    } catch (const std::exception& error) {
        showMessage(this, QString::fromUtf8(error.what()));
        return;
    }
    FileListBox_Apps = dllFiles(pg::gsMainDir + "apps");
    pg::AddMsg(" -> max_instances " + std::to_string(processing::instanceLimit())
               + (processing::limits().maxInstances > 0 ? "" : " (worked out from the machine's memory)"));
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
    // What arrives on the status port (this server's own broadcasts among them) is ignored.
    try {
        data::UdpStart(data::kUdpStatusPort, data::kUdpStatusPort, [](const std::string&, const std::string&) {},
                       listenAddress().toStdString());
    } catch (const std::exception& error) {
        // The port taken by a program that does not share it costs the status channel, not
        // the server.
        showMessage(this, QString::fromUtf8(error.what()));
    }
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
    for (const hosting::VclLoadState& state : hosting::vclLoadStates()) {
        if (state.refusal.empty())
            pg::AddMsg(" -> Control plug-in " + state.DllName + " loaded");
        else
            tellPluginTrouble("Control plug-in " + state.DllName + " refused: " + state.refusal);
    }
}

void TMainForm::tellPluginTrouble(const std::string& line)
{
    pg::logNotice(line);
    FPluginTrouble << QString::fromStdString(line);
    QStringList shown = FPluginTrouble.mid(0, kShownPluginTrouble);
    if (FPluginTrouble.size() > kShownPluginTrouble)
        shown << QStringLiteral("... and %1 more").arg(FPluginTrouble.size() - kShownPluginTrouble);
    Label_Plugins->setText(shown.join(QLatin1Char('\n')));
    Label_Plugins->setToolTip(FPluginTrouble.join(QLatin1Char('\n')));
    Label_Plugins->show();
}

void TMainForm::rebuildAppList()
{
    ListView_Apps->clear();
    const QIcon icon = appImage();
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
    processing::sweepAnonymousUploads(std::chrono::steady_clock::now());
    // Frees dropped database connections no instance holds any more, and retries the
    // reconnection of dropped ones; nothing here waits on the database.
    m_dm.housekeeping();
    nightRestart();
    if (FInitialized)
        data::UdpSend(data::udpStatusText(pg::giPort, ::getpid()));
}

void TMainForm::nightRestart()
{
    if (!CheckBox_Restart->isChecked() || processing::instanceCount() > 0)
        return;
    const pg::TDateTime now = m_now();
    if (!nightRestartDue(pg::gjoConfig, now))
        return;
    recordNightRestart(pg::gjoConfig, now);
    // Without kysaux nothing would start the server again: it keeps serving instead.
    if (!startRestartHelper()) {
        pg::AddMsg(" -> kysaux not found");
        return;
    }
    // kysaux's signal to end is handled once this tick is over; by then the listener and
    // the timer are gone, and the console waits for it.
    FormClose();
}

void TMainForm::setWallClock(std::function<pg::TDateTime()> clock)
{
    m_now = clock ? std::move(clock) : std::function<pg::TDateTime()>(pg::kyNow);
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
        Splitter_H->handle(1)->show();
        SpeedButton_debug->setIcon(consoleImage(ImageDebug));
        pg::setLogEnabled(true);
    } else {
        SpeedButton_debug->setText(QStringLiteral("silence"));
        // The log stays in view with its lines; only the splitter goes.
        Splitter_H->handle(1)->hide();
        SpeedButton_debug->setIcon(consoleImage(ImageSilence));
        pg::setLogEnabled(false);
    }
}

void TMainForm::SpeedButton_DBClick()
{
    if (dialogsAvailable())
        Form_DBConfig->exec();
    else
        pg::AddMsg(" -> DataBase Config needs a display");
    // The pool follows whatever the master connection holds now.
    m_dm.openFollowers();
}

void TMainForm::SpeedButton_ExitClick()
{
    if (!confirmMessage(this, QString::fromLatin1(kExitQuestion)))
        return;
    Tag = kQuitTag;
    FormClose();
    QCoreApplication::quit();
}

void TMainForm::ListView_AppsDblClick(QListWidgetItem* item)
{
    if (!item)
        return;
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(SpinEdit_Port->value()).arg(item->text())));
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The layout keeps their order in the tool bar when they come back.
    const bool wide = frameGeometry().width() > kNarrowWidth;
    for (QWidget* w : std::initializer_list<QWidget*>{Panel_Left2, SpeedButton_debug, SpeedButton_Clear,
                                                      SpeedButton_DB, Panel_Restart})
        w->setVisible(wide);
}

int TMainForm::StartServer()
{
    try {
        if (!goHttpServer) {
            goHttpServer = new THttpServer(this, processing::limits());
            goHttpServer->DefaultDoc = QStringLiteral("index.html");
            goHttpServer->Addr = listenAddress();
            // A queue of 5 pending connections drops connects whenever a few dozen pages
            // arrive at once (their clients then hang for seconds); take the system's limit.
            goHttpServer->ListenBacklog = SOMAXCONN;
            goHttpServer->OnGetDocument = [this](TKYHttpConnection& c, THttpGetFlag& f) { HttpServerGetDocument(c, f); };
            goHttpServer->OnPostDocument = [this](TKYHttpConnection& c, THttpGetFlag& f) { HttpServerPostDocument(c, f); };
            goHttpServer->OnPostedData = [this](TKYHttpConnection& c) { HttpServerPostedData(c); };
        }
        goHttpServer->Port = QString::number(pg::giPort);
        goHttpServer->DocDir = QString::fromStdString(pg::gsMainDir);
        goHttpServer->UploadDir = QString::fromStdString(pg::gsMainDir + pg::gsUploadDir);
        goHttpServer->Start();
        serviceNotify("READY=1");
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
    // Without a tray a hidden console could never be shown again: it stays minimised.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon->show();
        hide();
    }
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

void TMainForm::restartAfterAnswers(const std::string& why)
{
    if (m_restartPending)
        return;
    m_restartPending = true;
    std::fprintf(stderr, "kivra-server: %s; starting the server again once the answers have left\n", why.c_str());
    pg::AddMsg(" -> Restart: " + why);
    // The answers of this round are written when it ends; the next ones wait in the socket's
    // queue for the new program.
    QTimer::singleShot(kRestartDelayMs, this, [] {
        restartInPlace();
        std::fprintf(stderr, "kivra-server: the restart failed; ending the server for its supervisor\n");
        std::_Exit(70);
    });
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
    return host::startRestartHelper(pg::gsMainDir);
}

std::intptr_t TMainForm::instancePanelWindow()
{
    return static_cast<std::intptr_t>(Panel_Forms->winId());
}

void* TMainForm::randomConnection()
{
    return m_dm.borrow();
}

void TMainForm::connectionReturned(void* connection)
{
    m_dm.giveBack(connection);
}

std::uintptr_t TMainForm::htmlHeightFunction()
{
    return reinterpret_cast<std::uintptr_t>(&GetHtmlHeight);
}

}  // namespace kivra::host
