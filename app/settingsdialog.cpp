/*
 * Shows a LabSettings as a form and gives back an edited copy. The constructor fills the widgets
 * from the settings it is given, with small helpers making the key, text and number fields. OK
 * runs accept(), which closes the dialog only when keyProblem() finds nothing to object to. The
 * caller then reads the result through settings(); nothing is saved here, and the caller's own
 * settings stay unchanged until it assigns that result.
 */
#include "settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace {

// The answers' names as the messages of keyProblem() quote them.
const QString kMother = QStringLiteral("\"Mother\"");
const QString kStranger = QStringLiteral("\"Stranger\"");
const QString kReady = QStringLiteral("\"I am ready / Next\"");

// Reads the key in the portable form that portable() writes, which does not change with the
// desktop's language or platform.
QKeySequenceEdit *keyEdit(const QString &portableKey, const char *name, QWidget *parent)
{
    auto *edit = new QKeySequenceEdit(QKeySequence(portableKey, QKeySequence::PortableText), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setClearButtonEnabled(true);
    // One key each: a key pressed after another takes its place.
    QObject::connect(edit, &QKeySequenceEdit::keySequenceChanged, edit,
                     [edit](const QKeySequence &keys) {
                         // Pressing A and then B first gives the sequence "A, B", which is cut to
                         // "B". Setting it emits the signal again, but with one key the test fails
                         // and the recursion ends there.
                         if (keys.count() > 1)
                             edit->setKeySequence(QKeySequence(keys[keys.count() - 1]));
                     });
    return edit;
}

// A text field `lines` lines high, in which Tab moves on as in the other fields.
QPlainTextEdit *textEdit(const QString &text, int lines, const char *name, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setTabChangesFocus(true);
    // A fixed height must hold more than the lines themselves: the document's margin above and
    // below the text, and the widget's own margins around it. Without these the last line would be
    // partly hidden.
    const QMargins m = edit->contentsMargins();
    const int margin = int(edit->document()->documentMargin());
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * margin + m.top() + m.bottom());
    return edit;
}

QSpinBox *spinBox(int value, int maximum, const char *name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // The range comes before the value: a new QSpinBox ends at 99, so a value of 500 set first
    // would be cut to 99. A value beyond `maximum` is still cut to it.
    box->setRange(0, maximum);
    box->setValue(value);
    return box;
}

// A cleared field gives an empty text, which keyProblem() refuses only while keyboard answers are
// on.
QString portable(const QKeySequenceEdit *edit)
{
    return edit->keySequence().toString(QKeySequence::PortableText);
}

} // namespace

SettingsDialog::SettingsDialog(const LabSettings &settings, QWidget *parent)
    : QDialog(parent), given(settings)
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));

    spinBoxSilentInterval = spinBox(settings.silentIntervalMs, LabSettings::kMaxSilentIntervalMs,
                                    "spinBoxSilentInterval", this);

    // The screens connected now, and a kept one that is not: it stays chosen
    // until the experimenter chooses another.
    comboBoxListenerScreen = new QComboBox(this);
    comboBoxListenerScreen->setObjectName(QStringLiteral("comboBoxListenerScreen"));
    // The second argument is the entry's data, the screen name that settings() reads back; the
    // label is for display only.
    comboBoxListenerScreen->addItem(QStringLiteral("The experimenter window's screen"), QString());
    for (const QScreen *screen : QGuiApplication::screens())
        comboBoxListenerScreen->addItem(QStringLiteral("%1 (%2 \u00d7 %3)")
                                            .arg(screen->name())
                                            .arg(screen->size().width())
                                            .arg(screen->size().height()),
                                        screen->name());
    int screenIndex = comboBoxListenerScreen->findData(settings.listenerScreen);
    // findData() gives -1 for a name that no connected screen has. Without the added entry, OK
    // would quietly replace the kept screen with another.
    if (screenIndex < 0) {
        comboBoxListenerScreen->addItem(
            QStringLiteral("%1 (not connected)").arg(settings.listenerScreen), settings.listenerScreen);
        screenIndex = comboBoxListenerScreen->count() - 1;
    }
    comboBoxListenerScreen->setCurrentIndex(screenIndex);

    checkBoxFullScreen = new QCheckBox(QStringLiteral("Full screen"), this);
    checkBoxFullScreen->setObjectName(QStringLiteral("checkBoxFullScreen"));
    checkBoxFullScreen->setChecked(settings.listenerFullScreen);

    checkBoxKeyboardAnswers = new QCheckBox(QStringLiteral("Keyboard answers"), this);
    checkBoxKeyboardAnswers->setObjectName(QStringLiteral("checkBoxKeyboardAnswers"));
    checkBoxKeyboardAnswers->setChecked(settings.keyboardAnswers);
    keySequenceEditMother = keyEdit(settings.keyMother, "keySequenceEditMother", this);
    keySequenceEditStranger = keyEdit(settings.keyStranger, "keySequenceEditStranger", this);
    keySequenceEditReady = keyEdit(settings.keyReady, "keySequenceEditReady", this);

    spinBoxBreakEvery =
        spinBox(settings.breakEvery, LabSettings::kMaxBreakEvery, "spinBoxBreakEvery", this);
    // Qt shows this text in place of the box's minimum, here 0, so 0 reads as "no breaks".
    spinBoxBreakEvery->setSpecialValueText(QStringLiteral("no breaks"));
    plainTextEditBreakText = textEdit(settings.breakText, 3, "plainTextEditBreakText", this);

    comboBoxOrder = new QComboBox(this);
    comboBoxOrder->setObjectName(QStringLiteral("comboBoxOrder"));
    // The order's value travels as the entry's data, so entries can be moved or reworded without
    // changing what settings() returns.
    comboBoxOrder->addItem(QStringLiteral("shuffle"), int(LabSettings::Order::Shuffle));
    comboBoxOrder->addItem(QStringLiteral("no file twice in a row"), int(LabSettings::Order::NoRepeat));
    comboBoxOrder->setCurrentIndex(comboBoxOrder->findData(int(settings.order)));

    plainTextEditInstruction = textEdit(settings.instruction, 5, "plainTextEditInstruction", this);

    labelProblem = new QLabel(this);
    labelProblem->setObjectName(QStringLiteral("labelProblem"));
    labelProblem->setWordWrap(true);
    // Takes no room in the layout until accept() has a problem to show.
    labelProblem->hide();

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // Goes to this class's accept(), so OK passes the key check first; Cancel leaves without it.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Silent interval (ms)"), spinBoxSilentInterval);
    form->addRow(QStringLiteral("Listener screen"), comboBoxListenerScreen);
    form->addRow(QString(), checkBoxFullScreen);
    form->addRow(QString(), checkBoxKeyboardAnswers);
    form->addRow(QStringLiteral("Mother"), keySequenceEditMother);
    form->addRow(QStringLiteral("Stranger"), keySequenceEditStranger);
    form->addRow(QStringLiteral("I am ready / Next"), keySequenceEditReady);
    form->addRow(QStringLiteral("Break every N trials"), spinBoxBreakEvery);
    form->addRow(QStringLiteral("Break text"), plainTextEditBreakText);
    form->addRow(QStringLiteral("Order"), comboBoxOrder);
    form->addRow(QStringLiteral("Instruction"), plainTextEditInstruction);
    // Created with the dialog as parent, this becomes its layout. The widgets already belong to
    // the dialog, which deletes them; the layouts only place them.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(labelProblem);
    layout->addWidget(buttonBox);

    // A field that does nothing under the choices made is off.
    const auto enableKeys = [this](bool on) {
        for (QKeySequenceEdit *edit :
             {keySequenceEditMother, keySequenceEditStranger, keySequenceEditReady})
            edit->setEnabled(on);
    };
    connect(checkBoxKeyboardAnswers, &QCheckBox::toggled, this, enableKeys);
    // toggled() reports changes only, and the box was set before the connection was made, so the
    // starting state has to be applied by hand. The break text below needs the same.
    enableKeys(settings.keyboardAnswers);
    const auto enableBreakText = [this](int every) { plainTextEditBreakText->setEnabled(every > 0); };
    connect(spinBoxBreakEvery, &QSpinBox::valueChanged, this, enableBreakText);
    enableBreakText(settings.breakEvery);
}

