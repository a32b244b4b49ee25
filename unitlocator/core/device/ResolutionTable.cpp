/*
 * Maps stream-setting texts to the numbers the network SDK road sends: a resolution text to its
 * position in a fixed table, and a codec text to its position in a five-entry list. Both are found
 * by a linear scan for an exact match.
 */
#include "core/device/ResolutionTable.h"

#include <iterator>

namespace {

// Some texts stand at several positions; the first one wins, so the later ones are never sent.
const char* const kResolutions[] = {
    "176*144",   "352*288",   "352*576",   "704*288",   "704*576",   "236*144",   "464*288",
    "464*576",   "928*288",   "928*576",   "320*240",   "640*480",   "1024*768",  "1400*1050",
    "1600*1200", "2048*1536", "854*480",   "1680*1050", "1920*1200", "2560*1600", "1280*720",
    "1920*1080", "1920*1080", "720*576",   "1280*960",  "2048*1536", "2592*1944", "2048*1520",
    "2304*1296", "3840*2160", "2048*1536", "240*240",   "256*256",   "480*480",   "512*512",
    "720*720",   "1024*1024", "1080*1080", "1280*1280", "1520*1520", "1536*1536", "1920*1920",
    "1944*1944", "1960*1960", "1984*1984", "2016*2016", "2048*2048", "2064*2064", "2080*2080",
    "2096*2096", "2128*2128", "2144*2144", "2160*2160", "2560*2560", "2832*2832", "2848*2848",
    "2864*2864", "2880*2880", "2896*2896", "2912*2912", "2928*2928", "2944*2944", "2960*2960",
    "2976*2976", "3000*3000", "3000*3000", "3072*1728", "2880*2160", "2560*1440", "2944*1656",
    "2880*1620", "4096*3072",
};
static_assert(std::size(kResolutions) == 72, "the SDK's resolution table has 72 entries");

// A codec's number is its position here, so reordering these texts changes what every caller
// sends.
const char* const kCodecs[] = {"H264", "H265", "MJPEG", "H264+", "H265+"};

}  // namespace

int ResolutionIndex(const QString& resolution)
{
    // The scan runs from position 0, so a text listed twice gives its first position: "1920*1080"
    // stands at 21 and 22 and gives 21.
    for (int i = 0; i < int(std::size(kResolutions)); ++i) {
        // The comparison is exact, so "1920x1080" or " 1920*1080" gives -1.
        if (resolution == QLatin1String(kResolutions[i])) {
            return i;
        }
    }
    return -1;
}

int ResolutionCount()
{
    return int(std::size(kResolutions));
}

int CodecIndex(const QString& codec)
{
    for (int i = 0; i < int(std::size(kCodecs)); ++i) {
        if (codec == QLatin1String(kCodecs[i])) {
            return i;
        }
    }
    return -1;
}
