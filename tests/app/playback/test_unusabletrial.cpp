// A stimulus that becomes unusable after the session was prepared: each of
// its trials is presented in silence after a box, and answered as usual. The
// entries file keeps its form; the timing file and the status line say which
// trials, and how many, were not presented.
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "sessiondriver.h"
#include "subjectwindow.h"

#include <QAudioDevice>
#include <QFile>
#include <QLineEdit>
#include <QMediaDevices>

using namespace sessiondriver;

class TestUnusableTrial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { dialogs::closeAll(); }
    void markedAsNotPresented_data();
    void markedAsNotPresented();
};

void TestUnusableTrial::initTestCase()
{
    QVERIFY2(!QMediaDevices::defaultAudioOutput().isNull(),
             "no audio output device: run the tests under scripts/test.sh (PulseAudio null sink)");
}

void TestUnusableTrial::markedAsNotPresented_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("deleted") << true;
    QTest::newRow("replaced by garbage") << false;
}

void TestUnusableTrial::markedAsNotPresented()
{
    QFETCH(bool, deleted);
    QTemporaryDir stim, out;
    QVERIFY(writeStimuli(stim.path(), 4800)); // 100 ms each
    const QString broken = QStringLiteral("MOV002_01.wav");
    MainWindow w;
    ui<QLineEdit>(w, "lineEditSi")->setText(QStringLiteral("20.000"));
    ui<QLineEdit>(w, "lineEditNTimes")->setText(QStringLiteral("2"));
    w.show();
    {
        dialogs::DialogAnswerer folder({dialogs::chooseFile(stim.path())});
        QTest::mouseClick(ui<QPushButton>(w, "pushButtonPractice"), Qt::LeftButton);
        QVERIFY2(folder.done(), qPrintable(folder.failure()));
    }
    QVERIFY(ui<QPushButton>(w, "pushButtonGo")->isEnabled());
    // The first trial's sound is loaded already; the file goes after that.
    const QString brokenPath = stim.filePath(broken);
    if (deleted)
        QVERIFY(QFile::remove(brokenPath));
    else
        QVERIFY(testsupport::writeBytes(brokenPath, QByteArray(3000, '\x5a')));

    const QString go = pressGo(&w);
    QVERIFY2(go.isEmpty(), qPrintable(go));
    SubjectWindow *sw = listenerOf(w);
    QPushButton *mother = button(sw, "pushButtonChoice2");
    QTest::mouseClick(button(sw, "pushButtonIAmReady"), Qt::LeftButton);

    const QStringList names = listingOrder(kStimuli);
    const int trials = int(sessionOf(w).randomSequence.size());
    QCOMPARE(trials, 6);
    QList<bool> presented;
    for (int k = 0; k < trials; ++k)
        presented << (k == 0 || names.at(sessionOf(w).randomSequence.at(k)) != broken);
    const qsizetype silent = presented.count(false);
    QVERIFY(silent >= 1); // the file is presented twice, at most once first

    const QString saveTo = out.filePath(QStringLiteral("silent.txt"));
    for (int k = 0; k < trials; ++k) {
        QTRY_VERIFY_WITH_TIMEOUT(mother->isEnabled() && sw->isEnabled(), 15000);
        QCOMPARE(sessionOf(w).sessionData.wavFileName, names.at(sessionOf(w).randomSequence.at(k)));
        // The answer loads the next trial, or ends the session.
        QList<dialogs::Step> steps;
        dialogs::BoxSeen box;
        if (k + 1 == trials)
            steps << dialogs::chooseFile(saveTo);
        else if (!presented.at(k + 1))
            steps << dialogs::press(QMessageBox::Ok, &box);
        dialogs::DialogAnswerer answerer(steps);
        QTest::mouseClick(mother, Qt::LeftButton);
        QVERIFY2(answerer.waitDone(20000), qPrintable(answerer.failure()));
        if (k + 1 < trials && !presented.at(k + 1)) {
            QCOMPARE(box.title, QStringLiteral("Unusable sound file"));
            QVERIFY2(box.text.contains(QLatin1String("presented in silence")), qPrintable(box.text));
        }
    }

    // Every trial is answered and in the entries file as usual.
    const QFileInfo records(saveTo);
    const auto companion = [&records](const char *part) {
        return records.dir().filePath(records.completeBaseName() + QLatin1String(part));
    };
    const QStringList entries = readAll(companion("_entries.txt")).split('\n');
    QCOMPARE(entries.size(), trials + 1);
    QCOMPARE(entries.at(0), QStringLiteral("filename\tstim\tresp\tcorrectness\trt"));
    for (int k = 0; k < trials; ++k) {
        const QString name = names.at(sessionOf(w).randomSequence.at(k));
        QCOMPARE(entries.at(k + 1).section('\t', 0, 3),
                 QStringList({name, expectedVoice(name), QStringLiteral("mother"),
                              expectedVoice(name) == QLatin1String("mother") ? "1" : "0"})
                     .join('\t'));
        QCOMPARE(entries.at(k + 1).count('\t'), 4);
    }
    // The timing file says which were heard.
    const QStringList timing = readAll(companion("_timing.txt")).split('\n');
    QCOMPARE(timing.size(), trials + 1);
    const QStringList header = timing.at(0).split('\t');
    QCOMPARE(header.value(8), QStringLiteral("presented"));
    for (int k = 0; k < trials; ++k) {
        const QStringList f = timing.at(k + 1).split('\t');
        QCOMPARE(f.size(), header.size());
        QCOMPARE(f.at(1), names.at(sessionOf(w).randomSequence.at(k)));
        QCOMPARE(f.at(8), presented.at(k) ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // And the status line how many were not.
    const QString status = ui<QLineEdit>(w, "lineEditStatus")->text();
    const QString count = silent == 1 ? QStringLiteral("1 trial") : QStringLiteral("%1 trials").arg(silent);
    QVERIFY2(status.startsWith(QStringLiteral("practice 6/6 answered, %1 not presented, finished: 4 files saved")
                                   .arg(count)),
             qPrintable(status));
}

LULLEN_TEST_MAIN(TestUnusableTrial)
#include "test_unusabletrial.moc"
