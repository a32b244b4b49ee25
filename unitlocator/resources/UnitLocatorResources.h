#pragma once

// Registers the program's compiled resources (":/qss/Resource/UnitLocator.qss" and the images
// under ":/icons/Resource/"). They live in a static library, whose registration the linker would
// otherwise drop. Safe to call more than once and from any widget that needs an image.
void InitUnitLocatorResources();
