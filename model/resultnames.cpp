/*
 * Builds the companion names by splitting at the last dot: "s012.v2.txt" gives
 * "s012.v2_entries.txt", and a name without a dot, "s012", gives "s012_entries." with the dot
 * kept.
 */
#include "resultnames.h"

#include <QFileInfo>

CompanionNames companionNames(const QString &recordsPath)
{
    const QFileInfo info(recordsPath);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    return {base + QStringLiteral("_entries.") + suffix,
            base + QStringLiteral("_parameters.") + suffix};
}

QString timingFileName(const QString &recordsPath)
{
    const QFileInfo info(recordsPath);
    return info.completeBaseName() + QStringLiteral("_timing.") + info.suffix();
}
