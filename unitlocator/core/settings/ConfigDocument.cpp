/*
 * Reads the settings XML into a ConfigDocument and rewrites the language position in the raw
 * bytes. The parser walks every start element with QXmlStreamReader and takes attributes from any
 * element whatever its name. It takes element texts by name and records the reader's position if
 * parsing fails. The position rewrite edits the bytes in place instead of writing the document out
 * again, so every byte outside the one value keeps its exact layout.
 */
#include "core/settings/ConfigDocument.h"

#include <QXmlStreamReader>

namespace {

// Non-numbers count as 0.
int ToInt(const QString& text)
{
    bool ok = false;
    // Trimmed, so " 3 " gives 3. Base 10, so "0x10" gives 0 and "010" gives 10.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

ConfigDocument ParseConfigDocument(const QByteArray& bytes)
{
    ConfigDocument doc;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        // On a single element cursel takes precedence over name. Every other element that carries
        // a name attribute adds one file name, in document order.
        if (attributes.hasAttribute(QLatin1String("cursel"))) {
            doc.languagePosition = ToInt(attributes.value(QLatin1String("cursel")).toString());
        } else if (attributes.hasAttribute(QLatin1String("name"))) {
            doc.languageFileNames << attributes.value(QLatin1String("name")).toString();
        }

        // The attributes were copied above because readElementText moves the reader past the end
        // element; the edition lookup below still needs this element's attributes.
        const QStringRef name = reader.name();
        // readElementText raises a reader error if the element holds child elements.
        if (name == QLatin1String("Company")) {
            doc.editionId = ToInt(reader.readElementText());
        } else if (name == QLatin1String("Version")) {
            doc.version = reader.readElementText();
        } else if (name == QLatin1String("DefaultPassword")) {
            const QString password = reader.readElementText();
            if (attributes.hasAttribute(QLatin1String("edition"))) {
                // A missing or non-numeric edition value is filed under 0.
                doc.editionPasswords.insert(ToInt(attributes.value(QLatin1String("edition")).toString()),
                                            password);
            } else {
                doc.generalPassword = password;
            }
        }
    }
    // The fields read before the error are kept in the returned document.
    if (reader.hasError()) {
        doc.error = QStringLiteral("line %1, column %2: %3")
                        .arg(reader.lineNumber())
                        .arg(reader.columnNumber())
                        .arg(reader.errorString());
    }
    return doc;
}

bool ReplaceLanguagePosition(QByteArray& bytes, int position)
{
    static const QByteArray kKey("cursel");
    // Each search restarts one byte past the last hit, so every occurrence of the key is tried in
    // turn.
    for (int at = bytes.indexOf(kKey); at >= 0; at = bytes.indexOf(kKey, at + 1)) {
        // Only the attribute itself: a word boundary before it, then optional blanks, "=",
        // optional blanks and the opening quote.
        if (at > 0 && !IsXmlSpace(bytes.at(at - 1))) {
            continue;
        }
        // This accepts forms such as cursel = "2": blanks, '=', blanks, then the quote. Any other
        // byte after the key moves on to the next hit.
        int i = at + kKey.size();
        while (i < bytes.size() && IsXmlSpace(bytes.at(i))) {
            ++i;
        }
        if (i >= bytes.size() || bytes.at(i) != '=') {
            continue;
        }
        ++i;
        while (i < bytes.size() && IsXmlSpace(bytes.at(i))) {
            ++i;
        }
        if (i >= bytes.size() || bytes.at(i) != '"') {
            continue;
        }
        const int open = i;
        const int close = bytes.indexOf('"', open + 1);
        // With an unclosed quote the function gives up and leaves the bytes unchanged.
        if (close < 0) {
            return false;
        }
        // Only the first match is rewritten. With cursel="12" and position 3, the 2 bytes between
        // the quotes become "3", which gives cursel="3".
        bytes.replace(open + 1, close - open - 1, QByteArray::number(position));
        return true;
    }
    // False when no occurrence has the attribute form. The bytes are then untouched.
    return false;
}
