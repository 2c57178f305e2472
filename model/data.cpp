/*
 * Fills in the starting values of a session that depend on the desktop folder or the subject code,
 * and provides the path and rounding helpers.
 */
#include "data.h"

#include <QStandardPaths>

#include <cmath>
#include <limits>

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString outputFolderFor(const QString &defaultFilePath, const QString &subCode)
{
    return defaultFilePath + QLatin1Char('/') + subCode;
}

Record::Record() : filePath(desktopFolder()) {}

Entry::Entry() : filePath(desktopFolder()) {}

Data::Data()
    : defaultFilePath(desktopFolder())
{
    const QString code = QStringLiteral("CHD001");
    // defaultFilePath is already set by the initializer list, so the result folder can be built
    // from it here.
    outputFilePath = outputFolderFor(defaultFilePath, code);
    wavFilePath = defaultFilePath;
    subCode = code;
    outputFileName = code + QStringLiteral("_records.txt");
    outputFileName_entries = code + QStringLiteral("_entries.txt");
    outputFileName_parameters = code + QStringLiteral("_parameters.txt");
    sesTypeNames = {QStringLiteral("practice"), QStringLiteral("experiment")};
    soundTypeNames = {QStringLiteral(".wav files"), QStringLiteral("reserved")};
    mainParameterNames = {QStringLiteral("sound files"), QStringLiteral("reserved")};
    wavFileName = QStringLiteral("MOV001_01.wav");
}

int floorToInt(double x)
{
    // Tested first because NaN fails both range comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(x))
        return 0;
    const double f = std::floor(x);
    // The limits are compared as doubles before the cast, since casting an out-of-range value is
    // undefined: -2.1 gives -3, 1e12 gives 2147483647.
    if (f <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (f >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(f);
}
