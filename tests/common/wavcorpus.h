/*
 * Composes small WAV files in memory and returns them as named byte strings. Format bodies and
 * sample blocks are made once, then shared among the files that riff() assembles, so a change to
 * one block alters each seed that uses it. Some faults are passed to riff() as a false size, a
 * missing pad byte or another leading tag; others are cut or patched into the finished good file
 * at fixed offsets.
 */
#pragma once

// The seed inputs of the WAV reader's fuzz target, built with the fixture
// writer: small good files and corrupt ones, one fault each. fuzz/corpus holds
// them as files (fuzz/make-corpus.sh writes them with tests/wav/wavcorpus.cpp).

#include "wavfixture.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace wavcorpus {

using Seed = std::pair<QString, QByteArray>; // file name, bytes

inline QList<Seed> seeds()
{
    using namespace wavfixture;
    const QByteArray fmt16 = fmtBody(1, 1, 48000, 16);
    const QByteArray fmt16s = fmtBody(1, 2, 44100, 16);
    const QByteArray fmt8 = fmtBody(1, 1, 8000, 8);
    const QByteArray fmt24 = fmtBody(1, 2, 96000, 24);
    const QByteArray fmtFloat = fmtBody(3, 1, 48000, 32);
    // The block alignment comes out as 1 byte, because 12 / 8 is cut to 1, while the byte rate
    // counts 1.5 bytes a sample.
    const QByteArray fmt12 = fmtBody(1, 1, 48000, 12);
    const QByteArray fmt18 = fmt16 + le16(0);
    // The length must be given: without it the array would end at the first zero byte, here at
    // once. The samples are -32768, -1, 0, 1, 32767 and 4660: six mono frames or three stereo
    // ones.
    const QByteArray d16("\x00\x80\xff\xff\x00\x00\x01\x00\xff\x7f\x34\x12", 12);
    const QByteArray d8("\x00\x80\xff\x01\x7f", 5);
    const QByteArray d24("\x00\x00\x80\xff\xff\x7f\xff\xff\xff\x01\x00\x00", 12);
    const QByteArray list("INFOISFT\x06\x00\x00\x00tool1\x00", 18);
    // Little-endian 6, the number of 16-bit mono samples in the 12 bytes of d16.
    const QByteArray fact("\x06\x00\x00\x00", 4);
    // With its pad byte left out, this body puts the next tag at an odd offset: the chunk starts
    // at 36, its body at 44, the next tag at 47. A reader that skips a pad byte looks at 48
    // instead.
    const QByteArray odd("abc");

    const QByteArray ext24 = extensibleFmtBody(2, 96000, 24, 1);
    const QByteArray extFloat = extensibleFmtBody(1, 48000, 32, 3);
    const QByteArray notTag("\x00\x01\x02\x03", 4);

    const QByteArray good16 = riff({{"fmt ", fmt16}, {"data", d16}});
    QByteArray fmtTag = good16;
    fmtTag[15] = '\0'; // "fmt\0"
    QByteArray dataTag = good16;
    // The data tag sits at 36: 12 bytes of RIFF header, 8 of chunk header and 16 of format body. A
    // longer format body in good16 would move it.
    dataTag.replace(36, 4, "DATA");
    // Cutting good16 at 40 ends it before the data size field; cutting at 50 keeps 6 of its 12
    // sample bytes. The false sizes lie at the edges of 32-bit arithmetic: 2147483647 is the
    // largest signed value, 2147483649 no longer fits one, and 4294967295 is the largest unsigned
    // value.
    return {
        {"good-16-mono.wav", good16},
        {"good-16-stereo.wav", riff({{"fmt ", fmt16s}, {"data", d16}})},
        {"good-8-odd-data.wav", riff({{"fmt ", fmt8}, {"data", d8}})},
        {"good-24-stereo.wav", riff({{"fmt ", fmt24}, {"data", d24}})},
        {"chunked-list-fact.wav", riff({{"fmt ", fmt18}, {"LIST", list}, {"fact", fact}, {"data", d16}})},
        {"chunked-junk-odd.wav", riff({{"JUNK", d24}, {"fmt ", fmt16}, {"odd ", odd}, {"data", d16}})},
        {"data-before-fmt.wav", riff({{"data", d16}, {"fmt ", fmt16}})},
        {"lie-data-size.wav", riff({{"fmt ", fmt16}, {"data", d16, 4294967295u}})},
        {"lie-chunk-size.wav", riff({{"fmt ", fmt16}, {"JUNK", odd, 2147483649u}, {"data", d16}})},
        {"fmt-empty.wav", riff({{"fmt ", {}}, {"data", d16}})},
        {"float.wav", riff({{"fmt ", fmtFloat}, {"data", d16}})},
        {"bits-12.wav", riff({{"fmt ", fmt12}, {"data", d16}})},
        {"rifx.wav", riff({{"fmt ", fmt16}, {"data", d16}}, {}, "RIFX")},
        {"no-data.wav", riff({{"fmt ", fmt16}, {"LIST", list}})},
        {"truncated-header.wav", good16.left(40)},
        {"truncated-data.wav", good16.left(50)},
        {"rf64.wav", riff({{"ds64", QByteArray(28, '\0')}, {"fmt ", fmt16}, {"data", d16, 4294967295u}}, {}, "RF64")},
        {"fmt-14.wav", riff({{"fmt ", fmt16.left(14)}, {"data", d16}})},
        {"no-fmt.wav", riff({{"JUNK", fmt16}, {"data", d16}})},
        {"canonical-fmt-tag.wav", fmtTag},
        {"canonical-data-tag.wav", dataTag},
        {"odd-chunk-no-pad.wav", riff({{"fmt ", fmt16}, {"odd ", odd, {}, false}, {"data", d16}})},
        {"odd-chunk-no-pad-no-tag.wav", riff({{"fmt ", fmt16}, {"odd ", odd, {}, false}, {notTag, d16}})},
        {"odd-fmt-no-pad.wav", riff({{"fmt ", fmt16 + QByteArray(1, '\0'), {}, false}, {"data", d16}})},
        {"fmt-size-lies.wav", riff({{"fmt ", fmt18, 20u}, {"data", d16}})},
        {"oversized-before-fmt.wav", riff({{"JUNK", d24, 2147483647u}, {"fmt ", fmt16}, {"data", d16}})},
        {"junk-start.wav", riff({{"fmt ", fmt16}, {"data", d16}}, {}, "JUNK")},
        {"riff-lower-case.wav", riff({{"fmt ", fmt16}, {"data", d16}}, {}, "riff")},
        {"extensible-pcm-24-stereo.wav", riff({{"fmt ", ext24}, {"data", d24}})},
        {"extensible-float.wav", riff({{"fmt ", extFloat}, {"data", d16}})},
    };
}

} // namespace wavcorpus
