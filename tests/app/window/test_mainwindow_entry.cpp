// The experimenter window as built: widgets, layout, geometry, Quit, destruction.
#include "mainwindow.h"
#include "windowprobe.h"
#include "testsupport.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>

#include <memory>

// Builds a MainWindow afresh for each test and each data row and inspects it from outside. Widgets
// placed in the window are looked up by object name; the six that have no parent cannot be found
// that way and are reached through WindowProbe. The layout tests go from the grid down to its row
// boxes, the geometry test relies on the screen size checked in initTestCase(), and the last two
// tests follow the window through Quit and through its destruction.
class TestEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titleAndNoBars();
    void labelsAndButtons_data();
    void labelsAndButtons();
    void controlPanelRows_data();
    void controlPanelRows();
    void panelsAndCharts();
    void unplacedWidgetsHaveNoParent();
    void geometryOfTheWindow();
    void quitEndsTheEventLoopWithZero();
    void destructionReleasesEverythingOnce();
};

void TestEntry::initTestCase()
{
    // The Quit test lists this folder before and after, so it has to exist.
    QDir().mkpath(testsupport::desktop());
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // The sizes and positions in geometryOfTheWindow() are worked out from this area; on another
    // screen they would all be wrong, so the run stops here.
    QCOMPARE(screen->availableSize(), QSize(1440, 875));
}

void TestEntry::titleAndNoBars()
{
    MainWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Tesk Lab | Lullen (v014) | Main Window"));
    // The program's icon, from the compiled-in file with its four sizes.
    QVERIFY(QFile::exists(QStringLiteral(":/TeskLab_icon/Tesk_logo_3D_original.ico")));
    // An icon whose file could not be loaded has no sizes at all, so this also shows that the
    // image was read and not only that its path is set.
    QCOMPARE(w.windowIcon().availableSizes(),
             (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {256, 256}}));
    // menuWidget() only reports. QMainWindow's menuBar() and statusBar() create the bar they are
    // asked for when there is none, so calling them here would produce what the test says is
    // absent; the status bar is searched for among the children for the same reason.
    QCOMPARE(w.menuWidget(), nullptr);
    QVERIFY(w.findChildren<QStatusBar *>().isEmpty());
    QVERIFY(w.findChildren<QToolBar *>().isEmpty());
    // The qualified call takes QMainWindow's own accessor, whatever MainWindow calls its members.
    QCOMPARE(w.QMainWindow::centralWidget(), ui<QWidget>(w, "centralWidget"));
}

void TestEntry::labelsAndButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Object name and visible text. The name also serves as the row's name, so a failure tells
    // which widget it was.
    const std::pair<const char *, const char *> rows[] = {
        {"labelSesType", "Session type"},
        {"labelSoundType", "Sound type"},
        {"labelMainParameter", "Main parameter"},
        {"labelSoundFileInfo", "Sound File Information"},
        {"labelFs", "Sampling rate"},
        {"labelDuration", "Sound duration (ms)"},
        {"labelSi", "Silent interval (ms)"},
        {"labelSubCode", "Subject code"},
        {"labelSesNum", "Session"},
        {"labelNTimes", "N times per token"},
        {"labelSeed", "Seed"},
        {"labelWavFilePath", "WAV filepath"},
        {"labelWavFileName", "WAV filename"},
        {"labelOutputFilePath", "Output filepath"},
        {"labelOutputFileName", "Output filename"},
        {"labelStatus", "Status"},
        {"pushButtonPractice", "Practice"},
        {"pushButtonExperiment", "Experiment"},
        {"pushButtonGo", "Go"},
        {"pushButtonQuit", "Quit"},
        {"pushButtonSettings", "Settings\u2026"},
        {"checkBoxSaveData", "Save data to file"},
        {"checkBoxFeedBack", "Provide feedback"},
        {"checkBoxAutoPlay", "Play sound automatically"},
    };
    // The texts are read as UTF-8 because of the ellipsis in "Settings…", which takes three bytes
    // there; as Latin-1 it would turn into three characters.
    for (const auto &[name, text] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text);
}

