#pragma once

// The clipboard payload of the tool block; its reflection names this header.
#include <optira/Framework/ToolBlockClipboardData.hpp>
