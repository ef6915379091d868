#pragma once
// The script language: commands, parser, picture operations, engine and line formatters.
#include "scripting/U_ScriptCommands.h"
#include "scripting/U_ScriptEngine.h"
#include "scripting/U_ScriptFormat.h"
#include "scripting/U_ScriptHost.h"
#include "scripting/U_ScriptParser.h"
#include "scripting/U_ScriptPictureOps.h"
