#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One sound file of the stimulus folder and the answers it received.
// The three times are running sums (ms) during a session and means after it.
class Record
{
public:
    Record();

    QString filePath;        // folder of the file
    QString fileName;        // name with extension, no folder
    QString stim;            // "mother" or "stranger" once answered
    int nMother = 0;         // "Mother" answers to this file
    int nStranger = 0;       // "Stranger" answers to this file
    double rt = 0.0;         // ms, all answers
    double rt_correct = 0.0; // ms, correct answers
    double rt_incorrect = 0.0; // ms, incorrect answers
};

// One trial: one presentation of one file and its answer.
class Entry
{
public:
    Entry();

    QString filePath;         // folder of the presented file
    QString fileName;         // name of the presented file
    QString stim;             // "mother" or "stranger"
    QString resp;             // the answer, "mother" or "stranger"
    bool correctness = false; // resp == stim
    double rt = 0.0;          // reaction time, ms
};

// The whole state of one session. Durations are in seconds here;
// the window shows them in milliseconds.
class Data
{
public:
    Data();

    double fs = 48000.0;            // Hz, also the playback rate
    double duration = 0.25;         // s, current sound
    int nPoints = 12000;            // frames of the current sound
    double durationToPlot = 0.25;   // s, waveform chart span
    int nPointsToPlot = 12000;      // samples in the waveform chart
    bool alwaysPlotEntireWaveformFlag = false;
    double upperFrequencyToPlot = 2000.0; // Hz
    int nFrequencyPointsToPlot = 500;
    QString defaultFilePath;        // desktop folder
    QString outputFilePath;         // folder of the result files
    QString wavFilePath;            // stimulus folder
    QString subCode;
    QString outputFileName;         // records file
    QString outputFileName_entries;
    QString outputFileName_parameters;
    QStringList sesTypeNames;
    int sesTypeIndex = 0;
    QStringList soundTypeNames;
    int soundTypeIndex = 0;
    QStringList mainParameterNames;
    int mainParameterIndex = 0;
    int sesNum = 1;
    int nTimes = 1;                 // presentations of each file per session
    double si = 1.0;                // silent interval, s
    QString wavFileName;            // current sound
    QList<Record> records;          // one per sound file, listing order
    QList<Entry> entries;           // one per trial, trial order
    double threshold = 0.0;
    double reactionTime = 0.0;
    bool saveData = true;
    bool feedBack = true;
    bool autoPlay = true;
};

// The user's desktop folder, read afresh on every call.
QString desktopFolder();

// Result folder: the default folder, "/" and the subject code.
QString outputFolderFor(const QString &defaultFilePath, const QString &subCode);

// floor(x) as an int, saturated at the int range; NaN gives 0.
int floorToInt(double x);
