// MainWindow: the listener's window, its answers and the end of a session.
#include "mainwindow.h"

#include "responses.h"
#include "soundstream.h"
#include "subjectwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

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
    connect(subjectWindow, &SubjectWindow::trialInterrupted, this, &MainWindow::repeatInterruptedTrial);
    connect(this, &MainWindow::soundPlaying, subjectWindow, &SubjectWindow::updateSubjectWindow);
    connect(this, &MainWindow::doneDataCollection, subjectWindow, &SubjectWindow::finishExperiment);
    connect(this, &MainWindow::deliverFeedBackStatus, subjectWindow, &SubjectWindow::receiveFeedBackStatus);
    connect(this, &MainWindow::deliverAutoPlayStatus, subjectWindow, &SubjectWindow::receiveAutoPlayStatus);
    connect(this, &MainWindow::deliverSubCode, subjectWindow, &SubjectWindow::receiveSubCode);
    connect(this, &MainWindow::deliverWavFileName, subjectWindow, &SubjectWindow::receiveWavFileName);

    emit deliverFeedBackStatus(sessionData.feedBack);
    emit deliverAutoPlayStatus(sessionData.autoPlay);
    emit deliverSubCode(sessionData.subCode);

    sessionRunning = true;
    journalFailed = false;
    QString why;
    if (!journal.start(sessionData, static_cast<int>(randomSequence.size()), &why)) {
        journalFailed = true;
        qWarning().noquote() << QStringLiteral("cannot write the session journal: %1").arg(why);
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("The session journal cannot be written (%1).\n\n"
                                            "The session can run, but if the program stops "
                                            "before its end, its answers are lost.")
                                 .arg(why));
    }

    subjectWindow->show();
    // Opened now, so that the output is running and dated by the first sound.
    openSessionOutput();
}

void MainWindow::updateMainwindow(int response)
{
    stampResponse(response);
    nSoundsPlayed = 0;

    switch (response) {
    case Response::Ready:
        qDebug() << "Test just started";
        getParameters();
        emit deliverWavFileName(sessionData.wavFileName);
        qDebug() << sessionData.wavFileName;
        playWav();
        return;

    case Response::Mother:
    case Response::Stranger: {
        const double rt = (elapsedTimer && elapsedTimer->isValid())
                              ? static_cast<double>(elapsedTimer->elapsed())
                              : 0.0; // ms
        qDebug() << "response: " << response;

        const int trial = iTrial - 1;
        switch (recordAnswer(sessionData, trial, iFile, sessionData.wavFileName, response, rt)) {
        case AnswerOutcome::NoTrial:
            qWarning() << "An answer arrived while no trial was presented; it is ignored.";
            return;
        case AnswerOutcome::AnsweredAlready:
            qWarning() << "Trial" << trial + 1 << "was answered already; the answer is ignored.";
            return;
        case AnswerOutcome::Recorded:
            break;
        }
        const Entry &entry = sessionData.entries.at(trial);
        // Durable before anything else happens: a crash from here on keeps it.
        if (journal.isOpen())
            journalAnswer(trial, entry);
        const Record &record = sessionData.records.at(iFile);
        if (response == Response::Mother) {
            if (iFile < trendY.size())
                trendY[iFile] = record.nMother;
        }

        updateTrend();

        if (randomSequence.size() <= iTrial) {
            finishIt();
            return;
        }
        if (!sessionData.feedBack || sessionData.autoPlay) {
            loadTrial();
            getParameters();
            emit deliverWavFileName(sessionData.wavFileName);
            qDebug() << sessionData.wavFileName;
            playWav();
        }
        return;
    }

    case Response::Next:
        if (randomSequence.size() <= iTrial) {
            qWarning() << "\"Next\" arrived after the last trial; it is ignored.";
            return;
        }
        loadTrial();
        emit deliverWavFileName(sessionData.wavFileName);
        qDebug() << sessionData.wavFileName;
        playWav();
        return;

    default:
        QMessageBox::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Invalid response"),
                             QMessageBox::Ok);
        return;
    }
}

