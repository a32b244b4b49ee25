#pragma once

// The duplicate test of the LAN search as a keyed set. Two records are the same device when
// their address texts and their MAC texts are both equal byte for byte, as received: no case
// folding, no trimming, no address normalising; an empty MAC equals an empty MAC; what follows a
// text's terminator does not count, and a text that fills its field without one is the whole
// field. The set is ordered, so a look-up costs as many text comparisons as the tree is deep
// (about 16 for 65,536 devices) whatever texts a host chooses, where a hash could be made to
// collide.

#include "sdk/common/SearchDevRsp.h"

#include <set>
#include <string>
#include <utility>

class FoundDeviceKeys
{
public:
    // Adds the record's key; false when the key was there already.
    bool Insert(const SearchDevRsp& record);
    void Clear();

private:
    // The address text and the MAC text.
    std::set<std::pair<std::string, std::string>> m_keys;
};
