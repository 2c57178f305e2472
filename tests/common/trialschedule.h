#pragma once

// A session's trial list set straight into an experimenter window, as the
// folder choice would leave it, for tests and benchmarks of what a trial
// loads and charts. Needs the window's library (experimenter).

#include "mainwindow.h"
#include "session.h"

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
    w.session->sessionData.records.clear();
    for (const QString &name : names) {
        Record r;
        r.filePath = folder;
        r.fileName = name;
        w.session->sessionData.records.append(r);
    }
    w.session->sessionData.entries = QList<Entry>(order.size());
    w.session->randomSequence = order;
    w.session->nFiles = static_cast<int>(names.size());
    w.session->iTrial = 0;
}
