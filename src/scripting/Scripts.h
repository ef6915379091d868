#pragma once
// The script language: commands, parser, picture operations, engine and line formatters.
#include "scripting/ScriptCommands.h"
#include "scripting/ScriptEngine.h"
#include "scripting/ScriptFormat.h"
#include "scripting/ScriptHost.h"
#include "scripting/ScriptParser.h"
#include "scripting/ScriptPictureOps.h"
