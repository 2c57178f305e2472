#pragma once

// Runs one test function again in a child process inside a new user namespace,
// so that file-system faults can be staged on any machine, as root or not:
//  - with a tmpfs size, in a user and mount namespace (mapped to root there) on
//    a private tmpfs of that size, mounted over `mountPoint`: a disk that fills;
//  - without one, in a bare user namespace whose process holds no capability,
//    so permission bits hold even for root: a folder nobody may write into;
//  - with both, the tmpfs mounted first: a full disk under such a folder.
// The child sees LULLEN_NS_CHILD=1 and does the checks; the parent passes or
// fails with the child's exit status and shows its output.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace namespacerun {

inline bool inChild()
{
    return qEnvironmentVariableIntValue("LULLEN_NS_CHILD") == 1;
}

// The folder the child works in: the tmpfs mount point, or the prepared folder.
inline QString childFolder()
{
    return qEnvironmentVariable("LULLEN_NS_FOLDER");
}

struct Outcome
{
    bool passed = false;
    QString output; // the child's standard output and error
};

// tmpfsKiB 0: a bare user namespace, `folder` used as it is.
// withoutCapabilities: on the tmpfs, too, permission bits hold.
inline Outcome rerun(const QString &folder, int tmpfsKiB, bool withoutCapabilities = false)
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag(); tag && *tag)
        function += QLatin1Char(':') + QString::fromUtf8(tag);

    QStringList args{QStringLiteral("--user")};
    if (tmpfsKiB > 0) {
        args << QStringLiteral("--map-root-user") << QStringLiteral("--mount") << QStringLiteral("--")
             << QStringLiteral("/bin/sh") << QStringLiteral("-c")
             << QStringLiteral("mount -t tmpfs -o size=%1k,mode=0755 lullen-test \"$LULLEN_NS_FOLDER\""
                               " && exec %2 \"$0\" \"$@\"")
                    .arg(tmpfsKiB)
                    .arg(withoutCapabilities ? QStringLiteral("unshare --user --") : QString());
    } else {
        args << QStringLiteral("--");
    }
    args << QCoreApplication::applicationFilePath() << function;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LULLEN_NS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("LULLEN_NS_FOLDER"), folder);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), args);
    Outcome outcome;
    if (!child.waitForStarted(30000)) {
        outcome.output = QStringLiteral("unshare could not be started: ") + child.errorString();
        return outcome;
    }
    child.waitForFinished(240000);
    outcome.output = QString::fromLocal8Bit(child.readAll());
    outcome.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return outcome;
}

} // namespace namespacerun

// In a test function: runs the rest of it in the child, and in the parent only
// reports how the child did.
#define LULLEN_IN_NAMESPACE(folder, tmpfsKiB)                                      \
    do {                                                                           \
        if (!namespacerun::inChild()) {                                            \
            const namespacerun::Outcome outcome = namespacerun::rerun(folder, tmpfsKiB); \
            QVERIFY2(outcome.passed, qPrintable(outcome.output));                  \
            return;                                                                \
        }                                                                          \
    } while (false)
