// Timing of real trials, observed from outside the program: MainWindow schedules
// and plays each sound through the audio sink as in a session, while the null
// sink's monitor is recorded (a loopback). Every figure counts from the answer
// handed to the window, as the pause does, so preparing the trial is included.
// Reported per condition:
//   onset        the rendered first sample minus the due time (answer + pause)
//   clock        the reaction clock's start minus the rendered end of the sound
//   buttons on   the timing file's "buttons on" minus the rendered end
//   timing file  its onset and end against the rendered ones, and its end - onset
//   preparation  the answer's handling (loading and charting the next sound)
//   pace         the program's fitted clock rate, and the sink's by the capture's arrival
// The capture runs at the sink's own rate; a sink at another rate than the
// session's resamples the program's stream, and the burst is matched as it
// would be resampled ideally, so the server's resampler's delay shows.
// scripts/audio-env.sh sets up sinks like a desktop's (LULLEN_AUDIO_SINK,
// LULLEN_AUDIO_OTHER_STREAM).
//
// Usage: bench_timing [--trials N] [--source NAME] [--datings FILE] [--positions PREFIX] [--each]
//        (defaults: 30 trials, null.monitor; FILE gets the capture's fragment datings,
//        PREFIX<n> the sink's reported positions in condition n against the recording;
//        --each prints every trial)

#include "dialoganswerer.h"
#include "loopback.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "wavfixture.h"
#include "resultfiles.h"
#include "sessionrules.h"

#include <QApplication>
#include "soundstream.h"
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;            // Hz, the session's
constexpr float kLevel = 0.5f;          // burst sample magnitude, full scale 1
constexpr float kThreshold = 0.25f;     // a captured sample above this is sound
constexpr int kEdgeFrames = 4096;       // capture frames matched at each edge
constexpr int kEdgeSearch = 24;         // capture frames searched either side of an edge
constexpr int kAnswerDelayMs = 300;     // the simulated listener's reaction time

double ms(double ns) { return ns / 1e6; }

