// The dialog answerer every window test relies on: it must type what it is
// given whatever the dialog proposes, and fail loudly rather than hang.

#include "dialoganswerer.h"
#include "testsupport.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestDialogAnswerer : public QObject
{
    Q_OBJECT

private slots:
    void typedPathWinsOverProposal_data();
    void typedPathWinsOverProposal();
    void folderChosen();
    void buttonPressedAndSeen();
    void missingDialogReported();
    void unexpectedDialogClosedAndReported();
    void wrongKindClosedAndReported();
    void secondAnswererReported();
    void strayDialogFailsTheTest();
};

void TestDialogAnswerer::typedPathWinsOverProposal_data()
{
    QTest::addColumn<QString>("typed"); // under the temporary folder
    QTest::newRow("another name, same folder") << "other.txt";
    QTest::newRow("a folder not yet made") << "new/deeper/run.txt";
    QTest::newRow("an existing file") << "existing.txt";
}

// Qt's save dialog fills its name field from a proposal only while the field
// has no focus; the answer must not depend on which came first.
void TestDialogAnswerer::typedPathWinsOverProposal()
{
    QFETCH(QString, typed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile existing(dir.filePath("existing.txt"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    QFileDialog dialog(nullptr, QStringLiteral("Save a file"), dir.path());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(dir.filePath("proposed.txt"));
    dialogs::FileDialogSeen seen;
    dialogs::DialogAnswerer answerer({dialogs::chooseFile(dir.filePath(typed), &seen)});
    // The proposal comes again after the dialog is up, as a late directory load would.
    QTimer::singleShot(0, &dialog, [&] { dialog.selectFile(dir.filePath("proposed.txt")); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    QCOMPARE(dialog.selectedFiles(), QStringList{dir.filePath(typed)});
    QCOMPARE(seen.title, QStringLiteral("Save a file"));
    QVERIFY(seen.saving);
    QVERIFY(seen.dontConfirmOverwrite);
}

void TestDialogAnswerer::folderChosen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("stimuli"));
    QFileDialog dialog(nullptr, QStringLiteral("Select a folder"), testsupport::desktop());
    dialog.setFileMode(QFileDialog::Directory);
    dialogs::FileDialogSeen seen;
    dialogs::DialogAnswerer answerer({dialogs::chooseFile(dir.filePath("stimuli"), &seen)});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    QCOMPARE(dialog.selectedFiles(), QStringList{dir.filePath("stimuli")});
    QVERIFY(seen.directoriesOnly);
}

void TestDialogAnswerer::buttonPressedAndSeen()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    dialogs::BoxSeen seen;
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::No, &seen)});
    QCOMPARE(box.exec(), int(QMessageBox::No));
    QVERIFY2(answerer.done(), qPrintable(answerer.failure()));
    QCOMPARE(seen.text, QStringLiteral("Go on?"));
    QCOMPARE(seen.defaultButton, QMessageBox::Yes);
    QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Question")});
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Go on?")});
}

void TestDialogAnswerer::missingDialogReported()
{
    dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Ok)}, 100);
    QVERIFY(!answerer.waitDone(5000));
    QVERIFY2(answerer.failure().contains(QLatin1String("did not come within 100 ms")),
             qPrintable(answerer.failure()));
}

void TestDialogAnswerer::unexpectedDialogClosedAndReported()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Surprise"),
                    QMessageBox::Retry | QMessageBox::Discard);
    dialogs::DialogAnswerer answerer({});
    // Discard ends a chain of questions; Retry would open another.
    QCOMPARE(box.exec(), int(QMessageBox::Discard));
    QVERIFY(!answerer.done());
    QVERIFY2(answerer.failure().contains(QLatin1String("unexpected dialog"))
                 && answerer.failure().contains(QLatin1String("Surprise")),
             qPrintable(answerer.failure()));
}

void TestDialogAnswerer::wrongKindClosedAndReported()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Not a file"),
                    QMessageBox::Ok);
    dialogs::DialogAnswerer answerer({dialogs::chooseFile(QStringLiteral("/tmp/x.txt"))});
    QCOMPARE(box.exec(), int(QMessageBox::Ok));
    QVERIFY(!answerer.done());
    QVERIFY2(answerer.failure().contains(QLatin1String("not a file dialog")),
             qPrintable(answerer.failure()));
}

void TestDialogAnswerer::secondAnswererReported()
{
    dialogs::DialogAnswerer first({});
    dialogs::DialogAnswerer second({});
    QVERIFY2(second.failure().contains(QLatin1String("second answerer")),
             qPrintable(second.failure()));
}

// A box that comes while no answerer watches fails the test it came in, with
// its text in the log, and is closed; the suite goes on to its end.
void TestDialogAnswerer::strayDialogFailsTheTest()
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(STRAY_DIALOG_PROBE), QStringList());
    QVERIFY2(probe.waitForStarted(), qPrintable(probe.errorString()));
    // Far beyond the guard's grace: a probe still running here is hanging.
    QVERIFY2(probe.waitForFinished(60000), "the probe hangs on a box nobody answers");
    const QString out = QString::fromLocal8Bit(probe.readAll());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() != 0, qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("FAIL!  : StrayDialogProbe::boxNobodyAnswers()")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("no test step expected: QMessageBox \"Stray\": Nobody expects this box.")),
             qPrintable(out));
    // Closed with Cancel, so the probe's own check after exec() passed.
    QVERIFY2(!out.contains(QLatin1String("Compared values are not the same")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("Totals: 2 passed, 1 failed")), qPrintable(out));
}

LULLEN_TEST_MAIN(TestDialogAnswerer)
#include "test_dialoganswerer.moc"