LabSettings SettingsDialog::settings() const
{
    // Starts from the settings given, so that values without a field here, such as stimulusFolder,
    // survive when the caller replaces its settings with the result. A new setting with a widget
    // needs a line below, or its edits are lost.
    LabSettings l = given;
    l.silentIntervalMs = spinBoxSilentInterval->value();
    // Taken from the data, not the text, so a screen that is not connected keeps its bare name
    // without the "(not connected)" of its label.
    l.listenerScreen = comboBoxListenerScreen->currentData().toString();
    l.listenerFullScreen = checkBoxFullScreen->isChecked();
    l.keyboardAnswers = checkBoxKeyboardAnswers->isChecked();
    // Keys are read even while their fields are off, so switching keyboard answers off and later
    // on again brings them back.
    l.keyMother = portable(keySequenceEditMother);
    l.keyStranger = portable(keySequenceEditStranger);
    l.keyReady = portable(keySequenceEditReady);
    l.breakEvery = spinBoxBreakEvery->value();
    l.breakText = plainTextEditBreakText->toPlainText();
    l.order = LabSettings::Order(comboBoxOrder->currentData().toInt());
    l.instruction = plainTextEditInstruction->toPlainText();
    return l;
}

// On a problem the dialog stays open with the entries as they are and the reason shown. Only the
// base class's accept() closes it with the Accepted result that MainWindow waits for.
void SettingsDialog::accept()
{
    const QString problem = keyProblem();
    labelProblem->setText(problem);
    labelProblem->setVisible(!problem.isEmpty());
    if (problem.isEmpty())
        QDialog::accept();
}

// Gives the first problem found as a message, or an empty text when the keys can be used. With
// keyboard answers off nothing is checked, so empty or equal keys may be kept until they are
// switched on.
QString SettingsDialog::keyProblem() const
{
    if (!checkBoxKeyboardAnswers->isChecked())
        return QString();
    const std::pair<QString, QKeySequence> keys[] = {
        {kMother, keySequenceEditMother->keySequence()},
        {kStranger, keySequenceEditStranger->keySequence()},
        {kReady, keySequenceEditReady->keySequence()},
    };
    // Empty keys are looked for first: two empty fields would otherwise count as the same key,
    // with no key to name in the message.
    for (const auto &[function, key] : keys)
        if (key.isEmpty())
            return QStringLiteral("Choose a key for %1.").arg(function);
    // Starting j after i compares each pair once and no key with itself: Mother with Stranger,
    // Mother with Ready, then Stranger with Ready.
    for (size_t i = 0; i < std::size(keys); ++i)
        for (size_t j = i + 1; j < std::size(keys); ++j)
            if (keys[i].second == keys[j].second)
                return QStringLiteral("%1 and %2 have the same key (%3): choose another key for one "
                                      "of them.")
                    .arg(keys[i].first, keys[j].first,
                         keys[i].second.toString(QKeySequence::NativeText));
    return QString();
}
