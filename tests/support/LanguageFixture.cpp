/*
 * Builds a language XML whose n-th string reads "T<n>" and writes it to disk, creating its folder
 * first; a failed folder, open or short write each yield false.
 */
#include "tests/support/LanguageFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kq_test {

QByteArray NumberedLanguageXml(int count)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>\n");
    for (int n = 0; n < count; ++n) {
        // Text n sits at string position n, counting from 0.
        xml += "  <string>" + NumberedText(n).toUtf8() + "</string>\n";
    }
    xml += "</language>\n";
    return xml;
}

bool WriteNumberedLanguageFile(const QString& path, int count)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    const QByteArray xml = NumberedLanguageXml(count);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

}  // namespace kq_test
