#pragma once
// The open dialog behind Ctrl+O and the add button: several files of the
// formats the program reads, or of any kind.
#include <string>
#include <vector>

#include "app/gui/Dialogs.h"

namespace palimora {

// listPaths: the list's entries; the dialog opens in the folder of the
// last one when that folder exists, else where the toolkit chooses.
// helpLines: the list holds only its help lines, no files.
OpenDialogRequest AddFilesRequest(const std::vector<std::string>& listPaths, bool helpLines);

}  // namespace palimora
