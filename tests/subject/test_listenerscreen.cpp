// The listener window on the screen the lab chose, with two screens side by
// side: the primary on the left, 1440 x 875 px, and 1280 x 1024 px on its right.

#include "subjectwindow.h"

#include "testsupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

const QString kLeft = QStringLiteral("left-1440x875");
const QString kRight = QStringLiteral("right-1280x1024");

QScreen *screenNamed(const QString &name)
{
    for (QScreen *s : QGuiApplication::screens())
        if (s->name() == name)
            return s;
    return nullptr;
}

} // namespace

class TestListenerScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placement_data();
    void placement();
};

void TestListenerScreen::initTestCase()
{
    QVERIFY(screenNamed(kLeft) && screenNamed(kRight));
    QCOMPARE(QGuiApplication::primaryScreen()->name(), kLeft);
}

void TestListenerScreen::placement_data()
{
    QTest::addColumn<QString>("experimenterOn"); // the screen of the window that opens it
    QTest::addColumn<QString>("chosen");         // the lab's listener screen
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QString>("expectedScreen");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("missing");

    // 40 % of each screen's available area, centred as the plain rule centres.
    const QRect leftCentred(432, 262, 576, 350);
    const QRect rightCentred(1440 + 384, 307, 512, 409);
    const QRect leftWhole(0, 0, 1440, 875);
    const QRect rightWhole(1440, 0, 1280, 1024);
    QTest::newRow("default: the experimenter's screen, as today")
        << kLeft << QString() << false << kLeft << leftCentred << false;
    QTest::newRow("default: follows the experimenter to the right")
        << kRight << QString() << false << kRight << rightCentred << false;
    QTest::newRow("the right screen named") << kLeft << kRight << false << kRight << rightCentred << false;
    QTest::newRow("the left screen named, from the right")
        << kRight << kLeft << false << kLeft << leftCentred << false;
    QTest::newRow("full screen on the experimenter's screen")
        << kLeft << QString() << true << kLeft << leftWhole << false;
    QTest::newRow("full screen on the right screen") << kLeft << kRight << true << kRight << rightWhole << false;
    QTest::newRow("full screen on the left screen, from the right")
        << kRight << kLeft << true << kLeft << leftWhole << false;
    QTest::newRow("a screen gone: the experimenter's screen")
        << kRight << QStringLiteral("HDMI-9") << false << kRight << rightCentred << true;
    QTest::newRow("a screen gone, full screen: the experimenter's screen, whole")
        << kLeft << QStringLiteral("HDMI-9") << true << kLeft << leftWhole << true;
}

void TestListenerScreen::placement()
{
    QFETCH(QString, experimenterOn);
    QFETCH(QString, chosen);
    QFETCH(bool, fullScreen);
    QFETCH(QString, expectedScreen);
    QFETCH(QRect, expected);
    QFETCH(bool, missing);

    // The experimenter's window, as the program places its own: on its screen.
    QWidget experimenter;
    QScreen *home = screenNamed(experimenterOn);
    experimenter.setGeometry(home->geometry().adjusted(100, 100, -100, -100));
    experimenter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&experimenter));
    QTRY_COMPARE(experimenter.screen(), home);

    LabSettings settings;
    settings.listenerScreen = chosen;
    settings.listenerFullScreen = fullScreen;
    const ListenerPlacement planned = SubjectWindow::placementFor(settings, experimenter.screen());
    QCOMPARE(planned.screen->name(), expectedScreen);
    QCOMPARE(planned.geometry, expected);
    QCOMPARE(planned.fullScreen, fullScreen);
    QCOMPARE(planned.namedScreenMissing, missing);

    // As "Go" opens it: made, given the settings, shown.
    auto *w = new SubjectWindow(&experimenter);
    w->receiveLabSettings(settings);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(w->screen()->name(), expectedScreen);
    QTRY_COMPARE(w->geometry(), expected);
    QCOMPARE(w->isFullScreen(), fullScreen);
}

LULLEN_TEST_MAIN(TestListenerScreen)
#include "test_listenerscreen.moc"
