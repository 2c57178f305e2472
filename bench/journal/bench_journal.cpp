// What one answer costs the session journal: SessionJournal::append (one
// line written and synced to the device) against the same line written to an
// open file without a sync. The answer is journaled before the next trial is
// prepared, inside the pause before the next sound (1 s and more), so the
// figure to read is the append median against that pause.
//
// The journal goes where the program keeps it, the user's data folder (under
// $HOME), so the sync meets the disk the program would use; /tmp is often a
// RAM file system, where a sync costs nothing. The run interleaves the
// repetitions of both benchmarks and ends with the medians and their ratio.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "data.h"
#include "responses.h"
#include "sessionjournal.h"

namespace {

Data session()
{
    Data d;
    for (int i = 0; i < 60; ++i) {
        Record r;
        r.filePath = QStringLiteral("/stimuli/set A");
        r.fileName = QStringLiteral("MOV%1_01.wav").arg(i, 3, 10, QLatin1Char('0'));
        d.records.append(r);
    }
    return d;
}

Entry answer(int trial)
{
    Entry e;
    e.fileName = QStringLiteral("MOV%1_01.wav").arg(trial % 60, 3, 10, QLatin1Char('0'));
    e.stim = motherCategory();
    e.resp = trial % 3 ? motherCategory() : strangerCategory();
    e.correctness = e.stim == e.resp;
    e.rt = 400 + trial % 700;
    return e;
}

void journalAppend(benchmark::State &state)
{
    SessionJournal journal;
    MethodsRecord methods;
    methods.planned = 1 << 30;
    if (!journal.start(session(), methods)) {
        state.SkipWithError("the journal cannot be started");
        return;
    }
    int trial = 0;
    for (auto _ : state) {
        const bool ok = journal.append(trial, trial % 60, answer(trial));
        benchmark::DoNotOptimize(ok);
        ++trial;
    }
    journal.finish();
}

// The same line, written to an open file and not synced: what the append
// would cost if the answer were left to the page cache.
void unsyncedWrite(benchmark::State &state)
{
    const QString path = SessionJournal::folder() + QStringLiteral("/unsynced.txt");
    QDir().mkpath(SessionJournal::folder());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    int trial = 0;
    for (auto _ : state) {
        const Entry e = answer(trial);
        const QByteArray line = "trial\t" + QByteArray::number(trial) + '\t'
                                + QByteArray::number(trial % 60) + '\t' + e.fileName.toUtf8()
                                + '\t' + e.stim.toUtf8() + '\t' + e.resp.toUtf8() + '\t'
                                + (e.correctness ? "1" : "0") + '\t' + QByteArray::number(e.rt)
                                + '\n';
        benchmark::DoNotOptimize(::write(fd, line.constData(), size_t(line.size())));
        ++trial;
    }
    ::close(fd);
    QFile::remove(path);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                m_median[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double ours = m_median["journal_append"];
        const double peer = m_median["unsynced_write"];
        std::printf("\nmedian real time (us)   journal append   unsynced write   append/unsynced\n");
        std::printf("                        %14.1f   %14.2f   %15.1f\n", ours, peer,
                    peer > 0 ? ours / peer : 0.0);
        std::printf("append / 1 s pause: %.4f %%\n", ours / 1e6 * 100.0);
    }

private:
    std::map<std::string, double> m_median; // us
};

} // namespace

int main(int argc, char **argv)
{
    // The journal under $HOME, in a folder of its own for this run.
    QTemporaryDir data(QDir::homePath() + QStringLiteral("/.lullen-bench-journal-XXXXXX"));
    if (!data.isValid()) {
        std::fprintf(stderr, "bench_journal: no folder under the home folder\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QStorageInfo storage(data.path());
    std::printf("journal folder %s on %s (%s)\n", qPrintable(SessionJournal::folder()),
                storage.device().constData(), storage.fileSystemType().constData());

    for (auto [name, fn] : {std::pair{"journal_append", &journalAppend},
                            std::pair{"unsynced_write", &unsyncedWrite}})
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime(0.2)
            ->Repetitions(11)
            ->ReportAggregatesOnly(true);

    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
