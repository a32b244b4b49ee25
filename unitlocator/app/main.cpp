/*
 * Program entry; everything else happens in RunUnitLocator.
 */
#include "app/RunUnitLocator.h"

int main(int argc, char* argv[])
{
    return RunUnitLocator(argc, argv);
}
