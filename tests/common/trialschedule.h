#pragma once

// A session's trial list set straight into an experimenter window, as the
// folder choice would leave it, for tests and benchmarks of what a trial
// loads and charts. Needs the window's library (experimenter).

#include "windowprobe.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TrialSchedule
{
    // The files `names` of `folder` as the session's records, presented in
    // `order` (record indices), before the first trial.
    static void set(MainWindow &w, const QString &folder, const QStringList &names,
                    const QList<int> &order);
};

inline void TrialSchedule::set(MainWindow &w, const QString &folder, const QStringList &names,
                               const QList<int> &order)
{
    Session &session = sessionOf(w);
    session.sessionData.records.clear();
    for (const QString &name : names) {
        Record r;
        r.filePath = folder;
        r.fileName = name;
        session.sessionData.records.append(r);
    }
    session.sessionData.entries = QList<Entry>(order.size());
    session.randomSequence = order;
    session.nFiles = static_cast<int>(names.size());
    session.iTrial = 0;
}
