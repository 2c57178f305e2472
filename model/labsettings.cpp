/*
 * Reads and writes a lab's choices through QSettings, one key per field. load() fills a
 * LabSettings field by field, taking the value of a default-constructed one where the kept value
 * is absent or out of its limits; save() writes the fields back under the same keys. Both of them
 * and fileName() open the store through one helper, so they speak of the same file. A new field
 * has to be added by hand to load(), save() and operator==, since nothing ties the three lists
 * together.
 */
#include "labsettings.h"

#include <QSettings>

namespace {

// QSettings cannot be copied: returning the temporary directly builds the object in the caller's
// variable.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("lullen"),
                     QStringLiteral("lullen"));
}

// An integer kept under `key` within [low, high], or `fallback`.
int boundedInt(const QSettings &s, const QString &key, int low, int high, int fallback)
{
    bool ok = false;
    // An absent key or a text that is no number leaves ok false. For the silent interval 60000 is
    // kept, while 60001 or -1 gives the fallback, 1000; a value is not clamped to the nearer
    // limit.
    const int value = s.value(key).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

bool keptBool(const QSettings &s, const QString &key, bool fallback)
{
    const QVariant v = s.value(key);
    // Only an absent key gives the fallback. A kept text goes through QVariant's rule: empty, "0"
    // and "false" are false, other texts true.
    return v.isValid() ? v.toBool() : fallback;
}

QString keptText(const QSettings &s, const QString &key, const QString &fallback)
{
    const QVariant v = s.value(key);
    // An empty text that was kept is valid and stays empty, so a lab can clear a text whose
    // default is not empty.
    if (!v.isValid())
        return fallback;
    // A text typed into the file by hand with a comma and no quotes is read
    // back as a list of its parts.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

} // namespace

QString orderName(LabSettings::Order order)
{
    // load() compares the kept text with this one, so a changed wording makes settings kept
    // earlier read as Shuffle.
    return order == LabSettings::Order::NoRepeat ? QStringLiteral("no repeat")
                                                 : QStringLiteral("shuffle");
}

LabSettings LabSettings::load()
{
    const QSettings s = store();
    // The defaults come from the header's initialisers through this instance, so they are written
    // in one place.
    const LabSettings d;
    LabSettings l;
    l.silentIntervalMs = boundedInt(s, QStringLiteral("session/silentIntervalMs"), 0,
                                    kMaxSilentIntervalMs, d.silentIntervalMs);
    l.listenerScreen = keptText(s, QStringLiteral("listener/screen"), d.listenerScreen);
    l.listenerFullScreen = keptBool(s, QStringLiteral("listener/fullScreen"), d.listenerFullScreen);
    l.keyboardAnswers = keptBool(s, QStringLiteral("keys/enabled"), d.keyboardAnswers);
    l.keyMother = keptText(s, QStringLiteral("keys/mother"), d.keyMother);
    l.keyStranger = keptText(s, QStringLiteral("keys/stranger"), d.keyStranger);
    l.keyReady = keptText(s, QStringLiteral("keys/ready"), d.keyReady);
    l.breakEvery = boundedInt(s, QStringLiteral("breaks/every"), 0, kMaxBreakEvery, d.breakEvery);
    l.breakText = keptText(s, QStringLiteral("breaks/text"), d.breakText);
    // The match is exact: an absent key, or "No Repeat" typed by hand, gives Shuffle.
    l.order = keptText(s, QStringLiteral("session/order"), QString()) == orderName(Order::NoRepeat)
                  ? Order::NoRepeat
                  : Order::Shuffle;
    l.instruction = keptText(s, QStringLiteral("listener/instruction"), d.instruction);
    l.stimulusFolder = keptText(s, QStringLiteral("folders/stimuli"), d.stimulusFolder);
    l.resultFolder = keptText(s, QStringLiteral("folders/results"), d.resultFolder);
    return l;
}

bool LabSettings::save() const
{
    QSettings s = store();
    s.setValue(QStringLiteral("session/silentIntervalMs"), silentIntervalMs);
    s.setValue(QStringLiteral("session/order"), orderName(order));
    s.setValue(QStringLiteral("listener/screen"), listenerScreen);
    s.setValue(QStringLiteral("listener/fullScreen"), listenerFullScreen);
    s.setValue(QStringLiteral("listener/instruction"), instruction);
    s.setValue(QStringLiteral("keys/enabled"), keyboardAnswers);
    s.setValue(QStringLiteral("keys/mother"), keyMother);
    s.setValue(QStringLiteral("keys/stranger"), keyStranger);
    s.setValue(QStringLiteral("keys/ready"), keyReady);
    s.setValue(QStringLiteral("breaks/every"), breakEvery);
    s.setValue(QStringLiteral("breaks/text"), breakText);
    s.setValue(QStringLiteral("folders/stimuli"), stimulusFolder);
    s.setValue(QStringLiteral("folders/results"), resultFolder);
    // setValue() changes the copy in memory; the sync writes it out now, so that the status asked
    // next covers the writing too.
    s.sync();
    return s.status() == QSettings::NoError;
}

QString LabSettings::fileName()
{
    return store().fileName();
}

bool LabSettings::operator==(const LabSettings &o) const
{
    // The remembered folders count as well: two settings that differ just in the folder last
    // chosen are unequal.
    return silentIntervalMs == o.silentIntervalMs && listenerScreen == o.listenerScreen
           && listenerFullScreen == o.listenerFullScreen && keyboardAnswers == o.keyboardAnswers
           && keyMother == o.keyMother && keyStranger == o.keyStranger && keyReady == o.keyReady
           && breakEvery == o.breakEvery && breakText == o.breakText && order == o.order
           && instruction == o.instruction && stimulusFolder == o.stimulusFolder
           && resultFolder == o.resultFolder;
}
