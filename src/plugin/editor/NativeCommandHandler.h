#pragma once
// The handler base lives with the command handlers.
#include "commands/NativeCommandHandler.h"
