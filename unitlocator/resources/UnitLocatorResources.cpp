/*
 * std::call_once lets Q_INIT_RESOURCE run at most once, even when first calls happen together.
 */
#include "resources/UnitLocatorResources.h"

#include <QtGlobal>

#include <mutex>

static void RegisterBundle()
{
    Q_INIT_RESOURCE(UnitLocator);
}

void InitUnitLocatorResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterBundle);
}
