#include "onvif/KQOnvifs.h"
