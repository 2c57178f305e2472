// MainWindow: the listener's window, its answers and the end of a session.
#include "mainwindow.h"

#include "responses.h"
#include "subjectwindow.h"

#include <QDebug>
#include <QMessageBox>

void MainWindow::pushButtonGo_clicked()
{
    setEnabled(false);
    getParameters();

    // The window of an earlier session stays closed and is not used again.
    if (subjectWindow) {
        disconnect(subjectWindow, nullptr, this, nullptr);
        disconnect(this, nullptr, subjectWindow, nullptr);
    }
    subjectWindow = new SubjectWindow(this);

    connect(subjectWindow, &SubjectWindow::subjectResponded, this, &MainWindow::updateMainwindow);
    connect(subjectWindow, &SubjectWindow::subjectWindowClosed, this, &MainWindow::refreshMainWindow);
    connect(this, &MainWindow::soundPlaying, subjectWindow, &SubjectWindow::updateSubjectWindow);
    connect(this, &MainWindow::doneDataCollection, subjectWindow, &SubjectWindow::finishExperiment);
    connect(this, &MainWindow::deliverFeedBackStatus, subjectWindow, &SubjectWindow::receiveFeedBackStatus);
    connect(this, &MainWindow::deliverAutoPlayStatus, subjectWindow, &SubjectWindow::receiveAutoPlayStatus);
    connect(this, &MainWindow::deliverSubCode, subjectWindow, &SubjectWindow::receiveSubCode);
    connect(this, &MainWindow::deliverWavFileName, subjectWindow, &SubjectWindow::receiveWavFileName);

    emit deliverFeedBackStatus(sessionData.feedBack);
    emit deliverAutoPlayStatus(sessionData.autoPlay);
    emit deliverSubCode(sessionData.subCode);

    subjectWindow->show();
    // Opened now, so that the output is running and dated by the first sound.
    openSessionOutput();
}

void MainWindow::updateMainwindow(int response)
{
    stampResponse(response);
    nSoundsPlayed = 0;

    // Loads and charts the sound of trial iTrial and tells the listener window its name.
    auto prepareNextTrial = [this](bool refreshParameters) {
        genWav();
        displayWav();
        genFFT();
        displayFFT();
        updateWavTextFields();
        updateStatusString();
        if (refreshParameters)
            getParameters();
        emit deliverWavFileName(sessionData.wavFileName);
    };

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
        if (trial < 0 || trial >= sessionData.entries.size() || iFile < 0
            || iFile >= sessionData.records.size()) {
            qWarning() << "An answer arrived while no trial was presented; it is ignored.";
            return;
        }
        Entry &entry = sessionData.entries[trial];
        if (!entry.resp.isEmpty()) {
            // Each trial is answered once; a second answer would also end the
            // session twice and divide the means again.
            qWarning() << "Trial" << trial + 1 << "was answered already; the answer is ignored.";
            return;
        }

        const QString stim = voiceCategory(sessionData.wavFileName, sessionData.subCode);
        entry.stim = stim;
        entry.resp = response == Response::Mother ? motherCategory() : strangerCategory();
        entry.correctness = entry.resp == entry.stim;
        entry.rt = rt;

        Record &record = sessionData.records[iFile];
        record.stim = voiceCategory(sessionData.wavFileName, sessionData.subCode);
        if (response == Response::Mother) {
            ++record.nMother;
            if (iFile < trendY.size())
                trendY[iFile] = record.nMother;
            if (iFile < trendPoints.size())
                trendPoints[iFile].setY(record.nMother);
        } else {
            ++record.nStranger;
        }
        record.rt += rt;
        if (entry.correctness)
            record.rt_correct += rt;
        else
            record.rt_incorrect += rt;

        updateTrend();

        if (randomSequence.size() <= iTrial) {
            finishIt();
            return;
        }
        if (!sessionData.feedBack || sessionData.autoPlay) {
            prepareNextTrial(true);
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
        prepareNextTrial(false);
        qDebug() << sessionData.wavFileName;
        playWav();
        return;

    default:
        QMessageBox::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Invalid response"),
                             QMessageBox::Ok);
        return;
    }
}

void MainWindow::finishIt()
{
    computeResults();
    // The session computes no threshold; its stored value (0) is sent, not the sound duration.
    emit doneDataCollection(sessionData.threshold, sessionData.reactionTime,
                            sessionData.mainParameterIndex);
    if (sessionData.saveData)
        writeDataToTxt();
}

void MainWindow::computeResults()
{
    for (Record &r : sessionData.records) {
        const int n = r.nMother + r.nStranger;
        if (n != 0)
            r.rt = r.rt / n;
        // Correct answers to a mother's voice are its "Mother" answers, and the
        // reverse for a stranger's: each mean divides by the answers that fed it.
        const bool mother = isMotherVoice(r.fileName, sessionData.subCode);
        const int nCorrect = mother ? r.nMother : r.nStranger;
        const int nIncorrect = mother ? r.nStranger : r.nMother;
        if (nCorrect != 0)
            r.rt_correct = r.rt_correct / nCorrect;
        if (nIncorrect != 0)
            r.rt_incorrect = r.rt_incorrect / nIncorrect;
    }
}