void TestEntry::labelsAndButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    MainWindow w;
    // These three labels have no parent, so findChild() on the window returns null for them and
    // they are matched by name from this list.
    const QList<QWidget *> unplaced = {WindowProbe::labelSesType(w), WindowProbe::labelSoundType(w),
                                       WindowProbe::labelMainParameter(w)};
    QWidget *widget = w.findChild<QWidget *>(name);
    for (QWidget *u : unplaced)
        if (u->objectName() == name)
            widget = u;
    QVERIFY2(widget, qPrintable(name));
    // QAbstractButton covers both the push buttons and the check boxes, so the two casts serve
    // every row of the table.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else
        QFAIL("neither a label nor a button");
}

// Each row gives a grid row of the left panel and the widgets in it from left to right. Rows 0, 1
// and 15 hold no such box and are checked in panelsAndCharts().
void TestEntry::controlPanelRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("row 2: wav folder") << 2 << QStringList{"labelWavFilePath", "lineEditWavFilePath"};
    QTest::newRow("row 3: wav name") << 3 << QStringList{"labelWavFileName", "lineEditWavFileName"};
    QTest::newRow("row 4: rate") << 4 << QStringList{"labelFs", "lineEditFs"};
    QTest::newRow("row 5: duration") << 5 << QStringList{"labelDuration", "lineEditDuration"};
    QTest::newRow("row 6: interval") << 6 << QStringList{"labelSi", "lineEditSi"};
    QTest::newRow("row 7: subject")
        << 7 << QStringList{"labelSubCode", "lineEditSubCode", "checkBoxSaveData"};
    QTest::newRow("row 8: session") << 8 << QStringList{"labelSesNum", "lineEditSesNum"};
    QTest::newRow("row 9: repetitions and seed")
        << 9 << QStringList{"labelNTimes", "lineEditNTimes", "labelSeed", "lineEditSeed"};
    QTest::newRow("row 10: feedback") << 10 << QStringList{"checkBoxFeedBack", "checkBoxAutoPlay"};
    QTest::newRow("row 11: buttons")
        << 11
        << QStringList{"pushButtonPractice", "pushButtonExperiment", "pushButtonGo",
                       "pushButtonSettings", "pushButtonQuit"};
    QTest::newRow("row 12: output folder")
        << 12 << QStringList{"labelOutputFilePath", "lineEditOutputFilePath"};
    QTest::newRow("row 13: output name")
        << 13 << QStringList{"labelOutputFileName", "lineEditOutputFileName"};
    QTest::newRow("row 14: status") << 14 << QStringList{"labelStatus", "lineEditStatus"};
}

void TestEntry::controlPanelRows()
{
    QFETCH(int, row);
    QFETCH(QStringList, names);
    MainWindow w;
    QGridLayout *left = ui<QGridLayout>(w, "gridLayoutLeft");
    QLayoutItem *item = left->itemAtPosition(row, 0);
    QVERIFY(item);
    auto *box = qobject_cast<QHBoxLayout *>(item->layout());
    QVERIFY(box);
    // The boxes are numbered from 1 and the first stands in grid row 2, so row 2 holds
    // horizontalLayout1 and row 14 holds horizontalLayout13.
    QCOMPARE(box->objectName(), QStringLiteral("horizontalLayout%1").arg(row - 1));
    // Start values that no placed item can have: getItemPosition() leaves them as they are for an
    // index it does not know, and the comparison then fails.
    int r = -1, c = -1, rs = 0, cs = 0;
    left->getItemPosition(left->indexOf(box), &r, &c, &rs, &cs);
    QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({row, 0, 1, 4}));
    // The count takes in spacers and nested layouts too, so nothing but the named widgets may be
    // in the box.
    QCOMPARE(box->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QWidget *widget = box->itemAt(i)->widget();
        QVERIFY(widget);
        QCOMPARE(widget->objectName(), names[i]);
        // A layout is not a widget and cannot be a parent to one: Qt gives the widgets to the
        // widget that the outermost layout is set on.
        QCOMPARE(widget->parentWidget(), ui<QWidget>(w, "centralWidget"));
        // With no stretch and no alignment of their own, the widgets share the width by their size
        // policies alone.
        QCOMPARE(box->stretch(i), 0);
        QCOMPARE(box->itemAt(i)->alignment(), Qt::Alignment());
    }
}

