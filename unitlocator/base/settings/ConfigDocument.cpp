/*
 * Reads a config document's bytes into a ConfigDocument with QXmlStreamReader, and writes a new
 * language position back into the same bytes with a byte-level scan. The parser checks each start
 * element's attributes and name separately, so one element can count as a position or language
 * file and also as Company, Version or DefaultPassword. The rewrite walks the tags the way the
 * reader sees them, so the attribute it changes is the one the parser took. Every other byte,
 * including the layout and comments, stays as it was.
 */
#include "base/settings/ConfigDocument.h"

#include <QXmlStreamReader>

namespace {

// Non-numbers count as 0.
int ToInt(const QString& text)
{
    bool ok = false;
    // The text is trimmed first, so " 3 " reads as 3; "3a" or an empty text fails and gives 0.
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
    bool positionSeen = false;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        // An element with a cursel attribute never adds a language file name, even if it also has
        // a name attribute.
        if (attributes.hasAttribute(QLatin1String("cursel"))) {
            // The first one counts; it is also the one a language switch writes.
            if (!positionSeen) {
                doc.languagePosition = ToInt(attributes.value(QLatin1String("cursel")).toString());
                positionSeen = true;
            }
        } else if (attributes.hasAttribute(QLatin1String("name"))) {
            doc.languageFileNames << attributes.value(QLatin1String("name")).toString();
        }

        const QStringRef name = reader.name();
        if (name == QLatin1String("Company")) {
            // readElementText reads up to the matching end tag, and the loop continues after it.
            doc.editionId = ToInt(reader.readElementText());
        } else if (name == QLatin1String("Version")) {
            doc.version = reader.readElementText();
        } else if (name == QLatin1String("DefaultPassword")) {
            const QString password = reader.readElementText();
            if (attributes.hasAttribute(QLatin1String("edition"))) {
                // A second DefaultPassword for the same edition replaces the first; each one
                // without an edition overwrites the general password, so the last one wins.
                doc.editionPasswords.insert(
                    ToInt(attributes.value(QLatin1String("edition")).toString()), password);
            } else {
                doc.generalPassword = password;
            }
        }
    }
    // Any reader error, a truncated document included, sets error; fields read before the error
    // stay filled, but LoadConfig discards the whole document.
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
    // Walks the markup as the XML reader does, so that the attribute written is the one the
    // reader takes: the first "cursel" attribute of an element. Comments, CDATA sections,
    // processing instructions and declarations are passed over whole.
    static const QByteArray kKey("cursel");
    const int size = bytes.size();
    // Returns the index just past the next end marker, or -1 when there is none; -1 ends the walk
    // at the check after the branches.
    const auto skipPast = [&bytes](int from, const char* end) {
        const int at = bytes.indexOf(end, from);
        return at < 0 ? -1 : at + int(qstrlen(end));
    };
    int i = 0;
    while (i < size) {
        if (bytes.at(i) != '<') {
            ++i;
            continue;
        }
        // A view over the remaining bytes without a copy, used only for the prefix tests.
        const QByteArray rest = QByteArray::fromRawData(bytes.constData() + i, size - i);
        if (rest.startsWith("<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            i = skipPast(i + 2, "?>");
        } else if (rest.startsWith("<!") || rest.startsWith("</")) {
            i = skipPast(i + 2, ">");
        } else {
            // A start tag: its name, then its attributes up to "/>" or ">".
            ++i;
            // Skips the tag name: "<a/>" stops at "/", "<a>" at ">", and "<a x" at the space.
            while (i < size && !IsXmlSpace(bytes.at(i)) && bytes.at(i) != '>' &&
                   bytes.at(i) != '/') {
                ++i;
            }
            while (true) {
                while (i < size && IsXmlSpace(bytes.at(i))) {
                    ++i;
                }
                if (i >= size) {
                    return false;
                }
                // A "/" also ends the attributes; skipPast below then moves past "/>".
                if (bytes.at(i) == '>' || bytes.at(i) == '/') {
                    break;
                }
                const int nameStart = i;
                // The attribute name runs up to a space, "=" or ">"; for cursel = "2" it yields
                // "cursel", and the spaces before "=" are skipped next.
                while (i < size && !IsXmlSpace(bytes.at(i)) && bytes.at(i) != '=' &&
                       bytes.at(i) != '>') {
                    ++i;
                }
                const QByteArray name = bytes.mid(nameStart, i - nameStart);
                while (i < size && IsXmlSpace(bytes.at(i))) {
                    ++i;
                }
                // Anything other than name, "=", then a quoted value is markup this walk does not
                // follow, so it stops rather than guess.
                if (i >= size || bytes.at(i) != '=') {
                    return false;
                }
                ++i;
                while (i < size && IsXmlSpace(bytes.at(i))) {
                    ++i;
                }
                if (i >= size || (bytes.at(i) != '"' && bytes.at(i) != '\'')) {
                    return false;
                }
                const char quote = bytes.at(i);
                const int open = i;
                // The next quote of the same kind closes the value, so a ">" inside a value is
                // passed over with it.
                const int close = bytes.indexOf(quote, open + 1);
                if (close < 0) {
                    return false;
                }
                if (name == kKey) {
                    // The value written is always double-quoted text; another form is left
                    // alone rather than rewritten.
                    if (quote != '"') {
                        return false;
                    }
                    // Example: cursel="12" with position 3 replaces the two bytes between the
                    // quotes, giving cursel="3".
                    bytes.replace(open + 1, close - open - 1, QByteArray::number(position));
                    return true;
                }
                i = close + 1;
            }
            // Moves past the tag's ">"; for "/>" this also passes the "/".
            i = skipPast(i, ">");
        }
        if (i < 0) {
            return false;
        }
    }
    // Reached the end of the bytes without finding cursel in any start tag.
    return false;
}
