#pragma once

#include <QString>

// Codes the listener window sends through subjectResponded(int).
namespace Response {
constexpr int Ready = 0;    // "I am ready"
constexpr int Mother = 2;   // "Mother"
constexpr int Stranger = 4; // "Stranger"
constexpr int Next = 5;     // "Next"
}

// Category names as written to the entries and records.
inline const QString &motherCategory()
{
    static const QString s = QStringLiteral("mother");
    return s;
}
inline const QString &strangerCategory()
{
    static const QString s = QStringLiteral("stranger");
    return s;
}

// The key is the last three characters of the subject code (the whole code when shorter).
QString motherVoiceKey(const QString &subCode);

// A file is the mother's voice when its name contains the key, case-sensitively.
bool isMotherVoice(const QString &wavFileName, const QString &subCode);

// "mother" or "stranger" for a file name under a subject code.
QString voiceCategory(const QString &wavFileName, const QString &subCode);

// Why an empty subject code is refused: every file would count as the mother's voice.
QString emptySubjectCodeProblem();

// When none or all of `nFiles` files (`nMother` of them the mother's voice) carry
// the key of `subCode`, the sentence the experimenter is warned with; empty otherwise.
QString voiceKeyWarning(int nMother, int nFiles, const QString &subCode);

class Data;

// Scores one answer: fills entry `trial` (its file name must be set) and adds
// to the sums of record `file`. response: Response::Mother or ::Stranger;
// rtMs: reaction time, ms. False when either index is out of range.
bool scoreAnswer(Data &d, int trial, int file, int response, double rtMs);

// What became of an answer handed to recordAnswer().
enum class AnswerOutcome {
    Recorded,        // scored into its entry and its file's sums
    NoTrial,         // no trial or no file at the indices given: dropped
    AnsweredAlready, // the trial holds an answer: a second one is dropped
};

// The listener's answer to trial `trial`, which presented record `file`: an
// entry without a file name takes `fileName` (the sound presented), then the
// answer is scored. Each trial is answered once; a second answer would also
// end the session twice and divide the means again.
AnswerOutcome recordAnswer(Data &d, int trial, int file, const QString &fileName, int response,
                           double rtMs);

// Turns every record's reaction-time sums into means over the answers that
// fed them; a sum with no answers stays 0. Runs once per session.
void averageReactionTimes(Data &d);

// Trials answered so far: the leading entries that hold an answer.
int answeredTrials(const Data &d);
