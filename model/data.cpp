/*
 * Builds the starting state of a session: the desktop serves as the base for the input and output
 * paths, and one subject code yields the result folder and the three result file names.
 */
#include "data.h"

#include <QStandardPaths>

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
    // Needs defaultFilePath, which the initializer list has already set; a desktop of
    // /home/u/Desktop gives /home/u/Desktop/CHD001.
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