void MainWindow::journalAnswer(int trial, const Entry &entry)
{
    QString why;
    const bool written = journal.append(trial, iFile, entry, &why);
    if (written == !journalFailed)
        return; // as before: nothing new to tell
    journalFailed = !written;
    QString text;
    if (!written) {
        text = QStringLiteral("The answer to trial %1 cannot be written to the session journal "
                              "%2: %3.\n\nThe session goes on: every answer is kept in memory "
                              "and saved at its end as usual. If the program stops before then, "
                              "the answers from trial %1 on are lost. The journal is tried again "
                              "at each answer.")
                   .arg(trial + 1)
                   .arg(journal.path(), why);
    } else {
        text = QStringLiteral("The session journal %1 is written again: it holds all %2 answers "
                              "given so far.")
                   .arg(journal.path())
                   .arg(answeredTrials(sessionData));
    }
    qWarning().noquote() << text;
    // Not modal: the listener goes on answering while it is up.
    delete journalNotice;
    journalNotice = new QMessageBox(written ? QMessageBox::Information : QMessageBox::Warning,
                                    QStringLiteral("Session journal"), text, QMessageBox::Ok, this);
    journalNotice->setWindowModality(Qt::NonModal);
    journalNotice->setAttribute(Qt::WA_DeleteOnClose);
    journalNotice->setAttribute(Qt::WA_ShowWithoutActivating);
    journalNotice->show();
}

void MainWindow::finishIt()
{
    sessionRunning = false;
    computeResults();
    // The session computes no threshold; its stored value (0) is sent, not the sound duration.
    emit doneDataCollection(sessionData.threshold, sessionData.reactionTime,
                            sessionData.mainParameterIndex);
    settleResults();
}

void MainWindow::stopSessionEarly(const QString &why)
{
    if (!sessionRunning)
        return;
    sessionRunning = false;
    closeSessionOutput(); // a sound queued or playing never reaches the listener
    const int answered = answeredTrials(sessionData);
    qWarning().noquote() << QStringLiteral("The session ended early (%1) after %2 of %3 trials.")
                                .arg(why)
                                .arg(answered)
                                .arg(sessionData.entries.size());
    // The files hold exactly the trials that were answered.
    sessionData.entries.resize(answered);
    trialTimings.removeIf([answered](const TrialTiming &t) { return t.trial > answered; });
    computeResults();
}

QString MainWindow::journalKeptText(const QString &when)
{
    journal.retry(); // a last try for answers a failing disk held back
    const int answered = answeredTrials(sessionData);
    QString text = QStringLiteral("The program was told to end %1; its %2 answers stay in the "
                                  "session journal %3 and are offered at the next start.")
                       .arg(when)
                       .arg(answered - journal.unwritten())
                       .arg(journal.path());
    if (journal.unwritten() > 0)
        text += QStringLiteral(" The last %1 answers could not be written to it and are lost.")
                    .arg(journal.unwritten());
    return text;
}

void MainWindow::settleResults()
{
    const int answered = answeredTrials(sessionData);
    QString outcome = QStringLiteral("finished: not saved");
    if (sessionData.saveData && answered == 0) {
        // Ended before the first answer: there is nothing to save.
        outcome = QStringLiteral("finished: no answer given, nothing saved");
    } else if (sessionData.saveData) {
        const int nFiles = trialTimings.isEmpty() ? 3 : 4;
        const bool saved = writeDataToTxt();
        if (!saved && toldToEnd) {
            // Nobody may be there to answer the save dialog: the answers wait
            // in the journal for the next start.
            qWarning().noquote() << journalKeptText(QStringLiteral("before the results were saved"));
            return;
        }
        outcome = saved
                      ? QStringLiteral("finished: %1 files saved to %2").arg(nFiles).arg(sessionData.outputFilePath)
                      : QStringLiteral("finished: results discarded, not saved");
    }
    // Written, or discarded by the experimenter: nothing is left to recover.
    journal.finish();
    const qsizetype silent = std::count_if(trialTimings.cbegin(), trialTimings.cend(),
                                           [](const TrialTiming &t) { return !t.presented; });
    const QString notPresented =
        silent == 0 ? QString()
                    : QStringLiteral(", %1 %2 not presented")
                          .arg(silent)
                          .arg(silent == 1 ? QStringLiteral("trial") : QStringLiteral("trials"));
    lineEditStatus->setText(QStringLiteral("%1 %2/%3 answered%4, %5")
                                .arg(sessionData.sesTypeNames.value(sessionData.sesTypeIndex))
                                .arg(answered)
                                .arg(randomSequence.size())
                                .arg(notPresented, outcome));
}

