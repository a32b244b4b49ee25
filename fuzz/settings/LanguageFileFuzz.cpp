// Language file reader on arbitrary bytes.
#include "base/settings/LanguageFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // Nothing in the texts is checked; an input fails only by crashing or tripping a sanitizer.
    const LanguageFileTexts texts = ParseLanguageFile(bytes);
    (void)texts;
    return 0;
}
