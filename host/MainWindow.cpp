/*
 * Builds the server console window and keeps it in step with the Server it is given. The
 * constructor lays out a tool bar, a plug-in trouble banner, an app list above a log view, a
 * floating progress panel and a hidden panel for instance forms. It then sends page-generator log
 * lines into the log view, loads the port, resource and night-restart choice from the server, and
 * registers the window as the server's observer; the destructor clears those registrations. The
 * server reports back through the observer methods here, while edits to the port, resource and
 * restart controls go straight to the server's setters. Tag holds either the quit marker or the
 * window state saved when the window goes to the tray.
 */
#include "host/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "data/DbConfigDialog.h"
#include "data/DbPool.h"
#include "host/AdvisoryDialog.h"
#include "host/ConsoleIcons.h"
#include "host/MessageBox.h"
#include "pagegen/Log.h"
#include "processing/InstanceRegistry.h"

namespace kivra::host {

namespace pg = kivra::pagegen;

namespace {

// The value Tag holds once the app is really quitting: closeEvent then accepts the close instead
// of sending the window to the tray.
constexpr int kQuitTag = 999;
// The tool bar's buttons, the night-restart box and their separator show only above this width.
constexpr int kNarrowWidth = 500;
// Line cap for the log view when there is no display, so an unattended console's memory does not
// grow without end.
constexpr int kHeadlessLogLines = 10000;
// Lines of plug-in trouble the status shows; the rest are counted there and listed in its tip.
constexpr int kShownPluginTrouble = 4;
// The question the exit button asks through confirmMessage; a refusal leaves the server running.
constexpr const char* kExitQuestion = "\r\r      Are you sure to exit Kivra server?      \r\r";

// A colour given as 0x00BBGGRR: red in the lowest byte, then green, then blue, as the
// component model's TColor holds it.
QColor colorFromBgr(int value)
{
    // Worked example: 0x00CCF4FF gives red 0xFF (255), green 0xF4 (244) and blue 0xCC (204).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Only the Window role is set, so text colours stay as they were; auto-fill is needed because a
// plain widget does not paint its palette background otherwise.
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
    // The button is 68 pixels high, the same as Label_Hours; inside the 77-pixel Panel_Top with
    // 3-pixel layout margins, 71 pixels are left for it.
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
    // All three bytes are equal, so the byte order of colorFromBgr makes no difference to this
    // grey.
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
    // The control and caption may be made without a parent, as createToolBar does, so both are
    // moved into the panel here before they join its layout.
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

// Without a display nobody reads the console: its log goes to standard error as well, where
// a service manager's journal keeps it.
bool isHeadless()
{
    // The offscreen and minimal Qt platforms draw no window anyone can see; any other platform
    // counts as having a display.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

TMainForm::TMainForm(Server& server, data::TDM& dm)
    : m_server(server)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("TMainForm"));
    createControls();
    // Nobody clears the log of a console without a display: it keeps its latest lines only.
    if (isHeadless())
        Memo_msg->setMaximumBlockCount(kHeadlessLogLines);
    // Whether to copy lines to standard error is decided once, when the sink is installed; every
    // log line is also appended to Memo_msg.
    pg::setLogSink([this, headless = isHeadless()](std::string_view line) {
        Memo_msg->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        if (headless)
            logToStandardError(line);
    });
    // The connections from createControls already exist, so a value that differs from the spin
    // box's current one fires valueChanged and writes the same port back through setPort.
    SpinEdit_Port->setValue(m_server.port());
    QRadioButton* const resourceButtons[] = {RadioButton_Local, RadioButton_Public, RadioButton_Third};
    // The server's resource value is used directly as an index into these three buttons, so it
    // must be 0, 1 or 2.
    resourceButtons[static_cast<int>(m_server.resource())]->setChecked(true);
    CheckBox_Restart->setChecked(m_server.nightRestart());
    // "log" switches the log on from the start, for a server that nobody can click.
    if (m_server.settings().log)
        SpeedButton_debugClick();
    // The server gets Panel_Forms' native window handle as an integer; asking Qt for winId makes
    // the widget native if it was not already.
    m_server.setInstancePanelWindow(static_cast<std::intptr_t>(Panel_Forms->winId()));
    m_server.setObserver(this);
    // The two dialogs come after the main window, hidden until asked for.
    Form_Reg = new TForm_Reg(this);
    // The dialog saves a connection string through the server's saveConnectionString and returns
    // its result.
    Form_DBConfig = new data::TForm_DBConfig(
        m_dm, [this](const std::string& text) { return m_server.saveConnectionString(text); }, this);
}

TMainForm::~TMainForm()
{
    // The observer, the instance panel handle and the log sink all point at this window, so each
    // is cleared before its widgets are destroyed.
    m_server.setObserver(nullptr);
    m_server.setInstancePanelWindow(0);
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

    // Widgets join the vertical layout from top to bottom: silver line, tool bar, plug-in banner,
    // then the splitter, which takes all extra height.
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

    // The app list sits above the log; the log stays hidden until debug mode first shows it.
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

    // Not added to any layout: preloadProgress places it by hand in the middle of the window and
    // raises it over the other widgets.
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

    // Used as the tray icon's context menu: one entry restores the window, the other quits without
    // asking.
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

    // Clear empties the log view directly; the other buttons go through this window's handlers.
    connect(SpeedButton_Start, &QToolButton::clicked, this, &TMainForm::SpeedButton_StartClick);
    connect(SpeedButton_Stop, &QToolButton::clicked, this, &TMainForm::SpeedButton_StopClick);
    connect(SpeedButton_debug, &QToolButton::clicked, this, &TMainForm::SpeedButton_debugClick);
    connect(SpeedButton_Clear, &QToolButton::clicked, Memo_msg, &QPlainTextEdit::clear);
    connect(SpeedButton_DB, &QToolButton::clicked, this, &TMainForm::SpeedButton_DBClick);
    connect(SpeedButton_Exit, &QToolButton::clicked, this, &TMainForm::SpeedButton_ExitClick);
    connect(ListView_Apps, &QListWidget::itemDoubleClicked, this, &TMainForm::ListView_AppsDblClick);
    // Each change of the spin box, step by step, goes to the server at once; listenerChanged
    // disables the box while the server listens.
    connect(SpinEdit_Port, &QSpinBox::valueChanged, this, [this](int value) { m_server.setPort(value); });
    connect(CheckBox_Restart, &QCheckBox::toggled, this, [this](bool on) { m_server.setNightRestart(on); });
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

    // Made without a parent: captionedPanel moves it and its caption into Panel_Restart.
    CheckBox_Restart = new QCheckBox;
    CheckBox_Restart->setObjectName(QStringLiteral("CheckBox_Restart"));
    CheckBox_Restart->setChecked(true);
    Label_NightRestart = new QLabel(QStringLiteral("restart night"));
    Label_NightRestart->setObjectName(QStringLiteral("Label_NightRestart"));
    Panel_Restart = captionedPanel(Panel_Top, "Panel_Restart", 48, CheckBox_Restart, Label_NightRestart);
    Panel_Restart->setToolTip(QStringLiteral("Automatic restart when no users in night"));

    SpinEdit_Port = new QSpinBox;
    SpinEdit_Port->setObjectName(QStringLiteral("SpinEdit_Port"));
    // The spin box is held at a fixed width of 66 pixels inside its 72-pixel panel.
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
        // The object name is built from the caption with its first letter raised: "local" gives
        // "RadioButton_Local".
        radio->setObjectName(QStringLiteral("RadioButton_") + QChar(radios[mode].second[0]).toUpper() +
                             QString::fromLatin1(radios[mode].second + 1));
        radio->setToolTip(QStringLiteral("website resource"));
        // Switching from one button to another fires toggled twice; only the button being checked
        // passes on its mode, so setResource runs once per switch.
        connect(radio, &QRadioButton::toggled, this, [this, mode](bool checked) {
            if (checked)
                m_server.setResource(static_cast<ResourceButton>(mode));
        });
        resources->addWidget(radio);
        *radios[mode].first = radio;
    }
    RadioButton_Local->setChecked(true);
    Panel_Resource->hide();

