#pragma once

// What a session's answers say, as a lab reports it: percent correct, the hit
// and false-alarm rates, the sensitivity d′ and criterion c of signal
// detection with the mother's voice as the signal, and the median reaction
// times by voice and correctness. One place for the arithmetic, used by the
// experimenter window and by lullen-check --summary. A measure that the
// answers leave undefined is empty, never NaN.

#include <QList>

#include <optional>

class Entry;

struct SessionSummary
{
    int answered = 0;       // trials with an answer
    int correct = 0;        // answers that named the voice presented
    int motherTrials = 0;   // answered trials of the mother's voice
    int strangerTrials = 0; // answered trials of a stranger's voice
    int hits = 0;           // "Mother" to the mother's voice
    int falseAlarms = 0;    // "Mother" to a stranger's voice

    std::optional<double> percentCorrect; // 0..100; none without answers
    std::optional<double> hitRate;        // hits / motherTrials, uncorrected
    std::optional<double> falseAlarmRate; // falseAlarms / strangerTrials, uncorrected
    // z(H) − z(F) and −(z(H) + z(F)) / 2 on the log-linear rates
    // H = (hits + 0.5) / (motherTrials + 1), F = (falseAlarms + 0.5) /
    // (strangerTrials + 1), which stay inside (0, 1); none unless both voices
    // were answered.
    std::optional<double> dPrime;
    std::optional<double> criterion;

    // Median reaction times, ms; none where no answer of that kind was given.
    std::optional<double> rtMotherCorrect;
    std::optional<double> rtMotherIncorrect;
    std::optional<double> rtStrangerCorrect;
    std::optional<double> rtStrangerIncorrect;
};

// Collects answers one at a time, so that a long file need not be held whole:
// what it keeps is one reaction time per answer.
class SummaryTally
{
public:
    // One answered trial. rtMs: its reaction time, ms.
    void add(bool motherVoice, bool answeredMother, double rtMs);
    SessionSummary result() const;

private:
    int m_hits = 0;
    int m_misses = 0;
    int m_falseAlarms = 0;
    int m_correctRejections = 0;
    QList<double> m_rtHits, m_rtMisses, m_rtFalseAlarms, m_rtCorrectRejections;
};

// The summary of a session's entries; entries without an answer are not counted.
SessionSummary summarize(const QList<Entry> &entries);

// The inverse of the standard normal distribution function: the z with
// Φ(z) = p, for 0 < p < 1 (NaN outside), to within 1e-12 relative.
double inverseNormal(double p);

// The middle value of `values`, or the mean of the two middle ones for an even
// count; none for no values.
std::optional<double> median(QList<double> values);
