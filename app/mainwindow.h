#pragma once

#include "labsettings.h"

#include <QAudio>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QString>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
class QChart;
class QCloseEvent;
class QChartView;
class QLineSeries;
class QValueAxis;
class Data;
class Session;
class SubjectWindow;
class SummaryPanel;

// The experimenter's window: the control panel and the charts, wired to its
// Session (session/), which holds the session's state and flow without a
// widget. The window reads the fields, asks every question, shows every box
// and draws what the session holds. Its members are split by concern over
// mainwindow_*.cpp.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // At start-up: names every unfinished session journal and offers to write
    // its result files, keep it for later, or discard it.
    void offerJournalRecovery();

signals:
    // index: 1-based number of the sound starting in the trial; -1 once the
    // trial's sound has been played out and an answer may be given.
    void soundPlaying(int index);
    // End of the session. threshold: fraction; reactionTime: ms.
    void doneDataCollection(qreal threshold, qreal reactionTime, qint32 mainParameterIndex);
    void deliverFeedBackStatus(bool feedBack);
    void deliverAutoPlayStatus(bool autoPlay);
    void deliverSubCode(QString subCode);
    // Name of the sound about to be presented.
    void deliverWavFileName(QString);
    // The listener rests until "I am ready"; the next sound waits for it.
    void breakStarted();

private slots:
    void pushButtonPractice_clicked();      // mainwindow_playback.cpp
    void pushButtonExperiment_clicked();    // mainwindow_playback.cpp
    void pushButtonGo_clicked();            // mainwindow_responses.cpp
    void updateMainwindow(int response);    // mainwindow_responses.cpp
    // Queues the loaded sound in the session's output for its due moment.
    void playOneSound();                    // mainwindow_playback.cpp
    void handleAudioStateChanged(QAudio::State audioState); // mainwindow_playback.cpp
    void comboBoxSesType_currentIndexChanged(int index);       // mainwindow_parameters.cpp
    void comboBoxSoundType_currentIndexChanged(int index);     // mainwindow_parameters.cpp
    void comboBoxMainParameter_currentIndexChanged(int index); // mainwindow_parameters.cpp
    void lineEditSubCode_textChanged(QString arg1);            // mainwindow_parameters.cpp
    void lineEditSesNum_textChanged(QString arg1);             // mainwindow_parameters.cpp
    void checkBoxSaveData_stateChanged(int state);             // mainwindow_parameters.cpp
    void checkBoxFeedBack_stateChanged(int state);             // mainwindow_parameters.cpp
    void checkBoxAutoPlay_stateChanged(int state);             // mainwindow_parameters.cpp
    void refreshMainWindow();                                  // mainwindow_parameters.cpp
    // Opens the lab's settings; a change applies at once and is kept.
    void pushButtonSettings_clicked();                         // mainwindow_settings.cpp
    // The listener confirmed closing the window; mid-session this ends the session.
    void listenerWindowClosed();                               // mainwindow_responses.cpp

protected:
    // With the listener window open, asks first; Yes ends a running session
    // (its answers offered for saving) and closes both windows. When the
    // program is told to end (SIGTERM, logout, Ctrl+C) nobody may be there to
    // answer: both windows close without a question, and a running session's
    // answers stay in its journal, offered at the next start.
    void closeEvent(QCloseEvent *event) override;              // mainwindow_responses.cpp
    // The application's quit request, which comes before those close events.
    bool eventFilter(QObject *watched, QEvent *event) override; // mainwindow_responses.cpp

