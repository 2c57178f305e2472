// MainWindow: the listener's window, its answers and the end of a session.
#include "mainwindow.h"

#include "session.h"
#include "responses.h"
#include "soundstream.h"
#include "subjectwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// A note for the experimenter, one of each `name` at a time, found by that
// name. Not modal: the listener goes on answering.
void showNote(QWidget *parent, const char *name, QMessageBox::Icon icon, const QString &title,
              const QString &text)
{
    delete parent->findChild<QMessageBox *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QLatin1String(name));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
}

} // namespace

void MainWindow::pushButtonGo_clicked()
{
    // Saving is decided before the session, so nobody learns only afterwards.
    if (checkBoxSaveData->checkState() != Qt::Checked) {
        QMessageBox notice(QMessageBox::Information, QStringLiteral("Saving is off"),
                           QStringLiteral("Saving is off: the results of this session will not "
                                          "be saved."),
                           QMessageBox::Ok | QMessageBox::Cancel, this);
        notice.setDefaultButton(QMessageBox::Ok);
        notice.setEscapeButton(QMessageBox::Cancel);
        if (notice.exec() != QMessageBox::Ok)
            return;
    }
    if (!listenerViewAccepted())
        return;
    setEnabled(false);
    getParameters();

    // The window of an earlier session stays closed and is not used again.
    if (subjectWindow) {
        disconnect(subjectWindow, nullptr, this, nullptr);
        disconnect(this, nullptr, subjectWindow, nullptr);
    }
    subjectWindow = new SubjectWindow(this);

    connect(subjectWindow, &SubjectWindow::subjectResponded, this, &MainWindow::updateMainwindow);
    // First: a session still running ends before the controls come back.
    connect(subjectWindow, &SubjectWindow::subjectWindowClosed, this, &MainWindow::listenerWindowClosed);
    connect(subjectWindow, &SubjectWindow::subjectWindowClosed, this, &MainWindow::refreshMainWindow);
    // A question over the listener window interrupts the trial on show. Its
    // end is taken from the event loop, after its answer: one that ends the
    // session has done so by then, and nothing is presented again.
    connect(subjectWindow, &SubjectWindow::questionShown, session, &Session::questionShown);
    connect(subjectWindow, &SubjectWindow::questionGone, session, &Session::questionGone,
            Qt::QueuedConnection);
    connect(this, &MainWindow::soundPlaying, subjectWindow, &SubjectWindow::updateSubjectWindow);
    connect(this, &MainWindow::doneDataCollection, subjectWindow, &SubjectWindow::finishExperiment);
    connect(this, &MainWindow::deliverFeedBackStatus, subjectWindow, &SubjectWindow::receiveFeedBackStatus);
    connect(this, &MainWindow::deliverAutoPlayStatus, subjectWindow, &SubjectWindow::receiveAutoPlayStatus);
    connect(this, &MainWindow::deliverSubCode, subjectWindow, &SubjectWindow::receiveSubCode);
    connect(this, &MainWindow::deliverWavFileName, subjectWindow, &SubjectWindow::receiveWavFileName);
    connect(this, &MainWindow::breakStarted, subjectWindow, &SubjectWindow::showBreak);

    emit deliverFeedBackStatus(session->sessionData.feedBack);
    emit deliverAutoPlayStatus(session->sessionData.autoPlay);
    emit deliverSubCode(session->sessionData.subCode);
    subjectWindow->receiveLabSettings(session->labSettings);

    if (QString why; !session->start(&why)) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("The session journal cannot be written (%1).\n\n"
                                            "The session can run, but if the program stops "
                                            "before its end, its answers are lost.")
                                 .arg(why));
    }

    subjectWindow->show();
    if (const ListenerPlacement placement = SubjectWindow::placementFor(session->labSettings, screen());
        placement.namedScreenMissing)
        showListenerScreenNote(session->labSettings.listenerScreen);
    // Opened now, so that the output is running and dated by the first sound.
    session->openSessionOutput();
}

