/*
 * Lays out a fixed grid of captions and value labels once, then only rewrites the values' text.
 * The small formatting helpers turn each measure into a string and put a dash where the session
 * left it undefined. Showing a session overwrites every value label, so nothing of an earlier one
 * remains, and clearing blanks the same set. The panel computes no measure itself.
 */
#include "summarypanel.h"

#include "summary.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>

#include <cmath>

namespace {

// What the box shows for a measure the answers leave undefined.
const QString kUndefined = QStringLiteral("–");

// `value` with `decimals` decimals; one that rounds to zero shows no sign.
QString fixed(double value, int decimals)
{
    // The test is made on the rounded text: -0.004 at two decimals reads "0.00", so the value is
    // replaced by plain zero and "-0.00" never appears. -0.006 rounds to "-0.01" and keeps its
    // sign.
    if (QString::number(std::abs(value), 'f', decimals).toDouble() == 0.0)
        value = 0.0;
    return QString::number(value, 'f', decimals);
}

// For measures that may be missing: the dash stands for no value, so a real zero still reads as a
// number.
QString fixedOr(const std::optional<double> &value, int decimals)
{
    return value ? fixed(*value, decimals) : kUndefined;
}

// A rate with its count behind it: "0.750 (3 of 4)".
QString rateText(const std::optional<double> &rate, int count, int trials)
{
    // Without a rate the count is dropped too, so a session with no trials of a kind shows a dash
    // and not "0 of 0".
    if (!rate)
        return kUndefined;
    return QStringLiteral("%1 (%2 of %3)").arg(fixed(*rate, 3)).arg(count).arg(trials);
}

// Milliseconds, whole.
QString msText(const std::optional<double> &ms)
{
    // Halves round away from zero: 512.5 shows as 513.
    return ms ? QString::number(std::llround(*ms)) : kUndefined;
}

// The label is created without a parent; adding it to the panel's grid makes the panel its owner,
// which deletes it. A label not added would leak.
QLabel *nameLabel(const QString &text, const QString &toolTip = QString())
{
    auto *label = new QLabel(text);
    label->setToolTip(toolTip);
    return label;
}

// Parentless like the captions until the grid takes it. It starts without text, and its object
// name lets it be found among the panel's children.
QLabel *valueLabel(const char *objectName)
{
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The order matters at two points: the value labels must exist before the grid takes them, and
// clearing comes last because it goes through all of them.
SummaryPanel::SummaryPanel(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("groupBoxSummary"));
    // Its own height only: the control rows above keep the window's spare room.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Read while the window is locked for the listener's window: as dark as ever.
    QPalette readable = palette();
    // A disabled window normally greys its text. Copying the active colours into the disabled
    // group for both text roles prevents that here, and the labels inherit the palette from the
    // panel.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    setPalette(readable);
    m_answered = valueLabel("labelSummaryAnswered");
    m_percentCorrect = valueLabel("labelSummaryPercentCorrect");
    m_hitRate = valueLabel("labelSummaryHitRate");
    m_falseAlarmRate = valueLabel("labelSummaryFalseAlarmRate");
    m_dPrime = valueLabel("labelSummaryDPrime");
    m_criterion = valueLabel("labelSummaryCriterion");
    m_rtMotherCorrect = valueLabel("labelSummaryRtMotherCorrect");
    m_rtMotherIncorrect = valueLabel("labelSummaryRtMotherIncorrect");
    m_rtStrangerCorrect = valueLabel("labelSummaryRtStrangerCorrect");
    m_rtStrangerIncorrect = valueLabel("labelSummaryRtStrangerIncorrect");

    // Shared tooltip of d′ and c. The added halves keep both rates off 0 and 1, where the
    // z-transform is infinite: 4 hits in 4 trials give 4.5 / 5 = 0.9.
    const QString corrected =
        QStringLiteral("With the log-linear correction: H = (hits + 0.5) / (mother's-voice "
                       "trials + 1), F = (false alarms + 0.5) / (stranger's-voice trials + 1)");
    // Constructed on the panel, so it is installed as its layout and each widget added becomes the
    // panel's child. Captions sit in columns 0 and 2, values in 1 and 3.
    auto *grid = new QGridLayout(this);
    grid->addWidget(nameLabel(QStringLiteral("Answered")), 0, 0);
    grid->addWidget(m_answered, 0, 1);
    grid->addWidget(nameLabel(QStringLiteral("Correct")), 0, 2);
    grid->addWidget(m_percentCorrect, 0, 3);
    grid->addWidget(nameLabel(QStringLiteral("Hit rate"),
                              QStringLiteral("\"Mother\" to the mother's voice")),
                    1, 0);
    grid->addWidget(m_hitRate, 1, 1);
    grid->addWidget(nameLabel(QStringLiteral("False-alarm rate"),
                              QStringLiteral("\"Mother\" to a stranger's voice")),
                    1, 2);
    grid->addWidget(m_falseAlarmRate, 1, 3);
    grid->addWidget(nameLabel(QStringLiteral("d′"), corrected), 2, 0);
    grid->addWidget(m_dPrime, 2, 1);
    grid->addWidget(nameLabel(QStringLiteral("Criterion c"), corrected), 2, 2);
    grid->addWidget(m_criterion, 2, 3);
    // From here on the grid reads as a small table: the two column heads stand over the value
    // columns, and column 2 stays empty.
    grid->addWidget(nameLabel(QStringLiteral("Median RT (ms)")), 3, 0);
    grid->addWidget(nameLabel(QStringLiteral("correct")), 3, 1);
    grid->addWidget(nameLabel(QStringLiteral("incorrect")), 3, 3);
    grid->addWidget(nameLabel(QStringLiteral("Mother's voice")), 4, 0);
    grid->addWidget(m_rtMotherCorrect, 4, 1);
    grid->addWidget(m_rtMotherIncorrect, 4, 3);
    grid->addWidget(nameLabel(QStringLiteral("Stranger's voice")), 5, 0);
    grid->addWidget(m_rtStrangerCorrect, 5, 1);
    grid->addWidget(m_rtStrangerIncorrect, 5, 3);
    // Only the value columns stretch, sharing spare width equally.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    clearSummary();
}

// Fills the box from one finished session; a measure may be absent, but its label is still
// written.
void SummaryPanel::showSummary(const QString &session, const SessionSummary &summary, int planned)
{
    setTitle(QStringLiteral("Summary: %1").arg(session));
    // Counted against the planned trials, so a session broken off early shows as incomplete, for
    // example "12 of 40".
    m_answered->setText(QStringLiteral("%1 of %2").arg(summary.answered).arg(planned));
    // Shown as it comes, with no scaling, so the summary must hold 75.0 and not 0.75 for three in
    // four.
    m_percentCorrect->setText(summary.percentCorrect ? fixed(*summary.percentCorrect, 1)
                                                           + QStringLiteral(" %")
                                                     : kUndefined);
    // Each rate is set beside the number of trials with its own kind of voice, not the planned
    // total.
    m_hitRate->setText(rateText(summary.hitRate, summary.hits, summary.motherTrials));
    m_falseAlarmRate->setText(
        rateText(summary.falseAlarmRate, summary.falseAlarms, summary.strangerTrials));
    m_dPrime->setText(fixedOr(summary.dPrime, 2));
    m_criterion->setText(fixedOr(summary.criterion, 2));
    m_rtMotherCorrect->setText(msText(summary.rtMotherCorrect));
    m_rtMotherIncorrect->setText(msText(summary.rtMotherIncorrect));
    m_rtStrangerCorrect->setText(msText(summary.rtStrangerCorrect));
    m_rtStrangerIncorrect->setText(msText(summary.rtStrangerIncorrect));
}

// Blank is not the same as the dash: blank means no session to show, the dash a session without
// that measure. A new value label must be added to this list too, or its old text would outlive
// the session.
void SummaryPanel::clearSummary()
{
    setTitle(QStringLiteral("Summary"));
    for (QLabel *label : {m_answered, m_percentCorrect, m_hitRate, m_falseAlarmRate, m_dPrime,
                          m_criterion, m_rtMotherCorrect, m_rtMotherIncorrect, m_rtStrangerCorrect,
                          m_rtStrangerIncorrect})
        label->clear();
}
