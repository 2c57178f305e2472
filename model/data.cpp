#include "data.h"

#include <QStandardPaths>

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

Record::Record() : filePath(desktopFolder()) {}

Entry::Entry() : filePath(desktopFolder()) {}

Data::Data()
    : defaultFilePath(desktopFolder())
{
    const QString code = QStringLiteral("CHD001");
    outputFilePath = defaultFilePath + QStringLiteral("/") + code;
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
