// Timing of real trials, observed from outside the program: MainWindow schedules
// and plays each sound through the audio sink as in a session, while the null
// sink's monitor is recorded (a loopback). Every figure counts from the answer
// handed to the window, as the pause does, so preparing the trial is included.
// Reported per condition:
//   onset        the rendered first sample minus the due time (answer + pause)
//   clock        the reaction clock's start minus the rendered end of the sound
//   timing file  its onset and end against the rendered ones
//   preparation  the answer's handling (loading and charting the next sound)
//
// Usage: bench_timing [--trials N] [--source NAME] [--datings FILE] [--positions PREFIX]
//        (defaults: 30 trials, null.monitor; FILE gets the capture's fragment datings,
//        PREFIX<n> the sink's reported positions in condition n against the recording)

#include "dialoganswerer.h"
#include "loopback.h"
#include "mainwindow.h"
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

constexpr int kRate = 48000;            // Hz, session and capture
constexpr float kLevel = 0.5f;          // burst sample magnitude, full scale 1
constexpr float kThreshold = 0.25f;     // a captured sample above this is sound
constexpr int kMatchFrames = 64;        // frames matched to place a captured edge
constexpr int kAnswerDelayMs = 300;     // the simulated listener's reaction time

double ms(double ns) { return ns / 1e6; }

// A pseudo-random binary burst: every frame is +-kLevel, so the first and last
// frames are full-level edges and any 64 frames identify their place in it.
std::vector<float> burst(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<float> v(static_cast<size_t>(frames));
    for (float &x : v)
        x = (rng() & 1u) ? kLevel : -kLevel;
    return v;
}