void MainWindow::listenerWindowClosed()
{
    if (!sessionRunning)
        return;
    // No pending sound may play into what comes next: stopped now. The save
    // dialog follows once the listener window has gone.
    stopSessionEarly(QStringLiteral("the listener window was closed"));
    QTimer::singleShot(0, this, &MainWindow::settleResults);
}

void MainWindow::repeatInterruptedTrial()
{
    const int trial = iTrial - 1;
    // Only a trial whose sound has played out and that has no answer yet.
    const bool soundOn = soundFirstFrame >= 0 || (audioStream && audioStream->waitingToPlace());
    if (!sessionRunning || soundOn || trial < 0 || trial >= sessionData.entries.size()
        || !sessionData.entries.at(trial).resp.isEmpty())
        return;
    qDebug() << "Trial" << trial + 1 << "was interrupted by the close question; presented again";
    // The interrupted attempt leaves no trace, not even in the timing file.
    if (!trialTimings.isEmpty() && trialTimings.last().trial == trial + 1)
        trialTimings.removeLast();
    // The loaded sound is still this trial's; playWav() schedules it after the
    // pause, counted from now, and counts the trial again.
    iTrial = trial;
    nSoundsPlayed = 0;
    playWav();
}

void MainWindow::soundOutputFailed(const QString &what)
{
    // A trial scheduled means a sound was due: the session ends. At "Go"
    // nothing was due yet, and the first sound tries the output again.
    const bool ending = sessionRunning && iTrial > 0;
    const qsizetype planned = sessionData.entries.size();
    if (ending)
        stopSessionEarly(QStringLiteral("the sound output failed"));
    QString text = QStringLiteral("No sound can be played: %1 (is an audio output device "
                                  "connected and on?).")
                       .arg(what);
    if (ending) {
        const qsizetype answered = sessionData.entries.size();
        text += QStringLiteral("\n\nThe session ends here, after %1 of %2 trials. ")
                    .arg(answered)
                    .arg(planned);
        text += !sessionData.saveData ? QStringLiteral("Saving is off, so the answers are not kept.")
                : answered == 0       ? QStringLiteral("No trial was answered, so there is nothing to save.")
                                      : QStringLiteral("The answers given so far are offered for saving next.");
    } else if (sessionRunning) {
        text += QStringLiteral("\n\nIt is tried again when the first sound is due.");
    }
    text += QStringLiteral(" Close the listener window to return to the experimenter window.");
    QMessageBox::warning(this, QStringLiteral("Warning"), text);
    if (ending) {
        emit doneDataCollection(sessionData.threshold, sessionData.reactionTime,
                                sessionData.mainParameterIndex);
        settleResults();
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Told to end: nobody may be there to answer a question, and the windows
    // are about to be closed in any order. A running session stops where it
    // is, and its answers stay in the journal for the next start.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        toldToEnd = true;
        if (sessionRunning) {
            qWarning().noquote() << journalKeptText(QStringLiteral("during a session"));
            sessionRunning = false;
            closeSessionOutput();
        }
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
        sessionRunning
            ? QStringLiteral("A session is running (%1 of %2 trials answered).\n"
                             "Do you want to end it and quit? The answers given so far "
                             "are offered for saving first.")
                  .arg(answeredTrials(sessionData))
                  .arg(sessionData.entries.size())
            : QStringLiteral("The listener window is still open.\n"
                             "Do you want to close both windows and quit?");
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Quit"), text,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore(); // the session goes on
        return;
    }
    if (sessionRunning) {
        stopSessionEarly(QStringLiteral("the experimenter window was closed"));
        settleResults();
    }
    subjectWindow->closeWithoutAsking();
    event->accept();
}

void MainWindow::computeResults()
{
    averageReactionTimes(sessionData);
}