bool MainWindow::listenerViewAccepted()
{
    QScreen *here = screen();
    const ListenerPlacement listener = SubjectWindow::placementFor(session->labSettings, here);
    if (!listener.screen || !leavesInView(listener.screen->geometry(), listener.geometry, frameGeometry()))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Listener's screen"),
                    QStringLiteral("The listener window opens beside this window: the listener "
                                   "can see the file name and the waveform.\n\n"
                                   "In \"Settings…\" the listener window can go to another "
                                   "screen or fill its screen."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Go on"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void MainWindow::showListenerScreenNote(const QString &screenName)
{
    showNote(this, "listenerScreenNote", QMessageBox::Information, QStringLiteral("Listener's screen"),
             QStringLiteral("The screen \"%1\" chosen for the listener is not connected: the "
                            "listener window is on this window's screen.")
                 .arg(screenName));
}

void MainWindow::updateMainwindow(int response)
{
    session->stampResponse(response);
    session->nSoundsPlayed = 0;

    switch (response) {
    case Response::Ready:
        if (session->onBreak) {
            session->onBreak = false;
            qDebug() << "The break is over";
            showStatus(session->statusString);
        } else {
            qDebug() << "Test just started";
        }
        getParameters();
        emit deliverWavFileName(session->sessionData.wavFileName);
        qDebug() << session->sessionData.wavFileName;
        session->playWav();
        return;

    case Response::Mother:
    case Response::Stranger: {
        qDebug() << "response: " << response;
        switch (session->answer(response)) {
        case AnswerOutcome::NoTrial:
            qWarning() << "An answer arrived while no trial was presented; it is ignored.";
            return;
        case AnswerOutcome::AnsweredAlready:
            qWarning() << "Trial" << session->iTrial << "was answered already; the answer is ignored.";
            return;
        case AnswerOutcome::Recorded:
            break;
        }
        const Record &record = session->sessionData.records.at(session->iFile);
        if (response == Response::Mother) {
            if (session->iFile < trendY.size())
                trendY[session->iFile] = record.nMother;
        }

        updateTrend();

        if (session->allPresented()) {
            finishIt();
            return;
        }
        // A break takes the place of the next sound, and of "Next" with it.
        const bool rest = session->breakDue();
        if (rest || session->nextFollowsAnswer()) {
            loadTrial();
            getParameters();
            emit deliverWavFileName(session->sessionData.wavFileName);
            qDebug() << session->sessionData.wavFileName;
            if (rest)
                startBreak();
            else
                session->playWav();
        }
        return;
    }

    case Response::Next:
        if (session->allPresented()) {
            qWarning() << "\"Next\" arrived after the last trial; it is ignored.";
            return;
        }
        loadTrial();
        emit deliverWavFileName(session->sessionData.wavFileName);
        qDebug() << session->sessionData.wavFileName;
        session->playWav();
        return;

    default:
        QMessageBox::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Invalid response"),
                             QMessageBox::Ok);
        return;
    }
}

void MainWindow::startBreak()
{
    // The next trial is loaded; its sound waits for the listener's "I am ready".
    session->onBreak = true;
    emit breakStarted();
    showStatus(QStringLiteral("%1 %2/%3 answered \u00b7 the listener is on a break")
                   .arg(session->sessionData.sesTypeNames.value(session->sessionData.sesTypeIndex))
                   .arg(session->iTrial)
                   .arg(session->randomSequence.size()));
}

void MainWindow::showJournalNotice(bool written, const QString &text)
{
    // The newest word of the journal replaces the one still up.
    showNote(this, "journalNotice", written ? QMessageBox::Information : QMessageBox::Warning,
             QStringLiteral("Session journal"), text);
}

void MainWindow::finishIt()
{
    session->finish();
    // The session computes no threshold; its stored value (0) is sent, not the sound duration.
    emit doneDataCollection(session->sessionData.threshold, session->sessionData.reactionTime,
                            session->sessionData.mainParameterIndex);
    settleResults();
}

void MainWindow::settleResults()
{
    const int answered = answeredTrials(session->sessionData);
    QString outcome = QStringLiteral("finished: not saved");
    if (session->sessionData.saveData && answered == 0) {
        // Ended before the first answer: there is nothing to save.
        outcome = QStringLiteral("finished: no answer given, nothing saved");
    } else if (session->sessionData.saveData) {
        const int nWritten = session->trialTimings.isEmpty() ? 3 : 4;
        const bool saved = writeDataToTxt();
        if (!saved && session->toldToEnd) {
            // Nobody may be there to answer the save dialog: the answers wait
            // in the journal for the next start.
            qWarning().noquote() << session->journalKeptText(QStringLiteral("before the results were saved"));
            return;
        }
        outcome = saved
                      ? QStringLiteral("finished: %1 files saved to %2").arg(nWritten).arg(session->sessionData.outputFilePath)
                      : QStringLiteral("finished: results discarded, not saved");
    }
    // Written, or discarded by the experimenter: nothing is left to recover.
    session->settle();
    const qsizetype silent = std::count_if(session->trialTimings.cbegin(), session->trialTimings.cend(),
                                           [](const TrialTiming &t) { return !t.presented; });
    const QString notPresented =
        silent == 0 ? QString()
                    : QStringLiteral(", %1 %2 not presented")
                          .arg(silent)
                          .arg(silent == 1 ? QStringLiteral("trial") : QStringLiteral("trials"));
    showStatus(QStringLiteral("%1 %2/%3 answered%4, %5")
                                .arg(session->sessionData.sesTypeNames.value(session->sessionData.sesTypeIndex))
                                .arg(answered)
                                .arg(session->randomSequence.size())
                                .arg(notPresented, outcome));
    showSummary(session->sessionData, int(session->randomSequence.size()), false);
}

void MainWindow::listenerWindowClosed()
{
    if (!session->sessionRunning)
        return;
    // No pending sound may play into what comes next: stopped now. The save
    // dialog follows once the listener window has gone.
    session->stopEarly(QStringLiteral("the listener window was closed"));
    QTimer::singleShot(0, this, &MainWindow::settleResults);
}

void MainWindow::soundOutputFailed(const QString &what)
{
    // A trial scheduled means a sound was due: the session ends. At "Go"
    // nothing was due yet, and the first sound tries the output again.
    const bool ending = session->sessionRunning && session->iTrial > 0;
    const qsizetype planned = session->sessionData.entries.size();
    if (ending)
        session->stopEarly(QStringLiteral("the sound output failed"));
    QString text = QStringLiteral("No sound can be played: %1 (is an audio output device "
                                  "connected and on?).")
                       .arg(what);
    if (ending) {
        const qsizetype answered = session->sessionData.entries.size();
        text += QStringLiteral("\n\nThe session ends here, after %1 of %2 trials. ")
                    .arg(answered)
                    .arg(planned);
        text += !session->sessionData.saveData ? QStringLiteral("Saving is off, so the answers are not kept.")
                : answered == 0       ? QStringLiteral("No trial was answered, so there is nothing to save.")
                                      : QStringLiteral("The answers given so far are offered for saving next.");
    } else if (session->sessionRunning) {
        text += QStringLiteral("\n\nIt is tried again when the first sound is due.");
    }
    text += QStringLiteral(" Close the listener window to return to the experimenter window.");
    QMessageBox::warning(this, QStringLiteral("Warning"), text);
    if (ending) {
        emit doneDataCollection(session->sessionData.threshold, session->sessionData.reactionTime,
                                session->sessionData.mainParameterIndex);
        settleResults();
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Told to end: nobody may be there to answer a question, and the windows
    // are about to be closed in any order. A running session stops where it
    // is, and its answers stay in the journal for the next start.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        session->abandon();
        if (subjectWindow && subjectWindow->isVisible())
            subjectWindow->closeWithoutAsking();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!subjectWindow || !subjectWindow->isVisible()) {
        event->accept();
        return;
    }
    const QString text =
        session->sessionRunning
            ? QStringLiteral("A session is running (%1 of %2 trials answered).\n"
                             "Do you want to end it and quit? The answers given so far "
                             "are offered for saving first.")
                  .arg(answeredTrials(session->sessionData))
                  .arg(session->sessionData.entries.size())
            : QStringLiteral("The listener window is still open.\n"
                             "Do you want to close both windows and quit?");
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Quit"), text,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore(); // the session goes on
        return;
    }
    if (session->sessionRunning) {
        session->stopEarly(QStringLiteral("the experimenter window was closed"));
        settleResults();
    }
    subjectWindow->closeWithoutAsking();
    event->accept();
}