bool writeWav16(const QString &path, const std::vector<float> &samples)
{
    std::vector<int32_t> values(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        values[i] = static_cast<int16_t>(std::lround(samples[i] * 32767.0f));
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
    double startedNs = 0;     // soundPlaying(1)
    double clockStartNs = 0;  // the reaction clock's start
    double playedOutNs = 0;   // soundPlaying(-1)
    double fileOnsetNs = 0, fileEndNs = 0; // onset and end as the timing file writes them
    int64_t captureFrom = 0;  // capture index when the response was handed over
    double onsetNs = 0, endNs = 0; // rendered, from the recording
    double datingSpreadNs = 0;     // how well the capture was dated at the end
    int64_t missingEndFrames = 0;  // burst frames never rendered at the end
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
            if (!m_window.session->audioStream)
                return;
            // The server's reports the stream's clock was fed, each once.
            const PlayoutClock clock = m_window.session->audioStream->clock();
            for (const PlayoutClock::Report &r : clock.reports()) {
                if (m_positions.empty() || r.nowNs > m_positions.back().first)
                    m_positions.push_back({double(r.nowNs), r.renderedUs});
            }
        });
    }

    // Also writes, per condition, the server's reported positions against the
    // recording: FILE<condition> with lines "time_ns position_us error_ms".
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
        m_stimulus = burst(frames, 1234u + unsigned(m_conditionIndex));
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
        w.lineEditFs->setText(QString::number(kRate));
        w.lineEditSi->setText(QString::number(c.siS * 1000.0, 'f', 3));
        w.lineEditNTimes->setText(QString::number(m_trials));
        w.checkBoxFeedBack->setChecked(false);
        w.checkBoxSaveData->setChecked(false);
        w.session->clearPrepared();
        w.getParameters();
        w.session->nRepetitions = m_trials;
        w.useStimulusFolder(folder);
        dialogs::DialogAnswerer answerer({dialogs::press(QMessageBox::Yes)});
        if (!w.prepareSession() || !answerer.done()) {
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
        m_window.updateMainwindow(response);
        t.preparationNs = double(Loopback::monotonicNs()) - t.answerNs;
        const int pauseMs =
            pauseBeforeSoundMs(m_window.session->sessionData.duration, m_window.session->sessionData.si);
        t.dueNs = t.answerNs + pauseMs * 1e6;
        if (!m_window.session->trialTimings.isEmpty())
            t.windowDueNs = double(m_window.session->trialTimings.last().dueNs);
    }

    void onSoundPlaying(int index)
    {
        Trial &t = m_results[size_t(m_trial)];
        const double now = double(Loopback::monotonicNs());
        if (index == 1) {
            t.startedNs = now;
            t.streamOnsetFrame = m_window.session->soundFirstFrame;
            return;
        }
        t.playedOutNs = now;
        t.clockStartNs = now - double(m_window.session->elapsedTimer->nsecsElapsed());
        // Let the recording catch up with the end of the sound, then answer.
        QTimer::singleShot(kAnswerDelayMs, this, [this] { answer(); });
    }

    void answer()
    {
        locate(m_results[size_t(m_trial)]);
        if (++m_trial >= m_trials) {
            // The session's last answer: handled, but it ends the condition.
            m_window.updateMainwindow(2);
            readTimingFile();
            QTimer::singleShot(200, this, [this] { nextCondition(); });
            return;
        }
        schedule(2);
    }

    // Finds the burst in the recording since the schedule. A captured edge is
    // placed within the burst by matching kMatchFrames frames, so a start the
    // monitor never saw (the server rewinds to mix a new stream in at once, and
    // the monitor cannot take back what it already delivered) is accounted for.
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
        if (first < 0 || last - first < kMatchFrames)
            return;
        const int64_t k0 = placeInBurst(cap, first);
        const int64_t k1 = placeInBurst(cap, last - kMatchFrames + 1);
        if (k0 < 0 || k1 < 0)
            return;
        // Rendered onset: where burst frame 0 lies; rendered end: the end of the
        // last frame heard.
        t.onsetNs = m_loopback.renderedAtNs(t.captureFrom + first) - double(k0) * 1e9 / kRate;
        t.captureOnsetIndex = t.captureFrom + first - k0;
        t.endNs = m_loopback.renderedAtNs(t.captureFrom + last + 1);
        t.datingSpreadNs = m_loopback.datingSpreadNs(t.captureFrom + last + 1);
        t.located = true;
        t.missingEndFrames = int64_t(m_stimulus.size()) - (k1 + kMatchFrames);
    }

    // The onset and end columns of the timing file the session would write,
    // back on the monotonic clock.
    void readTimingFile()
    {
        const QString text = timingText(m_window.session->trialTimings, m_window.session->readyAtNs,
                                        m_window.session->sessionData);
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QStringList f = lines.at(i).split(QLatin1Char('\t'));
            const int trial = f.value(0).toInt();
            if (f.size() < 5 || trial < 1 || trial > m_trials)
                continue;
            Trial &t = m_results[size_t(trial - 1)];
            const double ready = double(m_window.session->readyAtNs);
            t.fileOnsetNs = f.at(3).isEmpty() ? 0 : ready + f.at(3).toDouble() * 1e6;
            t.fileEndNs = f.at(4).isEmpty() ? 0 : ready + f.at(4).toDouble() * 1e6;
        }
    }

    // Index within the burst of the frame captured at `at`, or -1.
    int64_t placeInBurst(const std::vector<float> &cap, int64_t at) const
    {
        const auto frames = int64_t(m_stimulus.size());
        for (int64_t k = 0; k + kMatchFrames <= frames; ++k) {
            bool same = true;
            for (int j = 0; j < kMatchFrames && same; ++j)
                same = (cap[size_t(at + j)] > 0) == (m_stimulus[size_t(k + j)] > 0);
            if (same)
                return k;
        }
        return -1;
    }

    void dumpPositions()
    {
        std::vector<double> offsets;
        for (const Trial &t : m_results)
            if (t.located && t.streamOnsetFrame >= 0)
                offsets.push_back(double(t.captureOnsetIndex - t.streamOnsetFrame));
        const Stats o = stats(offsets);
        std::printf("capture index - stream frame: median %.1f, min %.1f, max %.1f\n", o.median,
                    o.min, o.max);
        const std::string path = m_positionDump + std::to_string(m_conditionIndex);
        if (FILE *f = std::fopen(path.c_str(), "w")) {
            for (const auto &[nowNs, posUs] : m_positions) {
                const double index = posUs * kRate / 1e6 + o.median;
                const double renderedNs = m_loopback.renderedAtNs(int64_t(std::llround(index)));
                std::fprintf(f, "%.0f %.0f %.4f\n", nowNs, posUs, ms(nowNs - renderedNs));
            }
            std::fclose(f);
        }
        m_positions.clear();
    }

    void report()
    {
        if (!m_positionDump.empty())
            dumpPositions();
        const Condition &c = m_conditions[size_t(m_conditionIndex)];
        std::vector<double> onset, onsetLater, started, clock, playedOut, fileOnset, fileEnd,
            windowDue, prep, length, missing, spread;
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
            started.push_back(ms(t.startedNs - t.onsetNs));
            clock.push_back(ms(t.clockStartNs - t.endNs));
            playedOut.push_back(ms(t.playedOutNs - t.endNs));
            if (t.fileOnsetNs > 0)
                fileOnset.push_back(ms(t.fileOnsetNs - t.onsetNs));
            if (t.fileEndNs > 0)
                fileEnd.push_back(ms(t.fileEndNs - t.endNs));
            length.push_back(ms(t.endNs - t.onsetNs) - c.durationS * 1000.0);
            missing.push_back(double(t.missingEndFrames) * 1000.0 / kRate);
            spread.push_back(ms(t.datingSpreadNs));
        }
        std::printf("\n== sound %.2f s, silent interval %.2f s: %d trials (%d not found in the recording)\n",
                    c.durationS, c.siS, m_trials, unlocated);
        std::printf("%-44s %9s %8s %9s %9s\n", "ms", "median", "SD", "min", "max");
        auto row = [](const char *label, const std::vector<double> &v) {
            const Stats s = stats(v);
            std::printf("%-44s %9.3f %8.3f %9.3f %9.3f\n", label, s.median, s.sd, s.min, s.max);
        };
        row("rendered onset - due (answer + pause)", onset);
        row("  the same from the second trial on", onsetLater);
        row("reaction clock start - rendered end", clock);
        row("timing file onset - rendered onset", fileOnset);
        row("timing file end - rendered end", fileEnd);
        row("soundPlaying(1) - rendered onset", started);
        row("soundPlaying(-1) handled - rendered end", playedOut);
        row("window's due - answer + pause", windowDue);
        row("answer handling (preparation)", prep);
        row("rendered length - sound length", length);
        row("end of the sound never rendered", missing);
        row("capture dating spread at the end (MAD)", spread);
        std::fflush(stdout);
    }

    QTimer m_positionTimer;
    std::vector<std::pair<double, double>> m_positions; // monotonic ns, sink position µs
    std::string m_positionDump;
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
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int trials = 30;
    std::string source = "null.monitor";
    std::string datings; // file for the capture's fragment datings, if any
    std::string positions; // file prefix for the sink's positions against the recording
    const QStringList args = app.arguments();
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
    std::printf("bench_timing: %d trials per condition, capture of %s at %d Hz\n", trials,
                source.c_str(), kRate);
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