void TestEntry::panelsAndCharts()
{
    MainWindow w;
    // Row 0 empty, row 1 the heading on its own.
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutLeft")->itemAtPosition(0, 0), nullptr);
    // The heading is a widget placed straight in the grid, unlike the rows below it, which are
    // boxes; hence widget() here and layout() there.
    QLayoutItem *heading = ui<QGridLayout>(w, "gridLayoutLeft")->itemAtPosition(1, 0);
    QVERIFY(heading);
    QCOMPARE(heading->widget(), ui<QLabel>(w, "labelSoundFileInfo"));
    int r = -1, c = -1, rs = 0, cs = 0;
    ui<QGridLayout>(w, "gridLayoutLeft")
        ->getItemPosition(ui<QGridLayout>(w, "gridLayoutLeft")->indexOf(ui<QLabel>(w, "labelSoundFileInfo")),
                          &r, &c, &rs, &cs);
    QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({1, 0, 1, 4}));
    // The alignment also carries a vertical flag, which the mask takes out of the comparison.
    QCOMPARE(ui<QLabel>(w, "labelSoundFileInfo")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(ui<QLabel>(w, "labelSoundFileInfo")->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(ui<QLabel>(w, "labelSoundFileInfo")->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(ui<QLabel>(w, "labelSoundFileInfo")->minimumWidth(), 100);
    // Below the status line, across the panel: the last session's summary.
    ui<QGridLayout>(w, "gridLayoutLeft")
        ->getItemPosition(ui<QGridLayout>(w, "gridLayoutLeft")->indexOf(ui<QWidget>(w, "groupBoxSummary")),
                          &r, &c, &rs, &cs);
    QCOMPARE(QList<int>({r, c, rs, cs}), QList<int>({15, 0, 1, 4}));
    // The heading, the 13 boxes of rows 2 to 14 and the summary make 15, so a further item
    // anywhere in the panel fails here.
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutLeft")->count(), 15);

    for (QPushButton *b :
         {ui<QPushButton>(w, "pushButtonPractice"), ui<QPushButton>(w, "pushButtonExperiment"),
          ui<QPushButton>(w, "pushButtonGo"), ui<QPushButton>(w, "pushButtonSettings"),
          ui<QPushButton>(w, "pushButtonQuit")})
        QCOMPARE(b->minimumHeight(), 60);

    // The two panels side by side, the charts taking two thirds.
    QCOMPARE(ui<QWidget>(w, "centralWidget")->layout(), ui<QGridLayout>(w, "gridLayoutMain"));
    // Both panels are layouts nested in the main one, without a widget of their own around them,
    // which is why their contents belong to the central widget.
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutMain")->itemAtPosition(0, 0)->layout(),
             ui<QGridLayout>(w, "gridLayoutLeft"));
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutMain")->itemAtPosition(0, 1)->layout(),
             ui<QGridLayout>(w, "gridLayoutRight"));
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutMain")->count(), 2);
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutMain")->columnStretch(0), 1);
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutMain")->columnStretch(1), 2);

    // The construction ends with the three empty charts in the chart panel.
    QVERIFY(chartView(w, WavChart) && chartView(w, FftChart) && chartView(w, TrendChart));
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutRight")->itemAtPosition(0, 0)->widget(), chartView(w, WavChart));
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutRight")->itemAtPosition(1, 0)->widget(), chartView(w, FftChart));
    QCOMPARE(ui<QGridLayout>(w, "gridLayoutRight")->itemAtPosition(2, 0)->widget(), chartView(w, TrendChart));
    QCOMPARE(chartView(w, WavChart)->parentWidget(), ui<QWidget>(w, "centralWidget"));
}

