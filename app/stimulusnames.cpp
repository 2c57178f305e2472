/*
 * Turns raw file-name bytes into a QString that loses nothing, then tells whether that name fits a
 * result table and how to print it. Decoding marks each stray byte with a lone low surrogate, and
 * the other two functions recognise those marks through one shared test, so the encoding and the
 * test must change together.
 */
#include "stimulusnames.h"

#include <QFile>
#include <QStringList>

namespace {

// A byte kept by stimulusNameFromBytes.
bool isKeptByte(const QString &name, qsizetype i)
{
    // A low surrogate after a high one is half of an ordinary pair, not a mark. The range starts
    // at 0xDC80 because bytes below 0x80 are ASCII and decode by themselves.
    const char16_t c = name.at(i).unicode();
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !name.at(i - 1).isHighSurrogate());
}

// The length of the character that starts at bytes[at], 1 to 4; 0 when no
// character starts there.
qsizetype characterLength(const QByteArray &bytes, qsizetype at)
{
    // Shortest first, so a match is a single character. An incomplete piece fails the round trip:
    // for C3 A9 (é), C3 alone does not come back as itself, and both bytes together do, giving 2.
    for (qsizetype length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
        const QByteArray piece = bytes.mid(at, length);
        if (QFile::encodeName(QFile::decodeName(piece)) == piece)
            return length;
    }
    return 0;
}

} // namespace

QString stimulusNameFromBytes(const QByteArray &bytes)
{
    const QString decoded = QFile::decodeName(bytes);
    // An unchanged round trip proves that decoding lost nothing.
    if (QFile::encodeName(decoded) == bytes)
        return decoded;
    QString name;
    for (qsizetype at = 0; at < bytes.size();) {
        if (const qsizetype length = characterLength(bytes, at)) {
            name += QFile::decodeName(bytes.mid(at, length));
            at += length;
        } else {
            // Bytes 61 E9 62 become "a", U+DCE9, "b"; decoding resumes at the very next byte.
            name += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes.at(at))));
            ++at;
        }
    }
    return name;
}

QString stimulusNameProblem(const QString &name)
{
    QStringList problems;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isKeptByte(name, i)) {
            problems << QStringLiteral("its name is not valid UTF-8 (each \\xNN is a byte outside "
                                       "any character), so the result files could not name it");
            // One mark is enough; the reason is given once however many there are.
            break;
        }
    }
    QStringList held;
    if (name.contains(QLatin1Char('\t')))
        held << QStringLiteral("a tab");
    if (name.contains(QLatin1Char('\n')))
        held << QStringLiteral("a line feed");
    if (name.contains(QLatin1Char('\r')))
        held << QStringLiteral("a carriage return");
    if (!held.isEmpty())
        problems << QStringLiteral("its name holds %1, which would split its row in the result files")
                        .arg(held.join(QStringLiteral(" and ")));
    return problems.join(QStringLiteral("; "));
}

QString shownStimulusName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // U+DCE9 less 0xDC00 is 0xE9, shown as \xE9. Marks start at 0x80, so there are always two
        // digits.
        if (isKeptByte(name, i))
            shown += QStringLiteral("\\x")
                     + QString::number(c.unicode() - 0xDC00, 16).toUpper();
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else
            shown += c;
    }
    return shown;
}
