// The timing file against a recording: five trials of a session through the
// test sound server while its sink's monitor is recorded and dated on the
// monotonic clock. A fault in the dating of the program's stream (the sink's
// latency added instead of taken off, or a term of it left out) moves every
// onset and end in the file by that latency, which the stream's own clock
// cannot see: only what the sink really rendered can.
#include "loopback.h"
#include "mainwindow.h"
#include "windowprobe.h"
#include "session.h"
#include "playoutclock.h"
#include "resultfiles.h"
#include "testsupport.h"

#include <cmath>
#include <vector>

class TestLoopback : public QObject
{
    Q_OBJECT

private slots:
    void timingFileMatchesTheRecording();
};

namespace {

constexpr int kRate = 48000;         // Hz, the session's
constexpr int kTrials = 5;
constexpr int kFrames = kRate / 4;   // a 0.25 s sound
constexpr int kEdgeFrames = 4096;    // matched at each edge
constexpr int kEdgeSearch = 24;      // capture frames either side of an edge
constexpr float kThreshold = 0.25f;  // a captured sample above this is sound
// How far the file may be from the recording: well inside the test sink's
// latency (about 2 ms), which a wrong dating moves it by, and well outside the
// recording's own dating (good to a few tens of µs, a few hundred when busy).
constexpr double kToleranceMs = 1.0;

} // namespace

void TestLoopback::timingFileMatchesTheRecording()
{
    Loopback loopback;
    std::string error;
    QVERIFY2(loopback.start("@DEFAULT_MONITOR@", kRate, &error), error.c_str());
    // A capture of its own first seconds is not yet dated by enough reports.
    const int capture = loopback.rateHz();
    QTRY_VERIFY_WITH_TIMEOUT(loopback.sampleCount() > capture, 10000);

    const std::vector<float> sound = loopbackBurst(kFrames, kRate, 77u, 0.5f);
    MainWindow w;
    sessionOf(w).wavSamples = QList<float>(sound.begin(), sound.end());
    sessionOf(w).sessionData.nPoints = kFrames;
    sessionOf(w).sessionData.duration = double(kFrames) / kRate;
    sessionOf(w).sessionData.si = 0.3;
    sessionOf(w).randomSequence = QList<int>(kTrials, 0);

    std::vector<int64_t> from; // capture index when each trial was started
    for (int round = 1; round <= kTrials; ++round) {
        from.push_back(loopback.sampleCount());
        sessionOf(w).stampResponse(round == 1 ? 0 : 2);
        sessionOf(w).nSoundsPlayed = 0; // as every response sets it
        sessionOf(w).playWav();
        QTRY_COMPARE_WITH_TIMEOUT(sessionOf(w).nTimerStarts, round, 10000);
    }
    // The recording catches up with the last sound's end.
    const int64_t heard = loopback.sampleCount();
    QTRY_VERIFY_WITH_TIMEOUT(loopback.sampleCount() > heard + capture / 5, 5000);
    from.push_back(loopback.sampleCount());

    // The file's onset and end, ms from "I am ready".
    const QStringList lines =
        timingText(sessionOf(w).trialTimings, sessionOf(w).readyAtNs, sessionOf(w).sessionData)
            .split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), kTrials + 1);

    const std::vector<float> recorded = loopback.samples(from.front());
    const double end = double(kFrames) * capture / kRate;
    const int edge = std::min<int>(kEdgeFrames, int(end) - 1);
    const std::vector<float> onsetEdge = resampled(sound, kRate, capture, 0.0, edge);
    const std::vector<float> endEdge = resampled(sound, kRate, capture, std::floor(end) - edge, edge);
    for (int trial = 0; trial < kTrials; ++trial) {
        // The sound between this trial's start and the next's.
        const int64_t a = from[size_t(trial)] - from.front();
        const int64_t b = from[size_t(trial) + 1] - from.front();
        int64_t first = -1, last = -1;
        for (int64_t i = a; i < b && i < int64_t(recorded.size()); ++i) {
            if (std::fabs(recorded[size_t(i)]) > kThreshold) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        QVERIFY2(first >= 0, qPrintable(QStringLiteral("trial %1 not heard").arg(trial + 1)));
        double quality = 0;
        const double onsetIndex = placeEdge(recorded, onsetEdge, first, kEdgeSearch, &quality);
        QVERIFY2(onsetIndex >= 0 && quality > 0.9,
                 qPrintable(QStringLiteral("trial %1: onset matched %2").arg(trial + 1).arg(quality)));
        const double endEdgeIndex = placeEdge(recorded, endEdge, last + 1 - edge, kEdgeSearch, &quality);
        QVERIFY2(endEdgeIndex >= 0 && quality > 0.9,
                 qPrintable(QStringLiteral("trial %1: end matched %2").arg(trial + 1).arg(quality)));
        const double endIndex = endEdgeIndex + edge + (end - std::floor(end));
        const double ready = double(sessionOf(w).readyAtNs);
        const double onsetMs =
            (loopback.renderedAtNs(double(from.front()) + onsetIndex) - ready) / 1e6;
        const double endMs = (loopback.renderedAtNs(double(from.front()) + endIndex) - ready) / 1e6;

        const QStringList f = lines.at(trial + 1).split(QLatin1Char('\t'));
        QCOMPARE(f.value(0), QString::number(trial + 1));
        const double fileOnsetMs = f.value(3).toDouble();
        const double fileEndMs = f.value(4).toDouble();
        QVERIFY2(std::abs(fileOnsetMs - onsetMs) <= kToleranceMs,
                 qPrintable(QStringLiteral("trial %1: onset %2 ms in the file, %3 ms recorded")
                                .arg(trial + 1)
                                .arg(fileOnsetMs, 0, 'f', 3)
                                .arg(onsetMs, 0, 'f', 3)));
        QVERIFY2(std::abs(fileEndMs - endMs) <= kToleranceMs,
                 qPrintable(QStringLiteral("trial %1: end %2 ms in the file, %3 ms recorded")
                                .arg(trial + 1)
                                .arg(fileEndMs, 0, 'f', 3)
                                .arg(endMs, 0, 'f', 3)));
    }
}

LULLEN_TEST_MAIN(TestLoopback)
#include "test_loopback.moc"
