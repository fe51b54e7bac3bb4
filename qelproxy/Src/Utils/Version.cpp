#include "qelproxy.h"