void TestEntry::unplacedWidgetsHaveNoParent()
{
    MainWindow w;
    // The window is shown first because a widget without a parent would come up as a window of its
    // own; only now does not being visible say anything.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QWidget *> unplaced = {
        WindowProbe::labelSesType(w),       WindowProbe::labelSoundType(w),
        WindowProbe::labelMainParameter(w), WindowProbe::comboBoxSesType(w),
        WindowProbe::comboBoxSoundType(w),  WindowProbe::comboBoxMainParameter(w)};
    for (QWidget *u : unplaced) {
        // Without a parent no Qt object deletes them, so MainWindow has to;
        // destructionReleasesEverythingOnce() checks that it does.
        QVERIFY2(u->parent() == nullptr, qPrintable(u->objectName()));
        QVERIFY2(!u->isVisible(), qPrintable(u->objectName()));
        QCOMPARE(ui<QGridLayout>(w, "gridLayoutLeft")->indexOf(u), -1);
    }
    // The three combo boxes are all among the unplaced widgets, so the window itself must hold
    // none.
    QVERIFY(w.findChild<QComboBox *>() == nullptr);
}

// The window placed by the rule (tested with the listener window's) on its
// screen, which offers 1440 x 875 px.
void TestEntry::geometryOfTheWindow()
{
    // Sizes are cut to whole pixels, not rounded: 90 % of 875 is 787.5 and gives 787. The centred
    // position halves what is left over: (1440 - 1152) / 2 = 144 and (875 - 787) / 2 = 44.
    MainWindow w;
    // The construction: 80 % x 90 %, centred.
    QCOMPARE(w.geometry(), QRect(144, 44, 1152, 787));
    // Moved away first, so that the centred position from the construction cannot carry over into
    // the next result.
    w.move(0, 0);
    // Half the width is 720 and a quarter of the height 218.75, cut to 218. Without centring the
    // window does not stay at 0, 0 but ends at 5, 40.
    WindowProbe::centerAndResizeMainWindow(w, false, 0.5, 0.25);
    QCOMPARE(w.geometry(), QRect(5, 40, 720, 218));
    // Centred again: (1440 - 720) / 2 = 360, and with 437.5 cut to 437, (875 - 437) / 2 = 219.
    WindowProbe::centerAndResizeMainWindow(w, true, 0.5, 0.5);
    QCOMPARE(w.geometry(), QRect(360, 219, 720, 437));
}

