// Option numbers of the proxy client and the device-side proxy (public).
#pragma once
#include "QelProxyOption.h"
