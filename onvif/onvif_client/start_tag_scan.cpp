// The start tag scan of an answer body (start_tag_scan.h).

#include "onvif/onvif_client/start_tag_scan.h"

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

// The engine takes an attribute named "id" as the element's id, and may take a prefixed one as
// that too.
bool IsId(const std::string& name)
{
    return name == "id" || (name.size() > 3 && name.compare(name.size() - 3, 3, ":id") == 0);
}

}  // namespace

bool StartTagScan::Feed(const char* data, size_t size)
{
    for (size_t i = 0; i < size && !Refused(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::Text:
            if (c == '<') {
                m_state = State::Open;
                m_tagBytes = 1;
                m_named = false;
                m_tagHasId = false;
            }
            break;
        case State::Comment:
            m_run = c == '-' ? m_run + 1 : 0;
            if (m_run == 2) {
                m_state = State::CommentEnd;
            }
            break;
        case State::CommentEnd:
        case State::InstructionEnd:
            if (c == '>') {
                m_state = State::Text;
            }
            break;
        case State::CdataOpen:
            if (c == '[') {
                m_state = State::Cdata;
                m_run = 0;
            }
            break;
        case State::Cdata:
            if (c == '>' && m_run >= 2) {
                m_state = State::Text;
            }
            m_run = c == ']' ? m_run + 1 : 0;
            break;
        case State::Instruction:
            if (c == '?') {
                m_state = State::InstructionEnd;
            }
            break;
        default:
            if (++m_tagBytes > m_limit) {
                Refuse(Refusal::LongTag);
                break;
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

void StartTagScan::EnterTag()
{
    m_state = State::TagName;
    Walk();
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
        case '>': m_state = State::Text; break;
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
            EnterTag();
            TagByte(c);
        }
        break;
    case State::BangDash:
        if (c == '-') {
            m_state = State::Comment;
            m_run = 0;
        } else {
            EnterTag();
            TagByte(c);
        }
        break;
    case State::TagLead:
        if (!IsBlank(c)) {
            EnterTag();
            TagByte(c);
        }
        break;
    case State::TagName: endOrName(IsBlank(c) ? State::Gap : State::TagName); break;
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
        }
        break;
    default:  // Poisoned
        break;
    }
}

}  // namespace nvc