    // Placeholder text until the first tick, when Timer_ManagerTimer replaces it with the uptime.
    Label_Hours = new QLabel(QStringLiteral("Last \n0\n seconds"), Panel_Top);
    Label_Hours->setObjectName(QStringLiteral("Label_Hours"));
    Label_Hours->setFixedSize(74, 68);
    Label_Hours->setAlignment(Qt::AlignCenter);
    Label_Hours->setWordWrap(true);
    SpeedButton_Exit = flatButton(Panel_Top, "SpeedButton_Exit", QStringLiteral("exit"), ImageExit);

    // The stretch pushes Label_Hours and the exit button to the right edge; everything else packs
    // from the left.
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

void TMainForm::databaseOpened(const std::string& caption)
{
    // A newly opened database can list other app files, so the list is rebuilt along with the
    // caption.
    SpeedButton_DB->setText(QString::fromStdString(caption));
    rebuildAppList();
}

void TMainForm::preloadProgress(int done, int total)
{
    // A count of zero starts a new preload: the panel is centred in the current window size and
    // its range reset.
    if (done == 0) {
        Panel_Progress->move((width() - Panel_Progress->width()) / 2, (height() - Panel_Progress->height()) / 2);
        Panel_Progress->show();
        Panel_Progress->raise();
        Panel_Title->setText(QStringLiteral("Prefetch Vcls"));
        // The bar runs from 0 to total - 1 and shows done - 1: with total 5, done 1 shows 0 and
        // done 5 shows 4, a full bar; both are kept at 0 or above.
        ProgressBar->setRange(0, std::max(0, total - 1));
    }
    ProgressBar->setValue(std::max(0, done - 1));
}

void TMainForm::preloadDone()
{
    Panel_Progress->hide();
}

void TMainForm::pluginTrouble(const std::string& line)
{
    // Trouble lines only add up. With six lines, the banner shows the first four and "... and 2
    // more", while its tool tip lists all six.
    FPluginTrouble << QString::fromStdString(line);
    QStringList shown = FPluginTrouble.mid(0, kShownPluginTrouble);
    if (FPluginTrouble.size() > kShownPluginTrouble)
        shown << QStringLiteral("... and %1 more").arg(FPluginTrouble.size() - kShownPluginTrouble);
    Label_Plugins->setText(shown.join(QLatin1Char('\n')));
    Label_Plugins->setToolTip(FPluginTrouble.join(QLatin1Char('\n')));
    Label_Plugins->show();
}

void TMainForm::listenerChanged(bool listening)
{
    // The port can be changed only while the server is not listening, and only the button that
    // makes sense now is enabled.
    SpeedButton_Start->setEnabled(!listening);
    SpeedButton_Stop->setEnabled(listening);
    SpinEdit_Port->setEnabled(!listening);
}

void TMainForm::ticked()
{
    Timer_ManagerTimer();
}

bool TMainForm::tell(const std::string& text)
{
    // The message box is shown and the method returns true in every case.
    showMessage(this, QString::fromStdString(text));
    return true;
}

void TMainForm::rebuildAppList()
{
    ListView_Apps->clear();
    const QIcon icon = appImage();
    for (const std::string& file : m_server.appFiles()) {
        // The base name drops everything from the last dot on: "shop.dll" gives "shop", while
        // "shop__2.dll" gives "shop__2", which the next test leaves out.
        const QString name = QFileInfo(QString::fromStdString(file)).completeBaseName();
        // "name__k.dll" are newer versions of an app, not apps of their own.
        if (!name.contains(QLatin1String("__")))
            new QListWidgetItem(icon, name, ListView_Apps);
    }
}

void TMainForm::Timer_ManagerTimer()
{
    // Called on each server tick: the title shows the instance count, and the label shows the
    // uptime.
    const QString caption = QString::fromStdString(processing::captionText(processing::instanceCount()));
    setWindowTitle(caption);
    // The label breaks its lines where the text has carriage returns.
    Label_Hours->setText(QString::fromStdString(processing::uptimeText(processing::elapsedSeconds()))
                             .replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

void TMainForm::SpeedButton_StartClick()
{
    // startListener reports failure by returning false, and the port is the usual cause the
    // message names.
    if (!m_server.startListener())
        showMessage(this, QStringLiteral("Start false! Please check port!"));
}

void TMainForm::SpeedButton_StopClick()
{
    m_server.stopListener();
}

void TMainForm::SpeedButton_debugClick()
{
    // The button's caption is the mode: "silence" means logging is off now, so a click turns it
    // on.
    if (SpeedButton_debug->text() == QLatin1String("silence")) {
        SpeedButton_debug->setText(QStringLiteral("debug"));
        Memo_msg->show();
        // The app list gets 100 pixels and the log takes the rest of the splitter's height, at
        // least 1 pixel.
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
    // Without a display the modal dialog cannot be used, so only a log line is written.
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
    // Tag is set before quitting so that a close arriving during shutdown is accepted, not sent to
    // the tray.
    Tag = kQuitTag;
    m_server.stopListener();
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

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Only Tag equal to kQuitTag lets the window really close; every other close request is turned
    // away below.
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
    // The saved state is restored without its minimised bit, since showMinimized may have left
    // that flag in it.
    setWindowState(static_cast<Qt::WindowStates>(Tag) & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void TMainForm::Exit()
{
    // The tray's Exit quits without the confirmation question and without the stopListener call
    // the exit button makes.
    Tag = kQuitTag;
    QCoreApplication::quit();
}

}  // namespace kivra::host
