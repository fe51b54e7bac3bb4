// The shared pointer is part of the public interface (device-side snapshots travel in it).
#pragma once
#include "QelSharedPtr.h"