private:
    // tests/common: the widgets never placed, the chart data and the steps run alone
    friend struct WindowProbe;

    // mainwindow_entry.cpp
    void setupGUIMainWindow();
    void centerAndResizeMainWindow(bool center, double widthFraction, double heightFraction);
    void displayEmptyWav();   // mainwindow_charts.cpp
    void displayEmptyFFT();   // mainwindow_charts.cpp
    void displayEmptyTrend(); // mainwindow_charts.cpp

    // mainwindow_parameters.cpp
    void initParameters();
    void getParameters();
    void updateOutputFilePath();
    void updateOutputFileName();
    void updateStatusString();
    void updateWavTextFields();
    // Before the folder is asked for: the subject code is not empty, and the
    // session number and N times are whole numbers; otherwise one box names
    // each field and what was typed. False when the session is not prepared.
    bool sessionFieldsAccepted();
    // The last step of preparing: the status line counts the mother's-voice
    // files; when none or all are, the experimenter is asked whether to go on.
    // On No the prepared session is dropped, so Go stays off.
    void confirmPreparedSession();
    // Notes the fields that shape the prepared session (code, session number,
    // N times, seed; the folder is chosen in a dialog and cannot be typed);
    // called once a session has been prepared.
    void rememberPreparedSettings();
    // A field edited or a lab setting changed after preparation: "Go" goes
    // off until the session is prepared again, so the session that runs is
    // the one the fields and settings describe.
    void checkPreparedSettings();

    // mainwindow_settings.cpp
    // The lab's settings in the fields that show them (the silent interval).
    void showLabSettings();
    // Keeps labSettings after a folder choice; a file that cannot be written
    // is logged, and the folder is kept for this run.
    void keepChosenFolder();

    // mainwindow_stimuli.cpp
    // Asks for the stimulus folder until one with .wav files is chosen or the
    // experimenter gives up; nFiles is 0 then.
    void selectFolder();

    // mainwindow_playback.cpp
    // What Practice (sesTypeIndex 0) and Experiment (1) do: read and check the
    // fields, ask for the folder, prepare the session, set the buttons.
    void getReadyToGo(int sesTypeIndex);
    // Reads and checks the fields, then asks for the folder; true when one
    // with .wav files was chosen.
    bool chooseStimulusFolder();
    // What follows the folder choice, on the fields as read (getParameters,
    // nRepetitions) and the folder's records (useStimulusFolder): the trial
    // count and the stimuli checked, the order drawn, the first trial loaded,
    // the trend reset, the session confirmed. True when it is prepared, so
    // "Go" may be pressed.
    bool prepareSession();
    // Loads and charts the sound of trial iTrial, and shows its name and the
    // trial count in the fields.
    void loadTrial();
    // The journal failed to take an answer, or takes them again: told in a
    // box that is not modal, so the listener goes on answering.
    void showJournalNotice(bool written, const QString &text);
    // The audio output failed: the experimenter is told in a box. A session
    // whose sound was due ends there, with the answers given so far; at "Go",
    // before any sound, the output is tried again for the first one.
    void soundOutputFailed(const QString &what);

    // mainwindow_responses.cpp
    // After the answer that a break follows: the listener window shows the
    // break, and "I am ready" there schedules the next sound.
    void startBreak();
    void finishIt();
    // At "Go": when the listener window would leave this window in view, asks
    // whether to go on, since the listener could read the file name. False on
    // "Cancel".
    bool listenerViewAccepted();
    // The screen the settings name for the listener is not connected: said in
    // a note that is not modal, once for the session.
    void showListenerScreenNote(const QString &screenName);
    // Offers the result files (when saving is on) and then drops the journal:
    // the answers are on disk or the experimenter discarded them.
    void settleResults();

    // mainwindow_analysis.cpp
    void genWav();
    void updateNPointsToPlot();
    void genFFT();

    // mainwindow_charts.cpp
    void displayWav();
    void displayFFT();
    void updateTrend();

    // mainwindow_results.cpp
    // True when all three files were written; false when the experimenter
    // chose to discard the results.
    bool writeDataToTxt();

    // The status line opens at its first word; the whole text is its tooltip.
    void showStatus(const QString &text);
    // The summary box shows the measures of `d`'s answers, of `planned` trials;
    // `recovered` for a session written from its journal at start-up.
    void showSummary(const Data &d, int planned, bool recovered);     // mainwindow_results.cpp

    // Control panel widgets. Created without a parent; the placed ones become
    // children of centralWidget through the layouts. The three combo boxes and
    // labelSesType, labelSoundType, labelMainParameter are never placed and are
    // released by the destructor.
    QLabel *labelSesType = nullptr;
    QLabel *labelSoundType = nullptr;
    QLabel *labelMainParameter = nullptr;
    QLabel *labelSoundFileInfo = nullptr;
    QLabel *labelFs = nullptr;
    QLabel *labelDuration = nullptr;
    QLabel *labelSi = nullptr;
    QLabel *labelSubCode = nullptr;
    QLabel *labelSesNum = nullptr;
    QLabel *labelNTimes = nullptr;
    QLabel *labelSeed = nullptr;
    QLabel *labelWavFilePath = nullptr;
    QLabel *labelWavFileName = nullptr;
    QLabel *labelOutputFilePath = nullptr;
    QLabel *labelOutputFileName = nullptr;
    QLabel *labelStatus = nullptr;
    QComboBox *comboBoxSesType = nullptr;
    QComboBox *comboBoxSoundType = nullptr;
    QComboBox *comboBoxMainParameter = nullptr;
    QLineEdit *lineEditFs = nullptr;
    QLineEdit *lineEditDuration = nullptr;
    QLineEdit *lineEditSi = nullptr;
    QLineEdit *lineEditSubCode = nullptr;
    QLineEdit *lineEditSesNum = nullptr;
    QLineEdit *lineEditNTimes = nullptr;
    QLineEdit *lineEditSeed = nullptr;
    QLineEdit *lineEditWavFilePath = nullptr;
    QLineEdit *lineEditWavFileName = nullptr;
    QLineEdit *lineEditOutputFilePath = nullptr;
    QLineEdit *lineEditOutputFileName = nullptr;
    QLineEdit *lineEditStatus = nullptr;
    QPushButton *pushButtonPractice = nullptr;
    QPushButton *pushButtonExperiment = nullptr;
    QPushButton *pushButtonGo = nullptr;
    QPushButton *pushButtonQuit = nullptr;
    QPushButton *pushButtonSettings = nullptr;
    QCheckBox *checkBoxSaveData = nullptr;
    QCheckBox *checkBoxFeedBack = nullptr;
    QCheckBox *checkBoxAutoPlay = nullptr;
    // The measures of the session that ended last, below the status line.
    SummaryPanel *summaryPanel = nullptr;

    // Layouts: one row box per control-panel row, then the grids.
    QHBoxLayout *horizontalLayouts[13] = {};
    QGridLayout *gridLayoutLeft = nullptr;
    QGridLayout *gridLayoutRight = nullptr;
    QGridLayout *gridLayoutMain = nullptr;
    QWidget *centralWidget = nullptr;

    // The lab's settings as kept, and as the Settings dialog and the folder
    // dialogs change them; the prepared session and the listener window take
    // a copy of them.
    LabSettings labSettings = LabSettings::load();
    // The experimenter typed the seed field's text: the order is drawn from it
    // at every preparation until it is edited again. Otherwise the field shows
    // the seed drawn last, and the next preparation draws a new one.
    bool seedTyped = false;

    Session *session = nullptr;             // child: the session's state and flow
    SubjectWindow *subjectWindow = nullptr; // child of this window

    // Charts.
    QList<QPointF> wavPoints;
    QList<QPointF> fftPoints;
    QList<QPointF> trendPoints;  // (trendX, trendY), made by updateTrend
    QList<double> trendX;        // file number, 1-based
    QList<double> trendY;        // "Mother" answers per file
    QList<double> wavRange;      // min, max
    QList<double> fftRange;      // min, max
    QList<double> trendRange;    // second element: largest count
    QLineSeries *wavSeries = nullptr;
    QLineSeries *fftSeries = nullptr;
    QLineSeries *trendSeries = nullptr;
    QValueAxis *wavAxisX = nullptr;
    QValueAxis *wavAxisY = nullptr;
    QValueAxis *fftAxisX = nullptr;
    QValueAxis *fftAxisY = nullptr;
    QValueAxis *trendAxisX = nullptr;
    QValueAxis *trendAxisY = nullptr;
    QChart *wavChart = nullptr;
    QChart *fftChart = nullptr;
    QChart *trendChart = nullptr;
    QChartView *wavChartView = nullptr;
    QChartView *fftChartView = nullptr;
    QChartView *trendChartView = nullptr;
    QFont axisLabelFont;
    QFont axisTitleFont;
    QFont chartTitleFont;

    // Window geometry.
    bool centerWindow = true;
    double widthFraction = 0.8;
    double heightFraction = 0.9;
};
