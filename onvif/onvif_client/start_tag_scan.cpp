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

}  // namespace

bool StartTagScan::Feed(const char* data, size_t size)
{
    for (size_t i = 0; i < size && !m_refused; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::Text:
            if (c == '<') {
                m_state = State::Open;
                m_tagBytes = 1;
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
                m_refused = true;
                break;
            }
            TagByte(c);
            break;
        }
    }
    return !m_refused;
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
            m_state = State::TagName;
            TagByte(c);
        }
        break;
    case State::BangDash:
        if (c == '-') {
            m_state = State::Comment;
            m_run = 0;
        } else {
            m_state = State::TagName;
            TagByte(c);
        }
        break;
    case State::TagLead:
        if (!IsBlank(c)) {
            m_state = State::TagName;
            TagByte(c);
        }
        break;
    case State::TagName: endOrName(IsBlank(c) ? State::Gap : State::TagName); break;
    case State::Gap:
        if (c == '=') {
            m_state = State::ValueLead;
        } else if (!IsBlank(c)) {
            endOrName(State::AttrName);
        }
        break;
    case State::AttrName:
        if (c == '=') {
            m_state = State::ValueLead;
        } else {
            endOrName(IsBlank(c) ? State::Gap : State::AttrName);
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