bool writeWav16(const QString &path, const std::vector<float> &samples)
{
    std::vector<int32_t> values(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        values[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return wavfixture::writeWav(path, 1, kRate, 16, values);
}

struct Stats
{
    double median = 0, sd = 0, min = 0, max = 0;
    size_t n = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    s.min = v.front();
    s.max = v.back();
    double mean = 0;
    for (double x : v)
        mean += x;
    mean /= double(v.size());
    double ss = 0;
    for (double x : v)
        ss += (x - mean) * (x - mean);
    s.sd = v.size() > 1 ? std::sqrt(ss / double(v.size() - 1)) : 0.0;
    return s;
}

struct Condition
{
    double durationS;
    double siS; // the silent interval; the pause is the sound's length plus it
};

struct Trial
{
    double answerNs = 0;      // the response handed to the window (the pause counts from here)
    double dueNs = 0;         // answer + pause
    double windowDueNs = 0;   // the due moment the window itself noted
    double preparationNs = 0; // the response's handling (loading and charting the sound)
    double clockStartNs = 0;  // the reaction clock's start
    double fileOnsetNs = 0, fileEndNs = 0; // onset and end as the timing file writes them
    double buttonsOnNs = 0;   // the timing file's "buttons on"
    int64_t captureFrom = 0;  // capture index when the response was handed over
    double onsetNs = 0, endNs = 0; // rendered, from the recording
    double datingSpreadNs = 0;     // how well the capture was dated at the end
    double matchQuality = 0;       // the poorer edge's normalised correlation
    double clockPpm = 0;           // the program's clock at the end: its rate above nominal
    double captureLength = 0;      // onset to end in capture frames, less the burst's length there
    double onsetIndex = 0;         // capture index of the onset (fractional)
    double leadRecordingNs = 0, leadFileNs = 0; // see the check in report()
    bool located = false;
    int64_t streamOnsetFrame = -1;  // the stream frame the window placed the onset at
    int64_t captureOnsetIndex = -1; // the capture index where burst frame 0 lies
};

} // namespace

// Drives MainWindow through its own members, as the listener window would.
class TimingHarness : public QObject
{
public:
    TimingHarness(Loopback &loopback, int trials, const QString &folder)
        : m_loopback(loopback), m_trials(trials), m_folder(folder)
    {
        connect(&m_window, &MainWindow::soundPlaying, this, &TimingHarness::onSoundPlaying);
        connect(&m_positionTimer, &QTimer::timeout, this, [this] {
            if (!sessionOf(m_window).audioStream)
                return;
            // The server's reports the stream's clock was fed, each once.
            const PlayoutClock clock = sessionOf(m_window).audioStream->clock();
            for (const PlayoutClock::Report &r : clock.reports()) {
                if (m_positions.empty() || r.nowNs > m_positions.back().first)
                    m_positions.push_back({double(r.nowNs), r.renderedUs});
            }
        });
    }

    // Also writes, per condition, the server's reported positions against the
    // recording: FILE<condition> with lines "time_ns position_us error_ms".
    void printEachTrial() { m_eachTrial = true; }

    void dumpPositionsTo(const std::string &path)
    {
        m_positionDump = path;
        m_positionTimer.start(1000);
    }

    void runAll(const std::vector<Condition> &conditions, std::function<void()> done)
    {
        m_conditions = conditions;
        m_done = std::move(done);
        m_conditionIndex = -1;
        nextCondition();
    }

private:
    void nextCondition()
    {
        if (m_conditionIndex >= 0)
            report();
        if (++m_conditionIndex >= int(m_conditions.size())) {
            m_done();
            return;
        }
        const Condition &c = m_conditions[size_t(m_conditionIndex)];
        const int frames = int(std::lround(c.durationS * kRate));
        m_stimulus = loopbackBurst(frames, kRate, 1234u + unsigned(m_conditionIndex), kLevel);
        // Its two edges as the capture would hold them, at the capture's rate.
        const int capture = m_loopback.rateHz();
        const double end = double(frames) * capture / kRate;
        const int edge = std::min<int>(kEdgeFrames, int(end) - 1);
        m_onsetEdge = resampled(m_stimulus, kRate, capture, 0.0, edge);
        m_endEdge = resampled(m_stimulus, kRate, capture, std::floor(end) - edge, edge);
        // A folder of its own per condition: the session is its one file.
        const QString folder = m_folder + QStringLiteral("/condition%1").arg(m_conditionIndex);
        const QString name = QStringLiteral("burst%1.wav").arg(m_conditionIndex);
        if (!QDir().mkpath(folder) || !writeWav16(folder + QLatin1Char('/') + name, m_stimulus)) {
            std::fprintf(stderr, "cannot write the stimulus\n");
            m_done();
            return;
        }

        // What Practice does after the folder choice, with one file presented
        // m_trials times. One file is all stranger's voices: the question about
        // it is answered Yes.
        MainWindow &w = m_window;
        ui<QLineEdit>(w, "lineEditFs")->setText(QString::number(kRate));
        ui<QLineEdit>(w, "lineEditSi")->setText(QString::number(c.siS * 1000.0, 'f', 3));
        ui<QLineEdit>(w, "lineEditNTimes")->setText(QString::number(m_trials));
        ui<QCheckBox>(w, "checkBoxFeedBack")->setChecked(false);
        ui<QCheckBox>(w, "checkBoxSaveData")->setChecked(false);
        sessionOf(w).clearPrepared();
        WindowProbe::getParameters(w);
        sessionOf(w).nRepetitions = m_trials;
        sessionOf(w).useStimulusFolder(folder);
        dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Yes)});
        if (!WindowProbe::prepareSession(w) || !answerer.done()) {
            std::fprintf(stderr, "the session was not prepared: %s\n", qPrintable(answerer.failure()));
            m_done();
            return;
        }

        m_results.clear();
        m_results.resize(size_t(m_trials));
        m_trial = 0;
        // The first trial starts like "I am ready".
        QTimer::singleShot(500, this, [this] { schedule(0); });
    }

    // Hands one response to the window; the pause counts from this moment.
    void schedule(int response)
    {
        Trial &t = m_results[size_t(m_trial)];
        t.captureFrom = m_loopback.sampleCount();
        t.answerNs = double(Loopback::monotonicNs());
        WindowProbe::updateMainwindow(m_window, response);
        t.preparationNs = double(Loopback::monotonicNs()) - t.answerNs;
        const int pauseMs =
            pauseBeforeSoundMs(sessionOf(m_window).sessionData.duration, sessionOf(m_window).sessionData.si);
        t.dueNs = t.answerNs + pauseMs * 1e6;
        if (!sessionOf(m_window).trialTimings.isEmpty())
            t.windowDueNs = double(sessionOf(m_window).trialTimings.last().dueNs);
    }

    void onSoundPlaying(int index)
    {
        Trial &t = m_results[size_t(m_trial)];
        const double now = double(Loopback::monotonicNs());
        if (index == 1) {
            t.streamOnsetFrame = sessionOf(m_window).soundFirstFrame;
            return;
        }
        t.clockStartNs = now - double(sessionOf(m_window).elapsedTimer->nsecsElapsed());
        if (sessionOf(m_window).audioStream)
            t.clockPpm = (sessionOf(m_window).audioStream->clock().rateRatio() - 1.0) * 1e6;
        // Let the recording catch up with the end of the sound, then answer.
        QTimer::singleShot(kAnswerDelayMs, this, [this] { answer(); });
    }

    void answer()
    {
        locate(m_results[size_t(m_trial)]);
        if (++m_trial >= m_trials) {
            // The session's last answer: handled, but it ends the condition.
            WindowProbe::updateMainwindow(m_window, 2);
            readTimingFile();
            QTimer::singleShot(200, this, [this] { nextCondition(); });
            return;
        }
        schedule(2);
    }

    // Finds the burst in the recording since the schedule: its edges by the
    // threshold, then each placed to a fraction of a capture frame by matching
    // kEdgeFrames of the burst as the capture's rate holds it (what the
    // server's resampler does to it, if any, is thus measured, not matched).
    void locate(Trial &t)
    {
        const std::vector<float> cap = m_loopback.samples(t.captureFrom);
        const auto n = int64_t(cap.size());
        int64_t first = -1, last = -1;
        for (int64_t i = 0; i < n; ++i) {
            if (std::fabs(cap[size_t(i)]) > kThreshold) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first < 0)
            return;
        double q0 = 0, q1 = 0;
        const auto edge = int64_t(m_endEdge.size());
        const double onset = placeEdge(cap, m_onsetEdge, first, kEdgeSearch, &q0);
        const double endEdge = placeEdge(cap, m_endEdge, last + 1 - edge, kEdgeSearch, &q1);
        if (onset < 0 || endEdge < 0)
            return;
        // The end template stops at the last whole capture frame before the
        // burst's end; the end lies the rest of a frame after it.
        const double frames = double(m_stimulus.size()) * m_loopback.rateHz() / kRate;
        const double endIndex = endEdge + double(edge) + (frames - std::floor(frames));
        t.onsetNs = m_loopback.renderedAtNs(double(t.captureFrom) + onset);
        t.captureOnsetIndex = t.captureFrom + int64_t(std::llround(onset));
        t.endNs = m_loopback.renderedAtNs(double(t.captureFrom) + endIndex);
        t.datingSpreadNs = m_loopback.datingSpreadNs(t.captureFrom + int64_t(endIndex));
        t.matchQuality = std::min(q0, q1);
        t.captureLength = endIndex - onset - frames;
        t.onsetIndex = double(t.captureFrom) + onset;
        t.located = t.matchQuality > 0.5;
    }

    // The onset and end columns of the timing file the session would write,
    // back on the monotonic clock.
    void readTimingFile()
    {
        const QString text = timingText(sessionOf(m_window).trialTimings, sessionOf(m_window).readyAtNs,
                                        sessionOf(m_window).sessionData);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList f = lines.at(i).split(QLatin1Char('\t'));
            const int trial = f.value(0).toInt();
            if (f.size() < 5 || trial < 1 || trial > m_trials)
                continue;
            Trial &t = m_results[size_t(trial - 1)];
            const double ready = double(sessionOf(m_window).readyAtNs);
            t.fileOnsetNs = f.at(3).isEmpty() ? 0 : ready + f.at(3).toDouble() * 1e6;
            t.fileEndNs = f.at(4).isEmpty() ? 0 : ready + f.at(4).toDouble() * 1e6;
            t.buttonsOnNs = f.value(5).isEmpty() ? 0 : ready + f.at(5).toDouble() * 1e6;
        }
    }

    void dumpPositions()
    {
        std::vector<double> offsets;
        for (const Trial &t : m_results)
            if (t.located && t.streamOnsetFrame >= 0)
                offsets.push_back(double(t.captureOnsetIndex)
                                  - double(t.streamOnsetFrame) * m_loopback.rateHz() / kRate);
        const Stats o = stats(offsets);
        std::printf("capture index - stream frame: median %.1f, min %.1f, max %.1f\n", o.median,
                    o.min, o.max);
        const std::string path = m_positionDump + std::to_string(m_conditionIndex);
        if (FILE *f = std::fopen(path.c_str(), "w")) {
            for (const auto &[nowNs, posUs] : m_positions) {
                const double index = posUs * m_loopback.rateHz() / 1e6 + o.median;
                const double renderedNs = m_loopback.renderedAtNs(index);
                std::fprintf(f, "%.0f %.0f %.4f\n", nowNs, posUs, ms(nowNs - renderedNs));
            }
            std::fclose(f);
        }
        m_positions.clear();
    }

    // A check of either dating free of the server's reports: no captured
    // sample reaches the harness sooner before its dated rendering than the
    // sink renders ahead (its latency, `pactl list sinks`). The longest such
    // lead over a trial's samples (ms), by the recording's dating and by the
    // timing file's (its onset and end, the samples between in proportion).
    std::pair<double, double> leadsOfArrival(const Trial &t) const
    {
        const double frames = double(m_stimulus.size()) * m_loopback.rateHz() / kRate;
        double recording = -1e18, file = -1e18;
        for (double k = 0; k < frames; k += 7) {
            const int64_t arrived = m_loopback.arrivalNs(int64_t(t.onsetIndex + k));
            if (arrived < 0)
                continue;
            recording = std::max(recording, m_loopback.renderedAtNs(t.onsetIndex + k) - double(arrived));
            file = std::max(file, t.fileOnsetNs + (t.fileEndNs - t.fileOnsetNs) * k / frames
                                      - double(arrived));
        }
        return {ms(recording), ms(file)};
    }

    void report()
    {
        if (!m_positionDump.empty())
            dumpPositions();
        const Condition &c = m_conditions[size_t(m_conditionIndex)];
        std::vector<double> onset, onsetLater, clock, buttonsOn, fileOnset, fileEnd, fileFirst,
            fileLength, windowDue, prep, length, spread, ppm, leadRecording, leadFile;
        int unlocated = 0;
        for (const Trial &t : m_results) {
            prep.push_back(ms(t.preparationNs));
            windowDue.push_back(ms(t.windowDueNs - t.dueNs));
            if (!t.located) {
                ++unlocated;
                continue;
            }
            onset.push_back(ms(t.onsetNs - t.dueNs));
            if (&t != &m_results.front())
                onsetLater.push_back(onset.back());
            clock.push_back(ms(t.clockStartNs - t.endNs));
            if (t.buttonsOnNs > 0)
                buttonsOn.push_back(ms(t.buttonsOnNs - t.endNs));
            if (t.fileOnsetNs > 0 && t.fileEndNs > 0) {
                fileOnset.push_back(ms(t.fileOnsetNs - t.onsetNs));
                fileEnd.push_back(ms(t.fileEndNs - t.endNs));
                fileLength.push_back(ms(t.fileEndNs - t.fileOnsetNs) - c.durationS * 1000.0);
                if (&t == &m_results.front()) {
                    fileFirst.push_back(fileOnset.back());
                    fileFirst.push_back(fileEnd.back());
                }
            }
            length.push_back(ms(t.endNs - t.onsetNs) - c.durationS * 1000.0);
            if (t.fileOnsetNs > 0 && t.fileEndNs > 0) {
                const auto [recording, file] = leadsOfArrival(t);
                leadRecording.push_back(recording);
                leadFile.push_back(file);
            }
            spread.push_back(ms(t.datingSpreadNs));
            ppm.push_back(t.clockPpm);
            if (m_eachTrial)
                std::printf("trial %2d: onset-due %7.3f  file onset %7.3f end %7.3f length %7.3f  "
                            "buttons %7.3f  clock %+.0f ppm  match %.3f  capture length %+.2f frames\n",
                            int(&t - &m_results.front()) + 1, onset.back(),
                            fileOnset.empty() ? 0.0 : fileOnset.back(),
                            fileEnd.empty() ? 0.0 : fileEnd.back(),
                            fileLength.empty() ? 0.0 : fileLength.back(),
                            buttonsOn.empty() ? 0.0 : buttonsOn.back(), t.clockPpm, t.matchQuality,
                            t.captureLength);
        }
        const Trial &firstTrial = m_results.front(), &lastTrial = m_results.back();
        std::printf("\n== sound %.2f s, silent interval %.2f s: %d trials (%d not found in the recording)\n",
                    c.durationS, c.siS, m_trials, unlocated);
        std::printf("%-44s %9s %8s %9s %9s\n", "ms", "median", "SD", "min", "max");
        auto row = [](const char *label, const std::vector<double> &v) {
            const Stats s = stats(v);
            std::printf("%-44s %9.3f %8.3f %9.3f %9.3f\n", label, s.median, s.sd, s.min, s.max);
        };
        row("rendered onset - due (answer + pause)", onset);
        row("  the same from the second trial on", onsetLater);
        row("buttons on - rendered end", buttonsOn);
        row("reaction clock start - rendered end", clock);
        row("timing file onset - rendered onset", fileOnset);
        row("timing file end - rendered end", fileEnd);
        row("  the same, first trial: onset, end", fileFirst);
        row("timing file end - onset - sound length", fileLength);
        row("rendered length - sound length", length);
        row("window's due - answer + pause", windowDue);
        row("answer handling (preparation)", prep);
        row("capture dating spread at the end (MAD)", spread);
        row("program's clock rate - nominal, ppm (not ms)", ppm);
        row("longest lead of arrival: recording's dating", leadRecording);
        row("  the same by the timing file's dating", leadFile);
        std::printf("the sink's pace by the capture's arrival: %+.0f ppm\n",
                    m_loopback.arrivalRatePpm(firstTrial.captureFrom, lastTrial.captureFrom));
        std::fflush(stdout);
    }

    QTimer m_positionTimer;
    std::vector<std::pair<double, double>> m_positions; // monotonic ns, sink position µs
    std::string m_positionDump;
    std::vector<float> m_onsetEdge, m_endEdge; // the burst's edges at the capture's rate
    Loopback &m_loopback;
    int m_trials;
    QString m_folder;
    MainWindow m_window;
    std::vector<Condition> m_conditions;
    std::function<void()> m_done;
    int m_conditionIndex = -1;
    std::vector<float> m_stimulus;
    std::vector<Trial> m_results;
    int m_trial = 0;
    bool m_eachTrial = false;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int trials = 30;
    std::string source = "null.monitor";
    std::string datings; // file for the capture's fragment datings, if any
    std::string positions; // file prefix for the sink's positions against the recording
    const QStringList args = app.arguments();
    const bool eachTrial = args.contains(QLatin1String("--each"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--trials"))
            trials = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--source"))
            source = args[i + 1].toStdString();
        else if (args[i] == QLatin1String("--datings"))
            datings = args[i + 1].toStdString();
        else if (args[i] == QLatin1String("--positions"))
            positions = args[i + 1].toStdString();
    }

    Loopback loopback;
    std::string error;
    if (!loopback.start(source, kRate, &error)) {
        std::fprintf(stderr, "bench_timing: %s\n", error.c_str());
        return 1;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_timing: no temporary folder\n");
        return 1;
    }

    TimingHarness harness(loopback, trials, folder.path());
    if (!positions.empty())
        harness.dumpPositionsTo(positions);
    if (eachTrial)
        harness.printEachTrial();
    std::printf("bench_timing: %d trials per condition at %d Hz, capture of %s at %d Hz\n", trials,
                kRate, source.c_str(), loopback.rateHz());
    // The sink renders far ahead until a low-latency stream has run for a while.
    QTimer::singleShot(3000, &harness, [&] {
        harness.runAll({{0.25, 1.25}, {0.25, 2.5}, {3.0, 1.25}, {3.0, 2.5}}, [&] {
            if (!datings.empty())
                loopback.dumpDatings(datings);
            if (loopback.overflowed())
                std::printf("\nwarning: the capture overflowed; figures may be off\n");
            app.quit();
        });
    });
    return app.exec();
}
