#include "responses.h"

QString motherVoiceKey(const QString &subCode)
{
    return subCode.right(3);
}

bool isMotherVoice(const QString &wavFileName, const QString &subCode)
{
    return wavFileName.contains(motherVoiceKey(subCode), Qt::CaseSensitive);
}

QString voiceCategory(const QString &wavFileName, const QString &subCode)
{
    return isMotherVoice(wavFileName, subCode) ? motherCategory() : strangerCategory();
}
