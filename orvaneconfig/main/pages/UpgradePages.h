// The cloud upgrade page the frame makes.
#pragma once

#include "CloudUpgradeEventImp.h"