void TestEntry::quitEndsTheEventLoopWithZero()
{
    const QString desk = testsupport::desktop();
    // Hidden entries are listed too, so that a settings or lock file left on the desktop would
    // show as a difference.
    const QStringList before = QDir(desk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    int exitCode = -1;
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The click is queued and delivered once exec() below is running. Clicked directly it
        // would come before the event loop, where a request to quit has no effect, and the loop
        // would then run on.
        QTimer::singleShot(0, ui<QPushButton>(w, "pushButtonQuit"),
                           [&w] { QTest::mouseClick(ui<QPushButton>(w, "pushButtonQuit"), Qt::LeftButton); });
        // A window that does not close must fail the test, not hang it.
        QTimer guard;
        guard.setSingleShot(true);
        // 99 differs from the 0 expected of Quit, so a run ended by the guard fails at the
        // comparison of the exit code.
        connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        exitCode = QCoreApplication::exec();
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(exitCode, 0);
    QCOMPARE(QDir(desk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestEntry::destructionReleasesEverythingOnce()
{
    // On the heap, so that the test chooses the moment of destruction and can look at the counts
    // afterwards.
    auto w = std::make_unique<MainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    // Both kinds are listed: objects that Qt's parent tree deletes with the window and the six
    // without a parent that the window must delete itself. After reset() the pointers are only
    // keys and must not be followed.
    QList<QObject *> owned = {WindowProbe::labelSesType(*w),
                              WindowProbe::labelSoundType(*w),
                              WindowProbe::labelMainParameter(*w),
                              ui<QLabel>(*w, "labelSoundFileInfo"),
                              ui<QLabel>(*w, "labelFs"),
                              ui<QLabel>(*w, "labelDuration"),
                              ui<QLabel>(*w, "labelSi"),
                              ui<QLabel>(*w, "labelSubCode"),
                              ui<QLabel>(*w, "labelSesNum"),
                              ui<QLabel>(*w, "labelNTimes"),
                              ui<QLabel>(*w, "labelWavFilePath"),
                              ui<QLabel>(*w, "labelWavFileName"),
                              ui<QLabel>(*w, "labelOutputFilePath"),
                              ui<QLabel>(*w, "labelOutputFileName"),
                              ui<QLabel>(*w, "labelStatus"),
                              WindowProbe::comboBoxSesType(*w),
                              WindowProbe::comboBoxSoundType(*w),
                              WindowProbe::comboBoxMainParameter(*w),
                              ui<QLineEdit>(*w, "lineEditFs"),
                              ui<QLineEdit>(*w, "lineEditDuration"),
                              ui<QLineEdit>(*w, "lineEditSi"),
                              ui<QLineEdit>(*w, "lineEditSubCode"),
                              ui<QLineEdit>(*w, "lineEditSesNum"),
                              ui<QLineEdit>(*w, "lineEditNTimes"),
                              ui<QLineEdit>(*w, "lineEditWavFilePath"),
                              ui<QLineEdit>(*w, "lineEditWavFileName"),
                              ui<QLineEdit>(*w, "lineEditOutputFilePath"),
                              ui<QLineEdit>(*w, "lineEditOutputFileName"),
                              ui<QLineEdit>(*w, "lineEditStatus"),
                              ui<QPushButton>(*w, "pushButtonPractice"),
                              ui<QPushButton>(*w, "pushButtonExperiment"),
                              ui<QPushButton>(*w, "pushButtonGo"),
                              ui<QPushButton>(*w, "pushButtonQuit"),
                              ui<QPushButton>(*w, "pushButtonSettings"),
                              ui<QCheckBox>(*w, "checkBoxSaveData"),
                              ui<QCheckBox>(*w, "checkBoxFeedBack"),
                              ui<QCheckBox>(*w, "checkBoxAutoPlay"),
                              ui<QGridLayout>(*w, "gridLayoutLeft"),
                              ui<QGridLayout>(*w, "gridLayoutRight"),
                              ui<QGridLayout>(*w, "gridLayoutMain"),
                              ui<QWidget>(*w, "centralWidget"),
                              chartView(*w, WavChart),
                              chartView(*w, FftChart),
                              chartView(*w, TrendChart)};
    for (int i = 1; i <= 13; ++i)
        owned.append(w->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout%1").arg(i)));
    // 44 objects named above and 13 row boxes. A box that was not found is still counted, as a
    // null pointer, and is caught by the check in the loop below.
    QCOMPARE(owned.size(), 57);

    // Declared outside the window's lifetime, as is the receiver: both must still be there when
    // the signals come during reset().
    QHash<QObject *, int> released;
    QObject counter;
    for (QObject *o : owned) {
        QVERIFY(o);
        // destroyed() is sent from QObject's own destructor, once for each object deleted. The
        // pointer is captured by value, since the loop variable is gone by then.
        connect(o, &QObject::destroyed, &counter, [&released, o] { ++released[o]; });
    }
    w.reset();
    // value() gives 0 for an object that never reported, so a leaked widget fails here just as one
    // counted twice does.
    for (QObject *o : owned)
        QCOMPARE(released.value(o), 1);
}

// A class with Q_OBJECT defined in a .cpp file needs its moc output included in that same file,
// after the class, as the next line does.
LULLEN_TEST_MAIN(TestEntry)
#include "test_mainwindow_entry.moc"
