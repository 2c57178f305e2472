#pragma once

// What the session's stimulus check says about each file of a folder, as rows
// for the command line. The verdicts come from checkStimuli() on the folder's
// listing, exactly as a session is prepared; the header fields are for reading only.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <iosfwd>
#include <optional>

struct StimulusRow
{
    enum class Verdict { Usable, OtherRate, Refused };

    QString name;                 // file name in the folder
    std::optional<uint32_t> rate; // Hz, as the header declares; none when no header was read
    std::optional<uint16_t> bits;
    std::optional<uint16_t> channels;
    std::optional<double> lengthMs; // frames / rate, ms
    QString voice;                  // "mother" or "stranger"
    Verdict verdict = Verdict::Usable;
    QString reason; // why it is refused or warned about; empty when usable
};

struct FolderReport
{
    enum class Status { SessionCanStart, Refused, NoStimuli };

    double fs = 0.0; // the session's rate, Hz
    QList<StimulusRow> rows;
    QStringList folderProblems; // findings of the check that name no single file
    QString voiceWarning;       // none or all files carry the subject code's key: asked about
    Status status = Status::SessionCanStart;
};

// The report for an existing folder, with the session's built-in rate and the
// mother-voice rule for `subCode`.
FolderReport checkFolder(const QString &folder, const QString &subCode);

// "ok", "other rate" or "refused".
QString verdictName(StimulusRow::Verdict verdict);

// One aligned line per file, then one line with the outcome.
QString formatText(const FolderReport &report, const QString &folder);
// A header row and one tab-separated row per file; unknown fields are empty.
QString formatTsv(const FolderReport &report);

// While it lives, the WAV reader's own failure lines on standard error are held
// back: the checker names every reason itself, once.
class QuietReader
{
public:
    QuietReader();
    ~QuietReader();
    QuietReader(const QuietReader &) = delete;
    QuietReader &operator=(const QuietReader &) = delete;

private:
    std::streambuf *m_saved;
};
