/*
 * Tells from a file's name and the subject code whose voice it holds, and books the listener's
 * answers into Data. recordAnswer() guards the trial and passes the answer to scoreAnswer(), which
 * fills the entry and adds to the file's sums; averageReactionTimes() later turns those sums into
 * means in the same fields. A non-empty resp is the mark of an answered trial, on which
 * recordAnswer() and answeredTrials() both rely.
 */
#include "responses.h"

#include "data.h"

QString motherVoiceKey(const QString &subCode)
{
    return subCode.right(3);
}

bool isMotherVoice(const QString &wavFileName, const QString &subCode)
{
    // The key may stand anywhere in the name: the code "S012" gives "012", which matches
    // "a012_1.wav" and also "x0123.wav".
    return wavFileName.contains(motherVoiceKey(subCode), Qt::CaseSensitive);
}

QString voiceCategory(const QString &wavFileName, const QString &subCode)
{
    return isMotherVoice(wavFileName, subCode) ? motherCategory() : strangerCategory();
}

QString emptySubjectCodeProblem()
{
    return QStringLiteral("The subject code is empty. Type the listener's code: the "
                          "mother's-voice files are those whose names hold its last "
                          "three characters.");
}

QString voiceKeyWarning(int nMother, int nFiles, const QString &subCode)
{
    // A mix of both voices needs no warning: 3 of 10 returns empty, 0 of 10 or 10 of 10 goes on to
    // the sentence.
    if (nFiles <= 0 || (nMother != 0 && nMother != nFiles))
        return {};
    // The last three texts go in through one arg() call, which fills them in a single pass, so a
    // subject code that holds "%5" is shown as typed.
    return QStringLiteral("%1 of the %2 files carry the key \"%3\" (the last three characters "
                          "of the subject code %4), so every file counts as %5 voice.")
        .arg(nMother == 0 ? QStringLiteral("None") : QStringLiteral("All"))
        .arg(nFiles)
        .arg(motherVoiceKey(subCode), subCode,
             nMother == 0 ? QStringLiteral("a stranger's") : QStringLiteral("the mother's"));
}

bool scoreAnswer(Data &d, int trial, int file, int response, double rtMs)
{
    if (trial < 0 || trial >= d.entries.size() || file < 0 || file >= d.records.size())
        return false;
    Entry &entry = d.entries[trial];
    const QString stim = voiceCategory(entry.fileName, d.subCode);
    entry.stim = stim;
    // Whatever is not Mother is scored as a stranger answer, so Ready and Next must not be passed
    // in.
    entry.resp = response == Response::Mother ? motherCategory() : strangerCategory();
    entry.correctness = entry.resp == entry.stim;
    entry.rt = rtMs;

    Record &record = d.records[file];
    record.stim = stim;
    if (response == Response::Mother)
        ++record.nMother;
    else
        ++record.nStranger;
    record.rt += rtMs;
    if (entry.correctness)
        record.rt_correct += rtMs;
    else
        record.rt_incorrect += rtMs;
    return true;
}

AnswerOutcome recordAnswer(Data &d, int trial, int file, const QString &fileName, int response,
                           double rtMs)
{
    // The same check as in scoreAnswer(), needed here because the entry is read first; it also
    // means the scoring below cannot fail on an index.
    if (trial < 0 || trial >= d.entries.size() || file < 0 || file >= d.records.size())
        return AnswerOutcome::NoTrial;
    Entry &entry = d.entries[trial];
    if (!entry.resp.isEmpty())
        return AnswerOutcome::AnsweredAlready;
    if (entry.fileName.isEmpty())
        entry.fileName = fileName;
    scoreAnswer(d, trial, file, response, rtMs);
    return AnswerOutcome::Recorded;
}

void averageReactionTimes(Data &d)
{
    for (Record &r : d.records) {
        // A mother's-voice file with three "Mother" answers summing to 1500 ms and one "Stranger"
        // answer of 700 ms gets rt 2200 / 4 = 550, rt_correct 1500 / 3 = 500 and rt_incorrect 700.
        const int n = r.nMother + r.nStranger;
        if (n != 0)
            r.rt = r.rt / n;
        // Correct answers to a mother's voice are its "Mother" answers, and the
        // reverse for a stranger's: each mean divides by the answers that fed it.
        const bool mother = isMotherVoice(r.fileName, d.subCode);
        const int nCorrect = mother ? r.nMother : r.nStranger;
        const int nIncorrect = mother ? r.nStranger : r.nMother;
        if (nCorrect != 0)
            r.rt_correct = r.rt_correct / nCorrect;
        if (nIncorrect != 0)
            r.rt_incorrect = r.rt_incorrect / nIncorrect;
    }
}

int answeredTrials(const Data &d)
{
    int n = 0;
    // The count stops at the first entry without an answer; answers after such a gap are not
    // counted.
    while (n < d.entries.size() && !d.entries.at(n).resp.isEmpty())
        ++n;
    return n;
}
