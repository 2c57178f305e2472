/*
 * Checks a name for three characters and spells out the same three for display, so a refused name
 * still fits on one line.
 */
#include "stimulusnames.h"

#include <QStringList>

QString stimulusNameProblem(const QString &name)
{
    QStringList held;
    if (name.contains(QLatin1Char('\t')))
        held << QStringLiteral("a tab");
    if (name.contains(QLatin1Char('\n')))
        held << QStringLiteral("a line feed");
    if (name.contains(QLatin1Char('\r')))
        held << QStringLiteral("a carriage return");
    if (held.isEmpty())
        return {};
    // A tab and a line feed give "its name holds a tab and a line feed, which...".
    return QStringLiteral("its name holds %1, which would split its row in the result files")
        .arg(held.join(QStringLiteral(" and ")));
}

QString shownStimulusName(const QString &name)
{
    QString shown = name;
    // Backslashes already present stay single, so the result cannot be turned back into the name.
    shown.replace(QLatin1Char('\t'), QStringLiteral("\\t"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return shown;
}
