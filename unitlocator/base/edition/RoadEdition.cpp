#include "base/edition/RoadEdition.h"

#include "base/edition/EditionList.h"

namespace {

// The kind numbers the network SDK is told, one row per edition that has one of its own; every
// other edition sends 0 for both. The two columns agree but for two rows, on purpose:
struct KindRow
{
    int edition;
    int searchKind;
    uint8_t connectionKind;
};
const KindRow kKinds[] = {
    {24, 1, 1},
    {8, 2, 2},
    {1, 3, 3},
    {9, 4, 4},
    {21, 4, 4},
    // The SDK's search knows no kind 5: edition 25 searches as any edition and only connects
    // with its own kind.
    {25, 0, 5},
    {11, 6, 6},
    {20, 7, 7},
    {42, 7, 7},
    // Edition 39 finds its devices with the search kind of 20 and 42 but connects as any edition.
    {39, 7, 0},
    {28, 8, 8},
};

// Editions whose devices speak only the HTTP JSON interface and answer only the own multicast
// search.
const std::initializer_list<int> kJsonOnly = {43, 44};

}  // namespace

RoadEdition RoadEditionFor(int edition)
{
    RoadEdition r;
    for (const KindRow& row : kKinds) {
        if (row.edition == edition) {
            r.searchKind = row.searchKind;
            r.connectionKind = row.connectionKind;
            break;
        }
    }
    r.jsonRoadOnly = EditionIn(kJsonOnly, edition);
    r.alwaysMulticastSearch = r.jsonRoadOnly || edition == 22;
    r.multicastUnlessOnvif = edition == 34;
    if (r.jsonRoadOnly) {
        r.sdkOemType = "Q71";
    } else if (edition == 8) {
        r.sdkOemType = "Q44";
    }
    r.checksPasswordRules = r.jsonRoadOnly;
    r.networkChangeSendsMediaPort = !r.jsonRoadOnly;
    r.renamesOverJson = EditionIn({0, 29, 40}, edition);
    r.queriesResetRange = r.jsonRoadOnly || edition == 40;
    r.resetSendsLoginPassword = edition == 40;
    r.developerModeOverJson = r.jsonRoadOnly;
    return r;
}
