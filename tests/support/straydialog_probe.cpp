// A suite whose one test meets a box that no step expects, as a session test
// does when the program asks something unforeseen. Run by test_dialoganswerer:
// it must fail with the box's text, not wait for someone to answer.

#include "testsupport.h"

#include <QMessageBox>
#include <QTest>

class StrayDialogProbe : public QObject
{
    Q_OBJECT

private slots:
    void boxNobodyAnswers()
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Stray"),
                        QStringLiteral("Nobody expects this box."), QMessageBox::Ok | QMessageBox::Cancel);
        const int answer = box.exec();
        // Closed by the guard, with the answer that ends a chain of questions.
        QCOMPARE(answer, int(QMessageBox::Cancel));
    }
};

LULLEN_TEST_MAIN(StrayDialogProbe)
#include "straydialog_probe.moc"
