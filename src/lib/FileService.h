#pragma once

#include "HostPaths.h"

namespace korvela::host {

class CommandBridge;
class FileScope;

// "plugin:fs|…": reads, writes, copies, removals, folder creation and size queries, each
// limited to the file scope.
void registerFileCommands(CommandBridge& bridge, const FileScope& scope);

// "plugin:path|join" and "plugin:path|resolve_directory".
void registerPathCommands(CommandBridge& bridge, const HostPaths& paths);

// The directory codes of "plugin:path|resolve_directory" the application uses.
enum class BaseDirectory : int {
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
};

}  // namespace korvela::host
