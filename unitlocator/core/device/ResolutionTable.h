#pragma once

// Numbering of stream settings on the network SDK road: the position of a resolution text in
// the SDK's resolution table, and the number of a codec text.

#include <QString>

// Position of the first exact match in the 72-entry table, or -1 when the text is not listed.
int ResolutionIndex(const QString& resolution);

// Number of the resolution table's texts (the SDK numbers them from 0).
int ResolutionCount();

// 0 "H264", 1 "H265", 2 "MJPEG", 3 "H264+", 4 "H265+" (exact comparison), or -1.
int CodecIndex(const QString& codec);
