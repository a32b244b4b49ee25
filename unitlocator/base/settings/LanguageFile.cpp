/*
 * Scans the bytes once with a streaming XML reader, collecting each "string" element's text and
 * turning the reader's first error into a line-and-column message.
 */
#include "base/settings/LanguageFile.h"

#include <QXmlStreamReader>

LanguageFileTexts ParseLanguageFile(const QByteArray& bytes)
{
    LanguageFileTexts result;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("string")) {
            // A child element inside a "string" is an error, so such an element adds no text and
            // ends the scan.
            const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (reader.hasError()) {
                break;
            }
            result.texts << text;
        }
    }
    if (reader.hasError()) {
        result.error = QStringLiteral("line %1, column %2: %3")
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber())
                           .arg(reader.errorString());
    }
    return result;
}
