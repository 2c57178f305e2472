#pragma once

// What a lab sets once for its study and keeps between sessions: kept in the
// user's settings (~/.config/lullen/lullen.conf). Every default is the
// program's plain behaviour, so a lab that sets nothing runs the usual test.

#include <QString>
#include <QStringList>

struct LabSettings
{
    // How the presentation order is drawn.
    enum class Order {
        Shuffle,  // every file nTimes, shuffled as a whole
        NoRepeat, // likewise, but no file twice in a row
    };

    int silentIntervalMs = 1000; // between the sound's end and the next onset's pause, ms

    // The listener window: the screen it opens on (QScreen::name(); empty: the
    // experimenter window's screen) and whether it fills that screen.
    QString listenerScreen;
    bool listenerFullScreen = false;

    // Keyboard answers, off by default. Each key is a QKeySequence in its
    // portable text ("F", "Space").
    bool keyboardAnswers = false;
    QString keyMother = QStringLiteral("F");
    QString keyStranger = QStringLiteral("J");
    QString keyReady = QStringLiteral("Space"); // "I am ready" and "Next"

    // A break every breakEvery trials (0: none), with its text for the listener.
    int breakEvery = 0;
    QString breakText = QStringLiteral("Time for a short break. Press \"I am ready\" to go on.");

    Order order = Order::Shuffle;

    // Shown to the listener above "I am ready"; empty: nothing shown.
    QString instruction;

    // Where the folder dialogs open: the folder last chosen in each; empty:
    // the desktop folder.
    QString stimulusFolder;
    QString resultFolder;

    // The limits a stored value must keep; outside them the default stands.
    static constexpr int kMaxSilentIntervalMs = 60000;
    static constexpr int kMaxBreakEvery = 1000000;

    // The settings as kept, each value out of its limits or unreadable
    // replaced by its default.
    static LabSettings load();
    // Keeps every value; false when the settings file cannot be written.
    bool save() const;
    // The settings file, for the experimenter told it cannot be written.
    static QString fileName();

    bool operator==(const LabSettings &other) const;
    bool operator!=(const LabSettings &other) const { return !(*this == other); }
};

// The order rule as the settings file and the methods record name it:
// "shuffle" or "no repeat".
QString orderName(LabSettings::Order order);
