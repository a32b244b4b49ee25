#pragma once

// Watches the body of an answer on its way to the SOAP engine for what makes the engine's work
// grow faster than the answer: a start tag longer than the client takes (the engine's time per
// tag grows faster than its attributes), and, over the whole answer, the attributes, the
// distinct attribute names and the elements that carry an `id`. The engine keeps every attribute
// name it has met in the answer and walks them all for each tag and each attribute it reads, and
// it records each element with an `id` at a cost of its own, so an answer of short tags can
// still keep a core busy for seconds. So the scan also counts those walks: for each tag (end
// tags too) and each attribute, the distinct names met before it. It also counts the elements
// the engine matches one by one against every element name it knows: those in a fault's Detail,
// and those in the Body after the answer (SOAP 1.1). Fed the bytes in any pieces, in order; reads
// nothing else.
//
// It follows the engine's own reading wherever that decides where a tag ends: attribute values
// in double or single quotes (a ">" inside one does not end the tag), entities (the engine reads
// up to seven bytes after "&" as the entity, quotes included), an unquoted value (it ends at a
// blank, "/" or ">", and the tag goes on after it), "/" (the byte after it ends the tag), and
// comments, CDATA sections and processing instructions outside tags. Where the engine's readers
// differ, it takes the tag to go on: it may count more than the engine reads, never less. A "<"
// inside a tag, which no well-formed answer has, makes the rest of the answer count as that tag;
// so does a comment or an instruction that the readers end in different places (a "--" not
// followed by ">", a "?" followed by anything but "?" or ">"). Namespace declarations count as
// attributes (the engine keeps them among the others); a long name counts as one attribute per
// 1,023 bytes.
//
// Where an element sits, it takes from a depth that none of the engine's readers goes below: one
// deeper after a start tag that every reader takes as opened, one shallower at an end tag and at
// every "/>" a reader that skips content takes as an end (in text, in a value, or a second one in
// a tag). An element named Body (any prefix) at the top two levels starts the Body: each element
// that opens at the Body's children's depth or above after the first counts as one after the
// answer. An element named Detail or detail at the top four levels, while a Fault (any prefix)
// opened at the top three is open, starts a Detail: each element that opens at its children's
// depth or above from then on counts as one in it. Names are taken as the engine keeps them, the
// first 1,023 bytes.
//
// The engine also keeps the namespace declarations in scope as a list, and walks it for every
// element it matches or skips; so the scan counts, at each start tag, the declarations in scope
// there (its own and those of the elements around it). A declaration stays in scope until the
// end tag that closes its element in plain nesting, whatever a "/>" elsewhere ends: every reader
// of the engine has let go of it by then. A Fault is open in the same sense.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nvc {

// The longest start tag the client takes, from its "<" to its end.
constexpr size_t kMaxStartTagBytes = 64 * 1024;

// What one answer holds of what the engine's work grows with.
struct AnswerCounts
{
    size_t attributes = 0;
    size_t attributeNames = 0;     // distinct over the answer
    size_t idElements = 0;         // elements carrying an attribute named `id` (any prefix)
    size_t nameWalks = 0;          // for each tag and attribute, the distinct names met before it
    size_t detailElements = 0;     // in a fault's Detail, at its children's depth or above
    size_t laterBodyElements = 0;  // in the Body after the answer, at its depth or above
    size_t declarations = 0;       // namespace declarations in scope at one element, the most
};

// The most of each the client takes in one answer: far above what device answers carry (a
// device's largest answers hold a few hundred attributes of a few dozen names, and no `id`; a
// fault's Detail a few elements, and a Body nothing after the answer; a few dozen namespace
// declarations in scope, also where every element declares its own), low enough that the
// engine's work stays a small multiple of the answer's size.
constexpr AnswerCounts kMaxAnswerCounts{32768, 512, 1024, size_t(1) << 26, 16, 16, 256};

class StartTagScan
{
public:
    // Why a body was refused.
    enum class Refusal : uint8_t {
        None,
        LongTag,
        Attributes,
        AttributeNames,
        IdElements,
        NameWalks,
        DetailElements,
        LaterBodyElements,
        Declarations,
    };

