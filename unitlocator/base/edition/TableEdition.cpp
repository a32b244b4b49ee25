/*
 * Maps an edition number to its device table settings. The column set comes from a lookup table,
 * and the other fields follow either from that set or from single-edition tests. An edition in no
 * entry keeps StandardColumns.
 */
#include "base/edition/TableEdition.h"

#include "base/edition/EditionList.h"

namespace {

struct ColumnSetEntry
{
    std::initializer_list<int> editions;
    TableEdition::ColumnSet columns;
};
const ColumnSetEntry kColumnSets[] = {
    {{20, 42}, TableEdition::HttpsCheckColumns}, {{31}, TableEdition::NoPortColumns},
    {{34}, TableEdition::StatusSecondColumns},   {{40}, TableEdition::OwnAddressColumns},
    {{41}, TableEdition::SearchDateColumns},     {{43, 44}, TableEdition::WebPortActivationColumns},
    {{46}, TableEdition::ActivationColumns},
};

}  // namespace

TableEdition TableEditionFor(int edition)
{
    TableEdition t;
    // The first entry that lists the edition wins; edition 42, for example, gets HttpsCheckColumns
    // and with it the https check column.
    for (const ColumnSetEntry& entry : kColumnSets) {
        if (EditionIn(entry.editions, edition)) {
            t.columns = entry.columns;
            break;
        }
    }
    t.httpsCheckColumn = t.columns == TableEdition::HttpsCheckColumns;
    // These devices have no media port of their own on the network SDK road.
    t.workbookMediaPortOnHttpRoadOnly = t.columns == TableEdition::WebPortActivationColumns;
    t.singleChannelShowsMaker = edition == 7;
    t.importExportNameGuard = edition == 16;
    // Only edition 40 turns off the stretching of the last column.
    t.lastColumnStretches = edition != 40;
    if (edition == 34) {
        t.hoverRow = {181, 196, 211};
    }
    if (edition == 45) {
        t.link = {242, 110, 44};
    } else if (edition == 46) {
        t.link = {147, 41, 0};
    }
    return t;
}
