// The start tag scan of an answer body (start_tag_scan.h).

#include "onvif/onvif_client/start_tag_scan.h"

#include <algorithm>

namespace nvc {

namespace {

// The engine takes every byte up to the space as a blank between the parts of a tag.
bool IsBlank(unsigned char c)
{
    return c <= ' ';
}

// The blanks that end an unquoted value.
bool EndsUnquoted(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>';
}

// The engine reads an entity as at most this many bytes after "&", up to its ";".
constexpr unsigned kEntityBytes = 7;

// A name is kept and counted in pieces of this many bytes, each an attribute and a name of its
// own. The engine keeps the first 2,047 bytes of a name and drops the rest, so this counts more
// than the engine, never less, and no kept name is longer than a piece.
constexpr size_t kNameBytes = 1023;

// The engine keeps the first 1,023 bytes of a tag's name.
constexpr size_t kTagNameBytes = 1023;
// The longest local name the scan looks for ("Detail").
constexpr size_t kLocalNameBytes = 6;

// The elements before the Body's (the envelope's and its children's) open at this depth or above.
constexpr size_t kBodyDepth = 1;
// A fault opens at this depth (under the envelope and its Body), its Detail one deeper.
constexpr size_t kFaultDepth = 2;
constexpr size_t kDetailDepth = kFaultDepth + 1;

// The engine takes an attribute named "id" as the element's id, and may take a prefixed one as
// that too.
bool IsId(const std::string& name)
{
    return name == "id" || (name.size() > 3 && name.compare(name.size() - 3, 3, ":id") == 0);
}

// The engine takes an attribute named "xmlns", or "xmlns:" and a prefix, as a namespace
// declaration.
bool IsDeclaration(const std::string& name)
{
    return name.compare(0, 5, "xmlns") == 0 && (name.size() == 5 || name[5] == ':');
}

}  // namespace

bool StartTagScan::Feed(const char* data, size_t size)
{
    for (size_t i = 0; i < size && !Refused(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        // A reader that skips content takes "/>" as an end wherever it stands.
        const bool slashEnd = m_slashed && c == '>';
        m_slashed = c == '/';
        switch (m_state) {
        case State::Text:
            if (slashEnd) {
                Shallower(1);
            }
            if (c == '<') {
                m_state = State::Open;
                m_tagBytes = 1;
                m_named = false;
                m_tagHasId = false;
                m_tag = Tag::Start;
                m_ends = 0;
                m_tagNameBytes = 0;
                m_prefixed = false;
                m_localName.clear();
                m_tagDeclarations = 0;
                m_tagIsFault = false;
            }
            break;
        case State::Comment:
            m_slashed = false;
            m_run = c == '-' ? m_run + 1 : 0;
            if (m_run == 2) {
                m_state = State::CommentEnd;
            }
            break;
        case State::CommentEnd:
        case State::InstructionEnd:
            // Every reader ends it at a ">" right after "--" or "?"; they part at anything else.
            m_slashed = false;
            if (c == '>') {
                m_state = State::Text;
            } else if (c != (m_state == State::CommentEnd ? '-' : '?')) {
                m_state = State::Poisoned;
            }
            break;
        case State::CdataOpen:
            m_slashed = false;
            if (c == '[') {
                m_state = State::Cdata;
                m_run = 0;
            }
            break;
        case State::Cdata:
            m_slashed = false;
            if (c == '>' && m_run >= 2) {
                m_state = State::Text;
            }
            m_run = c == ']' ? m_run + 1 : 0;
            break;
        case State::Instruction:
            m_slashed = false;
            if (c == '?') {
                m_state = State::InstructionEnd;
            }
            break;
        default:
            if (++m_tagBytes > m_limit) {
                Refuse(Refusal::LongTag);
                break;
            }
            if (slashEnd) {
                ++m_ends;
            }
            TagByte(c);
            break;
        }
    }
    return !Refused();
}

void StartTagScan::Refuse(Refusal why)
{
    if (m_refusal == Refusal::None) {
        m_refusal = why;
    }
}

void StartTagScan::Walk()
{
    m_counts.nameWalks += m_names.size();
    if (m_counts.nameWalks > m_bounds.nameWalks) {
        Refuse(Refusal::NameWalks);
    }
}

void StartTagScan::EnterTag(Tag kind)
{
    m_state = State::TagName;
    m_tag = kind;
    if (kind == Tag::End) {
        m_slashed = false;  // the "/" of "</" starts no "/>"
    }
    Walk();
    if (kind == Tag::Start) {
        CountElement();
    }
}

void StartTagScan::TagNameByte(unsigned char c)
{
    if (m_tagNameBytes == kTagNameBytes) {
        return;
    }
    ++m_tagNameBytes;
    if (c == ':' && !m_prefixed) {  // the local name follows the first ":"
        m_prefixed = true;
        m_localName.clear();
    } else if (m_localName.size() <= kLocalNameBytes) {
        m_localName += char(c);  // a byte more than the longest sought tells a longer name
    }
}

void StartTagScan::EndTagName()
{
    if (m_tag != Tag::Start) {
        return;
    }
    if (m_localName == "Body" && m_depth <= kBodyDepth) {
        m_inBody = true;
    }
    if (m_localName == "Fault" && m_depth <= kFaultDepth) {
        m_tagIsFault = true;
    }
    if ((m_localName == "Detail" || m_localName == "detail") && m_depth <= kDetailDepth &&
        m_faultNesting != kNone) {
        m_detailDepth = std::min(m_detailDepth, m_depth + 1);
    }
}

void StartTagScan::EndTag(bool closed)
{
    switch (m_tag) {
    case Tag::Start:
        // Opened unless "/" ended it (the element reader) or a "/>" in it did (a skipping one).
        if (closed || m_ends > 0) {
            Shallower(m_ends > 0 ? m_ends - 1 : 0);
        } else {
            ++m_depth;
        }
        if (closed) {
            m_inScope -= m_tagDeclarations;  // the element's declarations end with it
        } else {
            Open();
        }
        break;
    case Tag::End:
        Shallower(1 + m_ends);
        Close();
        break;
    case Tag::Markup: Shallower(m_ends); break;
    }
}

void StartTagScan::CountElement()
{
    if (m_inBody && m_depth <= kBodyDepth + 1 && ++m_bodyElements > 1 &&
        ++m_counts.laterBodyElements > m_bounds.laterBodyElements) {
        Refuse(Refusal::LaterBodyElements);
    }
    if (m_detailDepth != kNone && m_depth <= m_detailDepth &&
        ++m_counts.detailElements > m_bounds.detailElements) {
        Refuse(Refusal::DetailElements);
    }
}

void StartTagScan::Open()
{
    if (m_tagIsFault && m_faultNesting == kNone) {
        m_faultNesting = m_nesting;
    }
    if (m_tagDeclarations > 0) {
        m_declaring.emplace_back(m_nesting, m_tagDeclarations);
    }
    ++m_nesting;
}

void StartTagScan::Close()
{
    if (m_nesting > 0) {
        --m_nesting;
    }
    while (!m_declaring.empty() && m_declaring.back().first >= m_nesting) {
        m_inScope -= m_declaring.back().second;
        m_declaring.pop_back();
    }
    if (m_faultNesting != kNone && m_faultNesting >= m_nesting) {
        m_faultNesting = kNone;
    }
}

void StartTagScan::Declare()
{
    ++m_tagDeclarations;
    m_counts.declarations = std::max(m_counts.declarations, ++m_inScope);
    if (m_inScope > m_bounds.declarations) {
        Refuse(Refusal::Declarations);
    }
}

void StartTagScan::Shallower(size_t levels)
{
    m_depth = levels < m_depth ? m_depth - levels : 0;
}

void StartTagScan::StartAttribute()
{
    if (++m_counts.attributes > m_bounds.attributes) {
        Refuse(Refusal::Attributes);
    }
    Walk();
    m_named = true;
    m_name.clear();
}

void StartTagScan::EndName()
{
    if (m_names.insert(m_name).second && ++m_counts.attributeNames > m_bounds.attributeNames) {
        Refuse(Refusal::AttributeNames);
    }
    if (m_tag == Tag::Start && IsDeclaration(m_name)) {
        Declare();
    }
    if (!m_tagHasId && IsId(m_name)) {
        m_tagHasId = true;
        if (++m_counts.idElements > m_bounds.idElements) {
            Refuse(Refusal::IdElements);
        }
    }
    m_name.clear();
}

void StartTagScan::TagByte(unsigned char c)
{
    // Where a tag goes on a byte that ends an attribute's name or a blank between attributes.
    const auto endOrName = [&](State otherwise) {
        switch (c) {
        case '>':
            m_state = State::Text;
            EndTag(false);
            break;
        case '/': m_state = State::Slash; break;
        case '<': m_state = State::Poisoned; break;
        default: m_state = otherwise; break;
        }
    };
    const auto startEntity = [&](State after) {
        m_state = State::Entity;
        m_afterEntity = after;
        m_run = 0;
    };

    switch (m_state) {
    case State::Open:
        if (c == '!') {
            m_state = State::Bang;
        } else if (c == '?') {
            m_state = State::Instruction;
        } else {
            m_state = State::TagLead;
            TagByte(c);
        }
        break;
    case State::Bang:
        if (c == '-') {
            m_state = State::BangDash;
        } else if (c == '[') {
            m_state = State::CdataOpen;
        } else {
            EnterTag(Tag::Markup);
            TagByte(c);
        }
        break;
    case State::BangDash:
        if (c == '-') {
            m_state = State::Comment;
            m_run = 0;
        } else {
            EnterTag(Tag::Markup);
            TagByte(c);
        }
        break;
    case State::TagLead:
        if (!IsBlank(c)) {
            // The engine skips markup after "<" and blanks, and ends an element at "</" or "< /".
            EnterTag(c == '/'                           ? Tag::End
                     : c == '!' || c == '?' || c == '%' ? Tag::Markup
                                                        : Tag::Start);
            TagByte(c);
        }
        break;
    case State::TagName:
        if (IsBlank(c) || c == '>' || c == '/' || c == '<') {
            EndTagName();  // where the tag opens, before it does
            endOrName(State::Gap);
        } else {
            TagNameByte(c);
        }
        break;
    case State::Gap:
        if (c == '=') {
            if (!m_named) {  // a value without a name: the engine takes an empty one
                StartAttribute();
                EndName();
            }
            m_state = State::ValueLead;
            m_named = false;
        } else if (!IsBlank(c)) {
            endOrName(State::AttrName);
            if (m_state == State::AttrName) {
                StartAttribute();
                m_name += char(c);
            }
        }
        break;
    case State::AttrName:
        if (c == '=') {
            EndName();
            m_state = State::ValueLead;
            m_named = false;
            break;
        }
        endOrName(IsBlank(c) ? State::Gap : State::AttrName);
        if (m_state != State::AttrName) {
            EndName();
        } else {
            if (m_name.size() == kNameBytes) {
                EndName();
                StartAttribute();
            }
            m_name += char(c);
        }
        break;
    case State::ValueLead:
        if (c == '"' || c == '\'') {
            m_state = State::Quoted;
            m_quote = c;
        } else if (c == '&') {
            startEntity(State::Unquoted);
        } else if (c == '<') {
            m_state = State::Poisoned;
        } else if (c == '>') {
            m_state = State::Gap;  // an empty value: the engine reads on after the ">"
        } else if (!IsBlank(c)) {
            m_state = State::Unquoted;
        }
        break;
    case State::Quoted:
        if (c == m_quote) {
            m_state = State::Gap;
        } else if (c == '&') {
            startEntity(State::Quoted);
        } else if (c == '<') {
            m_state = State::Poisoned;
        }
        break;
    case State::Unquoted:
        if (EndsUnquoted(c)) {
            m_state = State::Gap;  // even after ">": the engine reads on
        } else if (c == '&') {
            startEntity(State::Unquoted);
        } else if (c == '<') {
            m_state = State::Poisoned;
        }
        break;
    case State::Entity:
        if (c == ';' || ++m_run == kEntityBytes) {
            m_state = m_afterEntity;
        }
        break;
    case State::Slash:
        if (!IsBlank(c)) {
            m_state = State::Text;
            EndTag(true);
        }
        break;
    default:  // Poisoned
        break;
    }
}

}  // namespace nvc
