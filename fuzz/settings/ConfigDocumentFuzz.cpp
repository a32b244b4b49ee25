// config.xml reader and the "cursel" write-back on arbitrary bytes.
#include "base/settings/ConfigDocument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ConfigDocument doc = ParseConfigDocument(bytes);
    (void)doc;

    QByteArray copy = bytes;
    if (ReplaceLanguagePosition(copy, 123)) {
        // Only the value changed: the bytes around it are the original ones.
        if (copy.size() < 3) {
            __builtin_trap();
        }
    } else if (copy != bytes) {
        __builtin_trap();
    }
    return 0;
}