    explicit StartTagScan(size_t limit = kMaxStartTagBytes, AnswerCounts bounds = kMaxAnswerCounts)
        : m_limit(limit), m_bounds(bounds)
    {
    }

    // Takes the next bytes of the body. False once a tag has grown past the limit or a count
    // past its bound, and from then on.
    bool Feed(const char* data, size_t size);

    bool Refused() const { return m_refusal != Refusal::None; }
    Refusal Why() const { return m_refusal; }
    // What the body held so far.
    const AnswerCounts& Counts() const { return m_counts; }

    // A new body starts.
    void Reset() { *this = StartTagScan(m_limit, m_bounds); }

private:
    enum class State : uint8_t {
        Text,
        Open,            // "<" read
        Bang,            // "<!"
        BangDash,        // "<!-"
        Comment,         // "<!--", up to its first "--"
        CommentEnd,      // after the comment's first "--": more "-", then ">"
        CdataOpen,       // "<![", up to the next "["
        Cdata,           // up to "]]>"
        Instruction,     // "<?", up to its first "?"
        InstructionEnd,  // after that "?": more "?", then ">"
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

    // What a tag is to the engine's readers.
    enum class Tag : uint8_t {
        Start,
        End,
        Markup,  // a declaration, or "<" before "!", "?" or "%" after blanks: no element
    };

    // Moves by one byte of a tag (everything from "<" on, comments and the like aside).
    void TagByte(unsigned char c);
    // The engine walks the names it has met.
    void Walk();
    // A tag's name starts.
    void EnterTag(Tag kind);
    // A byte of the tag's name.
    void TagNameByte(unsigned char c);
    // The tag's name has ended: a Body or a Detail starts here.
    void EndTagName();
    // The tag has ended; `closed` when "/" ended it.
    void EndTag(bool closed);
    // An element opens at the current depth: counted in a Detail and after the answer.
    void CountElement();
    // A start tag that the element reader takes as opened, or an end tag: plain nesting.
    void Open();
    void Close();
    // A namespace declaration in the start tag being read.
    void Declare();
    // A reader that skips content may take this as an end.
    void Shallower(size_t levels);
    // An attribute starts; its name follows.
    void StartAttribute();
    // The attribute's name has ended: counted among the answer's names.
    void EndName();
    void Refuse(Refusal why);

    size_t m_limit;
    AnswerCounts m_bounds;
    State m_state = State::Text;
    State m_afterEntity = State::Text;  // where an entity returns to
    unsigned char m_quote = 0;          // the quote of the value being read
    unsigned m_run = 0;                 // dashes, brackets or entity bytes read so far
    size_t m_tagBytes = 0;
    Refusal m_refusal = Refusal::None;

    AnswerCounts m_counts;
    // Where elements sit (see the top of this file).
    static constexpr size_t kNone = SIZE_MAX;
    size_t m_depth = 0;            // that no reader goes below
    Tag m_tag = Tag::Start;        // what the tag being read is
    bool m_slashed = false;        // the last byte was a "/" that "/>" may end
    size_t m_ends = 0;             // "/>" in the tag being read
    size_t m_tagNameBytes = 0;     // of the tag's name
    bool m_prefixed = false;       // the tag's name has had a ":"
    std::string m_localName;       // what follows it (or the whole name), its first bytes
    bool m_inBody = false;         // a Body has started
    size_t m_bodyElements = 0;     // at its children's depth or above, the answer first
    size_t m_detailDepth = kNone;  // the depth of a Detail's children
    // Plain nesting (see the top of this file): its depth, the open elements that declare
    // namespaces (their depth and how many; a few, as they are bounded), the declarations in scope,
    // those of the start tag being read, and the depth of the open Fault.
    size_t m_nesting = 0;
    std::vector<std::pair<size_t, size_t>> m_declaring;
    size_t m_inScope = 0;
    size_t m_tagDeclarations = 0;
    bool m_tagIsFault = false;
    size_t m_faultNesting = kNone;
    bool m_named = false;                        // a name was read since the tag's last value
    bool m_tagHasId = false;                     // the tag carries an `id`
    std::string m_name;                          // the attribute name being read
    std::set<std::string, std::less<>> m_names;  // ordered: no input makes a lookup costly
};

}  // namespace nvc
