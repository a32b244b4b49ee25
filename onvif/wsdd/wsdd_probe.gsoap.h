// soapcpp2 input: the WS-Discovery 2005/04 messages (with WS-Addressing 2004/08) that the probe
// sends and reads. Generated into the C++ namespace kq_wsdd so it sits beside the ONVIF code.
#import "wsdd10.h"
