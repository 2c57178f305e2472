#pragma once

// The experimenter window's "Summary" box: the measures of the session that
// ended last, shown in the control panel so that nothing has to be answered
// at a session's end. Empty until a session ends, emptied again when the
// next one is prepared.

#include <QGroupBox>

class QLabel;
struct SessionSummary;

class SummaryPanel : public QGroupBox
{
    Q_OBJECT

public:
    explicit SummaryPanel(QWidget *parent = nullptr);

    // The measures of the session named `session` (e.g. "CHD001, practice 1"),
    // which had `planned` trials.
    void showSummary(const QString &session, const SessionSummary &summary, int planned);
    // Back to the empty box.
    void clearSummary();

private:
    QLabel *m_answered = nullptr;
    QLabel *m_percentCorrect = nullptr;
    QLabel *m_hitRate = nullptr;
    QLabel *m_falseAlarmRate = nullptr;
    QLabel *m_dPrime = nullptr;
    QLabel *m_criterion = nullptr;
    QLabel *m_rtMotherCorrect = nullptr;
    QLabel *m_rtMotherIncorrect = nullptr;
    QLabel *m_rtStrangerCorrect = nullptr;
    QLabel *m_rtStrangerIncorrect = nullptr;
};
