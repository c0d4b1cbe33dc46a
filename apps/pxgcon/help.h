#pragma once
// What "pxgcon --help" prints.
#include <string>

std::string PxgconHelp();
