// MainWindow: construction, layout, window geometry and destruction.
#include "mainwindow.h"

#include "session.h"
#include "subjectwindow.h"
#include "summarypanel.h"
#include "windowgeometry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

namespace {

// A parentless widget named after its member, so tests and style sheets can find it.
template <typename W>
W *makeWidget(const char *name, const QString &text = QString())
{
    // Created without a parent, so the widget belongs to the caller until a layout hands it to a
    // parent widget; one that is never placed must be deleted by hand, as the destructor does.
    auto *widget = new W(text);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// QComboBox has no constructor that takes a text, so the general template would not compile for
// it. The text argument is accepted and ignored.
template <>
QComboBox *makeWidget<QComboBox>(const char *name, const QString &)
{
    auto *widget = new QComboBox;
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Builds the window in a fixed order: session, widgets, layouts, connections, then placement,
// values and empty charts. Each stage uses pointers set by the ones before it, so a new widget
// must be created before the connect calls and before setupGUIMainWindow.
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    // Comes first because the connections below, the slots and initParameters all go through this
    // pointer.
    session = new Session(this);
    connect(session, &Session::soundPlaying, this, &MainWindow::soundPlaying);
    connect(session, &Session::outputFailed, this, &MainWindow::soundOutputFailed);
    connect(session, &Session::journalNotice, this, &MainWindow::showJournalNotice);

    // Widgets in member order; the placed ones are adopted by centralWidget
    // through the layouts in setupGUIMainWindow.
    labelSesType = makeWidget<QLabel>("labelSesType", QStringLiteral("Session type"));
    labelSoundType = makeWidget<QLabel>("labelSoundType", QStringLiteral("Sound type"));
    labelMainParameter = makeWidget<QLabel>("labelMainParameter", QStringLiteral("Main parameter"));
    labelSoundFileInfo =
        makeWidget<QLabel>("labelSoundFileInfo", QStringLiteral("Sound File Information"));
    labelFs = makeWidget<QLabel>("labelFs", QStringLiteral("Sampling rate"));
    labelDuration = makeWidget<QLabel>("labelDuration", QStringLiteral("Sound duration (ms)"));
    labelSi = makeWidget<QLabel>("labelSi", QStringLiteral("Silent interval (ms)"));
    labelSubCode = makeWidget<QLabel>("labelSubCode", QStringLiteral("Subject code"));
    labelSesNum = makeWidget<QLabel>("labelSesNum", QStringLiteral("Session"));
    labelNTimes = makeWidget<QLabel>("labelNTimes", QStringLiteral("N times per token"));
    labelSeed = makeWidget<QLabel>("labelSeed", QStringLiteral("Seed"));
    labelWavFilePath = makeWidget<QLabel>("labelWavFilePath", QStringLiteral("WAV filepath"));
    labelWavFileName = makeWidget<QLabel>("labelWavFileName", QStringLiteral("WAV filename"));
    labelOutputFilePath =
        makeWidget<QLabel>("labelOutputFilePath", QStringLiteral("Output filepath"));
    labelOutputFileName =
        makeWidget<QLabel>("labelOutputFileName", QStringLiteral("Output filename"));
    labelStatus = makeWidget<QLabel>("labelStatus", QStringLiteral("Status"));
    // Left empty here: initParameters adds the items once the slots are connected, so that the
    // first selection is already reported to them.
    comboBoxSesType = makeWidget<QComboBox>("comboBoxSesType");
    comboBoxSoundType = makeWidget<QComboBox>("comboBoxSoundType");
    comboBoxMainParameter = makeWidget<QComboBox>("comboBoxMainParameter");
    // Starting texts only. initParameters later writes the rate, duration, code, session number,
    // repetitions, paths and file names from session->sessionData over them, so a default is
    // changed in that record and not here.
    lineEditFs = makeWidget<QLineEdit>("lineEditFs", QStringLiteral("40000"));
    lineEditDuration = makeWidget<QLineEdit>("lineEditDuration", QStringLiteral("250.000"));
    lineEditSi = makeWidget<QLineEdit>("lineEditSi", QStringLiteral("1000.000"));
    lineEditSubCode = makeWidget<QLineEdit>("lineEditSubCode", QStringLiteral("SUB001"));
    lineEditSesNum = makeWidget<QLineEdit>("lineEditSesNum", QStringLiteral("1"));
    lineEditNTimes = makeWidget<QLineEdit>("lineEditNTimes", QStringLiteral("1"));
    lineEditSeed = makeWidget<QLineEdit>("lineEditSeed");
    lineEditSeed->setToolTip(QStringLiteral("The order is drawn from this seed. Empty: a new "
                                            "seed at each preparation. Type a seed shown "
                                            "before to present its order again."));
    lineEditWavFilePath = makeWidget<QLineEdit>("lineEditWavFilePath", QStringLiteral("."));
    lineEditWavFileName =
        makeWidget<QLineEdit>("lineEditWavFileName", QStringLiteral("File001.wav"));
    lineEditOutputFilePath = makeWidget<QLineEdit>("lineEditOutputFilePath", QStringLiteral("."));
    lineEditOutputFileName =
        makeWidget<QLineEdit>("lineEditOutputFileName", QStringLiteral("SUB001.dat"));
    lineEditStatus = makeWidget<QLineEdit>("lineEditStatus");
    pushButtonPractice = makeWidget<QPushButton>("pushButtonPractice", QStringLiteral("Practice"));
    pushButtonExperiment =
        makeWidget<QPushButton>("pushButtonExperiment", QStringLiteral("Experiment"));
    pushButtonGo = makeWidget<QPushButton>("pushButtonGo", QStringLiteral("Go"));
    pushButtonQuit = makeWidget<QPushButton>("pushButtonQuit", QStringLiteral("Quit"));
    pushButtonSettings =
        makeWidget<QPushButton>("pushButtonSettings", QStringLiteral("Settings\u2026"));
    checkBoxSaveData = makeWidget<QCheckBox>("checkBoxSaveData", QStringLiteral("Save data to file"));
    checkBoxFeedBack = makeWidget<QCheckBox>("checkBoxFeedBack", QStringLiteral("Provide feedback"));
    checkBoxAutoPlay =
        makeWidget<QCheckBox>("checkBoxAutoPlay", QStringLiteral("Play sound automatically"));
    summaryPanel = new SummaryPanel;

    // One layout for each row of the table in setupGUIMainWindow, which indexes this array by row
    // number. Both sizes must grow together. Object names count from 1: index 0 is
    // horizontalLayout1 and index 12 is horizontalLayout13.
    for (int i = 0; i < 13; ++i) {
        horizontalLayouts[i] = new QHBoxLayout;
        horizontalLayouts[i]->setObjectName(QStringLiteral("horizontalLayout%1").arg(i + 1));
    }
    gridLayoutLeft = new QGridLayout;
    gridLayoutLeft->setObjectName(QStringLiteral("gridLayoutLeft"));
    gridLayoutRight = new QGridLayout;
    gridLayoutRight->setObjectName(QStringLiteral("gridLayoutRight"));
    gridLayoutMain = new QGridLayout;
    gridLayoutMain->setObjectName(QStringLiteral("gridLayoutMain"));
    centralWidget = new QWidget;
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    // Before initParameters(), so the values it sets pass through the slots.
    connect(pushButtonPractice, &QPushButton::clicked, this,
            &MainWindow::pushButtonPractice_clicked);
    connect(pushButtonExperiment, &QPushButton::clicked, this,
            &MainWindow::pushButtonExperiment_clicked);
    connect(pushButtonGo, &QPushButton::clicked, this, &MainWindow::pushButtonGo_clicked);
    // Goes through close() rather than ending the program directly, so the button takes the same
    // close event path as the window frame's own close control.
    connect(pushButtonQuit, &QPushButton::clicked, this, &MainWindow::close);
    connect(pushButtonSettings, &QPushButton::clicked, this,
            &MainWindow::pushButtonSettings_clicked);
    // Also fires when the first item enters an empty box, because the index then moves from -1 to
    // 0.
    connect(comboBoxSesType, &QComboBox::currentIndexChanged, this,
            &MainWindow::comboBoxSesType_currentIndexChanged);
    connect(comboBoxSoundType, &QComboBox::currentIndexChanged, this,
            &MainWindow::comboBoxSoundType_currentIndexChanged);
    connect(comboBoxMainParameter, &QComboBox::currentIndexChanged, this,
            &MainWindow::comboBoxMainParameter_currentIndexChanged);
    connect(lineEditSubCode, &QLineEdit::textChanged, this,
            &MainWindow::lineEditSubCode_textChanged);
    connect(lineEditSesNum, &QLineEdit::textChanged, this, &MainWindow::lineEditSesNum_textChanged);
    // The number itself is not stored on each keystroke; getParameters reads it from the field.
    // Here only a change since the last preparation matters. Naming this window as the context
    // lets the destructor cut the lambda off together with the ordinary slots.
    connect(lineEditNTimes, &QLineEdit::textChanged, this, [this] { checkPreparedSettings(); });
    // Only the experimenter's own edits make the seed a typed one; the seed
    // shown after preparation is set by the window.
    connect(lineEditSeed, &QLineEdit::textEdited, this,
            [this](const QString &text) { seedTyped = !text.trimmed().isEmpty(); });
    // Unlike textEdited, textChanged also fires when the program calls setText, so a seed written
    // by the window is compared with the prepared one too, while seedTyped stays as it was.
    connect(lineEditSeed, &QLineEdit::textChanged, this, [this] { checkPreparedSettings(); });
    connect(checkBoxSaveData, &QCheckBox::stateChanged, this,
            &MainWindow::checkBoxSaveData_stateChanged);
    connect(checkBoxFeedBack, &QCheckBox::stateChanged, this,
            &MainWindow::checkBoxFeedBack_stateChanged);
    connect(checkBoxAutoPlay, &QCheckBox::stateChanged, this,
            &MainWindow::checkBoxAutoPlay_stateChanged);

    // The quit request that closes every window (SIGTERM, logout) passes here first.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);

    // The layouts come first so that the placed widgets have an owner before values are written.
    // The empty charts come last, after initParameters has sized the point buffers and set the
    // chart fonts.
    setupGUIMainWindow();
    initParameters();
    displayEmptyWav();
    displayEmptyFFT();
    displayEmptyTrend();
}

MainWindow::~MainWindow()
{
    // Never placed in a layout, so no Qt parent releases them. Released while
    // the window is whole, since the combo boxes are wired to its slots.
    delete labelSesType;
    delete labelSoundType;
    delete labelMainParameter;
    delete comboBoxSesType;
    delete comboBoxSoundType;
    delete comboBoxMainParameter;
    // Cleared so that nothing running during the rest of the teardown can follow a pointer to a
    // deleted widget.
    labelSesType = labelSoundType = labelMainParameter = nullptr;
    comboBoxSesType = comboBoxSoundType = comboBoxMainParameter = nullptr;

    // The placed widgets, layouts and charts go with centralWidget, the listener's
    // window with this window, after its members: their signals must no longer
    // reach a window that is half destroyed. The session's output is stopped
    // first, so its thread renders nothing more.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    // A direct call, so it still works although the session's signals to this window have just
    // been cut. Whatever the session emits while stopping no longer runs a slot here.
    session->closeSessionOutput();
    // Deleting a child widget also removes it from its parent, so QMainWindow does not delete it a
    // second time afterwards.
    delete centralWidget;
    centralWidget = nullptr;
}

// Sizes the window, sets its palette and places the widgets made by the constructor. It creates
// none itself, and it must run once only, since every widget and layout is added unconditionally.
void MainWindow::setupGUIMainWindow()
{
    centerAndResizeMainWindow(centerWindow, widthFraction, heightFraction);
    // The program's icon, compiled in from resources/icon/lullen.ico.
    setWindowIcon(QIcon(QStringLiteral(":/TeskLab_icon/Tesk_logo_3D_original.ico")));
    setWindowTitle(QStringLiteral("Tesk Lab | Lullen (v014) | Main Window"));
    // Locked fields still carry what the experimenter reads (the sound's
    // duration and rate, the folders, the status line during a session): their
    // text stays dimmer than an editable field's but readable on its grey.
    QPalette locked = palette();
    const QColor text = locked.color(QPalette::Active, QPalette::Text);
    // The background is taken from the disabled group because that is the grey the locked text is
    // drawn on.
    const QColor base = locked.color(QPalette::Disabled, QPalette::Base);
    // Weighted mean of 65 parts text and 35 parts background, per colour channel. The weights add
    // up to 100, so channels from 0 to 255 stay in that range. Black text on a background of 240
    // gives (0 * 65 + 240 * 35) / 100 = 84.
    const auto mix = [](int a, int b) { return (a * 65 + b * 35) / 100; };
    locked.setColor(QPalette::Disabled, QPalette::Text,
                    QColor(mix(text.red(), base.red()), mix(text.green(), base.green()),
                           mix(text.blue(), base.blue())));
    // The widgets are still parentless at this point; they inherit the palette when centralWidget
    // is adopted by the window. Only the disabled text colour differs, so editable fields look as
    // before.
    setPalette(locked);

    // Rows 2..14 of the control panel, left to right; row 0 stays empty.
    const QList<QList<QWidget *>> rows = {
        {labelWavFilePath, lineEditWavFilePath},
        {labelWavFileName, lineEditWavFileName},
        {labelFs, lineEditFs},
        {labelDuration, lineEditDuration},
        {labelSi, lineEditSi},
        {labelSubCode, lineEditSubCode, checkBoxSaveData},
        {labelSesNum, lineEditSesNum},
        {labelNTimes, lineEditNTimes, labelSeed, lineEditSeed},
        {checkBoxFeedBack, checkBoxAutoPlay},
        {pushButtonPractice, pushButtonExperiment, pushButtonGo, pushButtonSettings, pushButtonQuit},
        {labelOutputFilePath, lineEditOutputFilePath},
        {labelOutputFileName, lineEditOutputFileName},
        {labelStatus, lineEditStatus},
    };
    // Row 1, spanning four columns like the rows below it, so that the heading is centred over the
    // whole panel.
    gridLayoutLeft->addWidget(labelSoundFileInfo, 1, 0, 1, 4);
    // Table index i lands in grid row i + 2, below the heading: the first entry is in row 2 and
    // the thirteenth in row 14. Moving an entry in the table moves it on screen without other
    // changes.
    for (int i = 0; i < rows.size(); ++i) {
        for (QWidget *widget : rows[i])
            horizontalLayouts[i]->addWidget(widget);
        gridLayoutLeft->addLayout(horizontalLayouts[i], i + 2, 0, 1, 4);
    }
    // The first row after the table: 13 entries + 2 = row 15. Taken from the table's size, so the
    // panel stays last when a row is added.
    gridLayoutLeft->addWidget(summaryPanel, int(rows.size()) + 2, 0, 1, 4);

    gridLayoutMain->addLayout(gridLayoutLeft, 0, 0);
    gridLayoutMain->addLayout(gridLayoutRight, 0, 1);
    // Ownership changes here. Until now the layouts had no parent widget, so the placed widgets
    // had none either; setLayout makes them all children of centralWidget. The session type, sound
    // type and main parameter widgets are not in the table and stay unowned.
    centralWidget->setLayout(gridLayoutMain);
    setCentralWidget(centralWidget);

    labelSoundFileInfo->setAlignment(Qt::AlignHCenter);
    // The fixed vertical policy keeps the heading at its natural height, so spare height goes to
    // other rows.
    labelSoundFileInfo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    labelSoundFileInfo->setMinimumWidth(100);

    for (QPushButton *button : {pushButtonPractice, pushButtonExperiment, pushButtonGo,
                                pushButtonSettings, pushButtonQuit})
        button->setMinimumHeight(60);

    // The chart panel takes two thirds of the width.
    gridLayoutMain->setColumnStretch(0, 1);
    // Stretch factors 1 and 2 share the width 1:2: of 900 pixels the controls get about 300 and
    // the charts about 600, as far as the minimum sizes of the contents allow.
    gridLayoutMain->setColumnStretch(1, 2);
}

// Turns the fractions of the screen into a window rectangle. The calculation is left to
// fractionalWindowGeometry; this method only gathers the screen size and the window's present
// position.
void MainWindow::centerAndResizeMainWindow(bool center, double widthFraction,
                                           double heightFraction)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // availableSize leaves out areas such as a task bar. Without a screen a default QSize is
    // passed on, which Qt treats as invalid (-1 by -1), so the helper has to accept that value.
    const QSize available = screen ? screen->availableSize() : QSize();
    setGeometry(fractionalWindowGeometry(available, center, widthFraction, heightFraction,
                                         geometry().topLeft()));
}
