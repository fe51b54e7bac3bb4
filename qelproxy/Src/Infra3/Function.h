// Callback objects of the library; the template is part of the public interface.
#pragma once

#include "Infra3/Thread.h"
#include "QelFunction.h"
