// The cut of device texts on arbitrary bytes, the first byte choosing the width: the cut keeps a
// prefix of at most four bytes a character, never more characters than the width, and a valid
// UTF-8 text loses nothing but the characters past the width.

#include "access/DeviceText.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t width = data[0] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string bytes = CutDeviceBytes(text, width);
    if (bytes.size() > 4 * width || text.compare(0, bytes.size(), bytes) != 0 ||
        bytes.find('\0') != std::string::npos) {
        std::abort();
    }
    const QVector<uint> cut = CutDeviceText(text, width).toUcs4();
    if (std::size_t(cut.size()) > width) {
        std::abort();
    }
    const std::string whole = text.substr(0, text.find('\0'));
    const QString decoded = QString::fromUtf8(whole.data(), int(whole.size()));
    if (decoded.toUtf8().toStdString() == whole && cut != decoded.toUcs4().mid(0, int(width))) {
        std::abort();
    }
    return 0;
}
