#pragma once

// lullen-check run as a user runs it: a separate process, its exit status and
// both its outputs. Needs LULLEN_CHECK_PATH, the built program.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the checker; `asNobody` drops root's rights, so a file without read
// permission is unreadable for it too. `outputFile` replaces its standard output.
inline Run runCheck(const QStringList &arguments, bool asNobody = false, const QString &outputFile = {})
{
    QProcess p;
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    if (asNobody && ::geteuid() == 0)
        p.start(QStringLiteral("setpriv"),
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                            QStringLiteral(LULLEN_CHECK_PATH)}
                    + arguments);
    else
        p.start(QStringLiteral(LULLEN_CHECK_PATH), arguments);
    Run run;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        run.err = QStringLiteral("did not finish normally: ") + p.errorString();
        return run;
    }
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}
