#pragma once

// Watches the body of an answer on its way to the SOAP engine for a start tag longer than the
// client takes: the engine's time per start tag grows faster than the tag's attributes, so one
// tag of hundreds of thousands of bytes keeps a core busy for seconds. Fed the bytes in any
// pieces, in order; reads nothing else.
//
// It follows the engine's own reading wherever that decides where a tag ends: attribute values
// in double or single quotes (a ">" inside one does not end the tag), entities (the engine reads
// up to seven bytes after "&" as the entity, quotes included), an unquoted value (it ends at a
// blank, "/" or ">", and the tag goes on after it), "/" (the byte after it ends the tag), and
// comments, CDATA sections and processing instructions outside tags. Where the engine's readers
// differ, it takes the tag to go on: it may count more than the engine reads, never less. A "<"
// inside a tag, which no well-formed answer has, makes the rest of the answer count as that tag.

#include <cstddef>
#include <cstdint>

namespace nvc {

// The longest start tag the client takes, from its "<" to its end.
constexpr size_t kMaxStartTagBytes = 64 * 1024;

class StartTagScan
{
public:
    explicit StartTagScan(size_t limit = kMaxStartTagBytes) : m_limit(limit) {}

    // Takes the next bytes of the body. False once a tag has grown past the limit, and from
    // then on.
    bool Feed(const char* data, size_t size);

    bool Refused() const { return m_refused; }

    // A new body starts.
    void Reset() { *this = StartTagScan(m_limit); }

private:
    enum class State : uint8_t {
        Text,
        Open,            // "<" read
        Bang,            // "<!"
        BangDash,        // "<!-"
        Comment,         // "<!--", up to its first "--"
        CommentEnd,      // after the comment's first "--", up to ">"
        CdataOpen,       // "<![", up to the next "["
        Cdata,           // up to "]]>"
        Instruction,     // "<?", up to its first "?"
        InstructionEnd,  // after that "?", up to ">"
        TagLead,         // blanks after "<"
        TagName,
        Gap,  // blanks between attributes, or after an attribute's name
        AttrName,
        ValueLead,  // after "=", up to the value
        Quoted,
        Unquoted,
        Entity,    // up to seven bytes after "&" in a value
        Slash,     // "/" in the tag: the next byte that is not blank ends it
        Poisoned,  // "<" inside a tag: everything that follows counts
    };

    // Moves by one byte of a tag (everything from "<" on, comments and the like aside).
    void TagByte(unsigned char c);

    size_t m_limit;
    State m_state = State::Text;
    State m_afterEntity = State::Text;  // where an entity returns to
    unsigned char m_quote = 0;          // the quote of the value being read
    unsigned m_run = 0;                 // dashes, brackets or entity bytes read so far
    size_t m_tagBytes = 0;
    bool m_refused = false;
};

}  // namespace nvc
